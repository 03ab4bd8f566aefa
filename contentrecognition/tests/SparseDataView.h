// Test helper: a data view of any size (gigabytes) that holds a few placed byte runs and zeros
// everywhere else, without memory for the zeros, and counts the reads and bytes it served.
#pragma once

#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace TestViews {

class SparseDataView : public Utils::DataView {
public:
    SparseDataView(uint64_t size, uint32_t blockSize = 512, uint32_t spanLength = 1 << 20)
        : FBlockSize(blockSize)
        , FBlockCount((size + blockSize - 1) / blockSize)
        , FSpanLength(spanLength)
    {
    }

    /// Bytes at the offset; later runs overlay earlier ones.
    void place(uint64_t offset, std::vector<uint8_t> bytes)
    {
        FRuns.push_back(Run { offset, std::move(bytes) });
    }

    uint32_t blockSize() const override { return FBlockSize; }
    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t maxSpan() const override { return FSpanLength; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        ++FReads;
        const uint64_t end = size();
        if (offset >= end || length > end - offset || length > FSpanLength)
            return nullptr;
        FReadBytes += length;
        FServed.assign(length, 0);
        for (const Run& run : FRuns) {
            const uint64_t runEnd = run.Offset + run.Bytes.size();
            const uint64_t from = std::max(offset, run.Offset);
            const uint64_t to = std::min(offset + length, runEnd);
            if (from < to)
                std::memcpy(
                    FServed.data() + (from - offset), run.Bytes.data() + (from - run.Offset), to - from);
        }
        return FServed.data();
    }

    uint64_t reads() const { return FReads; }
    uint64_t readBytes() const { return FReadBytes; }

private:
    struct Run {
        uint64_t Offset;
        std::vector<uint8_t> Bytes;
    };

    uint32_t FBlockSize;
    uint64_t FBlockCount;
    uint32_t FSpanLength;
    std::vector<Run> FRuns;
    std::vector<uint8_t> FServed;
    uint64_t FReads = 0;
    uint64_t FReadBytes = 0;
};

} // namespace TestViews
