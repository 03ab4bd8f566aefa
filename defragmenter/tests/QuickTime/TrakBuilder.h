// Builds trak atoms with chosen sample tables for the track and sample-collection tests.
#pragma once

#include "defragmenter/tests/QuickTime/BytesView.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

// Puts the version byte and three zero flag bytes before the body. Offsets into a body therefore
// start after these four: index 11 of a body is byte 15 of the atom's content.
inline std::vector<uint8_t> fullBox(const std::string& type, const std::vector<uint8_t>& body, uint8_t version = 0)
{
    std::vector<uint8_t> content { version, 0, 0, 0 };
    content.insert(content.end(), body.begin(), body.end());
    return atom(type, content);
}

/// A visual sample entry of 86 bytes with the format and compressor name, and its children.
inline std::vector<uint8_t> videoEntry(const std::string& format, const std::string& compressor,
    const std::vector<uint8_t>& children = {}, uint8_t nameLength = 0xFF)
{
    std::vector<uint8_t> body(78, 0);
    // 0xFF stands for the real length of the name. Any other value is written as it is, so the
    // count can disagree with the bytes stored.
    body[42] = nameLength == 0xFF ? uint8_t(compressor.size()) : nameLength;
    // The name field ends after 31 bytes, at index 73; longer names are cut, but the count byte is
    // not.
    for (size_t i = 0; i < compressor.size() && i < 31; ++i)
        body[43 + i] = uint8_t(compressor[i]);
    body.insert(body.end(), children.begin(), children.end());
    return atom(format, body);
}

/// A sound sample entry (version 0) of 52 bytes.
inline std::vector<uint8_t> audioEntry(const std::string& format, uint16_t channels)
{
    std::vector<uint8_t> body(44, 0);
    // The channel count is big-endian, as are the other numbers in these atoms.
    body[16] = uint8_t(channels >> 8);
    body[17] = uint8_t(channels);
    // Low byte of the sample size in bits.
    body[19] = 16;
    return atom(format, body);
}

// A run lasts from firstChunk up to the chunk before the next entry's firstChunk, or to the last
// chunk. Chunks and descriptions count from 1.
struct StscEntry {
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    uint32_t description;
};

// Nothing checks that the tables agree with each other, which is what lets tests build faulty
// traks. By default there are no sizes and no chunk offsets, so a test sets those it needs.
struct TrakSpec {
    std::string mediaHeader = "vmhd"; // vmhd, smhd, gmhd, ...
    std::vector<std::vector<uint8_t>> entries { videoEntry("avc1", "x") };
    uint32_t stsdCount = 0xFFFFFFFF; // the count written; all ones: the number of entries
    std::vector<StscEntry> stsc { { 1, 1, 1 } };
    uint32_t fixedSize = 0;
    uint32_t sampleCount = 0; // with a fixed size
    std::vector<uint32_t> sizes;
    std::vector<uint64_t> chunkOffsets;
    bool co64 = false;
};

// Builds from the inside out, because an atom can be wrapped only when its content is complete.
inline std::vector<uint8_t> trakAtom(const TrakSpec& spec)
{
    std::vector<uint8_t> tkhd(80, 0);
    // The lowest byte of the big-endian id at indexes 8 to 11, after two 4-byte times; the time
    // scale in mdhd lies at the same place.
    tkhd[11] = 7; // track id
    std::vector<uint8_t> mdhd(20, 0);
    mdhd[11] = 0x19; // time scale 25
    std::vector<uint8_t> hdlr(24, 0);
    const std::string handler = spec.mediaHeader == "smhd" ? "soun" : spec.mediaHeader == "vmhd" ? "vide" : "tmcd";
    std::copy(handler.begin(), handler.end(), hdlr.begin() + 4);

    std::vector<uint8_t> stsd;
    putBE32(stsd, spec.stsdCount == 0xFFFFFFFF ? uint32_t(spec.entries.size()) : spec.stsdCount);
    for (const auto& entry : spec.entries)
        stsd.insert(stsd.end(), entry.begin(), entry.end());
    std::vector<uint8_t> stsc;
    putBE32(stsc, uint32_t(spec.stsc.size()));
    for (const StscEntry& e : spec.stsc) {
        putBE32(stsc, e.firstChunk);
        putBE32(stsc, e.samplesPerChunk);
        putBE32(stsc, e.description);
    }
    std::vector<uint8_t> stsz;
    putBE32(stsz, spec.fixedSize);
    // With a fixed size the count comes from sampleCount and no entries follow, so a huge count
    // costs no memory. Otherwise sampleCount is ignored.
    putBE32(stsz, spec.fixedSize != 0 ? spec.sampleCount : uint32_t(spec.sizes.size()));
    if (spec.fixedSize == 0)
        for (uint32_t size : spec.sizes)
            putBE32(stsz, size);
    std::vector<uint8_t> stco;
    putBE32(stco, uint32_t(spec.chunkOffsets.size()));
    for (uint64_t offset : spec.chunkOffsets) {
        if (spec.co64)
            putBE64(stco, offset);
        else
            putBE32(stco, uint32_t(offset));
    }
    // The chunk offset table must stay last here, as must stbl, minf and mdia in their parents:
    // StcoCountsAreBoundByTheAtom finds the count by stepping back 8 bytes from the end of the
    // trak.
    const auto stbl = atom("stbl",
        concat({ fullBox("stsd", stsd), fullBox("stsc", stsc), fullBox("stsz", stsz),
            fullBox(spec.co64 ? "co64" : "stco", stco) }));
    const auto minf = atom("minf", concat({ fullBox(spec.mediaHeader, std::vector<uint8_t>(8, 0)), stbl }));
    const auto mdia = atom("mdia", concat({ fullBox("mdhd", mdhd), fullBox("hdlr", hdlr), minf }));
    return atom("trak", concat({ fullBox("tkhd", tkhd), mdia }));
}

} // namespace TestSupport
