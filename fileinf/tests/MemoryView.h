// FileInfTest::MemoryView: bytes in memory as a data view with block size 1, so that the view
// ends exactly where the bytes do, and spans of a chosen length (one span for all when 0).
// Every read hands out a fresh copy, so a pointer kept too long shows up under the sanitizer.
#pragma once

#include "foundation/tests/MemoryDataView.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace FileInfTest {

class MemoryView : public TestViews::MemoryDataView {
public:
    explicit MemoryView(const std::vector<uint8_t>& bytes, uint32_t maxSpan = 0)
        : MemoryDataView(bytes, 1, maxSpan ? maxSpan : uint32_t(std::max<size_t>(bytes.size(), 1)))
    {
    }
};

} // namespace FileInfTest
