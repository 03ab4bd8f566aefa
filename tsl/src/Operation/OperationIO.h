// TSL::OperationIO: an operation that reads or writes runs of whole blocks of its device
// through the handle the operation thread opened. The buffer is aligned for direct I/O.
#pragma once

#include "tsl/src/Operation/Operation.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace TSL {

class OperationIO : public Operation {
public:
    /// Adds "OperationBlockCount".
    void describe(Translation::VariableSet& variables) const override;

    /// count blocks at firstBlock into the buffer's start; a transfer the device ends early
    /// is resIncompleteIO. Failures log one warning with the byte offset and count.
    ErrorCodes::EResult doRead(int handle, uint64_t firstBlock, uint32_t count);
    /// Writes count blocks from the buffer's start, then flushes them to the medium; a failing
    /// flush is resIOError.
    ErrorCodes::EResult doWrite(int handle, uint64_t firstBlock, uint32_t count);

    uint64_t getBlockCount() const { return FBlockCount; }
    void setBlockCount(uint64_t blockCount) { FBlockCount = blockCount; }
    uint32_t getBlockSize() const { return FBlockSize; }
    void setBlockSize(uint32_t blockSize) { FBlockSize = blockSize; }
    /// Sizes the buffer (contents lost), at a 4096-byte boundary and a whole number of
    /// 4096-byte units long, as direct I/O on 512- and 4096-byte devices needs.
    void resizeBuffer(size_t bytes);
    uint8_t* getBuffer() const { return FBuffer.get(); }
    size_t getBufferSize() const { return FBufferSize; }

    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    using Operation::Operation;

    uint64_t FBlockCount = 0;
    uint32_t FBlockSize = 0;

private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t, Free> FBuffer;
    size_t FBufferSize = 0;
};

} // namespace TSL
