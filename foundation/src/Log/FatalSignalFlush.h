// Log::FatalSignalBuffer: a log file's unwritten lines, written out and synced when the process
// dies of a fatal signal (a crash, an abort), so that a buffered log loses nothing before it.
#pragma once

#include <atomic>
#include <cstddef>

namespace Log {

/// What the fatal-signal handler writes: `size` bytes at `data` to the end of the open
/// descriptor `handle` (none while -1). The owner updates the fields as it fills and empties
/// its buffer; the handler reads them without a lock.
struct FatalSignalBuffer {
    std::atomic<int> handle { -1 };
    std::atomic<const char*> data { nullptr };
    std::atomic<size_t> size { 0 };
};

/// Makes the buffer one that a fatal signal writes out; the handlers are installed at the
/// first call, before whatever was installed earlier, which still runs after them. False when
/// all places are taken (the buffer is then written only by its owner).
bool watchOnFatalSignal(FatalSignalBuffer* buffer);
/// Before the buffer goes away.
void unwatchOnFatalSignal(FatalSignalBuffer* buffer);

} // namespace Log
