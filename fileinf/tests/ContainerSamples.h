// Test helpers for the RIFF, ASF, IFF and FLV parsers: little-endian fields and chunks built in
// memory, and the fixtures with the values the oracles gave for them.
#pragma once

#include "fileinf/tests/QuickTimeSamples.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace ContainerSamples {

using QuickTimeSamples::Bytes;
using QuickTimeSamples::operator+;
using QuickTimeSamples::be16;
using QuickTimeSamples::be32;
using QuickTimeSamples::be64;
using QuickTimeSamples::junk;
using QuickTimeSamples::readSample;
using QuickTimeSamples::testName;
using QuickTimeSamples::text;

inline Bytes le16(uint16_t value) { return { uint8_t(value), uint8_t(value >> 8) }; }
inline Bytes le32(uint32_t value)
{
    return { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
}
inline Bytes le64(uint64_t value) { return le32(uint32_t(value)) + le32(uint32_t(value >> 32)); }

/// A RIFF chunk: identifier, little-endian size, the data and a pad byte after odd sizes.
inline Bytes riffChunk(const char* id, const Bytes& payload)
{
    Bytes bytes = text(id) + le32(uint32_t(payload.size())) + payload;
    if (payload.size() % 2)
        bytes.push_back(0);
    return bytes;
}
inline Bytes riffList(const char* type, const Bytes& chunks)
{
    return riffChunk("LIST", text(type) + chunks);
}
inline Bytes riffFile(const char* form, const Bytes& chunks)
{
    return riffChunk("RIFF", text(form) + chunks);
}

/// An IFF chunk: identifier, big-endian size and the data, without a pad byte.
inline Bytes iffChunk(const char* id, const Bytes& payload)
{
    return text(id) + be32(uint32_t(payload.size())) + payload;
}
inline Bytes iffForm(const char* form, const Bytes& chunks) { return iffChunk("FORM", text(form) + chunks); }

/// One line of container_expected.txt: the file name and its key=value fields.
struct ExpectedSample {
    std::string FName;
    std::map<std::string, std::string> FFields;

    bool has(const std::string& key) const { return FFields.count(key) != 0; }
    const std::string& text(const std::string& key) const { return FFields.at(key); }
    uint64_t number(const std::string& key) const { return std::stoull(FFields.at(key)); }
    double real(const std::string& key) const { return std::stod(FFields.at(key)); }
};

inline void PrintTo(const ExpectedSample& sample, std::ostream* out) { *out << sample.FName; }

/// The lines of container_expected.txt whose file name starts with the prefix.
inline std::vector<ExpectedSample> expectedSamples(const std::string& prefix)
{
    std::vector<ExpectedSample> samples;
    for (const std::vector<std::string>& row : FileInfTest::tableRows("container_expected.txt", '\t')) {
        if (row[0].compare(0, prefix.size(), prefix) != 0)
            continue;
        ExpectedSample sample;
        sample.FName = row[0];
        sample.FFields = FileInfTest::keyValues(row);
        samples.push_back(sample);
    }
    return samples;
}

} // namespace ContainerSamples
