// Memory for the read cache's chunk buffers. The system copies every chunk into one of these,
// and a copy into a large working set of small pages runs several times slower than into
// memory the system may back with huge pages.
#pragma once

#include <cstddef>

namespace DeviceUtils {

/// Alignment and size granule of the blocks handed out.
constexpr size_t ChunkMemoryGranule = 2 * 1024 * 1024;

/// A block of at least bytes (rounded up to the granule), aligned to the granule; throws
/// std::bad_alloc when there is no memory.
void* allocateChunkMemory(size_t bytes);
/// Gives a block of allocateChunkMemory, asked with the same bytes, back to the system.
void releaseChunkMemory(void* block, size_t bytes);

} // namespace DeviceUtils
