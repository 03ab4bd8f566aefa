// Compress::ZLibDecompressor.
#include "foundation/src/Compress/ZLibDecompressor.h"

#include "foundation/src/Log/LogMacros.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

using namespace Compress;

namespace {
// Inflates a compressed stream fed in pieces of whatever size. write, flush and finish all lead to
// inflatePass, which moves bytes from FInput through zlib into FOutput until input runs out, the
// stream ends, the output cap is hit or the data proves corrupt. The last two outcomes persist:
// FLimitReached makes later passes answer resOutOfBounds, and a reset FStream makes them answer
// resInternalError.
constexpr uInt PassBufferSize = 4096;
} // namespace

ZLibDecompressor::ZLibDecompressor(EFormat format)
    : FStream(std::make_unique<z_stream>())
{
    // Negative window bits: no zlib header or checksum.
    const int result = format == zfRaw ? inflateInit2(FStream.get(), -MAX_WBITS) : inflateInit(FStream.get());
    if (result != Z_OK) {
        FStream.reset();
        LOG_ERROR(this) << "inflateInit: " << result;
    }
}

ZLibDecompressor::~ZLibDecompressor() { release(); }

void ZLibDecompressor::release()
{
    if (FStream) {
        inflateEnd(FStream.get());
        FStream.reset();
    }
}

ErrorCodes::EResult ZLibDecompressor::write(const void* bytes, uint64_t count)
{
    if (!FStream)
        return ErrorCodes::resInternalError;
    // Tested before the empty-write shortcut, so even a write of no bytes reports the cap; refused
    // bytes are not queued.
    if (FLimitReached)
        return ErrorCodes::resOutOfBounds;
    if (count == 0)
        return ErrorCodes::resOK;
    FInput.append(bytes, count);
    return inflatePass();
}

ErrorCodes::EResult ZLibDecompressor::flush() { return inflatePass(); }

// Does not report a truncated stream: the answer is resOK even when the end is missing, so callers
// must ask finished().
ErrorCodes::EResult ZLibDecompressor::finish() { return inflatePass(); }

uint64_t ZLibDecompressor::available() const { return FOutput.size(); }

ErrorCodes::EResult ZLibDecompressor::read(void* buffer, uint64_t length, uint64_t& countRead)
{
    countRead = 0;
    if (!FStream)
        return ErrorCodes::resInternalError;
    countRead = FOutput.read(buffer, length);
    return ErrorCodes::resOK;
}

// Needs no zlib state, so output can still be dropped after a failure, when read() refuses.
ErrorCodes::EResult ZLibDecompressor::discard(uint64_t count)
{
    FOutput.consume(count);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult ZLibDecompressor::inflatePass()
{
    if (!FStream)
        return ErrorCodes::resInternalError;
    if (FLimitReached)
        return ErrorCodes::resOutOfBounds;

    auto buffer = std::make_unique_for_overwrite<Bytef[]>(PassBufferSize);
    z_stream& stream = *FStream;
    // Set when inflate filled the whole buffer: it may hold more output without needing
    // more input, which must come out now rather than with some later input.
    bool moreOutput = false;
    for (;;) {
        // Stopping before zlib sees more input keeps the bytes behind the stream in FInput, where
        // pendingInput() counts them.
        if (FFinished)
            return ErrorCodes::resOK;
        const uint64_t queued = FInput.size();
        if (queued == 0 && !moreOutput)
            return ErrorCodes::resOK;

        const auto inputSize = static_cast<uInt>(std::min<uint64_t>(queued, UINT_MAX));
        // With a cap of 10000 and 8192 bytes produced, room is 1808. At the cap it is 0, yet
        // inflate still runs, so a stream of exactly 10000 bytes can read its checksum and finish
        // normally. The subtraction relies on the cap not being set below what was already
        // produced.
        const auto room = static_cast<uInt>(std::min<uint64_t>(PassBufferSize, FOutputLimit - FTotalOutput));
        stream.next_in = inputSize != 0 ? const_cast<Bytef*>(FInput.contiguous(0, inputSize)) : buffer.get();
        stream.avail_in = inputSize;
        stream.next_out = buffer.get();
        stream.avail_out = room;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const uInt produced = room - stream.avail_out;
        const uInt consumed = inputSize - stream.avail_in;
        FOutput.append(buffer.get(), produced);
        FTotalOutput += produced;
        FInput.consume(consumed);

        if (result == Z_STREAM_END) {
            FFinished = true;
            return ErrorCodes::resOK;
        }
        const bool progress = produced != 0 || consumed != 0;
        // No progress is not corruption: zlib lacks either input or room, and the test below tells
        // which.
        if (result == Z_BUF_ERROR && !progress) {
            if (room == 0 && inputSize != 0) {
                // Input that only more output could take: the cap is reached.
                FLimitReached = true;
                return ErrorCodes::resOutOfBounds;
            }
            return ErrorCodes::resOK;
        }
        // Any other code, a request for a preset dictionary included, ends the stream. This call
        // answers resInvalidParameter, later ones resInternalError.
        if (result != Z_OK) {
            // Corrupt data is an everyday answer for a parser that tries candidates.
            LOG_DEBUG(this) << "inflate: " << result;
            release();
            return ErrorCodes::resInvalidParameter;
        }
        if (!progress)
            return ErrorCodes::resOK;
        // A partly filled buffer means zlib has run out of input. At the cap this stays false, or
        // the loop would go on with nothing to gain.
        moreOutput = room != 0 && produced == room;
    }
}
