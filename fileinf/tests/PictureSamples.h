// Test helpers for the picture, icon and metafile handlers: the fixtures made by real tools (or
// by hand where none exists), the values recorded for them at generation time, and
// little-endian and big-endian field writers for pictures built in memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace PictureSamples {

using Bytes = std::vector<uint8_t>;

inline Bytes readSample(const std::string& name)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The rows of an expected-values file, each split at blanks, or at each separator when one is
/// given; comment lines left out.
inline std::vector<std::vector<std::string>> readExpected(const std::string& name, char separator = 0)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<std::string> row;
        if (separator != 0) {
            for (std::string field; std::getline(fields, field, separator);)
                row.push_back(field);
        } else {
            for (std::string field; fields >> field;)
                row.push_back(field);
        }
        rows.push_back(row);
    }
    return rows;
}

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
