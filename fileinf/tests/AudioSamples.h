// Test helpers for the audio stream parsers: the fixtures made by real encoders with the values
// the oracles gave for them, and builders of tags and frames in memory.
#pragma once

#include "fileinf/tests/Samples.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace AudioSamples {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes left, const Bytes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

inline Bytes text(const char* characters) { return Bytes(characters, characters + std::strlen(characters)); }
inline Bytes repeat(const Bytes& piece, size_t count)
{
    Bytes bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}
inline Bytes be32(uint32_t value)
{
    return { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
}
inline Bytes synchsafe(uint32_t value)
{
    return { uint8_t(value >> 21 & 0x7F), uint8_t(value >> 14 & 0x7F), uint8_t(value >> 7 & 0x7F),
        uint8_t(value & 0x7F) };
}

/// An ID3v2 tag of the version (3 or 4) around the frames, with the flags byte given.
inline Bytes id3v2(uint8_t version, const Bytes& frames, uint8_t flags = 0)
{
    return Bytes { 'I', 'D', '3', version, 0, flags } + synchsafe(uint32_t(frames.size())) + frames;
}
/// A version 2.3 or 2.4 frame; version 3 writes the size plainly, version 4 synchsafe.
inline Bytes id3Frame(uint8_t version, const char* id, const Bytes& data)
{
    const auto size = uint32_t(data.size());
    return text(id) + (version == 3 ? be32(size) : synchsafe(size)) + Bytes { 0, 0 } + data;
}
/// A text frame in ISO-8859-1.
inline Bytes id3Text(uint8_t version, const char* id, const char* value)
{
    return id3Frame(version, id, Bytes { 0 } + text(value));
}
/// An ID3v1 block with the texts and the genre byte.
inline Bytes id3v1(const char* title, const char* artist, const char* album, uint8_t genre)
{
    Bytes block(128, 0);
    std::memcpy(block.data(), "TAG", 3);
    std::memcpy(block.data() + 3, title, std::min<size_t>(30, std::strlen(title)));
    std::memcpy(block.data() + 33, artist, std::min<size_t>(30, std::strlen(artist)));
    std::memcpy(block.data() + 63, album, std::min<size_t>(30, std::strlen(album)));
    block[127] = genre;
    return block;
}

/// One MPEG audio frame of the header's length, the data filled with a value that forms no
/// header.
inline Bytes mpegFrame(const Bytes& header, size_t length)
{
    Bytes frame = header;
    frame.resize(length, 0x55);
    return frame;
}

using FileInfTest::readSample;
using FileInfTest::samplePath;

/// The oracles' values by file name and key, from a list such as audio_expected.txt.
using Expected = std::map<std::string, std::map<std::string, std::string>>;

inline Expected readExpected(const std::string& list)
{
    Expected result;
    for (const std::string& line : FileInfTest::tableLines(list)) {
        const auto first = line.find('\t');
        const auto second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        result[line.substr(0, first)][line.substr(first + 1, second - first - 1)]
            = line.substr(second + 1);
    }
    return result;
}

/// The value in the list, or the empty text when the oracle gave none.
inline std::string expectedValue(
    const std::string& name, const std::string& key, const std::string& list = "audio_expected.txt")
{
    static std::map<std::string, Expected> lists;
    auto known = lists.find(list);
    if (known == lists.end())
        known = lists.emplace(list, readExpected(list)).first;
    const auto file = known->second.find(name);
    if (file == known->second.end())
        return {};
    const auto value = file->second.find(key);
    return value == file->second.end() ? std::string() : value->second;
}

/// Junk that follows a file on a device: zeros, erased flash, or bytes of no format.
inline std::vector<Bytes> junkTails()
{
    Bytes noise(4096);
    uint32_t state = 12345;
    for (uint8_t& byte : noise) {
        state = state * 1103515245 + 12345;
        byte = uint8_t(state >> 16);
    }
    return { Bytes(4096, 0), Bytes(4096, 0xFF), noise };
}

} // namespace AudioSamples
