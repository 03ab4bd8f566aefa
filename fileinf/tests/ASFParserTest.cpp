// ASF containers: ffmpeg's WMV and WMA files against exiftool and ffprobe, the GUID list, and
// object walks built in memory.
#include "fileinf/src/ASFParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeASF.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/ContainerSamples.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <iomanip>
#include <sstream>

using namespace FileInf;
using namespace ContainerSamples;

namespace {

// This is the default set for parseBytes. Tests that pass fewer flags check what the parser then
// leaves out, such as the width without pfDetails or the type with pfFileSize alone.
constexpr uint32_t Details = pfDetails | pfFileType | pfFileSize;

/// A GUID written as text, in the byte order of the file.
Bytes guid(const std::string& text)
{
    // The bytes are collected in the order of the text first; the swap into file order happens at
    // the return.
    Bytes written;
    // The body's own ++i and the loop's step together pass both digits of a byte, while a dash
    // moves on by one. The bound on i + 1 keeps a lone last character from being read as a byte.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '-')
            continue;
        written.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
        ++i;
    }
    // The first three fields are stored low byte first, the last eight bytes as written:
    // 75B22630-668E-11CF-A6D9 starts as 30 26 B2 75 8E 66 CF 11 A6 D9. The text must hold all 32
    // digits, because these indexes are not checked.
    return Bytes { written[3], written[2], written[1], written[0], written[5], written[4], written[7],
        written[6] }
    + Bytes(written.begin() + 8, written.end());
}

const char* const Header = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
const char* const Data = "75B22636-668E-11CF-A6D9-00AA0062CE6C";
const char* const SimpleIndex = "33000890-E5B1-11CF-89F4-00A0C90349CB";
const char* const Padding = "1806D474-CADF-4509-A4BA-9AABCB96AAE8";
const char* const VideoMedia = "BC19EFC0-5B4D-11CF-A8FD-00805F5C442B";
const char* const AudioMedia = "F8699E40-5B4D-11CF-A8FD-00805F5C442B";
const char* const CommandMedia = "59DACFC0-59E6-11D0-A3AC-00A0C90348F6";
// Well formed but not on the parser's list, so it stands for whatever is no ASF object.
// ListedGUIDs checks that it really is unlisted.
const char* const Unlisted = "01234567-89AB-CDEF-0123-456789ABCDEF";

// The size field counts the object's own 24 bytes, 16 of GUID and 8 of size, so a payload of 100
// bytes is written as 124. Sizes below 24 cannot be made here; the tests that need them write the
// GUID and size by hand.
Bytes object(const char* id, const Bytes& payload) { return guid(id) + le64(24 + payload.size()) + payload; }

// The fixed part is 30 bytes: GUID 16, size 8, object count 4 and two reserved bytes. The count is
// written as 0 whatever follows, so a walk that trusted it would find none of the objects.
Bytes headerObject(const Bytes& objects)
{
    return guid(Header) + le64(30 + objects.size()) + le32(0) + Bytes { 1, 2 } + objects;
}

/// A header object padded to the total size.
Bytes headerObjectOfSize(const Bytes& objects, size_t size)
{
    // Takes off the header's 30 bytes and the padding object's own 24. The size must be at least
    // objects.size() + 54, or the unsigned subtraction wraps to a huge length.
    return headerObject(objects + object(Padding, Bytes(size - 30 - objects.size() - 24, 0)));
}

// The payload is 80 bytes, which makes an object of 104; the cut file properties case writes that
// size by hand and has to follow a change here. The creation time and the play duration are in
// units of 100 ns.
Bytes fileProperties(uint64_t creation, uint64_t playDuration, uint32_t maxBitRate)
{
    return object("8CABDCA1-A947-11CF-8EE4-00C00C205365",
        Bytes(16, 0) + le64(0) + le64(creation) + le64(0) + le64(playDuration) + le64(0) + le64(3100)
            + le32(2) + le32(3200) + le32(3200) + le32(maxBitRate));
}

// 54 bytes come before the type-specific data, whose length is stored among them. The number goes
// into a 16-bit flags field of which only the low bits name the stream, so 0x8001 is stream 1 with
// a flag set.
Bytes streamProperties(const char* type, uint16_t number, const Bytes& typeSpecific)
{
    return object("B7DC0791-A9B7-11CF-8EE6-00C00C205365",
        guid(type) + guid("20FB5700-5B55-11CF-A8FD-00805F5C442B") + le64(0)
            + le32(uint32_t(typeSpecific.size())) + le32(0) + le16(number) + le32(0) + typeSpecific);
}

// Width and height are written twice, in front and again in the bitmap header, with the same
// values, so no test here tells which copy the parser reads. The one ppm value serves both
// directions.
Bytes videoStream(uint16_t number, uint32_t width, uint32_t height, uint16_t bits = 24, uint32_t ppm = 0)
{
    // These fields must add up to 40 bytes, the size given both in the first field here and in
    // front of the whole header below.
    const Bytes bitmapInfo = le32(40) + le32(width) + le32(height) + le16(1) + le16(bits) + text("WMV2")
        + le32(0) + le32(ppm) + le32(ppm) + le32(0) + le32(0);
    return streamProperties(
        VideoMedia, number, le32(width) + le32(height) + Bytes { 2 } + le16(40) + bitmapInfo);
}

// The rate is in bytes per second, as in a WAVE format header, while the parser reports bits: 4000
// here is expected as 32000.
Bytes audioStream(uint16_t number, uint16_t channels, uint32_t averageBytes)
{
    return streamProperties(AudioMedia, number,
        le16(0x161) + le16(channels) + le32(22050) + le32(averageBytes) + le16(1) + le16(16) + le16(0));
}

// Writes each unit low byte first. A character beyond 16 bits is already two units in the string:
// U+1F600 becomes 3D D8 00 DE.
Bytes utf16(const std::u16string& text)
{
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    }
    return bytes;
}

// All lengths come first, in bytes and not in characters, and the texts follow without gaps. The
// fifth length, 0, is for the rating. A length has 16 bits, so a text can take at most 65535
// bytes.
Bytes contentDescription(
    const Bytes& title, const Bytes& author, const Bytes& copyright, const Bytes& description)
{
    return object("75B22633-668E-11CF-A6D9-00AA0062CE6C",
        le16(uint16_t(title.size())) + le16(uint16_t(author.size())) + le16(uint16_t(copyright.size()))
            + le16(uint16_t(description.size())) + le16(0) + title + author + copyright + description);
}

// The count comes from the list, followed by six bytes for each record, so the count and the
// records agree. The test of a count that is too high builds its object by hand.
Bytes streamBitrates(const std::vector<std::pair<uint16_t, uint32_t>>& records)
{
    Bytes payload = le16(uint16_t(records.size()));
    for (const auto& [flags, rate] : records)
        payload = payload + le16(flags) + le32(rate);
    return object("7BF875CE-468D-11D1-8D82-006097C9A2B2", payload);
}

// The size is that of the whole object. Below 24 the subtraction wraps.
Bytes dataObject(size_t size) { return object(Data, Bytes(size - 24, 0x82)); }

// Keeps the view and the parser together, so that a test can still ask the parser for details
// after parseBytes returns. Both are on the heap: moving the result leaves the view at the address
// the parser was built on.
struct Parsed {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    EFileType FType = ftNone;
    std::unique_ptr<ASFParser> FParser;
    std::unique_ptr<FileInfTest::MemoryView> FView;
};

// Status, size and type are copied out because nearly all tests compare them; the details are read
// through FParser. A maxSpan other than 0 makes the view refuse long requests, which forces the
// parser to read in pieces.
Parsed parseBytes(const Bytes& bytes, uint32_t flags = Details, uint32_t maxSpan = 0)
{
    Parsed result;
    result.FView = std::make_unique<FileInfTest::MemoryView>(bytes, maxSpan);
    result.FParser = std::make_unique<ASFParser>(*result.FView);
    result.FStatus = result.FParser->parse(flags);
    result.FSize = result.FParser->fileSize();
    result.FType = result.FParser->fileType();
    return result;
}

/// Microseconds since 1970 of "YYYY:MM:DD hh:mm:ssZ".
uint64_t unixMicroseconds(const std::string& text)
{
    // Zeroed first, because get_time fills only the fields its format names. The trailing Z is
    // left unread.
    std::tm time {};
    std::istringstream(text) >> std::get_time(&time, "%Y:%m:%d %H:%M:%S");
    // timegm takes the fields as UTC, so the result does not depend on the time zone of the
    // machine: one day after the start of 1970 is 86400000000.
    return uint64_t(timegm(&time)) * 1000000;
}

} // namespace

// ---- Files made by ffmpeg ----

class ASFSampleTest : public ::testing::TestWithParam<ExpectedSample> { };

TEST_P(ASFSampleTest, RecordEqualsTheOracles)
{
    // In the duration check below, the 1e-6 guards against a product that falls just short of a
    // whole tenth, which floor would otherwise turn into the tenth before it.
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    // Stops early when the sample on disk is not the one the oracles measured, since each later
    // comparison would then mislead.
    ASSERT_EQ(file.size(), expected.number("size"));
    TestViews::MemoryDataView view(file, 512, 65536);
    FileInfo info;
    FileTypeASF handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());

    // The lookup uses at(), so a type word missing here throws and fails the test instead of
    // comparing with a default value.
    const std::map<std::string, EFileType> types = { { "WMV", ftWMV }, { "WMA", ftWMA } };
    EXPECT_EQ(info.fileType(), types.at(expected.text("type")));
    EXPECT_EQ(info.estimatedFileSize(), file.size());
    // The play duration in tenths of a second, preroll included (as exiftool gives it).
    EXPECT_FLOAT_EQ(info.duration(), float(std::floor(expected.real("playduration") * 10 + 1e-6) / 10));
    EXPECT_EQ(info.audioChannels(), expected.number("channels"));
    EXPECT_EQ(info.audioBitRate(), expected.number("audiobitrate"));
    // No stream bit rate object: the maximum bit rate of the file properties.
    EXPECT_EQ(info.bitRate(), expected.number("maxbitrate"));
    // Presence is compared in both directions: an audio file must leave the width unset, not
    // merely zero.
    EXPECT_EQ(info.isPresent(ieWidth), expected.has("width"));
    if (expected.has("width")) {
        EXPECT_EQ(info.width(), expected.number("width"));
        EXPECT_EQ(info.height(), expected.number("height"));
        EXPECT_EQ(info.videoChannels(), 1u);
    }
    // The expected time passes through the same conversion to local time as the record, so the
    // comparison holds in whichever time zone the test runs.
    EXPECT_EQ(info.isPresent(ieTimeStamp), expected.has("created"));
    if (expected.has("created")) {
        EXPECT_EQ(info.timeStamp(),
            Utils::Time(unixMicroseconds(expected.text("created"))).toLocalString(true, false));
    }
    const std::pair<const char*, EInfoElement> texts[] = { { "title", ieTitle }, { "author", ieAuthor },
        { "copyright", ieCopyright }, { "description", ieDescription } };
    for (const auto& [key, element] : texts) {
        SCOPED_TRACE(key);
        // ASSERT and not EXPECT, so that a text that is missing or should not be there ends the
        // test before its value is compared.
        ASSERT_EQ(info.isPresent(element), expected.has(key));
        if (expected.has(key)) {
            EXPECT_EQ(info.valueText(element), expected.text(key));
        }
    }
}

TEST_P(ASFSampleTest, SizeIgnoresWhatFollowsTheFile)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    // Zeros and noise both lack a listed GUID where the next object would begin. That ends the
    // size walk at the file's true end, and since the object after the header has been passed the
    // status is still psComplete.
    for (const Bytes& after : { Bytes(4096, 0), junk(4096, 7) }) {
        const Parsed parsed = parseBytes(file + after, pfFileType | pfFileSize);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, file.size());
    }
}

TEST_P(ASFSampleTest, IdentificationReachesTheHandler)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    TestViews::MemoryDataView view(file, 512, 65536);
    // Goes through the general identification instead of calling FileTypeASF directly. It fails if
    // no handler claims the file, even when the handler itself works. The exact type is left to
    // the test above.
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_NE(info->fileType(), ftUnknown);
    EXPECT_EQ(info->estimatedFileSize(), file.size());
}

// The sample's file name becomes part of the test name, so a failure shows which file it was.
INSTANTIATE_TEST_SUITE_P(FfmpegFiles, ASFSampleTest, ::testing::ValuesIn(expectedSamples("asf_")),
    [](const auto& info) { return testName(info.param.FName); });

// ---- The GUID list ----

TEST(ASFParserTest, ListedGUIDs)
{
    for (const char* listed : { Header, Data, SimpleIndex, Padding, VideoMedia, CommandMedia,
             "1B1EE554-F9EA-4BC8-821A-376B74E4C4B8", "6698B84E-0AFA-4330-AEB2-1C0A98D7A44D",
             "ABD3D211-A9BA-11CF-8EE6-00C00C205365" }) {
        SCOPED_TRACE(listed);
        EXPECT_TRUE(ASFParser::isListedGUID(guid(listed).data()));
    }
    // The Compatibility Object's own GUID is not the one the list gives it.
    for (const char* unlisted :
        { Unlisted, "26F18B5D-4584-47EC-9F5F-0E651F0452C9", "75B22630-668E-11CF-A6D9-00AA0062CE6D" }) {
        // The last GUID differs from Header in its final digit only, so a comparison that stops
        // before the sixteenth byte would be caught.
        SCOPED_TRACE(unlisted);
        EXPECT_FALSE(ASFParser::isListedGUID(guid(unlisted).data()));
    }
}

// ---- Object walks ----

TEST(ASFParserTest, WalkTakesTheObjectAfterTheHeader)
{
    const Bytes header = headerObjectOfSize(fileProperties(0, 0, 0) + videoStream(1, 320, 240)
            + audioStream(2, 2, 16000) + contentDescription(utf16(u"T"), {}, {}, {}),
        5000);
    // The expected sizes below are plain numbers built on this 5000, so a wrong padding must fail
    // here first.
    ASSERT_EQ(header.size(), 5000u);
    const Bytes file = header + dataObject(100000) + object(SimpleIndex, Bytes(2000 - 24, 0));
    struct Case {
        uint32_t FFlags;
        uint64_t FSize;
        EFileType FType;
    };
    // Without pfFileSize the walk stops after the object behind the header, 5000 + 100000 =
    // 105000. With it, the walk goes on over the index object of 2000 bytes to 107000. The type
    // stays ftNone unless pfFileType asks for it.
    const Case cases[] = {
        { Details, 107000, ftWMV },
        { pfDetails | pfFileType, 105000, ftWMV },
        { pfFileSize, 107000, ftNone },
        { pfFileType | pfFileSize, 107000, ftWMV },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FFlags);
        const Parsed parsed = parseBytes(file + junk(3000, 9), c.FFlags);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, c.FSize);
        EXPECT_EQ(parsed.FType, c.FType);
    }
    // The details only with pfDetails.
    EXPECT_EQ(parseBytes(file, pfFileType).FParser->width(), 0u);
    EXPECT_EQ(parseBytes(file).FParser->width(), 320u);
}

TEST(ASFParserTest, StreamsDecideTheType)
{
    struct Case {
        const char* FWhat;
        Bytes FStreams;
        EFileType FType;
    };
    // One video stream is enough for WMV whatever else is there, audio without video gives WMA,
    // and a file with neither remains plain ASF.
    const Case cases[] = {
        { "video and audio", videoStream(1, 32, 24) + audioStream(2, 1, 4000), ftWMV },
        { "audio only", audioStream(1, 2, 4000), ftWMA },
        { "command stream only", streamProperties(CommandMedia, 1, {}), ftASF },
        { "no streams", {}, ftASF },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(headerObject(c.FStreams) + dataObject(100), pfFileType);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FType, c.FType);
    }
}

TEST(ASFParserTest, WalkEndsAtObjectsThatAreNone)
{
    const Bytes properties = fileProperties(0, 0, 0);
    struct Case {
        const char* FWhat;
        Bytes FFile;
        EParseStatus FStatus;
        uint64_t FSize;
    };
    const Bytes header = headerObject(properties);
    const Bytes dataGuid = guid(Data);
    // The header is 30 + 104 = 134 bytes. Size 23 is one less than an object's own header, and
    // size 0 would keep the walk in place for ever. In the case beyond all positions, 134 + (2^64
    // - 11) wraps to 123, a step backwards if the sum went unchecked. The cut data object still
    // counts with its stated size, 134 + 100000, though only 100 bytes of it are present.
    const Case cases[] = {
        { "unlisted GUID after the header", header + object(Unlisted, Bytes(100, 0)), psPartial,
            header.size() },
        { "unlisted GUID in the header", headerObject(object(Unlisted, {}) + properties) + dataObject(100),
            psPartial, 0 },
        { "object of size 0", header + guid(Data) + le64(0) + Bytes(100, 0), psPartial, header.size() },
        { "object of size 23", header + guid(Data) + le64(23) + Bytes(100, 0), psPartial, header.size() },
        { "object beyond all positions", header + guid(Data) + le64(~uint64_t(0) - 10) + Bytes(100, 0),
            psPartial, header.size() },
        // An object that ends past the data: the walk is over when the position reaches the end.
        { "data object cut", header + guid(Data) + le64(100000) + Bytes(100, 0), psComplete,
            header.size() + 100000 },
        { "header that ends the data", header, psComplete, header.size() },
        // The walk ends at the cut object; the size walk steps over it.
        { "cut file properties",
            headerObject(guid("8CABDCA1-A947-11CF-8EE4-00C00C205365") + le64(104) + Bytes(20, 0)), psPartial,
            30 + 104 },
        { "data ends inside an object header", header + Bytes(dataGuid.begin(), dataGuid.begin() + 10),
            psPartial, header.size() },
        { "first GUID unlisted", object(Unlisted, Bytes(100, 0)), psFailed, 0 },
        { "fewer than 30 bytes", guid(Header) + le64(30), psFailed, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(c.FFile);
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        EXPECT_EQ(parsed.FSize, c.FSize);
        // None of these files has a stream object, so the type stays ftASF. For a failed parse it
        // is not checked.
        if (c.FStatus != psFailed) {
            EXPECT_EQ(parsed.FType, ftASF);
        }
    }
    // A header whose size runs to the end of all positions: the walk ends where the data does,
    // after the last whole object.
    Bytes endless = headerObject(properties) + dataObject(100);
    // Offset 16 is the size field, right after the GUID. With all bits set, the data object falls
    // inside the header, and the end of the bytes is what has to stop the walk.
    std::copy_n(le64(~uint64_t(0)).begin(), 8, endless.begin() + 16);
    const Parsed parsed = parseBytes(endless);
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FSize, endless.size());
}

TEST(ASFParserTest, FilePropertiesGiveTimeDurationAndRate)
{
    struct Case {
        const char* FWhat;
        uint64_t FCreation; // FILETIME
        uint64_t FPlayDuration; // 100 ns
        uint64_t FUnixMicroseconds;
        float FDuration;
    };
    // The 100 ns steps between 1601, where FILETIME starts, and 1970.
    constexpr uint64_t Epoch = 116444736000000000ull;
    // The duration is cut to tenths, not rounded: 1234567890 steps are 123.456789 s and give
    // 123.4, and 9999999 gives 0.9. For the time, 16148331670000000 steps divided by 10 are the
    // microseconds. One second before 1970 would wrap in unsigned arithmetic, so 0 is expected.
    const Case cases[] = {
        { "2021-03-04 05:06:07", Epoch + 16148331670000000ull, 1234567890, 1614833167000000ull, 123.4f },
        { "no date", 0, 9999999, 0, 0.9f },
        // Dates before 1970 have no place on the time scale.
        { "1969", Epoch - 10000000, 10000000, 0, 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(headerObject(fileProperties(c.FCreation, c.FPlayDuration, 82000)));
        EXPECT_EQ(parsed.FParser->creationTime().value(), c.FUnixMicroseconds);
        EXPECT_FLOAT_EQ(parsed.FParser->duration(), c.FDuration);
        EXPECT_EQ(parsed.FParser->bitRate(), 82000u);
    }
}

TEST(ASFParserTest, VideoStreamsTakeTheLargestValues)
{
    const Parsed parsed = parseBytes(headerObject(
        videoStream(1, 320, 100, 12, 2835) + videoStream(3, 160, 240, 24, 0) + audioStream(2, 2, 8000)));
    const ASFParser& parser = *parsed.FParser;
    // Each value has its own maximum: the width 320 comes from stream 1 and the height 240 from
    // stream 3, so the result is a size that neither stream has. The audio rate is 8000 bytes
    // times 8.
    EXPECT_EQ(parser.width(), 320u);
    EXPECT_EQ(parser.height(), 240u);
    EXPECT_EQ(parser.bitsPerPixel(), 24u);
    EXPECT_EQ(parser.horizontalPixelsPerMeter(), 2835u);
    EXPECT_EQ(parser.verticalPixelsPerMeter(), 2835u);
    EXPECT_EQ(parser.videoStreams(), 2u);
    EXPECT_EQ(parser.audioChannels(), 2u);
    EXPECT_EQ(parser.audioBitRate(), 64000u);
    // Flags above the stream number do not make another stream.
    EXPECT_EQ(parseBytes(headerObject(videoStream(1, 32, 24) + videoStream(0x8001, 32, 24)))
                  .FParser->videoStreams(),
        1u);
}

TEST(ASFParserTest, StreamBitratesOfKnownStreams)
{
    const Bytes streams = videoStream(1, 32, 24) + audioStream(2, 1, 4000);
    struct Case {
        const char* FWhat;
        Bytes FObjects;
        uint32_t FVideo;
        uint32_t FAudio;
    };
    // In the first case the records 1 and 0x8001 name the same stream, and 60000 is expected, not
    // the sum. The audio rate of 32000 comes from the format, 4000 bytes times 8; a record that
    // comes too early or holds zero must not replace it.
    const Case cases[] = {
        { "both", streams + streamBitrates({ { 1, 50000 }, { 2, 32000 }, { 0x8001, 60000 } }), 60000, 32000 },
        // Records of streams not yet seen count for nothing; the format's rate stays.
        { "before the streams", streamBitrates({ { 1, 50000 }, { 2, 48000 } }) + streams, 0, 32000 },
        { "unknown stream", streams + streamBitrates({ { 5, 50000 } }), 0, 32000 },
        { "zero rates", streams + streamBitrates({ { 1, 0 }, { 2, 0 } }), 0, 32000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(headerObject(c.FObjects) + dataObject(100));
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FParser->videoBitRate(), c.FVideo);
        EXPECT_EQ(parsed.FParser->audioBitRate(), c.FAudio);
    }
    // More records than the object holds: the walk ends there.
    const Bytes cut = object("7BF875CE-468D-11D1-8D82-006097C9A2B2", le16(40) + le16(1) + le32(9));
    EXPECT_EQ(parseBytes(headerObject(streams + cut) + dataObject(100)).FStatus, psPartial);
}

TEST(ASFParserTest, ContentDescriptionTexts)
{
    struct Case {
        const char* FWhat;
        Bytes FObject;
        const char* FTitle;
        const char* FAuthor;
        const char* FCopyright;
        const char* FDescription;
    };
    const Case cases[] = {
        { "all four",
            contentDescription(utf16(u"Title\0"), utf16(u"Au\u00DFor\0"), utf16(u"\u00A9 2024\0"),
                utf16(u"About \U0001F600\0")),
            "Title", "Au\u00DFor", "\u00A9 2024", "About \U0001F600" },
        // No title: the author starts right after the lengths.
        { "author only", contentDescription({}, utf16(u"Some\0"), {}, {}), "", "Some", "", "" },
        { "text up to its zero unit", contentDescription(utf16(std::u16string(u"ab\0cd", 5)), {}, {}, {}),
            "ab", "", "", "" },
        // An odd length: the last byte is no unit, and the next text starts after it.
        { "odd length", contentDescription(utf16(u"xy") + Bytes { 0 }, utf16(u"z"), {}, {}), "xy", "z", "",
            "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(headerObject(c.FObject) + dataObject(100));
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FParser->title(), c.FTitle);
        EXPECT_EQ(parsed.FParser->author(), c.FAuthor);
        EXPECT_EQ(parsed.FParser->copyright(), c.FCopyright);
        EXPECT_EQ(parsed.FParser->description(), c.FDescription);
    }
    // A text longer than the view serves in one piece.
    const std::u16string longTitle(30000, u'w');
    const Parsed parsed = parseBytes(
        headerObject(contentDescription(utf16(longTitle), {}, {}, {})) + dataObject(100), Details, 8192);
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FParser->title(), std::string(30000, 'w'));
}

TEST(ASFParserTest, HandlerRecord)
{
    constexpr uint64_t Epoch = 116444736000000000ull;
    // The maximum rate of 99000 differs from the sum of the stream rates, 50000 + 32000, so the
    // check below can tell which of the two ended up in the record.
    const Bytes file = headerObject(fileProperties(Epoch + 16148331670000000ull, 50000000, 99000)
                           + videoStream(1, 32, 24, 24, 100) + audioStream(2, 2, 4000)
                           + streamBitrates({ { 1, 50000 }, { 2, 32000 } })
                           + contentDescription(utf16(u"T"), utf16(u"A"), {}, {}))
        + dataObject(200);
    TestViews::MemoryDataView view(file, 1, 65536);
    FileInfo info;
    FileTypeASF handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.fileType(), ftWMV);
    EXPECT_EQ(info.estimatedFileSize(), file.size());
    // Video plus audio replaces the maximum bit rate.
    EXPECT_EQ(info.bitRate(), 82000u);
    EXPECT_EQ(info.videoBitRate(), 50000u);
    EXPECT_EQ(info.audioBitRate(), 32000u);
    EXPECT_EQ(info.videoChannels(), 1u);
    EXPECT_EQ(info.bitsPerPixel(), 24u);
    EXPECT_EQ(info.horizontalPixelsPerMeter(), 100u);
    EXPECT_FLOAT_EQ(info.duration(), 5.0f);
    EXPECT_EQ(info.timeStamp(), Utils::Time(1614833167000000ull).toLocalString(true, false));
    EXPECT_EQ(info.title(), "T");
    EXPECT_EQ(info.author(), "A");
    // A text of length 0 leaves its element absent, not present and empty.
    EXPECT_FALSE(info.isPresent(ieCopyright));
    EXPECT_FALSE(info.isPresent(ieDescription));
}
