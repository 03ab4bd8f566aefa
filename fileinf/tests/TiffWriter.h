// A small writer of TIFF structures for the tests: header, directories whose out-of-line
// values are appended behind everything written so far, and raw bytes at any position, in
// either byte order.
#pragma once

#include "foundation/tests/MemoryDataView.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace TiffTest {

class TiffWriter {
public:
    struct Tag {
        uint16_t id;
        uint16_t type;
        uint32_t count;
        std::vector<uint8_t> data; // in file order; more than 4 bytes go out of line
        bool rawValue = false; // data is the 4-byte value field itself (an offset of the test's)
    };

    explicit TiffWriter(bool bigEndian = false)
        : FBigEndian(bigEndian)
    {
    }

    std::vector<uint8_t>& bytes() { return FBytes; }
    bool bigEndian() const { return FBigEndian; }

    void header(uint32_t firstIFD)
    {
        putBytes(0, FBigEndian ? std::string("MM\0*", 4) : std::string("II*\0", 4));
        put32(4, firstIFD);
    }
    void putBytes(uint64_t at, const std::string& text)
    {
        putBytes(at, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void putBytes(uint64_t at, const std::vector<uint8_t>& data)
    {
        grow(at + data.size());
        std::memcpy(FBytes.data() + at, data.data(), data.size());
    }
    void put16(uint64_t at, uint16_t value) { putBytes(at, encode16(value)); }
    void put32(uint64_t at, uint32_t value) { putBytes(at, encode32(value)); }
    /// Appends at the end (even position) and answers where.
    uint32_t append(const std::vector<uint8_t>& data)
    {
        const auto at = uint32_t((FBytes.size() + 1) & ~size_t(1));
        putBytes(at, data);
        return at;
    }

    std::vector<uint8_t> encode16(uint16_t v) const
    {
        return FBigEndian ? std::vector<uint8_t> { uint8_t(v >> 8), uint8_t(v) }
                          : std::vector<uint8_t> { uint8_t(v), uint8_t(v >> 8) };
    }
    std::vector<uint8_t> encode32(uint32_t v) const
    {
        auto high = encode16(uint16_t(v >> 16));
        auto low = encode16(uint16_t(v));
        if (FBigEndian) {
            high.insert(high.end(), low.begin(), low.end());
            return high;
        }
        low.insert(low.end(), high.begin(), high.end());
        return low;
    }

    Tag shorts(uint16_t id, std::vector<uint16_t> values) const
    {
        Tag tag { id, 3, uint32_t(values.size()), {} };
        for (uint16_t v : values) {
            auto e = encode16(v);
            tag.data.insert(tag.data.end(), e.begin(), e.end());
        }
        return tag;
    }
    Tag longs(uint16_t id, std::vector<uint32_t> values, uint16_t type = 4) const
    {
        Tag tag { id, type, uint32_t(values.size()), {} };
        for (uint32_t v : values) {
            auto e = encode32(v);
            tag.data.insert(tag.data.end(), e.begin(), e.end());
        }
        return tag;
    }
    Tag ascii(uint16_t id, const std::string& text) const
    {
        Tag tag { id, 2, uint32_t(text.size() + 1), std::vector<uint8_t>(text.begin(), text.end()) };
        tag.data.push_back(0);
        return tag;
    }
    Tag undefined(uint16_t id, const std::vector<uint8_t>& data) const
    {
        return Tag { id, 7, uint32_t(data.size()), data };
    }
    Tag rational(uint16_t id, uint32_t numerator, uint32_t denominator, uint16_t type = 5) const
    {
        Tag tag { id, type, 1, encode32(numerator) };
        auto d = encode32(denominator);
        tag.data.insert(tag.data.end(), d.begin(), d.end());
        return tag;
    }
    /// An entry whose value field is given as it stands (an offset placed by the test).
    Tag raw(uint16_t id, uint16_t type, uint32_t count, uint32_t valueField) const
    {
        return Tag { id, type, count, encode32(valueField), true };
    }

    /// Writes a directory at `at` with the link `next`; out-of-line values are appended behind
    /// the data. Answers the position of the link.
    uint32_t ifd(uint32_t at, const std::vector<Tag>& tags, uint32_t next = 0)
    {
        const uint32_t link = at + 2 + 12 * uint32_t(tags.size());
        grow(link + 4);
        put16(at, uint16_t(tags.size()));
        for (size_t i = 0; i < tags.size(); ++i) {
            const Tag& tag = tags[i];
            const uint32_t entry = at + 2 + 12 * uint32_t(i);
            put16(entry, tag.id);
            put16(entry + 2, tag.type);
            put32(entry + 4, tag.count);
            if (tag.rawValue || tag.data.size() <= 4) {
                std::vector<uint8_t> field = tag.data;
                field.resize(4, 0);
                putBytes(entry + 8, field);
            } else {
                put32(entry + 8, append(tag.data));
            }
        }
        put32(link, next);
        return link;
    }

    std::unique_ptr<TestViews::MemoryDataView> view(uint32_t blockSize = 1) const
    {
        return std::make_unique<TestViews::MemoryDataView>(FBytes, blockSize, 1u << 20);
    }

private:
    void grow(uint64_t size)
    {
        if (FBytes.size() < size)
            FBytes.resize(size, 0);
    }

    bool FBigEndian;
    std::vector<uint8_t> FBytes;
};

} // namespace TiffTest
