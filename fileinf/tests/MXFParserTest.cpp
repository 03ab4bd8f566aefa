// MXF: ffmpeg's file against its own length with anything behind it, and built packet chains
// for the BER lengths and the start of the walk.
#include "fileinf/src/MXFParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/src/MXFUUID.h"
#include "fileinf/tests/MPEGVideoSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace MPEGVideoSamples;

namespace {

struct Parsed {
    EParseStatus FStatus;
    uint64_t FSize;
    EFileType FType;
};

Parsed parseBytes(const Bytes& bytes)
{
    TestViews::MemoryDataView view(bytes, 1, uint32_t(std::max<size_t>(bytes.size(), 1)));
    MXFParser parser(view);
    const EParseStatus status = parser.parse(4);
    return { status, parser.fileSize(), parser.fileType() };
}

const Bytes Key { 0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0, 0, 0 };

Bytes shortPacket(uint8_t length) { return Key + Bytes { length } + repeat(length, 0); }

Bytes longPacket(const Bytes& lengthBytes, size_t valueLength)
{
    return Key + Bytes { uint8_t(0x80 | lengthBytes.size()) } + lengthBytes + repeat(valueLength, 0);
}

} // namespace

TEST(MXFParserTest, FfmpegFileEndsAtItsLastPacket)
{
    const char* name = "mxf_mpeg2_pcm_64x48.mxf";
    const Bytes file = readSample(name);
    ASSERT_EQ(file.size(), expected(name).number("size"));
    for (const Bytes& data : { file, file + junk(4000), file + repeat(4000, 0) }) {
        const Parsed parsed = parseBytes(data);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, file.size());
        EXPECT_EQ(parsed.FType, ftMXF);
    }
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_EQ(info->fileType(), ftMXF);
    EXPECT_EQ(info->estimatedFileSize(), file.size());
}

TEST(MXFParserTest, PacketChains)
{
    struct Case {
        const char* FWhat;
        Bytes FData;
        uint64_t FSize;
    };
    const Case cases[] = {
        { "two short packets, then zeros", shortPacket(10) + shortPacket(20) + repeat(40, 0), 64 },
        { "long form of 3 bytes", longPacket({ 0x00, 0x01, 0x00 }, 256) + shortPacket(0) + repeat(40, 0xAA),
            276 + 17 },
        { "long form of 0 bytes", longPacket({}, 0) + shortPacket(40), 17 + 57 },
        { "more than 8 length bytes", shortPacket(40) + Key + Bytes { 0x89 } + repeat(40, 0), 57 },
        // An 8-byte length would carry the position past 2^64: the walk stops at that packet.
        { "length near 2^64", shortPacket(40) + longPacket(repeat(8, 0xFF), 0) + repeat(40, 0), 57 },
        { "value past the data", shortPacket(40) + longPacket({ 0x01, 0x00, 0x00 }, 100), 57 + 20 + 65536 },
        { "length bytes past the data", shortPacket(40) + Key + Bytes { 0x84, 0x00 }, 57 },
        { "not a packet at 0", repeat(64, 0x11), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(c.FData);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, c.FSize);
    }
    EXPECT_EQ(parseBytes(repeat(51, 0)).FStatus, psFailed);
}

TEST(MXFParserTest, FooterOffsetChoosesTheStart)
{
    const auto withFooter = [](uint32_t footer, size_t size) {
        Bytes data = repeat(size, 0x11);
        const Bytes field = be32(footer);
        std::copy(field.begin(), field.end(), data.begin() + 48);
        return data;
    };
    // No packet at 0x10000, packets at 0xF000: the walk starts there.
    Bytes moved = withFooter(0x10000, 0x11000);
    const Bytes chain = shortPacket(30) + shortPacket(30);
    std::copy(chain.begin(), chain.end(), moved.begin() + 0xF000);
    EXPECT_EQ(parseBytes(moved).FSize, 0xF000u + 94);

    // A footer offset not above 8192 without a packet there: from 0.
    Bytes near = withFooter(0x1000, 0x3000);
    std::copy(chain.begin(), chain.end(), near.begin() + 0x800);
    EXPECT_EQ(parseBytes(near).FSize, 0u);

    // A footer offset far beyond the data; the packets lie in the last window before the end.
    Bytes far = withFooter(0xF0000000, 0x9000);
    std::copy(chain.begin(), chain.end(), far.begin() + 0x8800);
    EXPECT_EQ(parseBytes(far).FSize, 0x8800u + 94);
    // No packet anywhere behind the first 8192 bytes: from 0.
    EXPECT_EQ(parseBytes(withFooter(0xF0000000, 0x9000)).FSize, 0u);
}

TEST(MXFParserTest, UniversalLabelText)
{
    EXPECT_EQ(MXFUUID(Key.data()).text(), "{06,0E,2B,34,01,01,01,02,03,01,02,10,01,00,00,00}");
    EXPECT_TRUE(MXFUUID(Key.data()).hasSMPTEPrefix());
    EXPECT_FALSE(MXFUUID(repeat(16, 0x06).data()).hasSMPTEPrefix());
}
