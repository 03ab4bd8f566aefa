// Log::writeDebugOutput: the debugger output that log lines reach before any log file exists.
#pragma once

#include <string_view>

namespace Log {

/// Writes a finished line to the debugger output (standard error on Linux) in one write
/// where the system takes it whole. Failures are ignored: there is nowhere to report them.
void writeDebugOutput(std::string_view text);

} // namespace Log
