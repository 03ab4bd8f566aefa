// Compress::ZLibCompressor: deflates into gzip-wrapped data (RFC 1952) at level 9, with
// input and output waiting in byte queues.
#pragma once

#include "foundation/src/Compress/Compressor.h"
#include "foundation/src/Utils/ByteQueue.h"

#include <memory>

struct z_stream_s;

namespace Compress {

class ZLibCompressor : public Compressor {
public:
    /// When zlib cannot be set up, the object is unusable: every operation but available
    /// and the destructor answers resInternalError.
    ZLibCompressor();
    ~ZLibCompressor() override;
    ZLibCompressor(const ZLibCompressor&) = delete;
    ZLibCompressor& operator=(const ZLibCompressor&) = delete;

    /// A failure of zlib (also a write after finish) leaves the object unusable and
    /// answers resInternalError.
    ErrorCodes::EResult write(const void* bytes, uint64_t count) override;
    ErrorCodes::EResult flush() override;
    ErrorCodes::EResult finish() override;
    uint64_t available() const override;
    ErrorCodes::EResult read(void* buffer, uint64_t length, uint64_t& countRead) override;

    bool usable() const { return FStream != nullptr; }

private:
    ErrorCodes::EResult plainPass();
    ErrorCodes::EResult flushingPass(bool finishing);
    void release();

    std::unique_ptr<z_stream_s> FStream;
    Utils::ByteQueue FInput;
    Utils::ByteQueue FOutput;
};

} // namespace Compress
