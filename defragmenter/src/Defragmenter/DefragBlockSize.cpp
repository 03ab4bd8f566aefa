// The process-wide defrag block size.
#include "defragmenter/src/Defragmenter/DefragBlockSize.h"

#include <algorithm>
#include <atomic>

namespace {

// Keeps one block size for the process in an atomic, read and set without a lock.
std::atomic<uint32_t> blockSize { 16384 };

} // namespace

uint32_t ContentRecognition::defragBlockSize() { return blockSize.load(std::memory_order_relaxed); }

void ContentRecognition::setDefragBlockSize(uint32_t size)
{
    // Not a power of two: 24576 & 24575 is 16384, so 24576 is ignored.
    if ((size & (size - 1)) != 0)
        return;
    blockSize.store(std::max<uint32_t>(size, 4096), std::memory_order_relaxed);
}
