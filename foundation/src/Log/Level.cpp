// Log::levelName.
#include "foundation/src/Log/Level.h"

// Indexes a static table; the unsigned cast makes -1 huge, so one compare rejects it.
const char* Log::levelName(int32_t level)
{
    static const char* const Names[] = { "trace", "debug", "info", "warning", "error" };
    if (static_cast<uint32_t>(level) > lvError)
        return "Invalid";
    return Names[level];
}
