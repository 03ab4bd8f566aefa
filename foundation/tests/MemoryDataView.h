// A data view over bytes in memory for the tests, with the knobs the real views differ
// in: block size, span length and alignment, ranges that fail to read, and a count of
// the reads it served.
#pragma once

#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace TestViews {

class MemoryDataView : public Utils::DataView {
public:
    /// The size is the bytes rounded up to whole blocks; spans of spanLength bytes start
    /// at multiples of spanLength minus spanShift (the first one before offset 0 when
    /// spanShift is not 0). Requests longer than one span fail, like those of the device
    /// cache view.
    MemoryDataView(
        std::vector<uint8_t> bytes, uint32_t blockSize, uint32_t spanLength, uint64_t spanShift = 0)
        : FBytes(std::move(bytes))
        , FBlockSize(blockSize)
        , FSpanLength(spanLength)
        , FSpanShift(spanShift)
    {
        FBlockCount = (FBytes.size() + blockSize - 1) / blockSize;
        FBytes.resize(FBlockCount * blockSize, 0);
    }

    uint32_t blockSize() const override { return FBlockSize; }
    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t maxSpan() const override { return FSpanLength; }
    uint64_t spanStart(uint64_t offset) const override
    {
        const uint64_t shifted = offset + FSpanShift;
        return shifted - shifted % FSpanLength - FSpanShift;
    }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        ++FReads;
        FLastRequest = Utils::Extent(offset, offset + length);
        if (offset >= FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        if (length > FSpanLength)
            return nullptr;
        const bool crossing = length > spanStart(offset) + FSpanLength - offset;
        if (FStrictSpans && crossing)
            return nullptr;
        FCrossingReads += crossing ? 1 : 0;
        for (const Utils::Extent& bad : FUnreadable) {
            if (bad.intersects(Utils::Extent(offset, offset + std::max<uint32_t>(length, 1))))
                return nullptr;
        }
        FReadBytes += length;
        // A copy, so that a pointer kept past the next read shows up under the sanitizer.
        FServed.assign(FBytes.begin() + ptrdiff_t(offset), FBytes.begin() + ptrdiff_t(offset + length));
        FServed.shrink_to_fit();
        return FServed.data();
    }

    std::vector<uint8_t>& bytes() { return FBytes; }
    /// Refuse requests that cross a span border, as a view without a join buffer would.
    void setStrictSpans(bool strict) { FStrictSpans = strict; }
    void failReads(uint64_t begin, uint64_t end) { FUnreadable.add(begin, end); }
    void healReads() { FUnreadable.clear(); }
    uint64_t reads() const { return FReads; }
    uint64_t readBytes() const { return FReadBytes; }
    /// Reads served across a span border (which the device cache view answers from a copy).
    uint64_t crossingReads() const { return FCrossingReads; }
    Utils::Extent lastRequest() const { return FLastRequest; }

private:
    std::vector<uint8_t> FBytes;
    std::vector<uint8_t> FServed;
    uint32_t FBlockSize;
    uint64_t FBlockCount;
    uint32_t FSpanLength;
    uint64_t FSpanShift;
    bool FStrictSpans = false;
    Utils::ExtentSet FUnreadable;
    uint64_t FReads = 0;
    uint64_t FReadBytes = 0;
    uint64_t FCrossingReads = 0;
    Utils::Extent FLastRequest;
};

} // namespace TestViews
