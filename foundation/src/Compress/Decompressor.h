// Compress::Decompressor: a push-style decompressing stream; the caller writes compressed
// input and takes the output that has accumulated.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace Compress {

class Decompressor {
public:
    virtual ~Decompressor() = default;

    /// Takes count bytes of input and decompresses what it can.
    virtual ErrorCodes::EResult write(const void* bytes, uint64_t count) = 0;
    /// Decompresses what the input already queued allows.
    virtual ErrorCodes::EResult flush() = 0;
    virtual ErrorCodes::EResult finish() = 0;
    /// Number of output bytes ready to be read.
    virtual uint64_t available() const = 0;
    /// Moves up to length output bytes into buffer; countRead tells how many.
    virtual ErrorCodes::EResult read(void* buffer, uint64_t length, uint64_t& countRead) = 0;
    /// Writes no members.
    virtual void dumpMembers(Log::ObjectDumper&) const { }

    /// True once the compressed stream's end (its checksum included) has been read: input
    /// written after it stays unread, so a caller stops feeding there.
    virtual bool finished() const = 0;
    /// Input bytes written but not consumed; after the stream's end these are the bytes
    /// that follow it.
    virtual uint64_t pendingInput() const = 0;
};

} // namespace Compress
