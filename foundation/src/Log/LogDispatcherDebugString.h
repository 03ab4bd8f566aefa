// Log::LogDispatcherDebugString: the debugger output (standard error on Linux), one write per
// line, without the object part.
#pragma once

#include "foundation/src/Log/LogDispatcher.h"

namespace Log {

class LogDispatcherDebugString : public LogDispatcher {
public:
    explicit LogDispatcherDebugString(int32_t minimumLevel = 0)
        : LogDispatcher(minimumLevel)
    {
    }
    void dispatch(const Loggable& line) override;
    void flush() override { }
};

} // namespace Log
