// Utils::RandomAccessStreamDataView.
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include "foundation/src/Utils/RandomAccessStream.h"

#include <algorithm>
#include <cstring>

using namespace Utils;

RandomAccessStreamDataView::RandomAccessStreamDataView(RandomAccessStream* stream)
    : FStream(stream)
    , FWindow(std::make_unique_for_overwrite<uint8_t[]>(WindowSize))
{
    // When the size is unknown, FBlockCount stays 0. The window's memory starts uninitialized,
    // which is fine because FWindowLength 0 marks none of it as valid.
    const uint64_t size = stream->size();
    if (size != InvalidPosition) {
        FStreamSize = size;
        FBlockCount = size / BlockSize + (size % BlockSize != 0);
    }
}

RandomAccessStreamDataView::~RandomAccessStreamDataView() = default;

uint32_t RandomAccessStreamDataView::maxSpan() const
{
    return uint32_t(std::min<uint64_t>(size(), WindowSize / 2));
}

uint64_t RandomAccessStreamDataView::spanStart(uint64_t offset) const
{
    const uint32_t span = maxSpan();
    // Rounds down to a multiple of the span: with a span of 524288, offset 600000 gives 524288.
    // The test for 0 avoids a modulo by zero.
    return span == 0 ? 0 : offset - offset % span;
}

const uint8_t* RandomAccessStreamDataView::data(uint64_t offset, uint32_t length)
{
    const uint64_t viewSize = size();
    // Written as a subtraction so that offset plus length cannot wrap around.
    if (offset >= viewSize || length > viewSize - offset)
        return nullptr;
    const uint64_t windowBegin = FWindowFirstBlock * BlockSize;
    const auto inWindow = [&] {
        return offset >= windowBegin && offset - windowBegin <= FWindowLength
            && length <= FWindowLength - (offset - windowBegin);
    };
    if (!inWindow()) {
        // A window starts at the block that holds the offset; what does not fit there is
        // refused without reading.
        if (offset % BlockSize + length > WindowSize)
            return nullptr;
        const uint64_t first = offset / BlockSize;
        if (!fillWindow(first, first + WindowSize / BlockSize))
            return nullptr;
    }
    // The pointer leads into the shared window, so it holds only until a later call refills it.
    // Offset 1300 in a window newly started at block 2 (byte 1024) lies at index 276.
    return FWindow.get() + (offset - FWindowFirstBlock * BlockSize);
}

bool RandomAccessStreamDataView::fillWindow(uint64_t firstBlock, uint64_t endBlock)
{
    endBlock = std::min(endBlock, FBlockCount);
    const uint64_t oldFirst = FWindowFirstBlock;
    const uint64_t oldEnd = oldFirst + FWindowLength / BlockSize;
    uint8_t* window = FWindow.get();
    FWindowFirstBlock = firstBlock;
    // The window counts as empty until everything has been read, so a failure halfway never leaves
    // mixed blocks that look valid.
    FWindowLength = 0;

    // Blocks the old window holds are moved, not read again: consecutive chunk-sized
    // requests overlap their windows by half.
    const uint64_t keptFirst = std::max(firstBlock, oldFirst);
    const uint64_t keptEnd = std::min(endBlock, oldEnd);
    bool done;
    if (keptFirst < keptEnd) {
        // The move must come before the reads, which overwrite the old places, and the two areas
        // may overlap. Going from blocks 0 to 2047 to a window at 1024 moves 1024 to 2047 to the
        // front and reads 2048 to 3071 behind them.
        std::memmove(window + (keptFirst - firstBlock) * BlockSize,
            window + (keptFirst - oldFirst) * BlockSize, (keptEnd - keptFirst) * BlockSize);
        done = readBlocks(firstBlock, keptFirst, window)
            && readBlocks(keptEnd, endBlock, window + (keptEnd - firstBlock) * BlockSize);
    } else {
        done = readBlocks(firstBlock, endBlock, window);
    }
    if (done)
        FWindowLength = uint32_t((endBlock - firstBlock) * BlockSize);
    return done;
}

bool RandomAccessStreamDataView::readBlocks(uint64_t firstBlock, uint64_t endBlock, uint8_t* into)
{
    if (firstBlock >= endBlock)
        return true;
    const uint64_t position = firstBlock * BlockSize;
    uint64_t count = (endBlock - firstBlock) * BlockSize;
    if (endBlock == FBlockCount) {
        // The last block: the rest of the stream, then zeros.
        const uint64_t rest = FStreamSize - position;
        // Done before the loop, which advances into. For 1025 bytes read as blocks 0 to 2, count
        // is 1536 and rest 1025, so 511 bytes are cleared.
        std::memset(into + rest, 0, count - rest);
        count = rest;
    }
    if (FStream->seek(int64_t(position), soBegin) != position)
        return false;
    while (count > 0) {
        const uint32_t got = FStream->read(into, uint32_t(count));
        // Short reads are continued; only a read of 0 bytes fails, as when the stream has shrunk
        // since its size was taken.
        if (got == 0)
            return false;
        into += got;
        count -= got;
    }
    return true;
}
