// Threads: what the system knows about the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

namespace Threads {

/// The kernel's id of the calling thread, as debuggers, top and /proc show it.
uint32_t currentThreadId();

/// Names the calling thread. The system keeps at most 15 bytes; a longer name is cut
/// before a UTF-8 sequence that would not fit whole.
void setCurrentThreadName(const std::string& name);

/// Names a running thread of this process the same way.
void setThreadName(std::thread& thread, const std::string& name);

/// The part of the name that the system keeps.
std::string systemThreadName(const std::string& name);

} // namespace Threads
