// DeviceUtils::BlockReaderCacheViewNew: the byte-addressed view through which engines read a
// source behind a read cache. A request inside one chunk is answered in place from that chunk,
// which the view keeps pinned; a request that crosses into the next chunk is answered from a
// copy of its blocks and up to JoinMargin bytes on either side. Bytes that touch an unreadable
// block are not served.
#pragma once

#include "foundation/src/Utils/ByteBuffer.h"
#include "foundation/src/Utils/DataView.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace DeviceUtils {

class BlockReaderCacheChunk;
class BlockReaderCacheNew;

class BlockReaderCacheViewNew : public Utils::DataView {
public:
    /// How far around a request that crosses a chunk border the copy reaches, so that the
    /// next requests of a reader moving across it are answered from the same copy.
    static constexpr uint64_t JoinMargin = 65536;

    /// The cache is not owned and must outlive the view.
    explicit BlockReaderCacheViewNew(BlockReaderCacheNew* cache);
    ~BlockReaderCacheViewNew() override;

    uint32_t blockSize() const override { return FBlockSize; }
    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t maxSpan() const override { return FChunkSize; }
    uint64_t spanStart(uint64_t offset) const override;
    /// True once close was called.
    bool isCancelled() const override { return FClosed.load(); }
    /// The bytes, valid until the next data call on this view; null when closed, empty, past
    /// the last chunk, wider than one chunk's blocks, or touching a block that could not be read.
    const uint8_t* data(uint64_t offset, uint32_t length) override;

    /// As data for a request inside one chunk, except that blocks that could not be read are
    /// served as zeros and their byte ranges [begin, end) of the source appended to unreadable.
    /// Null where data is null for any other reason, and where the device went away.
    const uint8_t* dataFilled(
        uint64_t offset, uint32_t length, std::vector<std::pair<uint64_t, uint64_t>>& unreadable);

    /// Makes every later data call answer null. Safe from any thread, to cancel a scan.
    void close() { FClosed.store(true); }

private:
    const uint8_t* fromJoin(uint64_t offset, uint32_t length) const;

    BlockReaderCacheNew* FCache; // not owned
    std::shared_ptr<BlockReaderCacheChunk> FCurrentChunk;
    Utils::ByteBuffer FJoinBuffer;
    // Unreadable byte ranges of the join buffer, relative to its start.
    std::vector<std::pair<uint64_t, uint64_t>> FJoinUnreadable;
    // Zeros for a request of which nothing could be read; made on first use.
    std::vector<uint8_t> FZeros;
    uint32_t FBlockSize = 0;
    uint64_t FBlockCount = 0;
    uint32_t FChunkSize = 0;
    uint64_t FChunkCount = 0;
    uint32_t FBlocksPerChunk = 0;
    uint64_t FJoinedFirstBlock = 0;
    uint64_t FJoinedEndBlock = 0;
    std::atomic<bool> FClosed { false };
};

} // namespace DeviceUtils
