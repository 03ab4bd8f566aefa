// Threads::systemThreadName; the calls that name threads live in the platform folder.
#include "foundation/src/Threads/CurrentThread.h"

std::string Threads::systemThreadName(const std::string& name)
{
    constexpr size_t Kept = 15;
    if (name.size() <= Kept)
        return name;
    size_t end = Kept;
    // Back up over continuation bytes to the start of the sequence that does not fit.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}
