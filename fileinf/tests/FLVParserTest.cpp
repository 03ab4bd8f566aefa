// FLV video: ffmpeg's files against exiftool, tag walks and AMF0 metadata built in memory.
#include "fileinf/src/FLVParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeFLV.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/ContainerSamples.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace FileInf;
using namespace ContainerSamples;

namespace {

// Checks the FLV reader on two levels: sample files go through the handler and the general
// identification and are compared with recorded oracle values, while small files joined from byte
// helpers mainly go straight to the parser. The helpers nest: AMF0 values go into properties,
// properties into an array, the array into a script tag, and tags after the file header.
// parseBytes runs the parser over the result and returns status, size and the parser itself, whose
// getters the tests then query. Details also asks for tag contents; tests passing smaller flags
// exercise the walk over tag headers alone.
constexpr uint32_t Details = pfDetails | pfFileType | pfFileSize;

// Big-endian, as FLV stores its tag sizes. Bits above the low 24 are dropped, so a payload must
// stay below 16 MiB for its size to survive.
Bytes be24(uint32_t value) { return { uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) }; }

/// A tag with its header (type byte as given: filter and reserved bits included) and the
/// previous-tag size that follows it.
Bytes tag(uint8_t typeByte, const Bytes& payload)
{
    // The header is 11 bytes: type, 24-bit payload size and seven zero bytes for timestamp and
    // stream id. The trailing size counts header and payload but not itself, so a payload of 10
    // bytes records 21 and the tag occupies 25 bytes of the file.
    return Bytes { typeByte } + be24(uint32_t(payload.size())) + Bytes(7, 0) + payload
        + be32(uint32_t(11 + payload.size()));
}

/// The file header and the first previous-tag size.
Bytes flvHeader() { return text("FLV") + Bytes { 1, 5 } + be32(9) + be32(0); }

// The first payload byte describes the sound: bits 2 and 3 select the rate and bit 0 means stereo.
// 0xAF gives rate index 3 and stereo, 0x2E the same rate in mono. The size must be at least 1,
// because that byte is written unconditionally.
Bytes audioTag(uint8_t sound, size_t size = 10)
{
    Bytes payload(size, 0x11);
    payload[0] = sound;
    return tag(8, payload);
}
Bytes videoTag() { return tag(9, Bytes(10, 0x22)); }

// AMF0 values.
Bytes amfString(const std::string& value) { return be16(uint16_t(value.size())) + text(value.c_str()); }
// Type marker 0, then the IEEE double with its high byte first: 640 becomes 00 40 84 and six zero
// bytes.
Bytes amfNumber(double value)
{
    uint64_t bits;
    // Copying the bytes is the defined way to get at the bits of a double; reading it through an
    // integer pointer would break the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    return Bytes { 0 } + be64(bits);
}
// A string used as a value carries the type marker 2 before its 16-bit length. Property names go
// without the marker, which is why amfString is kept separate.
Bytes amfText(const std::string& value) { return Bytes { 2 } + amfString(value); }
Bytes amfBoolean(bool value) { return Bytes { 1, uint8_t(value) }; }
Bytes property(const std::string& name, const Bytes& value) { return amfString(name) + value; }
// The array ends with an empty name and the end marker 9. The count is only what the array
// announces: most callers leave it at 1 even with several properties, and the tests still expect
// those to be read, so the reader has to go by the end marker.
Bytes ecmaArray(const Bytes& properties, uint32_t count = 1)
{
    return Bytes { 8 } + be32(count) + properties + Bytes { 0, 0, 9 };
}
Bytes metadataTag(const Bytes& properties) { return tag(18, amfText("onMetaData") + ecmaArray(properties)); }

// The parser is constructed over *FView, so the view travels with it for tests that call getters
// later. Both sit on the heap, and moving a Parsed does not change their addresses.
struct Parsed {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    std::unique_ptr<FLVParser> FParser;
    std::unique_ptr<FileInfTest::MemoryView> FView;
};

// The parse has to come before fileSize(), which reports what the walk found. A failing parse
// still returns a usable parser object, so callers check FStatus themselves.
Parsed parseBytes(const Bytes& bytes, uint32_t flags = Details)
{
    Parsed result;
    result.FView = std::make_unique<FileInfTest::MemoryView>(bytes);
    result.FParser = std::make_unique<FLVParser>(*result.FView);
    result.FStatus = result.FParser->parse(flags);
    result.FSize = result.FParser->fileSize();
    return result;
}

} // namespace

// ---- Files made by ffmpeg ----

class FLVSampleTest : public ::testing::TestWithParam<ExpectedSample> { };

// Runs the handler directly, so a failure here points at the parser or at the copying of its
// values into the record, not at the choice of a handler.
TEST_P(FLVSampleTest, RecordEqualsTheOracles)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    // Stops at once if the file is not the one the oracle measured; later mismatches would then
    // say nothing about the parser.
    ASSERT_EQ(file.size(), expected.number("size"));
    TestViews::MemoryDataView view(file, 512, 65536);
    FileInfo info;
    FileTypeFLV handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());

    EXPECT_EQ(info.fileType(), ftFLV);
    EXPECT_EQ(info.estimatedFileSize(), file.size());
    ASSERT_TRUE(info.isPresent(ieEncrypted));
    EXPECT_FALSE(info.encrypted());
    // The metadata's numbers pass through six-digit texts.
    EXPECT_NEAR(info.duration(), expected.real("duration"), 0.0005);
    // The metadata holds rates in thousands of bits per second. Below 1000 such units, six digits
    // leave an error of at most half a bit per second: 125.4876 is read as 125.488 and gives
    // 125488 instead of 125487.6.
    EXPECT_NEAR(info.audioBitRate(), expected.real("audiobitrate"), 1.0);
    EXPECT_EQ(info.audioChannels(), expected.number("channels"));
    // The audio tags know four rates, each named in round thousands.
    const std::map<uint64_t, uint32_t> rates
        = { { 5512, 5500 }, { 11025, 11000 }, { 22050, 22000 }, { 44100, 44000 } };
    EXPECT_EQ(info.audioFrequency(), rates.at(expected.number("frequency")));
    // Presence is compared as well as value: a sample for which the oracle gives no width must
    // leave the element unset, not set to 0.
    EXPECT_EQ(info.isPresent(ieWidth), expected.has("width"));
    if (expected.has("width")) {
        EXPECT_EQ(info.width(), expected.number("width"));
        EXPECT_EQ(info.height(), expected.number("height"));
        // The record keeps a float, so the oracle's number is narrowed to the same type before the
        // comparison.
        EXPECT_FLOAT_EQ(info.videoFramesPerSecond(), float(expected.real("fps")));
        EXPECT_NEAR(info.videoBitRate(), expected.real("videobitrate"), 1.0);
    }
    EXPECT_EQ(info.isPresent(ieTimeStamp), expected.has("created"));
    if (expected.has("created")) {
        EXPECT_EQ(info.timeStamp(), expected.text("created"));
    }
}

TEST_P(FLVSampleTest, SizeIgnoresWhatFollowsTheFile)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    // A carved file may be followed by anything. Zeros offer type 0, which is no tag type, and a
    // second copy of the file starts with 'F', 0x46, whose reserved bit 6 is set. Neither may be
    // taken for another tag.
    for (const Bytes& after : { Bytes(4096, 0), junk(4096, 7), file }) {
        // The size has to be the same whether tag contents are read or just skipped over.
        for (uint32_t flags : { uint32_t(pfFileType | pfFileSize), Details }) {
            const Parsed parsed = parseBytes(file + after, flags);
            EXPECT_EQ(parsed.FStatus, psComplete);
            EXPECT_EQ(parsed.FSize, file.size());
        }
    }
    // The data ends with the last previous-tag size: the walk ends there, complete.
    const Parsed whole = parseBytes(file);
    EXPECT_EQ(whole.FStatus, psComplete);
    EXPECT_EQ(whole.FSize, file.size());
}

// Starts from the bytes alone, without naming a type, so the signature check must select the FLV
// handler and its size estimate must reach the caller.
TEST_P(FLVSampleTest, IdentificationReachesTheHandler)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_EQ(info->fileType(), ftFLV);
    EXPECT_EQ(info->estimatedFileSize(), file.size());
}

INSTANTIATE_TEST_SUITE_P(FfmpegFiles, FLVSampleTest, ::testing::ValuesIn(expectedSamples("flv_")),
    [](const auto& info) { return testName(info.param.FName); });

// ---- Tag walks ----

TEST(FLVParserTest, TagWalks)
{
    // FSize is compared only for walks that succeed; the zeros beside psFailed are placeholders.
    struct Case {
        const char* FWhat;
        Bytes FFile;
        EParseStatus FStatus;
        uint64_t FSize;
    };
    // 13 bytes of file header and first previous-tag size plus two tags of 25 bytes make 63, the
    // size expected wherever the walk stops right after them. Two tags are also the fewest that
    // count as an FLV file.
    const Bytes two = flvHeader() + audioTag(0x2E) + audioTag(0x2E);
    // Several cases put a good video tag behind the bad one to show that the walk does not resume
    // after stopping. 0x88 and 0x48 are the audio type 8 with one reserved bit added. With data
    // offset 13, the tags start after 13 + 4 bytes, and two of them end at 17 + 50 = 67.
    const Case cases[] = {
        { "two audio tags", two, psComplete, 63 },
        { "single tag", flvHeader() + audioTag(0x2E), psFailed, 0 },
        { "no tags", flvHeader(), psFailed, 0 },
        { "reserved bit 7 ends the walk", two + tag(0x88, Bytes(10, 0)) + videoTag(), psComplete, 63 },
        { "reserved bit 6 ends the walk", two + tag(0x48, Bytes(10, 0)), psComplete, 63 },
        { "unknown type ends the walk", two + tag(7, Bytes(10, 0)) + videoTag(), psComplete, 63 },
        { "empty tag ends the walk", two + tag(9, {}) + videoTag(), psComplete, 63 },
        // The data ends inside a tag header: the size is the start of that header.
        { "cut tag header", two + Bytes { 9, 0 }, psComplete, 63 },
        // Without details the tag data is not read; the size runs to the end the tag claims.
        { "cut tag data", two + Bytes { 9 } + be24(100) + Bytes(7, 0) + Bytes(10, 0), psComplete,
            63 + 11 + 100 + 4 },
        { "header only", text("FLV") + Bytes { 1, 5, 0, 0 }, psFailed, 0 },
        // The data offset comes from the header.
        { "data offset 13",
            text("FLV") + Bytes { 1, 5 } + be32(13) + be32(0) + be32(0) + audioTag(0x2E) + videoTag(),
            psComplete, 67 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        // Details are left out on purpose: with them the parser would have to read the tag data,
        // and the case with cut data could not reach the claimed end at 63 + 115 = 178.
        const Parsed parsed = parseBytes(c.FFile, pfFileType | pfFileSize);
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        if (c.FStatus != psFailed) {
            EXPECT_EQ(parsed.FSize, c.FSize);
            EXPECT_EQ(parsed.FParser->fileType(), ftFLV);
        }
    }
}

TEST(FLVParserTest, AudioTagsGiveRateAndChannels)
{
    struct Case {
        const char* FWhat;
        Bytes FTags;
        uint32_t FFrequency;
        uint32_t FChannels;
    };
    // 0x26 and 0x2A are mono at rate index 1 and 2, so the pair ends at 22000. 0x27 is 0x26 with
    // the stereo bit, which a later mono tag does not take back. In the filtered case 0xAF would
    // give 44000 if it were examined.
    const Case cases[] = {
        { "44 kHz stereo", audioTag(0xAF) + audioTag(0xAF), 44000, 2 },
        { "5.5 kHz mono", audioTag(0x02) + videoTag(), 5500, 1 },
        { "the last rate wins", audioTag(0x26) + audioTag(0x2A), 22000, 1 },
        { "stereo once is stereo", audioTag(0x27) + audioTag(0x26), 11000, 2 },
        // A filtered tag is not examined.
        { "filtered", audioTag(0x27) + tag(0x28, Bytes { 0xAF, 0 }), 11000, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(flvHeader() + c.FTags);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FParser->audioFrequency(), c.FFrequency);
        EXPECT_EQ(parsed.FParser->audioChannels(), c.FChannels);
    }
    // Without details no audio tag is examined.
    EXPECT_EQ(
        parseBytes(flvHeader() + audioTag(0xAF) + audioTag(0xAF), pfFileSize).FParser->audioFrequency(), 0u);
    // Audio data cut short: the walk ends, partial.
    const Bytes cut
        = flvHeader() + audioTag(0xAF) + videoTag() + Bytes { 8 } + be24(2) + Bytes(7, 0) + Bytes { 0xAF };
    // The last tag claims two bytes of data and has one. Reading details needs that data, so the
    // result is partial, unlike the cut tag in TagWalks.
    EXPECT_EQ(parseBytes(cut).FStatus, psPartial);
}

TEST(FLVParserTest, FilteredTagsMarkTheFileEncrypted)
{
    // 0x20 is the filter bit on script type 18. The metadata inside is well formed, so a width of
    // 640 would show that the parser had read a filtered payload.
    const Parsed parsed = parseBytes(flvHeader()
        + tag(0x20 | 18, amfText("onMetaData") + ecmaArray(property("width", amfNumber(640)))) + videoTag()
        + videoTag());
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_TRUE(parsed.FParser->encrypted());
    EXPECT_EQ(parsed.FParser->width(), 0u);
    // The counterpart without a filter bit, which makes sure the flag is not simply set for every
    // file.
    EXPECT_FALSE(parseBytes(flvHeader() + videoTag() + videoTag()).FParser->encrypted());
}

// ---- Metadata ----

TEST(FLVParserTest, MetadataValues)
{
    struct Case {
        const char* FWhat;
        Bytes FProperties;
        uint32_t FWidth;
        uint32_t FHeight;
        uint32_t FAudioBitRate;
        uint32_t FVideoBitRate;
        float FDuration;
        float FFramesPerSecond;
        const char* FCreation;
    };
    // Shared by many cases as a probe: 640 and 480 come out when the array was read to its end,
    // and zeros when the metadata was dropped.
    const Bytes size = property("width", amfNumber(640)) + property("height", amfNumber(480));
    // Expected zeros mean that the value was missing or refused. In the object and null cases the
    // size stands before the unsupported value and is lost too, so values count only once the
    // whole array has been read. The text with a zero byte is built by hand because amfString
    // passes on a bare c_str(), which carries no length.
    const Case cases[] = {
        { "numbers", size + property("duration", amfNumber(125.5)) + property("framerate", amfNumber(29.97)),
            640, 480, 0, 0, 125.5f, 29.97f, "" },
        // Six significant digits: 1234.5678 becomes 1234.57.
        { "rates",
            property("videodatarate", amfNumber(1234.5678)) + property("audiodatarate", amfNumber(128)), 0, 0,
            128000, 1234570, 0, 0, "" },
        { "creation date and other texts",
            property("creationdate", amfText("Mon Jan  1 10:00:00 2024")) + property("encoder", amfText("x"))
                + property("stereo", amfBoolean(true)) + size,
            640, 480, 0, 0, 0, 0, "Mon Jan  1 10:00:00 2024" },
        // Texts are converted only when they are one number as a whole; the duration takes the
        // number it starts with.
        { "texts as numbers",
            property("width", amfText("320")) + property("height", amfText("240px"))
                + property("duration", amfText("12.5 s")) + property("framerate", amfText("25fps")),
            320, 0, 0, 0, 12.5f, 0, "" },
        { "numbers out of range",
            property("width", amfNumber(-5)) + property("height", amfNumber(1e12))
                + property("videodatarate", amfNumber(1e10)) + property("duration", amfNumber(1e300)),
            0, 0, 0, 0, 0, 0, "" },
        // A reference stores its index and the reader goes on after it.
        { "reference", property("width", Bytes { 7 } + be16(5)) + property("height", amfNumber(48)), 5, 48, 0,
            0, 0, 0, "" },
        { "text cut at a zero byte",
            property("creationdate", Bytes { 2 } + be16(5) + text("ab") + Bytes { 0 } + text("cd")), 0, 0, 0,
            0, 0, 0, "ab" },
        // An array inside the array: its keys are onMetaData.<array>.<name>.
        { "nested array", property("keyframes", ecmaArray(property("width", amfNumber(1)))) + size, 640, 480,
            0, 0, 0, 0, "" },
        // Values of other types drop all the metadata.
        { "object",
            size + property("keyframes", Bytes { 3 } + property("x", amfNumber(1)) + Bytes { 0, 0, 9 }), 0, 0,
            0, 0, 0, 0, "" },
        { "null", size + property("x", Bytes { 5 }), 0, 0, 0, 0, 0, 0, "" },
        { "text longer than 1024 bytes", size + property("x", amfText(std::string(1025, 'a'))), 0, 0, 0, 0, 0,
            0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        // The video tag is needed because a file with a single tag is rejected.
        const Parsed parsed = parseBytes(flvHeader() + metadataTag(c.FProperties) + videoTag());
        EXPECT_EQ(parsed.FStatus, psComplete);
        const FLVParser& parser = *parsed.FParser;
        EXPECT_EQ(parser.width(), c.FWidth);
        EXPECT_EQ(parser.height(), c.FHeight);
        EXPECT_EQ(parser.audioBitRate(), c.FAudioBitRate);
        EXPECT_EQ(parser.videoBitRate(), c.FVideoBitRate);
        EXPECT_FLOAT_EQ(parser.duration(), c.FDuration);
        EXPECT_FLOAT_EQ(parser.framesPerSecond(), c.FFramesPerSecond);
        EXPECT_EQ(parser.creationDate(), c.FCreation);
    }
}

TEST(FLVParserTest, MetadataStaysInsideItsTag)
{
    const Bytes size = property("width", amfNumber(640)) + property("height", amfNumber(480));
    struct Case {
        const char* FWhat;
        Bytes FTag;
        EParseStatus FStatus;
        uint32_t FWidth;
    };
    // Wraps a number in the given count of arrays and puts the size in front of it. A width of 640
    // therefore means that the reader came back out of every level, and 0 that it gave the
    // metadata up.
    const auto nested = [&](int depth) {
        Bytes value = amfNumber(1);
        for (int i = 0; i < depth; ++i)
            value = ecmaArray(property("a", value));
        return tag(18, amfText("onMetaData") + ecmaArray(size + property("deep", value)));
    };
    // Dropped metadata is not an error for the walk, so the status stays complete. Only the name
    // of 2000 characters makes it partial.
    const Case cases[] = {
        { "arrays 30 deep", nested(30), psComplete, 640 },
        { "arrays 300 deep", nested(300), psComplete, 0 },
        // An array without its end: the reader stops at the end of the tag and drops the data.
        { "no end marker", tag(18, amfText("onMetaData") + Bytes { 8 } + be32(2) + size), psComplete, 0 },
        { "other script data", tag(18, amfText("onCuePoint") + ecmaArray(size)), psComplete, 0 },
        { "not a string first", tag(18, Bytes { 0 } + amfString("onMetaData") + ecmaArray(size)), psComplete,
            0 },
        // A name too long to read: the tag counts as unreadable, the walk goes on.
        { "long name", tag(18, amfText(std::string(2000, 'n')) + ecmaArray(size)), psPartial, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        // Two video tags follow so that a reader running past its tag would find bytes to misread,
        // and so that the full file size proves the walk continued behind the metadata.
        const Bytes file = flvHeader() + c.FTag + videoTag() + videoTag();
        const Parsed parsed = parseBytes(file);
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        EXPECT_EQ(parsed.FSize, file.size());
        EXPECT_EQ(parsed.FParser->width(), c.FWidth);
    }
    // Metadata cut off by the end of the data: the walk ends, partial.
    const Bytes whole = flvHeader() + videoTag() + videoTag() + metadataTag(size);
    // Twelve bytes off the end take the previous-tag size (4), the array's end marker (3) and five
    // of the eight bytes of the height, so the script tag's data is incomplete.
    const Parsed cut = parseBytes(Bytes(whole.begin(), whole.end() - 12));
    EXPECT_EQ(cut.FStatus, psPartial);
}

TEST(FLVParserTest, HandlerRecord)
{
    // Puts one tag of each kind in a file to follow the values from the parser into the record.
    const Bytes file = flvHeader()
        + metadataTag(property("width", amfNumber(64)) + property("height", amfNumber(48))
            + property("duration", amfNumber(0.05)) + property("creationdate", amfText("today")))
        + audioTag(0xAF) + videoTag();
    TestViews::MemoryDataView view(file, 1, 65536);
    FileInfo info;
    FileTypeFLV handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.fileType(), ftFLV);
    EXPECT_EQ(info.estimatedFileSize(), file.size());
    EXPECT_EQ(info.resolutionText(), "64x48");
    // The creation date is passed on as text without being checked for a date format.
    EXPECT_EQ(info.timeStamp(), "today");
    EXPECT_EQ(info.audioFrequency(), 44000u);
    EXPECT_EQ(info.audioChannels(), 2u);
    // A twentieth of a second is no duration; no rates or frame rate were given.
    EXPECT_FALSE(info.isPresent(ieDuration));
    // The parser reports 0 for values it did not find; the record has to leave these elements
    // absent instead of presenting a zero.
    EXPECT_FALSE(info.isPresent(ieVideoFramesPerSecond));
    EXPECT_FALSE(info.isPresent(ieAudioBitRate));
    EXPECT_FALSE(info.isPresent(ieVideoBitRate));

    // The handler must also refuse a file with only one tag, not just the parser.
    TestViews::MemoryDataView single(flvHeader() + videoTag(), 1, 65536);
    FileInfo declined;
    EXPECT_FALSE(FileTypeFLV(single, single.size(), declined).identify());
}
