/*
 * Serves numbered blocks from a byte range of a stream. The constructor fixes the range and its
 * block count once, and read checks each request against them, seeks, then loops until the bytes
 * inside the range have arrived. Reading moves the position of the stream, which the reader does
 * not own, so other users of that stream must seek again afterwards.
 */
#include "foundation/src/Utils/RandomAccessStreamBlockReader.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cstring>

using namespace Utils;

RandomAccessStreamBlockReader::RandomAccessStreamBlockReader(RandomAccessStream& stream, uint32_t blockSize,
    uint32_t preferredBlockCount, uint64_t begin, uint64_t end)
    : FStream(&stream)
    , FPreferredBlockCount(preferredBlockCount)
    , FBlockSize(blockSize)
    , FBegin(begin)
    , FEnd(end)
{
    if (FEnd == 0) {
        const uint64_t size = stream.size();
        FEnd = size == InvalidPosition ? 0 : size;
    }
    FLength = FEnd > FBegin ? FEnd - FBegin : 0;
    // Rounds up: 1025 bytes in blocks of 512 give 3. A block size of 0 gives no blocks instead of
    // a division by zero.
    FBlockCount = FBlockSize == 0 ? 0 : FLength / FBlockSize + (FLength % FBlockSize != 0 ? 1 : 0);
}

ErrorCodes::EResult RandomAccessStreamBlockReader::read(uint64_t first, uint32_t count, void* buffer)
{
    // Only a request that ends inside the last, partial block runs past the range's end.
    if (first > FBlockCount || count > FBlockCount - first)
        return ErrorCodes::resOutOfBounds;
    const uint64_t offset = first * FBlockSize;
    const uint64_t bytes = uint64_t(count) * FBlockSize;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // After the bounds check this holds only for first == FBlockCount, where count must be 0.
    if (offset >= FLength) {
        std::memset(out, 0, bytes);
        return ErrorCodes::resOK;
    }
    if (FStream->seek(int64_t(FBegin + offset), soBegin) != FBegin + offset)
        return ErrorCodes::fromWin32Error(FStream->lastError());
    // With 1025 bytes and 512-byte blocks, reading blocks 1 and 2 gives offset 512, 513 bytes in
    // range and 511 zeros.
    const uint64_t inRange = std::min(bytes, FLength - offset);
    uint64_t done = 0;
    while (done < inRange) {
        // The stream moves at most 4 GiB - 1 per call.
        const uint32_t piece = uint32_t(std::min<uint64_t>(inRange - done, uint64_t(1) << 30));
        const uint32_t got = FStream->read(out + done, piece);
        done += got;
        // A short read ends the request; without a stream error it means the stream ended before
        // FEnd.
        if (got < piece) {
            const uint32_t error = FStream->lastError();
            return error == 0 ? ErrorCodes::resInternalError : ErrorCodes::fromWin32Error(error);
        }
    }
    std::memset(out + inRange, 0, bytes - inRange);
    return ErrorCodes::resOK;
}

void RandomAccessStreamBlockReader::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FStream", FStream)
        .member("FPreferredBlockCount", FPreferredBlockCount)
        .member("FBlockSize", FBlockSize)
        .member("FBlockCount", FBlockCount)
        .member("FBegin", FBegin)
        .member("FEnd", FEnd)
        .member("FLength", FLength);
}
