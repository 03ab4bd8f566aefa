// Compress::Compressor: a push-style compressing stream; the caller writes input, runs
// flushes, and takes the output that has accumulated.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace Compress {

class Compressor {
public:
    virtual ~Compressor() = default;

    /// Takes count bytes of input and compresses what it can.
    virtual ErrorCodes::EResult write(const void* bytes, uint64_t count) = 0;
    /// Makes all input written so far available as output that a reader can decode.
    virtual ErrorCodes::EResult flush() = 0;
    /// Ends the compressed stream; nothing can be written afterwards.
    virtual ErrorCodes::EResult finish() = 0;
    /// Number of output bytes ready to be read.
    virtual uint64_t available() const = 0;
    /// Moves up to length output bytes into buffer; countRead tells how many.
    virtual ErrorCodes::EResult read(void* buffer, uint64_t length, uint64_t& countRead) = 0;
    /// Writes no members.
    virtual void dumpMembers(Log::ObjectDumper&) const { }
};

} // namespace Compress
