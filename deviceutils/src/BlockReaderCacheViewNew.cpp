/*
 * Turns byte offsets into pointers to cached bytes. A request is tried against the last join, then
 * against the pinned chunk, and one that crosses a border makes a new join; dataFilled goes back
 * to the cache for what data refused and reports the zeroed ranges. The pointers lead into
 * FCurrentChunk, FJoinBuffer or FZeros, which later calls replace without a lock.
 */
#include "deviceutils/src/BlockReaderCacheViewNew.h"

#include "deviceutils/src/BlockReaderCacheChunk.h"
#include "deviceutils/src/BlockReaderCacheNew.h"

#include <algorithm>

using namespace DeviceUtils;

BlockReaderCacheViewNew::BlockReaderCacheViewNew(BlockReaderCacheNew* cache)
    : FCache(cache)
    , FJoinBuffer(4096)
    , FBlockSize(cache->blockSize())
    , FBlockCount(cache->blockCount())
    , FChunkSize(cache->chunkSize())
    , FChunkCount(cache->chunkCount())
    , FBlocksPerChunk(FBlockSize == 0 ? 0 : FChunkSize / FBlockSize)
{
}

BlockReaderCacheViewNew::~BlockReaderCacheViewNew() = default;

uint64_t BlockReaderCacheViewNew::spanStart(uint64_t offset) const
{
    return FChunkSize == 0 ? 0 : offset - offset % FChunkSize;
}

const uint8_t* BlockReaderCacheViewNew::fromJoin(uint64_t offset, uint32_t length) const
{
    // Cannot underflow: data comes here only for blocks inside the join.
    const uint64_t begin = offset - FJoinedFirstBlock * FBlockSize;
    const uint64_t end = begin + length;
    for (const auto& [badBegin, badEnd] : FJoinUnreadable) {
        if (badBegin < end && badEnd > begin)
            return nullptr;
    }
    return FJoinBuffer.readPosition() + begin;
}

const uint8_t* BlockReaderCacheViewNew::data(uint64_t offset, uint32_t length)
{
    // Closing is noticed on entry only; a call already past this test still finishes.
    if (FClosed.load(std::memory_order_relaxed) || length == 0 || FBlocksPerChunk == 0)
        return nullptr;
    const uint64_t sourceEnd = FChunkCount * FChunkSize;
    // Compared by subtraction, since offset + length could overflow.
    if (offset > sourceEnd || length > sourceEnd - offset)
        return nullptr;
    const uint64_t firstBlock = offset / FBlockSize;
    // Rounded up to take in a partly touched block: with 512-byte blocks, offset 1000 and length
    // 100 give blocks 1 to 2, so endBlock is 3.
    const uint64_t endBlock = (offset + length + FBlockSize - 1) / FBlockSize;
    // At most one chunk's worth of blocks can touch no more than two chunks.
    if ((endBlock - firstBlock) * FBlockSize > FChunkSize)
        return nullptr;
    // Before the first join both bounds are 0 and endBlock is at least 1, so nothing matches.
    if (firstBlock >= FJoinedFirstBlock && endBlock <= FJoinedEndBlock)
        return fromJoin(offset, length);

    const uint64_t firstChunk = firstBlock / FBlocksPerChunk;
    const uint64_t endChunk = (endBlock + FBlocksPerChunk - 1) / FBlocksPerChunk;
    if (!FCurrentChunk || FCurrentChunk->chunkIndex() != firstChunk) {
        // Unpins the old chunk before the cache is asked for another.
        FCurrentChunk.reset();
        FCurrentChunk = FCache->getChunk(firstChunk);
    }
    if (!FCurrentChunk)
        return nullptr;
    const uint64_t chunkBase = firstChunk * FChunkSize;
    if (endChunk - firstChunk == 1) {
        const uint32_t inChunk = uint32_t(offset - chunkBase);
        if (!FCurrentChunk->isReadable(inChunk, length))
            return nullptr;
        return FCurrentChunk->data() + inChunk;
    }
    if (endChunk - firstChunk != 2)
        return nullptr;

    // Pinned only for the copy; FCurrentChunk stays on the first chunk.
    const std::shared_ptr<BlockReaderCacheChunk> second = FCache->getChunk(firstChunk + 1);
    if (!second)
        return nullptr;
    // Only the requested blocks and a margin on either side are joined: a reader moving on
    // crosses each border once, and a copy of both chunks would cost it twice what it reads.
    const uint64_t margin = std::max<uint64_t>(1, JoinMargin / FBlockSize);
    // With 512-byte blocks and chunks of 2048 blocks, a request for blocks 2046 to 2048 joins
    // blocks 1918 to 2176: 66560 bytes of the first chunk and 66048 of the second. The inner min
    // keeps the subtraction from wrapping near block 0.
    const uint64_t joinFirst = std::max(firstChunk * FBlocksPerChunk, firstBlock - std::min(firstBlock, margin));
    const uint64_t joinEnd = std::min(endChunk * FBlocksPerChunk, endBlock + margin);
    const uint64_t fromFirst = joinFirst * FBlockSize - chunkBase; // where the join starts in the first chunk
    const uint64_t firstPart = FChunkSize - fromFirst;
    const uint64_t secondPart = joinEnd * FBlockSize - (chunkBase + FChunkSize);
    FJoinBuffer.clear();
    FJoinBuffer.reserve(size_t(firstPart + secondPart));
    FJoinBuffer.append(FCurrentChunk->data() + fromFirst, size_t(firstPart));
    FJoinBuffer.append(second->data(), size_t(secondPart));
    FJoinUnreadable.clear();
    for (const ChunkByteRange& range : FCurrentChunk->unreadable()) {
        if (range.FEnd > fromFirst)
            FJoinUnreadable.emplace_back(std::max<uint64_t>(range.FBegin, fromFirst) - fromFirst, range.FEnd - fromFirst);
    }
    // Ranges beyond the copied part do no harm, as requests served from the join end before them.
    for (const ChunkByteRange& range : second->unreadable())
        FJoinUnreadable.emplace_back(firstPart + range.FBegin, firstPart + range.FEnd);
    FJoinedFirstBlock = joinFirst;
    FJoinedEndBlock = joinEnd;
    return fromJoin(offset, length);
}

const uint8_t* BlockReaderCacheViewNew::dataFilled(
    uint64_t offset, uint32_t length, std::vector<std::pair<uint64_t, uint64_t>>& unreadable)
{
    if (const uint8_t* bytes = data(offset, length))
        return bytes;
    if (FClosed.load(std::memory_order_relaxed) || length == 0 || FChunkSize == 0)
        return nullptr;
    const uint64_t index = offset / FChunkSize;
    const uint64_t inChunk = offset - index * FChunkSize;
    // Border-crossing requests are not filled, even when data refused them for a bad block.
    if (index >= FChunkCount || inChunk + length > FChunkSize)
        return nullptr;
    ErrorCodes::EResult failure = ErrorCodes::resOK;
    std::shared_ptr<BlockReaderCacheChunk> chunk = FCache->getChunk(index, failure);
    if (!chunk) {
        // Nothing of the chunk could be read: zeros, unless the device went or the cache goes.
        if (failure == ErrorCodes::resOK || failure == ErrorCodes::resNotReady
            || failure == ErrorCodes::resCancelled || failure == ErrorCodes::resEndOfFile
            || failure == ErrorCodes::resInternalError)
            return nullptr;
        // A whole chunk of zeros covers any length that passed the check above.
        if (FZeros.size() < FChunkSize)
            FZeros.assign(FChunkSize, 0);
        unreadable.emplace_back(offset, offset + length);
        return FZeros.data();
    }
    // Bytes from goneFrom on are refused, not passed off as zeros.
    if (inChunk + length > chunk->goneFrom())
        return nullptr;
    // The chunk's unreadable bytes are zeros in its buffer.
    const uint64_t base = index * FChunkSize;
    const uint64_t end = inChunk + length;
    for (const ChunkByteRange& range : chunk->unreadable()) {
        // Relies on the ranges being sorted by their start.
        if (range.FBegin >= end)
            break;
        if (range.FEnd > inChunk)
            unreadable.emplace_back(
                base + std::max<uint64_t>(range.FBegin, inChunk), base + std::min<uint64_t>(range.FEnd, end));
    }
    // Keeps the returned bytes pinned after the local pointer ends.
    FCurrentChunk = std::move(chunk);
    return FCurrentChunk->data() + inChunk;
}
