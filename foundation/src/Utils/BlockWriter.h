// Utils::BlockWriter: a sink of a fixed number of equally sized blocks, written by block
// number and count. Only device backup, wiping and write tests hold one; nothing that reads
// a recovery source is ever given a writer.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class BlockWriter {
public:
    virtual ~BlockWriter() = default;

    virtual uint64_t blockCount() const = 0;
    virtual uint32_t blockSize() const = 0;
    virtual uint32_t preferredBlockCount() const = 0;
    /// Writes count × blockSize bytes from the buffer at block first on. resOutOfBounds when
    /// the request runs past the last block.
    virtual ErrorCodes::EResult write(uint64_t first, uint32_t count, const void* buffer) = 0;

    /// The implementation's members; virtual, so that a dump through a writer pointer shows them.
    virtual void dumpMembers(Log::ObjectDumper&) const { }
};

} // namespace Utils
