// What the calling thread asked of the storage: its write calls, as the kernel counts them, and
// the data syncs of the whole process, counted by the test program's own fdatasync.
#pragma once

#include <cstdint>

namespace IOCounter {

/// The write calls this thread has made so far.
uint64_t threadWrites();
/// The fdatasync calls of the process so far.
uint64_t dataSyncs();

} // namespace IOCounter
