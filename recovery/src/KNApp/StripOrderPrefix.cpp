#include "recovery/src/KNApp/StripOrderPrefix.h"

#include <cstdlib>

bool KNApp::hasOrderPrefix(const std::string& name)
{
    const size_t blank = name.find(' ');
    if (blank == std::string::npos)
        return false;
    const std::string prefix = name.substr(0, blank);
    char* end = nullptr;
    (void)std::strtol(prefix.c_str(), &end, 10);
    // strtol consumes nothing of an empty text (or of one that is only a sign), and then
    // stands at its end only when it was empty.
    return end == prefix.c_str() + prefix.size();
}

std::string KNApp::stripOrderPrefix(const std::string& name)
{
    if (!hasOrderPrefix(name))
        return name;
    return name.substr(name.find(' ') + 1);
}
