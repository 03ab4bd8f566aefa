// Utils::BlockReader: a source of a fixed number of equally sized blocks, read by block
// number and count.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace Utils {

class BlockReader {
public:
    virtual ~BlockReader() = default;

    virtual uint64_t blockCount() const = 0;
    /// Bytes per block.
    virtual uint32_t blockSize() const = 0;
    /// The bytes the source holds from its first block on: less than blockCount() × blockSize()
    /// where its last block is padded (an image that ends inside a sector).
    virtual uint64_t byteLength() const { return blockCount() * uint64_t(blockSize()); }
    /// Blocks per request that suit the source.
    virtual uint32_t preferredBlockCount() const = 0;
    /// Fills the buffer with count × blockSize bytes from block first on. resOutOfBounds
    /// when the request runs past the last block, resNotReady when the source went away (it
    /// is not a bad sector); the buffer is undefined after a failure.
    virtual ErrorCodes::EResult read(uint64_t first, uint32_t count, void* buffer) = 0;
    /// Reads again what a read failed on, past the system's page cache and read-ahead where
    /// the source has them, so that an unreadable sector costs no readable neighbour and is
    /// not read again for each of them.
    virtual ErrorCodes::EResult reread(uint64_t first, uint32_t count, void* buffer)
    {
        return read(first, count, buffer);
    }

    /// The implementation's members; virtual, so that a dump through a reader pointer shows them.
    virtual void dumpMembers(Log::ObjectDumper&) const { }
};

} // namespace Utils
