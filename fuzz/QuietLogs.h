// Log lines are built at every level, so that their texts and object dumps of data read from
// the input are exercised too; each is checked and then dropped. A line that carries a raw
// control byte (a text from the input that could break or forge a log line) ends the run.
#pragma once

#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/LogDispatcher.h"
#include "foundation/src/Log/Loggable.h"
#include "foundation/src/Log/RootDispatcher.h"

#include <cstdio>
#include <memory>
#include <string>

namespace Fuzz {

class LineCheck : public Log::LogDispatcher {
public:
    void dispatch(const Log::Loggable& line) override
    {
        // The rest of a finished line comes from the log site, not from the input.
        check(line.objectText());
        check(line.messageText());
    }
    void flush() override { }

private:
    static void check(const std::string& text)
    {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                std::fprintf(stderr, "raw control byte 0x%02X in a log line: %s\n", byte, text.c_str());
                __builtin_trap();
            }
        }
    }
};

inline void quietLogs()
{
    static const bool done = [] {
        Log::setRootDispatcher(std::make_shared<LineCheck>());
        Log::minimumLevel = 0;
        return true;
    }();
    (void)done;
}

} // namespace Fuzz
