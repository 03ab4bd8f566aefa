// Test helpers for the MPEG and professional-video parsers: byte builders, the fixtures made
// by make_mpegvideo_samples.py and the oracle answers recorded beside them.
#pragma once

#include "fileinf/src/Parser.h"
#include "fileinf/tests/Samples.h"
#include "foundation/tests/MemoryDataView.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace MPEGVideoSamples {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes left, const Bytes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

inline Bytes be16(uint16_t value) { return { uint8_t(value >> 8), uint8_t(value) }; }
inline Bytes be32(uint32_t value)
{
    return { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
}
inline Bytes le32(uint32_t value)
{
    return { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
}
inline Bytes text(const char* characters) { return Bytes(characters, characters + std::strlen(characters)); }
inline Bytes repeat(size_t count, uint8_t value) { return Bytes(count, value); }

/// Bytes that start with no known structure (all have the top bit set, none is 0x47).
inline Bytes junk(size_t length, uint32_t seed = 1)
{
    Bytes bytes(length);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(0x80 | state >> 24);
        if (byte == 0xFF)
            byte = 0xFE;
    }
    return bytes;
}

/// Packs fields of up to 32 bits, most significant bit first, into bytes.
class BitWriter {
public:
    BitWriter& put(uint32_t value, uint32_t bits)
    {
        for (uint32_t i = bits; i-- > 0;) {
            if (FBitCount % 8 == 0)
                FBytes.push_back(0);
            if (value >> i & 1)
                FBytes.back() |= uint8_t(0x80 >> FBitCount % 8);
            ++FBitCount;
        }
        return *this;
    }
    const Bytes& bytes() const { return FBytes; }

private:
    Bytes FBytes;
    uint32_t FBitCount = 0;
};

using FileInfTest::readSample;

/// The oracle answers of one fixture: key=value pairs of its line in mpegvideo_expected.txt.
struct Expected {
    std::string FName;
    std::map<std::string, std::string> FValues;

    const std::string& text(const std::string& key) const
    {
        static const std::string Empty;
        const auto it = FValues.find(key);
        return it == FValues.end() ? Empty : it->second;
    }
    uint64_t number(const std::string& key) const { return std::stoull(text(key)); }
    double real(const std::string& key) const { return std::stod(text(key)); }
};

inline Expected expected(const std::string& name)
{
    Expected result;
    for (const std::vector<std::string>& row : FileInfTest::tableRows("mpegvideo_expected.txt")) {
        if (row[0] != name)
            continue;
        result.FName = name;
        for (const auto& [key, value] : FileInfTest::keyValues(row))
            result.FValues[key] = value;
    }
    return result;
}

/// A parse of the bytes in a view of 1-byte blocks; the view and the parser stay for the checks.
template <class P> struct ParsedView {
    FileInf::EParseStatus FStatus;
    std::unique_ptr<TestViews::MemoryDataView> FView;
    std::unique_ptr<P> FParser;
};

template <class P>
ParsedView<P> parseAs(const Bytes& bytes, uint32_t flags = FileInf::pfFileType | FileInf::pfFileSize)
{
    ParsedView<P> parsed;
    parsed.FView
        = std::make_unique<TestViews::MemoryDataView>(bytes, 1, uint32_t(std::max<size_t>(bytes.size(), 1)));
    parsed.FParser = std::make_unique<P>(*parsed.FView);
    parsed.FStatus = parsed.FParser->parse(flags);
    return parsed;
}

} // namespace MPEGVideoSamples
