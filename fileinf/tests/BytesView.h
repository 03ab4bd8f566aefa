// FileInfTest::BytesView: a data view over bytes in memory with block size 1 (its size is
// exactly the bytes' length) and a span length of the test's choosing: longer requests fail.
#pragma once

#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace FileInfTest {

class BytesView : public Utils::DataView
{
public:
    /// maxSpan 0: the whole of the bytes is one span.
    explicit BytesView(std::vector<uint8_t> bytes, uint32_t maxSpan = 0)
        : FBytes(std::move(bytes))
        , FMaxSpan(maxSpan ? maxSpan : uint32_t(std::max<size_t>(FBytes.size(), 1)))
    {
    }

    uint32_t blockSize() const override { return 1; }
    uint64_t blockCount() const override { return FBytes.size(); }
    uint32_t maxSpan() const override { return FMaxSpan; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        if (offset >= FBytes.size() || length > FBytes.size() - offset || length == 0 || length > FMaxSpan)
            return nullptr;
        return FBytes.data() + offset;
    }

private:
    std::vector<uint8_t> FBytes;
    uint32_t FMaxSpan;
};

} // namespace FileInfTest
