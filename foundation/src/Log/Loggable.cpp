// Log::Loggable.
#include "foundation/src/Log/Loggable.h"

#include "foundation/src/Log/Level.h"
#include "foundation/src/Threads/CurrentThread.h"
#include "foundation/src/Utils/Time.h"

#include <chrono>
#include <cstdio>

using namespace Log;

// Runs on the logging thread itself, so the stored id is that of the caller, and the time is taken
// before any message is inserted. formatLine accepts a null function or file text and leaves that
// part out.
Loggable::Loggable(const char* function, const char* file, int32_t line, int32_t level)
    : FTime(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                                      .count()))
    , FThreadId(Threads::currentThreadId())
    , FFunction(function)
    , FFile(file)
    , FLine(line)
    , FLevel(level)
{
}

std::string Loggable::formatLine(bool withObject) const
{
    // A time that cannot be broken down comes back as zeros, and prints so.
    const Utils::TimeComponents local = Utils::Time(FTime).toLocalComponents();
    // Wide enough for the worst case: four 32-bit values of up to 11 characters, three separators
    // and the terminator make exactly 48.
    char head[48];
    std::snprintf(
        head, sizeof head, "%02i:%02i:%02i.%03i", local.hour, local.minute, local.second, local.millisecond);

    std::string text = head;
    text += " (";
    text += levelName(FLevel);
    text += ") (T:";
    text += std::to_string(FThreadId);
    text += ") ";
    if (FFile) {
        // Cuts at the last separator of either kind, so "src/Log\A.cpp" prints as "A.cpp"; a text
        // without one stays whole.
        std::string_view file = FFile;
        if (const size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos)
            file.remove_prefix(slash + 1);
        text += file;
        if (FLine != 0) {
            text += ':';
            text += std::to_string(FLine);
        }
        text += ' ';
    }
    if (FFunction) {
        text += '[';
        text += FFunction;
        text += "] ";
    }
    if (withObject)
        text += objectText();
    text += ": ";
    text += messageText();
    return text;
}
