// Utils::SubsetBlockReader: the parent blocks [first block, end block) of another reader,
// counted in a block size of its own. Requests past the subset's end are refused, so a scan
// narrowed to a range never reads outside it.
#pragma once

#include "foundation/src/Utils/BlockReader.h"

#include <cstdint>

namespace Utils {

class SubsetBlockReader : public BlockReader {
public:
    /// The parent is not owned and must outlive the reader. Its own blocks count from the
    /// parent's first block; a partial block at the end of the range is left out.
    SubsetBlockReader(BlockReader& parent, uint32_t blockSize, uint64_t firstBlock, uint64_t endBlock);

    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t blockSize() const override { return FBlockSize; }
    uint32_t preferredBlockCount() const override { return FPreferredBlockCount; }
    /// Whole parent blocks go straight into the buffer; only an unaligned head or tail is
    /// read through a buffer of one parent block.
    ErrorCodes::EResult read(uint64_t first, uint32_t count, void* buffer) override;
    ErrorCodes::EResult reread(uint64_t first, uint32_t count, void* buffer) override;

    uint64_t firstBlock() const { return FFirstBlock; }
    uint64_t endBlock() const { return FEndBlock; }

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    ErrorCodes::EResult readFromParent(uint64_t first, uint32_t count, void* buffer, bool again);

    BlockReader* FParent = nullptr; // not owned
    uint64_t FBlockCount = 0;
    uint32_t FBlockSize = 0;
    uint32_t FPreferredBlockCount = 0;
    uint64_t FFirstBlock = 0;
    uint64_t FEndBlock = 0;
};

} // namespace Utils
