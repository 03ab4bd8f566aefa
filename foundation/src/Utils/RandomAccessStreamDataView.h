// Utils::RandomAccessStreamDataView: a view over a random-access stream (a work file, a
// buffer through PointerRandomAccessStream) in 512-byte blocks, read through a 1 MiB window.
// The bytes between the stream's end and the end of its last block read as zeros.
#pragma once

#include "foundation/src/Utils/DataView.h"

#include <cstdint>
#include <memory>

namespace Utils {

class RandomAccessStream;

class RandomAccessStreamDataView : public DataView {
public:
    static constexpr uint32_t BlockSize = 512;
    static constexpr uint32_t WindowSize = 1048576;

    /// stream: not owned; it must outlive the view. Its size is taken once, here.
    explicit RandomAccessStreamDataView(RandomAccessStream* stream);
    ~RandomAccessStreamDataView() override;
    RandomAccessStreamDataView(const RandomAccessStreamDataView&) = delete;
    RandomAccessStreamDataView& operator=(const RandomAccessStreamDataView&) = delete;

    uint32_t blockSize() const override { return BlockSize; }
    uint64_t blockCount() const override { return FBlockCount; }
    /// Half the window, so that a span from any offset fits a window that starts at the
    /// block holding the offset; the view's size when that is smaller.
    uint32_t maxSpan() const override;
    uint64_t spanStart(uint64_t offset) const override;
    /// Null past the end, for a range that does not fit one window from the block holding
    /// the offset, and when the stream cannot be read (the next request tries again).
    const uint8_t* data(uint64_t offset, uint32_t length) override;

    RandomAccessStream* stream() const { return FStream; }

private:
    /// Fills the window with the blocks [first, end) (end cut to the block count); empty
    /// and false when the stream cannot be read.
    bool fillWindow(uint64_t firstBlock, uint64_t endBlock);
    /// Reads the blocks [first, end) of the stream to `into`, the part of the last block
    /// past the stream's end as zeros.
    bool readBlocks(uint64_t firstBlock, uint64_t endBlock, uint8_t* into);

    RandomAccessStream* FStream; // not owned
    uint64_t FStreamSize = 0;
    uint64_t FBlockCount = 0;
    std::unique_ptr<uint8_t[]> FWindow;
    uint64_t FWindowFirstBlock = 0;
    uint32_t FWindowLength = 0;
};

} // namespace Utils
