// Log::LogDispatcherDebugString: the debugger output (standard error on Linux), one write per
// line, without the object part.
#pragma once

#include "foundation/src/Log/LogDispatcher.h"

namespace Log {

class LogDispatcherDebugString : public LogDispatcher {
public:
    void dispatch(const Loggable& line) override;
    void flush() override { }
};

} // namespace Log
