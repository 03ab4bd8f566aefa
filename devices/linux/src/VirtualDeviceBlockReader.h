// Devices::Linux::VirtualDeviceBlockReader: the blocks of a byte range [begin, end) of an
// image file or block device, read with positioned reads on a descriptor of its own. Bytes
// of the range past the source's end read as zeros, so the last block of an odd-sized
// image is padded; a source that shrinks or goes away under the reader is resNotReady.
#pragma once

#include "foundation/src/Utils/BlockReader.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Utils::Linux {
class UnbufferedReader;
}

namespace Devices::Linux {

class VirtualDeviceBlockReader : public Utils::BlockReader {
public:
    /// Takes over the descriptor (closed by the destructor). blockSize must not be 0.
    VirtualDeviceBlockReader(
        int handle, uint32_t blockSize, uint32_t preferredBlockCount, uint64_t begin, uint64_t end);
    ~VirtualDeviceBlockReader() override;
    VirtualDeviceBlockReader(const VirtualDeviceBlockReader&) = delete;
    VirtualDeviceBlockReader& operator=(const VirtualDeviceBlockReader&) = delete;

    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t blockSize() const override { return FBlockSize; }
    /// The range's bytes that the source held when it was opened.
    uint64_t byteLength() const override { return FHeld; }
    uint32_t preferredBlockCount() const override { return FPreferredBlockCount; }
    /// resOutOfBounds past the last block; a failed system read answers its mapped error,
    /// and an unreadable stretch is never passed off as zeros.
    ErrorCodes::EResult read(uint64_t first, uint32_t count, void* buffer) override;
    /// Through a descriptor without the page cache, opened at the first reread.
    ErrorCodes::EResult reread(uint64_t first, uint32_t count, void* buffer) override;

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    ErrorCodes::EResult readBlocks(uint64_t first, uint32_t count, void* buffer, bool again);

    int FHandle = -1; // owned
    uint32_t FBlockSize = 0;
    uint32_t FPreferredBlockCount = 0;
    uint64_t FBegin = 0;
    uint64_t FLength = 0;
    uint64_t FBlockCount = 0;
    // The source's size when it was opened, and the range's bytes inside it.
    uint64_t FSourceSize = 0;
    uint64_t FHeld = 0;
    std::unique_ptr<Utils::Linux::UnbufferedReader> FUnbuffered;
    std::atomic<bool> FMediumFailed { false };
};

} // namespace Devices::Linux
