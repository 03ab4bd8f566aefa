// Utils::RandomAccessStreamBlockReader: blocks over a byte range [begin, end) of a stream,
// such as an image file. The last block, when the range does not fill it, reads as the
// range's bytes followed by zeros.
#pragma once

#include "foundation/src/Utils/BlockReader.h"
#include "foundation/src/Utils/RandomAccessStream.h"

#include <cstdint>

namespace Utils {

class RandomAccessStreamBlockReader : public BlockReader {
public:
    /// The stream is not owned and must outlive the reader. An end of 0 stands for the
    /// stream's size now.
    RandomAccessStreamBlockReader(RandomAccessStream& stream, uint32_t blockSize,
        uint32_t preferredBlockCount, uint64_t begin, uint64_t end);

    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t blockSize() const override { return FBlockSize; }
    uint32_t preferredBlockCount() const override { return FPreferredBlockCount; }
    ErrorCodes::EResult read(uint64_t first, uint32_t count, void* buffer) override;

    uint64_t begin() const { return FBegin; }
    uint64_t end() const { return FEnd; }

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    RandomAccessStream* FStream = nullptr; // not owned
    uint32_t FPreferredBlockCount = 0;
    uint32_t FBlockSize = 0;
    uint64_t FBlockCount = 0;
    uint64_t FBegin = 0;
    uint64_t FEnd = 0;
    uint64_t FLength = 0;
};

} // namespace Utils
