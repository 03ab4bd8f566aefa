// Chunk buffer memory on Linux: aligned blocks of a mapping of their own, which transparent
// huge pages may back. A block goes back to the system when it is released; from the heap, the
// blocks a scan freed stayed in the process for the rest of the session.
#include "deviceutils/src/ChunkMemory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace {

size_t roundedUp(size_t bytes) { return (bytes + DeviceUtils::ChunkMemoryGranule - 1) / DeviceUtils::ChunkMemoryGranule * DeviceUtils::ChunkMemoryGranule; }

} // namespace

void* DeviceUtils::allocateChunkMemory(size_t bytes)
{
    const size_t size = roundedUp(bytes == 0 ? 1 : bytes);
    // One granule more, so that an aligned block lies inside; the rest is given back at once.
    const size_t mapped = size + ChunkMemoryGranule;
    void* area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned = (start + ChunkMemoryGranule - 1) / ChunkMemoryGranule * ChunkMemoryGranule;
    if (aligned > start)
        (void)::munmap(area, aligned - start);
    if (const uintptr_t end = start + mapped; end > aligned + size)
        (void)::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    auto* block = reinterpret_cast<void*>(aligned);
    // Only advice: where huge pages are off the memory works all the same.
    (void)::madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void DeviceUtils::releaseChunkMemory(void* block, size_t bytes)
{
    if (block)
        (void)::munmap(block, roundedUp(bytes == 0 ? 1 : bytes));
}
