// DeviceUtils::BlockReaderCacheChunk: a caller's handle on one chunk of the read cache,
// always held in a shared pointer. While a handle lives its chunk stays in memory; the last
// handle to go lists the chunk for eviction. Every handle must be gone before its cache.
#pragma once

#include "deviceutils/src/BlockReaderCacheEntry.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <vector>

namespace DeviceUtils {

class BlockReaderCacheChunk {
public:
    /// Pins the entry. The caller holds what keeps the entry from being evicted meanwhile.
    explicit BlockReaderCacheChunk(BlockReaderCacheEntry& entry);
    ~BlockReaderCacheChunk();

    BlockReaderCacheChunk(const BlockReaderCacheChunk&) = delete;
    BlockReaderCacheChunk& operator=(const BlockReaderCacheChunk&) = delete;

    /// chunkSize bytes; unreadable ranges and bytes past the source's end read as zeros.
    const uint8_t* data() const { return FEntry->FData; }
    uint32_t chunkSize() const { return FEntry->FChunkSize; }
    uint64_t chunkIndex() const { return FEntry->FIndex; }
    /// resOK when every block of the chunk was read.
    ErrorCodes::EResult result() const { return FEntry->FResult; }
    /// False when [offset, offset + length) of the chunk touches a block that could not be read.
    bool isReadable(uint32_t offset, uint32_t length) const { return FEntry->isReadable(offset, length); }
    const std::vector<ChunkByteRange>& unreadable() const { return FEntry->FUnreadable; }
    /// The byte from which on the device had gone during the read; chunkSize when it stayed.
    uint32_t goneFrom() const { return FEntry->FGoneFrom; }

private:
    BlockReaderCacheEntry* FEntry; // not owned; pinned
};

} // namespace DeviceUtils
