// Utils::HandleBlockReader: a block reader over an open descriptor of a device or file,
// which it owns. Reads are positioned (no shared file pointer), so a failed or partial read
// leaves nothing behind for the next one.
#pragma once

#include "foundation/src/Utils/BlockReader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Utils {

namespace Linux {
class UnbufferedReader;
}

class HandleBlockReader : public BlockReader {
public:
    /// Takes over the descriptor (closed by the destructor).
    HandleBlockReader(int handle, uint32_t blockSize, uint64_t blockCount, uint32_t preferredBlockCount);
    ~HandleBlockReader() override;
    HandleBlockReader(const HandleBlockReader&) = delete;
    HandleBlockReader& operator=(const HandleBlockReader&) = delete;

    /// Opens a device or file read-only and counts its whole blocks.
    static ErrorCodes::EResult openReadOnly(const std::string& path, uint32_t blockSize,
        uint32_t preferredBlockCount, std::unique_ptr<HandleBlockReader>& reader);

    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t blockSize() const override { return FBlockSize; }
    uint32_t preferredBlockCount() const override { return FPreferredBlockCount; }
    /// resIncompleteIO when the source ends before the request does.
    ErrorCodes::EResult read(uint64_t first, uint32_t count, void* buffer) override;
    /// Through a descriptor without the page cache, opened at the first reread.
    ErrorCodes::EResult reread(uint64_t first, uint32_t count, void* buffer) override;

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count, void* buffer, bool again);

    int FHandle = -1; // owned
    uint32_t FBlockSize = 0;
    uint64_t FBlockCount = 0;
    uint32_t FPreferredBlockCount = 0;
    std::unique_ptr<Linux::UnbufferedReader> FUnbuffered;
    std::atomic<bool> FMediumFailed { false };
};

} // namespace Utils
