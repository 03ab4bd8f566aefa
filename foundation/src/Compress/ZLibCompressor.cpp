// Compress::ZLibCompressor.
#include "foundation/src/Compress/ZLibCompressor.h"

#include "foundation/src/Log/LogMacros.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

using namespace Compress;

namespace {
// Turns written bytes into one gzip stream. Input waits in FInput, passes through deflate in
// rounds of at most 4096 output bytes, and collects in FOutput until read. A write lets zlib hold
// data back; flush and finish first run the same plain pass and then force the rest out. FStream
// doubles as the state flag: a zlib failure resets it, and from then on the operations refuse to
// work.
constexpr uInt PassBufferSize = 4096;
// 15 window bits (32 KiB) plus 16: the gzip header and trailer.
constexpr int GzipWindowBits = 31;
// deflateInit2 must be given a level; 8 is zlib's own default.
constexpr int MemoryLevel = 8;
} // namespace

ZLibCompressor::ZLibCompressor()
    : FStream(std::make_unique<z_stream>())
{
    // make_unique zero-fills the z_stream, so its allocator hooks are null and zlib uses its own.
    const int result
        = deflateInit2(FStream.get(), 9, Z_DEFLATED, GzipWindowBits, MemoryLevel, Z_DEFAULT_STRATEGY);
    if (result != Z_OK) {
        FStream.reset();
        LOG_ERROR(this) << "deflateInit: " << result;
    }
}

ZLibCompressor::~ZLibCompressor() { release(); }

// deflateEnd has to run before the struct is freed. The null pointer left behind makes a second
// call harmless, as when the destructor follows a failure, and also bars read() from output still
// queued.
void ZLibCompressor::release()
{
    if (FStream) {
        deflateEnd(FStream.get());
        FStream.reset();
    }
}

ErrorCodes::EResult ZLibCompressor::write(const void* bytes, uint64_t count)
{
    if (!FStream)
        return ErrorCodes::resInternalError;
    if (count == 0)
        return ErrorCodes::resOK;
    FInput.append(bytes, count);
    return plainPass();
}

ErrorCodes::EResult ZLibCompressor::flush() { return flushingPass(false); }

ErrorCodes::EResult ZLibCompressor::finish() { return flushingPass(true); }

uint64_t ZLibCompressor::available() const { return FStream ? FOutput.size() : 0; }

ErrorCodes::EResult ZLibCompressor::read(void* buffer, uint64_t length, uint64_t& countRead)
{
    countRead = 0;
    if (!FStream)
        return ErrorCodes::resInternalError;
    countRead = FOutput.read(buffer, length);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult ZLibCompressor::plainPass()
{
    if (!FStream)
        return ErrorCodes::resInternalError;
    if (FInput.empty())
        return ErrorCodes::resOK;
    auto buffer = std::make_unique_for_overwrite<Bytef[]>(PassBufferSize);
    z_stream& stream = *FStream;
    for (;;) {
        // zlib counts input in a uInt while the queue counts in 64 bits, so a queue of 5 GiB is
        // offered as 4294967295 bytes first and the rest in later rounds.
        const auto inputSize = static_cast<uInt>(std::min<uint64_t>(FInput.size(), UINT_MAX));
        stream.next_in = const_cast<Bytef*>(FInput.contiguous(0, inputSize));
        stream.avail_in = inputSize;
        stream.next_out = buffer.get();
        stream.avail_out = PassBufferSize;
        const int result = deflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK) {
            LOG_ERROR(this) << "deflate: " << result;
            release();
            return ErrorCodes::resInternalError;
        }
        FOutput.append(buffer.get(), PassBufferSize - stream.avail_out);
        // Consumed only after deflate returns, because next_in points into the queue during the
        // call.
        FInput.consume(inputSize - stream.avail_in);
        // zlib may still hold compressed bytes at this point; a later write or flush brings them
        // out.
        if (FInput.empty())
            return ErrorCodes::resOK;
    }
}

// Once the stream is finished, another flush or finish fails and releases it, since zlib then
// accepts no mode but Z_FINISH.
ErrorCodes::EResult ZLibCompressor::flushingPass(bool finishing)
{
    if (plainPass() != ErrorCodes::resOK || !FStream)
        return ErrorCodes::resInternalError;
    auto buffer = std::make_unique_for_overwrite<Bytef[]>(PassBufferSize);
    z_stream& stream = *FStream;

    auto call = [&](int mode, uInt& produced, uInt& consumed) {
        const auto inputSize = static_cast<uInt>(std::min<uint64_t>(FInput.size(), UINT_MAX));
        // With no input, next_in just needs a valid address; avail_in is 0, so nothing is read
        // from it.
        stream.next_in = inputSize != 0 ? const_cast<Bytef*>(FInput.contiguous(0, inputSize)) : buffer.get();
        stream.avail_in = inputSize;
        stream.next_out = buffer.get();
        stream.avail_out = PassBufferSize;
        const int result = deflate(&stream, mode);
        produced = PassBufferSize - stream.avail_out;
        consumed = inputSize - stream.avail_in;
        FOutput.append(buffer.get(), produced);
        FInput.consume(consumed);
        return result;
    };

    for (;;) {
        uInt produced = 0;
        uInt consumed = 0;
        const int result = call(Z_SYNC_FLUSH, produced, consumed);
        // Nothing written since the last flush: zlib has nothing to do, which is no failure.
        if (result == Z_BUF_ERROR && produced == 0 && consumed == 0)
            break;
        if (result != Z_OK) {
            LOG_ERROR(this) << "deflate: " << result;
            release();
            return ErrorCodes::resInternalError;
        }
        // Room left in the buffer means zlib has handed over everything. Output of 10000 bytes
        // takes rounds of 4096, 4096 and 1808, and the last one ends the loop.
        if (stream.avail_out != 0)
            break;
    }

    if (finishing) {
        for (;;) {
            uInt produced = 0;
            uInt consumed = 0;
            const int result = call(Z_FINISH, produced, consumed);
            if (result == Z_STREAM_END)
                break;
            // Only a full buffer justifies another round. Z_OK with room to spare would mean the
            // stream cannot be ended.
            if (result != Z_OK || stream.avail_out != 0) {
                LOG_ERROR(this) << "deflate: " << result;
                release();
                return ErrorCodes::resInternalError;
            }
        }
    }
    return ErrorCodes::resOK;
}
