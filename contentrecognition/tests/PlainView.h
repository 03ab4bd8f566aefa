// Test helper: bytes in memory as a view in 512-byte blocks, handed out without copies (images
// of photos hold megabytes that the JPEG walk and the reassembly read byte by byte). The last
// block is filled up with zeros.
#pragma once

#include "foundation/src/Utils/DataView.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace TestViews {

class PlainView : public Utils::DataView {
public:
    explicit PlainView(std::vector<uint8_t> bytes)
        : FBytes(std::move(bytes))
    {
        FBytes.resize((FBytes.size() + 511) / 512 * 512, 0);
    }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FBytes.size() / 512; }
    uint32_t maxSpan() const override { return 1 << 20; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        if (offset >= FBytes.size() || length > FBytes.size() - offset || length > maxSpan())
            return nullptr;
        return FBytes.data() + offset;
    }
    const std::vector<uint8_t>& bytes() const { return FBytes; }

private:
    std::vector<uint8_t> FBytes;
};

} // namespace TestViews
