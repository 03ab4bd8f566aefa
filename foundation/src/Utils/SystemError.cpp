// Utils::systemErrorDescription; the text itself comes from the platform folder.
#include "foundation/src/Utils/SystemError.h"

#include <cstdio>

std::string Utils::systemErrorDescription(int32_t code)
{
    char number[16];
    if (code < 0)
        std::snprintf(number, sizeof number, "%x", static_cast<uint32_t>(code));
    else
        std::snprintf(number, sizeof number, "%d", code);
    return systemErrorText(code) + " (" + number + ")";
}
