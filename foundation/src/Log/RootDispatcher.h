// The root log dispatcher: the one sink that receives every log line of the process.
#pragma once

#include "foundation/src/Log/LogDispatcher.h"

#include <memory>

namespace Log {

/// The current root. At start it is a debugger-output sink that shows warnings and errors, so
/// that those logged before the application sets up its sinks are not lost, while a program
/// that uses the libraries is not flooded with their debug lines. Safe to call while another
/// thread swaps it.
std::shared_ptr<LogDispatcher> rootDispatcher();

/// Makes `root` the root; the previous one is released (destroyed when nobody else holds it).
/// An empty pointer drops every line. Log::minimumLevel follows the new root.
void setRootDispatcher(std::shared_ptr<LogDispatcher> root);

/// Sets Log::minimumLevel to the lowest level that the root or a sink attached to it accepts,
/// so that log sites build no line that nobody keeps. The sinks call it when their levels or
/// children change; it must not be called from inside a sink's dispatch.
void followSinkLevels();

} // namespace Log
