// Chunk buffer memory on Linux: aligned blocks that transparent huge pages may back.
#include "deviceutils/src/ChunkMemory.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>

void* DeviceUtils::allocateChunkMemory(size_t bytes)
{
    const size_t size = (bytes + ChunkMemoryGranule - 1) / ChunkMemoryGranule * ChunkMemoryGranule;
    // Bypasses the allocation layer's guard words on purpose: they would break the alignment.
    void* block = std::aligned_alloc(ChunkMemoryGranule, size);
    if (!block)
        throw std::bad_alloc();
    // Only advice: where huge pages are off the memory works all the same.
    (void)::madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void DeviceUtils::releaseChunkMemory(void* block) { std::free(block); }
