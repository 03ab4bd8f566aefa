// Test helpers for the picture, icon and metafile handlers: the fixtures made by real tools (or
// by hand where none exists), the values recorded for them at generation time, and
// little-endian and big-endian field writers for pictures built in memory.
#pragma once

#include "fileinf/tests/Samples.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace PictureSamples {

using Bytes = std::vector<uint8_t>;

using FileInfTest::readSample;
using FileInfTest::tableRows;

inline Bytes operator+(Bytes left, const Bytes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

inline Bytes le16(uint16_t value) { return { uint8_t(value), uint8_t(value >> 8) }; }
inline Bytes le32(uint32_t value)
{
    return { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
}
inline Bytes be16(uint16_t value) { return { uint8_t(value >> 8), uint8_t(value) }; }
inline Bytes be32(uint32_t value)
{
    return { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
}
inline Bytes text(const std::string& characters) { return Bytes(characters.begin(), characters.end()); }

/// The bytes with the little-endian value written at offset.
inline Bytes withLE32(Bytes bytes, size_t offset, uint32_t value)
{
    const Bytes field = le32(value);
    std::copy(field.begin(), field.end(), bytes.begin() + offset);
    return bytes;
}
inline Bytes withLE16(Bytes bytes, size_t offset, uint16_t value)
{
    const Bytes field = le16(value);
    std::copy(field.begin(), field.end(), bytes.begin() + offset);
    return bytes;
}

} // namespace PictureSamples
