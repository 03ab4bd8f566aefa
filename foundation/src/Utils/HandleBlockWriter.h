// Utils::HandleBlockWriter: a block writer over an open descriptor of a device or file,
// which it owns. The destructor flushes and closes; call flush first to learn whether the
// data reached the storage.
#pragma once

#include "foundation/src/Utils/BlockWriter.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Utils {

class HandleBlockWriter : public BlockWriter {
public:
    /// Takes over the descriptor (flushed and closed by the destructor).
    HandleBlockWriter(int handle, uint32_t blockSize, uint64_t blockCount, uint32_t preferredBlockCount);
    ~HandleBlockWriter() override;
    HandleBlockWriter(const HandleBlockWriter&) = delete;
    HandleBlockWriter& operator=(const HandleBlockWriter&) = delete;

    /// Opens an existing block device or regular file for writing and counts its whole
    /// blocks. A block device is opened exclusively, so the system refuses one that is
    /// mounted or otherwise held; anything else is refused with resInvalidParameter.
    static ErrorCodes::EResult openForWriting(const std::string& path, uint32_t blockSize,
        uint32_t preferredBlockCount, std::unique_ptr<HandleBlockWriter>& writer);

    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t blockSize() const override { return FBlockSize; }
    uint32_t preferredBlockCount() const override { return FPreferredBlockCount; }
    /// resIncompleteIO when the target takes fewer bytes than given.
    ErrorCodes::EResult write(uint64_t first, uint32_t count, const void* buffer) override;
    /// Pushes written blocks to the storage.
    ErrorCodes::EResult flush();

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    int FHandle = -1; // owned
    uint32_t FBlockSize = 0;
    uint64_t FBlockCount = 0;
    uint32_t FPreferredBlockCount = 0;
};

} // namespace Utils
