// IFF "FORM" files: ffmpeg's and sox's AIFF, AIFF-C and 8SVX files against exiftool, ffprobe and
// soxi, the form table, the 80-bit sample rate and chunk walks built in memory.
#include "fileinf/src/AIFFParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeAIFF.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/ContainerSamples.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace FileInf;
using namespace ContainerSamples;

namespace {

// pfDetails makes the parser read the chunks; the tests that need only type and size leave it out.
constexpr uint32_t Details = pfDetails | pfFileType | pfFileSize;

// A copy of the parser's results, taken so that they can be compared after the parser and its view
// are gone. The defaults are what a test expects where the parser found nothing.
struct Parsed {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    EFileType FType = ftNone;
    uint32_t FChannels = 0;
    uint32_t FFrequency = 0;
    uint32_t FBitRate = 0;
    float FDuration = 0;
    std::string FAuthor;
    std::string FCopyright;
};

// The getters are read whatever parse() returned, because some tests check the values that remain
// after a partial walk.
Parsed parseBytes(const Bytes& bytes, uint32_t flags = Details)
{
    FileInfTest::MemoryView view(bytes);
    AIFFParser parser(view);
    Parsed result;
    result.FStatus = parser.parse(flags);
    result.FSize = parser.fileSize();
    result.FType = parser.fileType();
    result.FChannels = parser.audioChannels();
    result.FFrequency = parser.audioFrequency();
    result.FBitRate = parser.audioBitRate();
    result.FDuration = parser.duration();
    result.FAuthor = parser.author();
    result.FCopyright = parser.copyright();
    return result;
}

// 80-bit extended-precision numbers: sign and exponent, then the 64-bit mantissa.
Bytes extended(uint16_t signAndExponent, uint64_t mantissa) { return be16(signAndExponent) + be64(mantissa); }
// The exponent is 0x400E - 0x3FFF = 15 and the top 16 bits of the mantissa are 0xAC44 = 44100.
// With the binary point after the first mantissa bit, the value is 44100 / 2^15 * 2^15 = 44100.
const Bytes Rate44100 = extended(0x400E, 0xAC44000000000000);

// The body takes 2 + 4 + 2 + 10 = 18 bytes, an even number, so no pad byte has to follow the
// chunk. The rate is passed as raw bytes to let tests store infinities, NaNs and negative numbers.
Bytes comm(uint16_t channels, uint32_t frames, uint16_t bits, const Bytes& rate)
{
    return iffChunk("COMM", be16(channels) + be32(frames) + be16(bits) + rate);
}

} // namespace

// ---- Files made by ffmpeg and sox ----

class AIFFSampleTest : public ::testing::TestWithParam<ExpectedSample> { };

TEST_P(AIFFSampleTest, RecordEqualsTheOracles)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    // Stops at once if the sample on disk is not the one the expected values were taken from; the
    // later comparisons would mean nothing.
    ASSERT_EQ(file.size(), expected.number("size"));
    TestViews::MemoryDataView view(file, 512, 65536);
    FileInfo info;
    FileTypeAIFF handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());

    // The table's type names are turned into enumerators with at(), which throws on a name that is
    // not listed, so an unexpected sample type fails the test instead of passing unnoticed.
    const std::map<std::string, EFileType> types
        = { { "AIFF", ftAIFF }, { "AIFC", ftAIFC }, { "8SVX", ft8SVX } };
    EXPECT_EQ(info.fileType(), types.at(expected.text("type")));
    EXPECT_EQ(info.estimatedFileSize(), file.size());
    if (info.fileType() == ft8SVX) {
        // The voice header is not read: no sound parameters.
        EXPECT_FALSE(info.isPresent(ieAudioFrequency));
        EXPECT_FALSE(info.isPresent(ieDuration));
        return;
    }
    EXPECT_EQ(info.audioChannels(), expected.number("channels"));
    EXPECT_EQ(info.audioFrequency(), expected.number("frequency"));
    EXPECT_NEAR(info.duration(), expected.real("duration"), 0.0001);
    // The size of the sound data over the duration: channels × bits × rate, to float precision.
    const double bitRate
        = double(expected.number("channels") * expected.number("bits") * expected.number("frequency"));
    EXPECT_NEAR(info.audioBitRate(), bitRate, 1.0);
    // The column may be there and still be empty, so both are tested before the text is read as a
    // number.
    if (expected.has("ffprobebitrate") && !expected.text("ffprobebitrate").empty()) {
        EXPECT_NEAR(info.audioBitRate(), expected.real("ffprobebitrate"), 1.0);
    }
    // Presence is compared in both directions: a sample without an author must leave the element
    // absent, not present with an empty text.
    EXPECT_EQ(info.isPresent(ieAuthor), expected.has("author"));
    EXPECT_EQ(info.isPresent(ieCopyright), expected.has("copyright"));
    if (expected.has("author")) {
        EXPECT_EQ(info.author(), expected.text("author"));
    }
    if (expected.has("copyright")) {
        EXPECT_EQ(info.copyright(), expected.text("copyright"));
    }
}

TEST_P(AIFFSampleTest, SizeIgnoresWhatFollowsTheFile)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    // The tails are zeros, junk and a second copy of the file. The copy starts with a valid FORM
    // header of its own, so the size would double if the parser went on into it.
    for (const Bytes& after : { Bytes(4096, 0), junk(4096, 7), file }) {
        const Parsed parsed = parseBytes(file + after, pfFileType | pfFileSize);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, file.size());
    }
    // The chunk walk ends exactly at the end of the form.
    EXPECT_EQ(parseBytes(file + junk(4096, 3)).FStatus, psComplete);
    EXPECT_EQ(parseBytes(file).FStatus, psComplete);
}

TEST_P(AIFFSampleTest, IdentificationReachesTheHandler)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    // Only recognition and size are checked here; the exact type is compared where the handler is
    // called directly.
    EXPECT_NE(info->fileType(), ftUnknown);
    EXPECT_EQ(info->estimatedFileSize(), file.size());
}

INSTANTIATE_TEST_SUITE_P(SoxAndFfmpegFiles, AIFFSampleTest, ::testing::ValuesIn(expectedSamples("iff_")),
    [](const auto& info) { return testName(info.param.FName); });

// ---- Forms ----

TEST(AIFFParserTest, FormDecidesTheType)
{
    // An accepted form type may hold capitals, digits and a trailing space, as in "FTX ".
    // Well-formed types without an enumerator of their own, such as SMUS, are reported as ftIFF,
    // whereas lower case or a hyphen makes the parser fail.
    struct Case {
        const char* FForm;
        EParseStatus FStatus;
        EFileType FType;
    };
    const Case cases[] = {
        { "AIFF", psComplete, ftAIFF },
        { "AIFC", psComplete, ftAIFC },
        { "8SVX", psComplete, ft8SVX },
        { "16SV", psComplete, ft16SV },
        { "ILBM", psComplete, ftILBM },
        { "ANIM", psComplete, ftANIM },
        { "SMUS", psComplete, ftIFF },
        { "FTX ", psComplete, ftIFF },
        { "smus", psFailed, ftNone },
        { "AI-F", psFailed, ftNone },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FForm);
        // The size field counts what follows the first 8 bytes, form type included, so 1000 means
        // a file of 1008 bytes. The buffer holds 12 + 1000 = 1012, and the last 4 bytes must stay
        // outside the result.
        const Bytes file = text("FORM") + be32(1000) + text(c.FForm) + Bytes(1000, 0);
        const Parsed parsed = parseBytes(file, pfFileType | pfFileSize);
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        if (c.FStatus != psFailed) {
            EXPECT_EQ(parsed.FType, c.FType);
            EXPECT_EQ(parsed.FSize, 1008u);
        }
    }
    // The head itself is the identification's business; the parser does not test it.
    EXPECT_EQ(parseBytes(text("LIST") + be32(4) + text("AIFF")).FType, ftAIFF);
    // With 11 bytes the form type is cut after three letters, and the parse fails although the
    // size field is whole.
    EXPECT_EQ(parseBytes(text("FORM") + be32(4) + text("AIF")).FStatus, psFailed);
}

TEST(AIFFParserTest, WithoutDetailsNoChunkIsRead)
{
    // One file is parsed twice: the two channels of its common chunk appear only when details are
    // asked for.
    const Bytes file = iffForm("AIFF", comm(2, 441000, 16, Rate44100));
    EXPECT_EQ(parseBytes(file, pfFileType | pfFileSize).FChannels, 0u);
    EXPECT_EQ(parseBytes(file).FChannels, 2u);
}

TEST(AIFFParserTest, HandMadeFormsEndAtTheirHeaderSize)
{
    // 16SV, ILBM and ANIM have no free generator: small files after their chunk tables, with
    // odd-sized chunks (and their pad bytes) and nested forms, followed by junk.
    const Bytes bitmapHeader = be16(3) + be16(2) + Bytes(4, 0) + Bytes { 8, 0, 0, 0 } + be16(0)
        + Bytes { 10, 11 } + be16(320) + be16(200);
    // iffChunk() adds no pad byte, so the one after the 9-byte CMAP is written by hand. The file
    // takes 12 + 28 + 18 + 56 = 114 bytes.
    const Bytes ilbm = iffForm("ILBM",
        iffChunk("BMHD", bitmapHeader) + iffChunk("CMAP", Bytes(9, 0x40)) + Bytes(1, 0)
            + iffChunk("BODY", Bytes(48, 0x55)));
    // Two complete ILBM forms lie inside the ANIM form. The type and size expected are those of
    // the outer form, 12 + 114 + 102 = 228 bytes, not those of the first inner one.
    const Bytes anim = iffForm("ANIM",
        ilbm
            + iffForm("ILBM", iffChunk("ANHD", Bytes(40, 0)) + iffChunk("DLTA", Bytes(33, 1)) + Bytes(1, 0)));
    const Bytes voiceHeader = be32(3) + be32(0) + be32(0) + be16(8000) + Bytes { 1, 0 } + be32(0x10000);
    const Bytes sound16 = iffForm("16SV", iffChunk("VHDR", voiceHeader) + iffChunk("BODY", Bytes(6, 0x12)));
    struct Case {
        const char* FWhat;
        Bytes FFile;
        EFileType FType;
    };
    const Case cases[] = {
        { "ILBM", ilbm, ftILBM },
        { "ANIM", anim, ftANIM },
        { "16SV", sound16, ft16SV },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(c.FFile + junk(1000, 5));
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FType, c.FType);
        EXPECT_EQ(parsed.FSize, c.FFile.size());
    }
}

// ---- The common chunk ----

TEST(AIFFParserTest, ExtendedPrecisionNumbers)
{
    struct Case {
        const char* FWhat;
        Bytes FBytes;
        double FValue;
    };
    // The exponent bias is 0x3FFF. For 8000 the exponent is 0x400B - 0x3FFF = 12 and the mantissa
    // 0xFA00 / 2^15 = 1.953125, and 1.953125 * 4096 = 8000. 11025 keeps the mantissa of 44100 with
    // an exponent lower by two. For -2 the top bit of 0xC000 is the sign, which leaves 0x4000 and
    // thus an exponent of 1.
    const Case cases[] = {
        { "44100", Rate44100, 44100.0 },
        { "8000", extended(0x400B, 0xFA00000000000000), 8000.0 },
        { "11025", extended(0x400C, 0xAC44000000000000), 11025.0 },
        { "1", extended(0x3FFF, 0x8000000000000000), 1.0 },
        { "0.5", extended(0x3FFE, 0x8000000000000000), 0.5 },
        { "-2", extended(0xC000, 0x8000000000000000), -2.0 },
        { "zero", extended(0, 0), 0.0 },
        // Without the explicit integer bit the mantissa is the fraction alone.
        { "unnormal 0.5", extended(0x3FFF, 0x4000000000000000), 0.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        // Exact comparison is sound here because each value in the table can be held by a double
        // without rounding.
        EXPECT_EQ(AIFFParser::extendedToDouble(c.FBytes.data()), c.FValue);
    }
    EXPECT_TRUE(std::isinf(AIFFParser::extendedToDouble(extended(0x7FFF, 0x8000000000000000).data())));
    // With the exponent 0x7FFF the mantissa decides: only the integer bit set means infinity, a
    // further fraction bit makes it a NaN.
    EXPECT_TRUE(std::isnan(AIFFParser::extendedToDouble(extended(0x7FFF, 0xC000000000000000).data())));
}

TEST(AIFFParserTest, CommonChunkGivesTheSoundParameters)
{
    struct Case {
        const char* FWhat;
        Bytes FCommon;
        uint32_t FFrequency;
        float FDuration;
        uint32_t FBitRate;
    };
    // CD audio: 441000 frames / 44100 Hz = 10 s and 2 * 16 * 44100 = 1411200 bit/s. The rate
    // "beyond 32 bits" is exactly 2^32, the first value a uint32_t cannot hold, and half a hertz
    // truncates to 0. The row with the fraction expects exactly 1 s, so the duration has to be
    // computed from the truncated rate: 8000 / 8000.125 would miss the tolerance of
    // EXPECT_FLOAT_EQ.
    const Case cases[] = {
        { "CD audio", comm(2, 441000, 16, Rate44100), 44100, 10.0f, 1411200 },
        // 8000.125 Hz.
        { "fraction truncated", comm(1, 8000, 8, extended(0x400B, 0xFA01000000000000)), 8000, 1.0f, 64000 },
        // Rates that are no usable number: no frequency, no duration, no bit rate.
        { "infinite", comm(2, 1000, 16, extended(0x7FFF, 0x8000000000000000)), 0, 0, 0 },
        { "not a number", comm(2, 1000, 16, extended(0x7FFF, 0xC000000000000001)), 0, 0, 0 },
        { "beyond 32 bits", comm(2, 1000, 16, extended(0x401F, 0x8000000000000000)), 0, 0, 0 },
        { "negative", comm(2, 1000, 16, extended(0xC00E, 0xAC44000000000000)), 0, 0, 0 },
        { "half a hertz", comm(2, 1000, 16, extended(0x3FFE, 0x8000000000000000)), 0, 0, 0 },
        { "huge exponent", comm(2, 1000, 16, extended(0x7FFE, 0xFFFFFFFFFFFFFFFF)), 0, 0, 0 },
        // No sample frames: the rate but no duration.
        { "no frames", comm(2, 0, 16, Rate44100), 44100, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(iffForm("AIFF", c.FCommon));
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FFrequency, c.FFrequency);
        EXPECT_FLOAT_EQ(parsed.FDuration, c.FDuration);
        EXPECT_NEAR(parsed.FBitRate, c.FBitRate, 1);
        // Byte 9 is the low byte of the big-endian channel count, after the 8 bytes of chunk id
        // and size. The count is expected even where the rate is unusable.
        EXPECT_EQ(parsed.FChannels, c.FCommon[9]);
    }
}

// ---- Chunk walks ----

TEST(AIFFParserTest, ChunkWalkSteps)
{
    struct Case {
        const char* FWhat;
        Bytes FChunks;
        EParseStatus FStatus;
        uint32_t FChannels; // of the common chunk, when the walk reached it
        const char* FAuthor;
    };
    const Bytes common = comm(2, 441000, 16, Rate44100);
    // The position of the common chunk tells how far the walk came. Where it follows the empty
    // NAME chunk the channels stay 0, as the walk stopped before it; where it precedes the
    // oversized SSND chunk they are 2 although the result is partial. The author of 300 bytes is
    // skipped without ending the walk.
    const Case cases[] = {
        { "author and copyright",
            iffChunk("AUTH", text("Someone")) + Bytes(1, 0) + iffChunk("(c) ", text("2024")) + common,
            psComplete, 2, "Someone" },
        // 12 + 8 + 9 is odd: the pad byte is passed over and the next header is read at 30.
        { "odd size pads", iffChunk("NAME", Bytes(9, 'n')) + Bytes(1, 0) + common, psComplete, 2, "" },
        { "text up to its zero",
            iffChunk("AUTH", text("ab") + Bytes(1, 0) + text("cd")) + Bytes(1, 0) + common, psComplete, 2,
            "ab" },
        { "long author passed over", iffChunk("AUTH", Bytes(300, 'a')) + common, psComplete, 2, "" },
        { "size 0 ends the walk", iffChunk("NAME", {}) + common, psPartial, 0, "" },
        // Values read before a cut chunk stay.
        { "cut common chunk", iffChunk("AUTH", text("Al")) + text("COMM") + be32(18) + Bytes(4, 0), psPartial,
            0, "Al" },
        { "chunk beyond the form", common + text("SSND") + be32(100000), psPartial, 2, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(iffForm("AIFF", c.FChunks));
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        // The size comes from the form header, so it is the same for complete and partial walks:
        // 12 bytes of form head plus the chunks.
        EXPECT_EQ(parsed.FSize, 12 + c.FChunks.size());
        EXPECT_EQ(parsed.FChannels, c.FChannels);
        EXPECT_EQ(parsed.FAuthor, c.FAuthor);
    }
    EXPECT_EQ(parseBytes(iffForm("AIFF", iffChunk("(c) ", text("2024")))).FCopyright, "2024");
}

TEST(AIFFParserTest, HandlerLeavesElementsWithoutValuesAbsent)
{
    // One channel of 16 bits at 44100 Hz gives 705600 bit/s. The bit rate is reported although the
    // duration, about 0.18 ms, is left out, so the absence of one does not imply the absence of
    // the other.
    const Bytes file = iffForm("AIFF", comm(1, 8, 16, Rate44100));
    TestViews::MemoryDataView view(file, 1, 65536);
    FileInfo info;
    FileTypeAIFF handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.fileType(), ftAIFF);
    EXPECT_TRUE(info.isPresent(ieAudioFrequency));
    EXPECT_TRUE(info.isPresent(ieAudioBitRate));
    // 8 frames at 44100 Hz: far below a tenth of a second.
    EXPECT_FALSE(info.isPresent(ieDuration));
    EXPECT_FALSE(info.isPresent(ieAuthor));
    EXPECT_FALSE(info.isPresent(ieCopyright));
}
