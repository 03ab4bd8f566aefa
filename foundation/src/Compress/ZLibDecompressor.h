// Compress::ZLibDecompressor: inflates zlib-wrapped deflate data (RFC 1950/1951), or bare deflate
// data as ZIP archives hold it, with input and output waiting in byte queues so that the caller
// may feed and drain in any pieces.
#pragma once

#include "foundation/src/Compress/Decompressor.h"
#include "foundation/src/Utils/ByteQueue.h"

#include <memory>

struct z_stream_s;

namespace Compress {

class ZLibDecompressor : public Decompressor {
public:
    /// No limit on the output (see setOutputLimit).
    static constexpr uint64_t Unlimited = ~uint64_t(0);

    enum EFormat {
        zfZLib, // RFC 1950: a header and a checksum around the deflate data
        zfRaw, // RFC 1951 alone, as in a ZIP member
    };

    /// When zlib cannot be set up, the object is unusable: every operation but available,
    /// discard and the destructor answers resInternalError.
    explicit ZLibDecompressor(EFormat format = zfZLib);
    ~ZLibDecompressor() override;
    ZLibDecompressor(const ZLibDecompressor&) = delete;
    ZLibDecompressor& operator=(const ZLibDecompressor&) = delete;

    /// Appends the bytes to the input and inflates what it can. Corrupt data answers
    /// resInvalidParameter and leaves the object unusable; output beyond the limit answers
    /// resOutOfBounds. Input after the stream's end stays queued and answers resOK.
    ErrorCodes::EResult write(const void* bytes, uint64_t count) override;
    ErrorCodes::EResult flush() override;
    ErrorCodes::EResult finish() override;
    uint64_t available() const override;
    /// resInternalError once unusable, even with output still queued.
    ErrorCodes::EResult read(void* buffer, uint64_t length, uint64_t& countRead) override;
    bool finished() const override { return FFinished; }
    uint64_t pendingInput() const override { return FInput.size(); }

    /// Drops count bytes from the front of the output (all when fewer are queued).
    ErrorCodes::EResult discard(uint64_t count);

    /// Caps the output the stream may produce in all (a guard against data that inflates
    /// without bound). Output stops at the cap; a pass that would go past it answers
    /// resOutOfBounds, and so does every later write.
    void setOutputLimit(uint64_t limit) { FOutputLimit = limit; }
    /// Output bytes produced so far, read or not.
    uint64_t totalOutput() const { return FTotalOutput; }
    /// False once set-up or the data failed.
    bool usable() const { return FStream != nullptr; }

private:
    ErrorCodes::EResult inflatePass();
    void release();

    std::unique_ptr<z_stream_s> FStream;
    Utils::ByteQueue FInput;
    Utils::ByteQueue FOutput;
    uint64_t FOutputLimit = Unlimited;
    uint64_t FTotalOutput = 0;
    bool FFinished = false;
    bool FLimitReached = false;
};

} // namespace Compress
