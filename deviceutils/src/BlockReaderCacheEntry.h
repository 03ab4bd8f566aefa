// DeviceUtils::BlockReaderCacheEntry: the record of one chunk in the read cache's table, owned
// by the table. A chunk whose read failed in part keeps the blocks that could be read; the
// unreadable byte ranges are listed and read as zeros.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace DeviceUtils {

class BlockReaderCacheNew;

/// A byte range [FBegin, FEnd) inside one chunk.
struct ChunkByteRange {
    uint32_t FBegin = 0;
    uint32_t FEnd = 0;
};

class BlockReaderCacheEntry {
public:
    BlockReaderCacheEntry(BlockReaderCacheNew& cache, ErrorCodes::EResult result, uint32_t chunkSize,
        uint64_t index, uint8_t* data, std::vector<ChunkByteRange> unreadable, uint32_t goneFrom);

    BlockReaderCacheEntry(const BlockReaderCacheEntry&) = delete;
    BlockReaderCacheEntry& operator=(const BlockReaderCacheEntry&) = delete;

    /// True when no unreadable range meets [offset, offset + length) of the chunk.
    bool isReadable(uint32_t offset, uint32_t length) const;

    BlockReaderCacheNew* FCache = nullptr; // not owned
    /// resOK when every block was read, resNotReady when the device went away during the read,
    /// else the first failure's result.
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    uint32_t FChunkSize = 0;
    uint64_t FIndex = 0;
    /// Null when no block could be read, and after eviction; the cache owns the memory.
    uint8_t* FData = nullptr;
    /// Sorted, disjoint; empty when the whole chunk was read.
    std::vector<ChunkByteRange> FUnreadable;
    /// The byte from which on the device had gone (FChunkSize when it stayed): those bytes say
    /// nothing about the medium.
    uint32_t FGoneFrom = 0;
    /// Live handles.
    uint32_t FReferenceCount = 0;
    /// Handles ever made.
    uint32_t FUseCount = 0;
    /// The number of the entry's current listing in the release list.
    std::optional<uint64_t> FReleaseNumber;
    /// Guards the two counts and the listing.
    std::mutex FLock;
};

} // namespace DeviceUtils
