/*
 * Serves a byte range of a parent reader under a different block size, translating each request
 * into parent blocks. The constructor fixes the range and derives the block count that later
 * bounds every request. Plain and repeated reads share one routine, which differs only in the
 * parent method it calls. It walks the range in pieces, sending aligned stretches straight to the
 * caller's buffer and cutting unaligned ends out of a temporary block. The parent's first error
 * ends the walk, so the buffer may then be partly filled.
 */
#include "foundation/src/Utils/SubsetBlockReader.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using namespace Utils;

SubsetBlockReader::SubsetBlockReader(
    BlockReader& parent, uint32_t blockSize, uint64_t firstBlock, uint64_t endBlock)
    : FParent(&parent)
    , FBlockSize(blockSize)
    , FFirstBlock(firstBlock)
    , FEndBlock(endBlock)
{
    const uint64_t parentBlockSize = parent.blockSize();
    // On this return the block count stays 0, so a request for one or more blocks is refused
    // before anything divides by the parent's block size.
    if (blockSize == 0 || parentBlockSize == 0 || endBlock <= firstBlock)
        return;
    // In 128 bits: the range in bytes may exceed 64 bits for absurd block numbers.
    const unsigned __int128 rangeBytes = (unsigned __int128)(endBlock - firstBlock) * parentBlockSize;
    // The division rounds down: three parent blocks of 512 bytes make 1536 bytes, which is one
    // block of 1024.
    FBlockCount
        = uint64_t(std::min<unsigned __int128>(rangeBytes / blockSize, std::numeric_limits<uint64_t>::max()));
    const uint64_t preferred = uint64_t(parent.preferredBlockCount()) * parentBlockSize / blockSize;
    FPreferredBlockCount = uint32_t(std::min<uint64_t>(preferred, std::numeric_limits<uint32_t>::max()));
}

ErrorCodes::EResult SubsetBlockReader::read(uint64_t first, uint32_t count, void* buffer)
{
    return readFromParent(first, count, buffer, false);
}

ErrorCodes::EResult SubsetBlockReader::reread(uint64_t first, uint32_t count, void* buffer)
{
    return readFromParent(first, count, buffer, true);
}

ErrorCodes::EResult SubsetBlockReader::readFromParent(uint64_t first, uint32_t count, void* buffer, bool again)
{
    // Subtracting instead of adding first and count keeps the test from overflowing. A count of 0
    // at the very end passes and returns resOK without touching the parent.
    if (first > FBlockCount || count > FBlockCount - first)
        return ErrorCodes::resOutOfBounds;
    const uint64_t parentBlockSize = FParent->blockSize();
    uint64_t position = first * FBlockSize; // bytes from the first parent block
    uint64_t remaining = uint64_t(count) * FBlockSize;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    std::vector<uint8_t> partial;
    while (remaining > 0) {
        const uint64_t parentBlock = FFirstBlock + position / parentBlockSize;
        const uint64_t inBlock = position % parentBlockSize;
        uint64_t piece;
        // With parent blocks of 4096 and own blocks of 512, reading 10 blocks from block 7 starts
        // at byte 3584: 512 bytes come through partial, 4096 go directly to out, and the last 512
        // come through partial again.
        if (inBlock != 0 || remaining < parentBlockSize) {
            partial.resize(parentBlockSize);
            if (const auto result = again ? FParent->reread(parentBlock, 1, partial.data())
                                              : FParent->read(parentBlock, 1, partial.data());
                result != ErrorCodes::resOK)
                return result;
            piece = std::min(parentBlockSize - inBlock, remaining);
            std::memcpy(out, partial.data() + inBlock, piece);
        } else {
            // The parent takes a 32-bit count, so a longer stretch is capped here and continued by
            // the next round of the loop.
            const uint64_t blocks
                = std::min<uint64_t>(remaining / parentBlockSize, std::numeric_limits<uint32_t>::max());
            if (const auto result = again ? FParent->reread(parentBlock, uint32_t(blocks), out)
                                              : FParent->read(parentBlock, uint32_t(blocks), out);
                result != ErrorCodes::resOK)
                return result;
            piece = blocks * parentBlockSize;
        }
        out += piece;
        position += piece;
        remaining -= piece;
    }
    return ErrorCodes::resOK;
}

void SubsetBlockReader::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FParent", FParent)
        .member("FBlockCount", FBlockCount)
        .member("FBlockSize", FBlockSize)
        .member("FPreferredBlockCount", FPreferredBlockCount)
        .member("FFirstBlock", FFirstBlock)
        .member("FEndBlock", FEndBlock);
}
