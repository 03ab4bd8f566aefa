// The root log dispatcher: the one sink that receives every log line of the process.
#pragma once

#include "foundation/src/Log/LogDispatcher.h"

#include <memory>

namespace Log {

/// The current root. At start it is a debugger-output sink, so lines logged before the
/// application sets up its sinks are not lost. Safe to call while another thread swaps it.
std::shared_ptr<LogDispatcher> rootDispatcher();

/// Makes `root` the root; the previous one is released (destroyed when nobody else holds it).
/// An empty pointer drops every line.
void setRootDispatcher(std::shared_ptr<LogDispatcher> root);

} // namespace Log
