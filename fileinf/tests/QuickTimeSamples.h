// Test helpers for the QuickTime parser and its handler: the ffmpeg fixtures with the values
// ffprobe and exiftool gave for them, atoms and small movies built in memory, and a sparse view
// for windows far larger than the bytes they hold.
#pragma once

#include "fileinf/tests/Samples.h"

#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace QuickTimeSamples {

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
inline Bytes be64(uint64_t value) { return be32(uint32_t(value >> 32)) + be32(uint32_t(value)); }
inline Bytes text(const char* characters) { return Bytes(characters, characters + std::strlen(characters)); }

/// An atom with a 32-bit size; the type is four characters (0xA9 allowed).
inline Bytes atom(const char* type, const Bytes& payload)
{
    Bytes bytes = be32(uint32_t(8 + payload.size()));
    bytes.insert(bytes.end(), type, type + 4);
    return bytes + payload;
}

/// The atom with another 32-bit size written into its header.
inline Bytes withSize(Bytes atomBytes, uint32_t size)
{
    const Bytes field = be32(size);
    std::copy(field.begin(), field.end(), atomBytes.begin());
    return atomBytes;
}

/// The payload of an 'ftyp' atom.
inline Bytes brands(const char* major, const std::vector<std::string>& compatible)
{
    Bytes bytes(major, major + 4);
    bytes = bytes + be32(0x200);
    for (const std::string& brand : compatible)
        bytes.insert(bytes.end(), brand.begin(), brand.begin() + 4);
    return bytes;
}

/// A media handler atom of the handler type.
inline Bytes hdlr(const char* handler)
{
    return atom("hdlr", be32(0) + be32(0) + text(handler) + Bytes(12, 0) + text("Handler") + Bytes(1, 0));
}

/// Movie headers of version 0 and 1 (times in seconds since 1904).
inline Bytes mvhd0(uint64_t creation, uint64_t modification, uint32_t timeScale, uint32_t duration)
{
    return atom("mvhd",
        be32(0) + be32(uint32_t(creation)) + be32(uint32_t(modification)) + be32(timeScale) + be32(duration)
            + Bytes(80, 0));
}
inline Bytes mvhd1(uint64_t creation, uint64_t modification, uint32_t timeScale, uint64_t duration)
{
    return atom("mvhd",
        be32(1 << 24) + be64(creation) + be64(modification) + be32(timeScale) + be64(duration)
            + Bytes(80, 0));
}

/// Bytes that never form an atom type or an ASCII signature (all are 0x80 or above).
inline Bytes junk(size_t length, uint32_t seed)
{
    Bytes bytes(length);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(0x80 | state >> 24);
    }
    return bytes;
}

/// An 'mdat' of count samples of size bytes: each starts with its big-endian length, those
/// from firstBad on with FF FF instead.
inline Bytes mdatWithSamples(uint32_t count, uint32_t size, uint32_t firstBad = ~0u)
{
    Bytes payload;
    payload.reserve(size_t(count) * size);
    for (uint32_t i = 0; i < count; ++i) {
        Bytes sample = i < firstBad ? be32(size - 4) : Bytes { 0xFF, 0xFF, 0xFF, 0xFF };
        sample.resize(size, 0x65);
        payload = payload + sample;
    }
    return atom("mdat", payload);
}

struct MovieOptions {
    uint32_t FFirstChunk = 1;
    bool FListedSizes = false;
    uint32_t FStszCountExtra = 0;
    uint32_t FChunks = 1;
    uint32_t FChunkCountExtra = 0;
    bool FCo64 = false;
    bool FVideo = true;
};

struct Movie {
    Bytes FHeader; // 'ftyp' and 'moov'
    Bytes FMdat; // follows the header directly in the intact file
};

/// A movie with one video track of count samples of size bytes, stored in options.FChunks
/// chunks of equal sample counts. sampleCountField replaces the sample count of 'stsz'.
inline Movie makeMovie(
    uint32_t count, uint32_t size, uint32_t sampleCountField = 0, const MovieOptions& options = {})
{
    const uint32_t perChunk = (count + options.FChunks - 1) / options.FChunks;
    const auto build = [&](uint64_t dataStart) {
        Bytes stsz = be32(0) + be32(options.FListedSizes ? 0 : size)
            + be32((sampleCountField ? sampleCountField : count) + options.FStszCountExtra);
        if (options.FListedSizes) {
            for (uint32_t i = 0; i < count; ++i)
                stsz = stsz + be32(size);
        }
        const Bytes stsc = be32(0) + be32(1) + be32(options.FFirstChunk) + be32(perChunk) + be32(1);
        Bytes chunks = be32(0) + be32(options.FChunks + options.FChunkCountExtra);
        for (uint32_t j = 0; j < options.FChunks; ++j) {
            const uint64_t offset = dataStart + 8 + uint64_t(std::min(j * perChunk, count)) * size;
            chunks = chunks + (options.FCo64 ? be64(offset) : be32(uint32_t(offset)));
        }
        const Bytes stbl = atom("stbl",
            atom("stsd", be32(0) + be32(0)) + atom("stsz", stsz) + atom("stsc", stsc)
                + atom(options.FCo64 ? "co64" : "stco", chunks));
        const Bytes mediaHeader = options.FVideo ? atom("vmhd", Bytes(12, 0)) : atom("smhd", Bytes(8, 0));
        const Bytes trak = atom(
            "trak", atom("mdia", hdlr(options.FVideo ? "vide" : "soun") + atom("minf", mediaHeader + stbl)));
        return atom("ftyp", brands("isom", { "isom", "iso2" }))
            + atom("moov", mvhd0(0, 0, 1000, 2000) + trak);
    };
    Movie movie;
    movie.FHeader = build(0);
    movie.FHeader = build(movie.FHeader.size());
    movie.FMdat = mdatWithSamples(count, size);
    return movie;
}

/// A view straight over bytes in memory, without copies: for data of millions of reads.
class BytesView : public Utils::DataView {
public:
    explicit BytesView(const Bytes& bytes)
        : FBytes(bytes)
    {
    }

    uint32_t blockSize() const override { return 1; }
    uint64_t blockCount() const override { return FBytes.size(); }
    uint32_t maxSpan() const override { return 65536; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        return FBytes.data() + offset;
    }

private:
    const Bytes& FBytes;
};

/// A view of a given size that holds zeros except for the byte runs placed in it.
class SparseDataView : public Utils::DataView {
public:
    explicit SparseDataView(uint64_t size)
        : FSize(size)
    {
    }

    void place(uint64_t offset, const Bytes& bytes) { FRuns[offset] = bytes; }

    uint32_t blockSize() const override { return 1; }
    uint64_t blockCount() const override { return FSize; }
    uint32_t maxSpan() const override { return 65536; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        if (offset > FSize || length > FSize - offset || length > maxSpan())
            return nullptr;
        FServed.assign(length, 0);
        for (const auto& [at, run] : FRuns) {
            const uint64_t begin = std::max(at, offset);
            const uint64_t end = std::min(at + run.size(), offset + length);
            if (begin < end)
                std::copy(run.begin() + ptrdiff_t(begin - at), run.begin() + ptrdiff_t(end - at),
                    FServed.begin() + ptrdiff_t(begin - offset));
        }
        return FServed.data();
    }

private:
    uint64_t FSize;
    std::map<uint64_t, Bytes> FRuns;
    Bytes FServed;
};

// ---- The ffmpeg fixtures ----

/// One line of quicktime_expected.txt.
struct ExpectedSample {
    std::string FName;
    std::string FType; // short name of the file type (exiftool's FileType)
    std::string FBrand;
    double FDuration = 0; // ffprobe
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    std::string FFrameRate; // ffprobe's r_frame_rate
    uint32_t FChannels = 0; // the sound sample description's (exiftool)
    uint32_t FSampleRate = 0;
    uint64_t FCreationTime = 0; // seconds since 1970
};

inline std::vector<ExpectedSample> expectedSamples()
{
    std::vector<ExpectedSample> samples;
    for (const std::string& line : FileInfTest::tableLines("quicktime_expected.txt")) {
        std::istringstream fields(line);
        ExpectedSample s;
        std::string created;
        fields >> s.FName >> s.FType >> s.FBrand >> s.FDuration >> s.FWidth >> s.FHeight >> s.FFrameRate
            >> s.FChannels >> s.FSampleRate >> created;
        std::tm time {};
        std::istringstream(created) >> std::get_time(&time, "%Y-%m-%dT%H:%M:%S");
        s.FCreationTime = uint64_t(timegm(&time));
        samples.push_back(s);
    }
    return samples;
}

using FileInfTest::readSample;

/// A test name from a file name: its letters and digits.
inline std::string testName(const std::string& name)
{
    std::string result;
    for (char c : name) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            result += c;
    }
    return result;
}

/// The offset of the first top-level atom of one of the types, or 0.
inline size_t topLevelAtomPosition(const Bytes& file, std::initializer_list<const char*> types)
{
    size_t position = 0;
    while (position + 8 <= file.size()) {
        for (const char* type : types) {
            if (std::memcmp(file.data() + position + 4, type, 4) == 0)
                return position;
        }
        const uint32_t size = uint32_t(file[position]) << 24 | uint32_t(file[position + 1]) << 16
            | uint32_t(file[position + 2]) << 8 | file[position + 3];
        if (size < 8)
            return 0;
        position += size;
    }
    return 0;
}

inline size_t mdatPosition(const Bytes& file) { return topLevelAtomPosition(file, { "mdat" }); }
inline size_t dataAtomsPosition(const Bytes& file) { return topLevelAtomPosition(file, { "mdat", "wide" }); }

} // namespace QuickTimeSamples
