/*
 * Records a chunk's read outcome and checks byte spans against its unreadable ranges, in one pass
 * that relies on their order.
 */
#include "deviceutils/src/BlockReaderCacheEntry.h"

using namespace DeviceUtils;

BlockReaderCacheEntry::BlockReaderCacheEntry(BlockReaderCacheNew& cache, ErrorCodes::EResult result,
    uint32_t chunkSize, uint64_t index, uint8_t* data, std::vector<ChunkByteRange> unreadable,
    uint32_t goneFrom)
    : FCache(&cache)
    , FResult(result)
    , FChunkSize(chunkSize)
    , FIndex(index)
    , FData(data)
    , FUnreadable(std::move(unreadable))
    , FGoneFrom(goneFrom)
{
}

bool BlockReaderCacheEntry::isReadable(uint32_t offset, uint32_t length) const
{
    // In 32 bits, offset 0xFFFFFFFF plus length 1 would wrap to 0 and pass as readable.
    const uint64_t end = uint64_t(offset) + length;
    for (const ChunkByteRange& range : FUnreadable) {
        if (range.FBegin >= end)
            break;
        if (range.FEnd > offset)
            return false;
    }
    // Also reached when FData is null, since readAndAdd then leaves the list empty.
    return true;
}
