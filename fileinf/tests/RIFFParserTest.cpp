// RIFF containers: ffmpeg's AVI, WAVE and WEBP files against ffprobe and exiftool, the form
// table, and chunk walks built in memory.
#include "fileinf/src/RIFFParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeRIFF.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/ContainerSamples.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace ContainerSamples;

namespace {

constexpr uint32_t Details = pfDetails | pfFileType | pfFileSize;

struct Parsed {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    EFileType FType = ftNone;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    uint32_t FBitRate = 0;
    float FFramesPerSecond = 0;
    uint32_t FAudioChannels = 0;
    uint32_t FAudioBitRate = 0;
    uint32_t FAudioFrequency = 0;
};

Parsed parseBytes(const Bytes& bytes, uint32_t flags = Details)
{
    FileInfTest::MemoryView view(bytes);
    RIFFParser parser(view);
    Parsed result;
    result.FStatus = parser.parse(flags);
    result.FSize = parser.fileSize();
    result.FType = parser.fileType();
    result.FWidth = parser.width();
    result.FHeight = parser.height();
    result.FBitRate = parser.bitRate();
    result.FFramesPerSecond = parser.framesPerSecond();
    result.FAudioChannels = parser.audioChannels();
    result.FAudioBitRate = parser.audioBitRate();
    result.FAudioFrequency = parser.audioFrequency();
    return result;
}

/// An AVI main header (56 bytes of data).
Bytes avih(uint32_t microSecondsPerFrame, uint32_t maxBytesPerSecond, uint32_t width, uint32_t height)
{
    return riffChunk("avih",
        le32(microSecondsPerFrame) + le32(maxBytesPerSecond) + Bytes(24, 0) + le32(width) + le32(height)
            + Bytes(16, 0));
}

/// A stream header (56 bytes of data) of the type with rate and scale.
Bytes strh(const char* type, uint32_t scale, uint32_t rate)
{
    return riffChunk("strh", text(type) + Bytes(16, 0) + le32(scale) + le32(rate) + Bytes(28, 0));
}

/// The 16 bytes of a PCMWAVEFORMAT.
Bytes pcmFormat(uint16_t channels, uint32_t samplesPerSecond, uint16_t bits)
{
    const uint16_t blockAlign = uint16_t(channels * bits / 8);
    return le16(1) + le16(channels) + le32(samplesPerSecond) + le32(samplesPerSecond * blockAlign)
        + le16(blockAlign) + le16(bits);
}

/// An MPEG1WAVEFORMAT of layer II: the WAVEFORMATEX, then layer and head bit rate.
Bytes mpegFormat(uint32_t samplesPerSecond, uint32_t averageBytes, uint32_t headBitRate)
{
    return le16(0x50) + le16(2) + le32(samplesPerSecond) + le32(averageBytes) + le16(1) + le16(0) + le16(22)
        + le16(2) + le32(headBitRate) + Bytes(16, 0);
}

} // namespace

// ---- Files made by ffmpeg ----

class RIFFSampleTest : public ::testing::TestWithParam<ExpectedSample> { };

TEST_P(RIFFSampleTest, RecordEqualsTheOracles)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    ASSERT_EQ(file.size(), expected.number("size"));
    TestViews::MemoryDataView view(file, 512, 65536);
    FileInfo info;
    FileTypeRIFF handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());

    const std::map<std::string, EFileType> types
        = { { "AVI", ftAVI }, { "WAV", ftWAV }, { "WEBP", ftWEBP }, { "ANI", ftANI } };
    EXPECT_EQ(info.fileType(), types.at(expected.text("type")));
    EXPECT_EQ(info.estimatedFileSize(), file.size());
    if (expected.text("type") == "ANI") {
        // The largest of the icons' pictures.
        EXPECT_EQ(info.width(), expected.number("width"));
        EXPECT_EQ(info.height(), expected.number("height"));
    } else if (expected.text("type") == "AVI") {
        EXPECT_EQ(info.width(), expected.number("width"));
        EXPECT_EQ(info.height(), expected.number("height"));
        EXPECT_FLOAT_EQ(info.videoFramesPerSecond(), float(expected.real("fps")));
        EXPECT_EQ(info.bitRate(), expected.number("bitrate"));
        // The stream header's rate over scale counts MPEG frames; the format gives the rate.
        EXPECT_EQ(info.audioFrequency(), expected.number("frequency"));
    } else {
        // Neither the WAVE format chunk nor the WEBP chunks fill a picture or frame element.
        EXPECT_FALSE(info.isPresent(ieWidth));
        EXPECT_FALSE(info.isPresent(ieVideoFramesPerSecond));
    }
    if (expected.has("audiobitrate")) {
        EXPECT_EQ(info.audioBitRate(), expected.number("audiobitrate"));
    }
    // Channels come from PCM formats only.
    if (expected.FName.find("pcm") != std::string::npos) {
        EXPECT_EQ(info.audioChannels(), expected.number("channels"));
    }
}

TEST_P(RIFFSampleTest, SizeIgnoresWhatFollowsTheFile)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    for (const Bytes& after : { Bytes(4096, 0), junk(4096, 7), file }) {
        const Parsed parsed = parseBytes(file + after, pfFileType | pfFileSize);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, file.size());
    }
    const Parsed walked = parseBytes(file + junk(4096, 3));
    EXPECT_EQ(walked.FStatus, psComplete);
}

TEST_P(RIFFSampleTest, IdentificationReachesTheHandler)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_NE(info->fileType(), ftUnknown);
    EXPECT_EQ(info->estimatedFileSize(), file.size());
}

INSTANTIATE_TEST_SUITE_P(FfmpegFiles, RIFFSampleTest, ::testing::ValuesIn(expectedSamples("riff_")),
    [](const auto& info) { return testName(info.param.FName); });

// ---- Forms and headers ----

TEST(RIFFParserTest, FormDecidesTheType)
{
    struct Case {
        const char* FForm;
        EFileType FType;
    };
    const Case cases[] = {
        { "AVI ", ftAVI },
        { "WAVE", ftWAV },
        { "RMID", ftRMI },
        { "CDR9", ftCDR },
        { "CDRA", ftCDR }, // only the first three bytes name CorelDRAW
        { "ACON", ftANI },
        { "WEBP", ftWEBP },
        { "DLS ", ftDLS },
        { "QLCM", ftQCP },
        { "AVIX", ftRIFF },
        { "wave", ftRIFF },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FForm);
        const Bytes file = text("RIFF") + le32(1000) + text(c.FForm) + Bytes(1000, 0);
        const Parsed parsed = parseBytes(file, pfFileType | pfFileSize);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FType, c.FType);
        EXPECT_EQ(parsed.FSize, 1008u);
    }
}

TEST(RIFFParserTest, HeaderThatIsNotRIFFFails)
{
    const Bytes cases[] = {
        text("RIFX") + le32(1000) + text("WAVE"), // big-endian RIFF
        text("RIFF") + le32(1000) + text("WAV"), // 11 bytes
        Bytes(),
    };
    for (const Bytes& file : cases) {
        EXPECT_EQ(parseBytes(file).FStatus, psFailed);
    }
}

TEST(RIFFParserTest, SizeIsSixtyFourBit)
{
    // The largest RIFF size plus the 8 header bytes does not wrap; the chunk walk stops where the
    // data does.
    const Bytes file
        = text("RIFF") + le32(0xFFFFFFFF) + text("WAVE") + riffChunk("fmt ", pcmFormat(2, 8000, 16));
    const Parsed parsed = parseBytes(file);
    EXPECT_EQ(parsed.FSize, 0x100000007u);
    EXPECT_EQ(parsed.FStatus, psPartial);
    EXPECT_EQ(parsed.FAudioChannels, 2u);
}

TEST(RIFFParserTest, WithoutDetailsNoChunkIsRead)
{
    const Bytes file = riffFile("AVI ", riffList("hdrl", avih(40000, 1000, 320, 240)));
    const Parsed withoutDetails = parseBytes(file, pfFileType | pfFileSize);
    EXPECT_EQ(withoutDetails.FStatus, psComplete);
    EXPECT_EQ(withoutDetails.FWidth, 0u);
    // An unknown form is not walked either.
    Bytes unknown = file;
    std::copy_n("AVIX", 4, unknown.begin() + 8);
    EXPECT_EQ(parseBytes(unknown).FWidth, 0u);
    EXPECT_EQ(parseBytes(file).FWidth, 320u);
}

// ---- Chunk walks ----

TEST(RIFFParserTest, MainHeaderGivesFramesSizeAndRate)
{
    struct Case {
        const char* FWhat;
        uint32_t FMicroSeconds;
        uint32_t FMaxBytes;
        float FFramesPerSecond;
        uint32_t FBitRate;
    };
    const Case cases[] = {
        { "25 frames/s", 40000, 1000, 25.0f, 8000 },
        { "no frame time", 0, 1000, 0.0f, 8000 },
        { "29.97 frames/s", 33367, 0, 1000000.0f / 33367, 0 },
        // Bytes per second whose bit count exceeds 32 bits give no rate, not a wrapped one.
        { "huge byte rate", 40000, 0x20000000, 25.0f, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed
            = parseBytes(riffFile("AVI ", riffList("hdrl", avih(c.FMicroSeconds, c.FMaxBytes, 320, 240))));
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_FLOAT_EQ(parsed.FFramesPerSecond, c.FFramesPerSecond);
        EXPECT_EQ(parsed.FBitRate, c.FBitRate);
        EXPECT_EQ(parsed.FWidth, 320u);
        EXPECT_EQ(parsed.FHeight, 240u);
    }
    // The main header of a form other than AVI is not read.
    EXPECT_EQ(parseBytes(riffFile("WAVE", avih(40000, 1000, 320, 240))).FWidth, 0u);
}

TEST(RIFFParserTest, AudioStreamFormats)
{
    struct Case {
        const char* FWhat;
        Bytes FStream;
        uint32_t FChannels;
        uint32_t FBitRate;
        uint32_t FFrequency;
    };
    const Case cases[] = {
        { "PCM", strh("auds", 4, 32000) + riffChunk("strf", pcmFormat(2, 8000, 16)), 2, 256000, 8000 },
        { "MPEG head bit rate",
            strh("auds", 1152, 44100) + riffChunk("strf", mpegFormat(44100, 16000, 128000)), 0, 128000,
            44100 },
        { "MPEG free bit rate", strh("auds", 1152, 44100) + riffChunk("strf", mpegFormat(44100, 16000, 0)), 0,
            128000, 44100 },
        // MP3 and other tags: only the rate of the format.
        { "MP3",
            strh("auds", 1152, 48000) + riffChunk("strf", le16(0x55) + le16(2) + le32(48000) + Bytes(22, 0)),
            0, 0, 48000 },
        // A format of a video stream is no sound format.
        { "video stream", strh("vids", 1, 25) + riffChunk("strf", pcmFormat(2, 8000, 16)), 0, 0, 0 },
        // A stream header alone: rate over scale.
        { "header only", strh("auds", 4, 32000), 0, 0, 8000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(riffFile("AVI ", riffList("hdrl", riffList("strl", c.FStream))));
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FAudioChannels, c.FChannels);
        EXPECT_EQ(parsed.FAudioBitRate, c.FBitRate);
        EXPECT_EQ(parsed.FAudioFrequency, c.FFrequency);
    }
}

TEST(RIFFParserTest, ChunkWalkSteps)
{
    struct Case {
        const char* FWhat;
        Bytes FChunks;
        EParseStatus FStatus;
        uint32_t FChannels; // of the format chunk, when the walk reached it
    };
    const Bytes format = riffChunk("fmt ", pcmFormat(2, 8000, 16));
    const Case cases[] = {
        // 12 + 8 + 5 is odd: the next header is read at 26.
        { "odd size pads", riffChunk("abcd", Bytes(5, 0xEE)) + format, psComplete, 2 },
        { "list walked", riffList("INFO", riffChunk("INAM", text("x"))) + format, psComplete, 2 },
        { "format inside a list", riffList("hdrl", format), psComplete, 2 },
        { "movi passed over", riffList("movi", format), psComplete, 0 },
        { "cmpr passed over", riffList("cmpr", format), psComplete, 0 },
        { "size 0 ends the walk", riffChunk("abcd", {}) + format, psPartial, 0 },
        { "size 0 inside a list", riffList("hdrl", riffChunk("abcd", {})) + format, psPartial, 2 },
        // A format that needs more bytes than there are fails the parse.
        { "cut format", text("fmt ") + le32(16) + Bytes(8, 0), psFailed, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(riffFile("WAVE", c.FChunks));
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        EXPECT_EQ(parsed.FSize, 8 + 4 + c.FChunks.size());
        if (c.FStatus != psFailed) {
            EXPECT_EQ(parsed.FAudioChannels, c.FChannels);
        }
    }
}

TEST(RIFFParserTest, ListNestingIsBounded)
{
    const Bytes format = riffChunk("fmt ", pcmFormat(2, 8000, 16));
    const auto nested = [&](int depth) {
        Bytes chunks = format;
        for (int i = 0; i < depth; ++i)
            chunks = riffList("nest", chunks);
        return riffFile("WAVE", chunks);
    };
    const Parsed shallow = parseBytes(nested(32));
    EXPECT_EQ(shallow.FStatus, psComplete);
    EXPECT_EQ(shallow.FAudioChannels, 2u);
    const Parsed deep = parseBytes(nested(200));
    EXPECT_EQ(deep.FStatus, psPartial);
    EXPECT_EQ(deep.FAudioChannels, 0u);
}

TEST(RIFFParserTest, ListEndsWithTheChunkThatHoldsIt)
{
    // The list claims 4000 bytes, but the file ends after the format; the chunk behind the
    // file's end is not read.
    const Bytes format = riffChunk("fmt ", pcmFormat(2, 8000, 16));
    Bytes file = riffFile("WAVE", riffChunk("LIST", text("hdrl") + format));
    const uint32_t listSize = 4000;
    std::copy_n(le32(listSize).begin(), 4, file.begin() + 16);
    const Parsed parsed = parseBytes(file + riffChunk("fmt ", pcmFormat(6, 8000, 16)));
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FAudioChannels, 2u);
}

TEST(RIFFParserTest, IconsOfAnAnimatedCursor)
{
    // An icon directory of one entry (its picture bytes follow the directory).
    const auto icon = [](uint8_t width, uint8_t height, uint8_t reserved = 0) {
        return le16(0) + le16(1) + le16(1) + Bytes { width, height, 0, reserved } + le16(1) + le16(32)
            + le32(8) + le32(22) + Bytes(8, 0x7F);
    };
    struct Case {
        const char* FWhat;
        Bytes FChunks;
        uint32_t FWidth;
        uint32_t FHeight;
    };
    const Case cases[] = {
        { "32 and 48", riffList("fram", riffChunk("icon", icon(32, 32)) + riffChunk("icon", icon(48, 48))),
            48, 48 },
        { "0 stands for 256", riffList("fram", riffChunk("icon", icon(0, 16))), 256, 16 },
        // An icon that is none counts for nothing; the walk goes on.
        { "damaged icon", riffChunk("icon", icon(64, 64, 7)) + riffChunk("icon", icon(16, 24)), 16, 24 },
        // The icon parser sees the chunk only, not the bytes after it.
        { "icon cut by its chunk", riffChunk("icon", Bytes(4, 0)) + riffChunk("icon", icon(8, 8)), 8, 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(riffFile("ACON", c.FChunks));
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FType, ftANI);
        EXPECT_EQ(parsed.FWidth, c.FWidth);
        EXPECT_EQ(parsed.FHeight, c.FHeight);
    }
}
