// FileInf::JPEGParser over pictures written by cjpeg, ImageMagick and exiftool (the table of
// what exiftool reads from them comes with the samples) and over hand-built marker sequences.
#include "fileinf/src/JPEGParser.h"

#include "fileinf/tests/MemoryView.h"
#include "fileinf/tests/Samples.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace FileInf;
using Bytes = std::vector<uint8_t>;

using FileInfTest::MemoryView;

namespace {

// Reports a missing sample by name and hands on the empty vector, so the caller runs on and may
// fail again. The call must stay qualified: without FileInfTest:: the function would call itself.
Bytes readSample(const std::string& name)
{
    Bytes bytes = FileInfTest::readSample(name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Takes its left side by value and appends to that copy, so sums such as SOI + tables + SOF0 leave
// the shared constants as they are.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What follows a carved picture on a medium: anything but an SOI.
Bytes junk(size_t length)
{
    Bytes bytes(length);
    uint32_t state = 12345;
    for (auto& byte : bytes) {
        // A linear congruential generator with a fixed start, so each run sees the same bytes. The
        // byte is taken from bits 16 to 23 because the low bits of such a generator repeat after
        // short periods.
        state = state * 1103515245 + 12345;
        byte = uint8_t(state >> 16);
    }
    // Not 0xFF, so no marker can begin right behind the picture. An FF D8 later in the data does
    // no harm, as the walk does not search for one. The length must be at least 1.
    bytes[0] = 0x3C;
    return bytes;
}

struct Outcome {
    EParseStatus status;
    uint64_t fileSize;
    EFileType fileType;
};

// Size and type are read after parse because that call sets them. They are returned for failed
// walks too, where the size can still be that of earlier complete pictures.
Outcome parse(JPEGParser& parser)
{
    const EParseStatus status = parser.parse(7);
    return { status, parser.fileSize(), parser.fileType() };
}

// The window's end is the largest 64-bit number, so the end of the view is what limits the walk.
// With maxSpan 0 the view gives its data in one piece.
Outcome parseBytes(const Bytes& bytes, uint32_t maxSpan = 0)
{
    MemoryView view(bytes, maxSpan);
    JPEGParser parser(view, 0, ~uint64_t(0));
    return parse(parser);
}

// ---- Samples made by real tools ---------------------------------------------------------

struct Sample {
    std::string name;
    EFileType type;
    uint64_t size;
    uint32_t width, height, bitsPerPixel;
    // Positions of the segments' markers from the start of the picture. 0 means that there is no
    // such segment; the SOI is at that place.
    uint64_t jfifOffset, exifOffset, mpfOffset;
};

// GoogleTest finds this by its name and uses it to show the parameter in messages. Without it the
// struct would be printed as raw bytes.
void PrintTo(const Sample& s, std::ostream* out) { *out << s.name; }

// A name that is not listed fails the expectation and continues as ftGenericJPEG, since a value
// has to be returned.
EFileType typeNamed(const std::string& name)
{
    if (name == "MPO")
        return ftMPO;
    if (name == "ExifJPEG")
        return ftExifJPEG;
    if (name == "JFIFJPEG")
        return ftJFIFJPEG;
    EXPECT_EQ(name, "GenericJPEG");
    return ftGenericJPEG;
}

std::vector<Sample> loadSamples()
{
    std::vector<Sample> samples;
    for (const std::string& line : FileInfTest::tableLines("jpeg_samples.txt")) {
        std::istringstream fields(line);
        Sample s;
        std::string type;
        // Reads the columns in this fixed order, split at white space, so a sample's name cannot
        // contain a space. A new column must be added here and in the table at the same place.
        fields >> s.name >> type >> s.size >> s.width >> s.height >> s.bitsPerPixel >> s.jfifOffset
            >> s.exifOffset >> s.mpfOffset;
        s.type = typeNamed(type);
        samples.push_back(s);
    }
    return samples;
}

class JPEGParserSampleTest : public testing::TestWithParam<Sample> { };

TEST_P(JPEGParserSampleTest, FindsSizeTypeAndFrameAsExiftoolReadsThem)
{
    const Sample& s = GetParam();
    const Bytes picture = readSample(s.name);
    // Stops if file and table have drifted apart, because the numbers checked below would then
    // describe another picture.
    ASSERT_EQ(picture.size(), s.size);

    // Followed by other data, in one piece and read through small spans.
    for (uint32_t maxSpan : { 0u, 61u }) {
        SCOPED_TRACE(maxSpan);
        // With spans of 61 bytes, segments and scan data run across span borders, so the walk has
        // to ask the view again in the middle of them. The results must equal those of the
        // undivided view.
        MemoryView view(picture + junk(3000), maxSpan);
        JPEGParser parser(view, 0, ~uint64_t(0));
        ASSERT_EQ(parser.parse(7), psComplete);
        EXPECT_EQ(parser.fileSize(), s.size);
        EXPECT_EQ(parser.fileType(), s.type);
        EXPECT_EQ(parser.width(), s.width);
        EXPECT_EQ(parser.height(), s.height);
        EXPECT_EQ(parser.bitsPerPixel(), s.bitsPerPixel);
        EXPECT_EQ(parser.jfifOffset(), s.jfifOffset);
        EXPECT_EQ(parser.exifOffset(), s.exifOffset);
        EXPECT_EQ(parser.mpfOffset(), s.mpfOffset);
    }
}

TEST_P(JPEGParserSampleTest, EndsExactlyAtTheEndOfTheData)
{
    const Sample& s = GetParam();
    // No byte follows the last EOI. The look for a further picture meets the end of the view,
    // which must count as a normal end and not as a cut.
    const Outcome outcome = parseBytes(readSample(s.name));
    EXPECT_EQ(outcome.status, psComplete);
    EXPECT_EQ(outcome.fileSize, s.size);
}

TEST_P(JPEGParserSampleTest, InsideAWindowOfALargerView)
{
    const Sample& s = GetParam();
    MemoryView view(junk(777) + readSample(s.name) + junk(100));
    JPEGParser parser(view, 777, view.size());
    ASSERT_EQ(parser.parse(4), psComplete);
    // The size counts from the start of the window at 777, not from the start of the view.
    EXPECT_EQ(parser.fileSize(), s.size);
    EXPECT_EQ(parser.fileType(), s.type);
}

TEST_P(JPEGParserSampleTest, CutPicturesKeepOnlyCompletePictures)
{
    // Every cut of a single picture ends without a size. A multi-picture file cut after its
    // first picture keeps that picture's size, and is complete when the cut leaves no marker
    // after it.
    const Sample& s = GetParam();
    const Bytes picture = readSample(s.name);
    uint64_t firstEnd = s.size;
    if (s.type == ftMPO) {
        // Looks for an EOI directly followed by an SOI, FF D9 FF D8, and places the end of the
        // first picture between them: found at 1000, it gives 1002. The search starts behind the
        // SOI, and i + 3 keeps the last comparison inside the data.
        for (size_t i = 2; i + 3 < picture.size(); ++i)
            if (picture[i] == 0xFF && picture[i + 1] == 0xD9 && picture[i + 2] == 0xFF
                && picture[i + 3] == 0xD8) {
                firstEnd = i + 2;
                break;
            }
        // firstEnd still has its starting value if no such border was found, and the checks below
        // would then treat the file as a single picture.
        ASSERT_LT(firstEnd, s.size);
    }
    // Stops before the full length, which would be complete. A cut of 0 gives an empty view.
    for (size_t cut = 0; cut < picture.size(); ++cut) {
        const Outcome outcome = parseBytes(Bytes(picture.begin(), picture.begin() + cut));
        SCOPED_TRACE(cut);
        if (outcome.status == psComplete) {
            // At firstEnd the data stops with the EOI; one byte later a lone 0xFF follows, which
            // is not yet a marker. For a single picture firstEnd is the full size, which no cut
            // reaches, so psComplete fails the test there.
            ASSERT_TRUE(cut == firstEnd || cut == firstEnd + 1);
            ASSERT_EQ(outcome.fileSize, firstEnd);
        } else if (outcome.status == psPartial) {
            // Before the first EOI is complete there is no size; from then on the first picture's
            // size stays, however much of the second one is there. Cuts that end as psFailed, such
            // as those inside a length field, are not checked for their size.
            ASSERT_EQ(outcome.fileSize, cut >= firstEnd ? firstEnd : 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, JPEGParserSampleTest, testing::ValuesIn(loadSamples()), [](const auto& info) {
    // GoogleTest accepts letters, digits and underscores in test names, so the dot of a file name
    // has to go. File names must still differ once their other characters are dropped. The cast is
    // needed because isalnum is undefined for negative char values.
    std::string name;
    for (char c : info.param.name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
});

// The parameterized tests run once for each row, so a lost row would just mean fewer tests. This
// count turns it into a failure and has to change when a sample is added.
TEST(JPEGParserTest, SampleTableIsThere) { EXPECT_EQ(loadSamples().size(), 9u); }

TEST(JPEGParserTest, PicturesBackToBackEndWithTheLastOne)
{
    // Type and frame come from the first picture only.
    const Bytes first = readSample("cjpeg_rgb_64x48.jpg");
    const Bytes second = readSample("exif_thumbnail_64x48.jpg");
    const Bytes third = readSample("im_cmyk_comment_72x40.jpg");
    MemoryView view(first + second + third + junk(50));
    JPEGParser parser(view, 0, ~uint64_t(0));
    ASSERT_EQ(parser.parse(7), psComplete);
    // The pictures touch without a gap, so the walk takes each following SOI as a continuation and
    // the sizes add up.
    EXPECT_EQ(parser.fileSize(), first.size() + second.size() + third.size());
    EXPECT_EQ(parser.fileType(), ftJFIFJPEG);
    // 0 is the value for no Exif segment; one in a later picture must not change it.
    EXPECT_EQ(parser.exifOffset(), 0u);
    EXPECT_EQ(parser.width(), 64u);
    EXPECT_EQ(parser.bitsPerPixel(), 24u);
}

TEST(JPEGParserTest, PictureAfterAGapIsAnotherFile)
{
    const Bytes first = readSample("cjpeg_rgb_64x48.jpg");
    // A single zero byte between EOI and SOI is enough to separate them. The walk still ends as
    // complete, with the size of the first picture.
    const Outcome outcome = parseBytes(first + Bytes { 0x00 } + readSample("im_gradient_80x60.jpg"));
    EXPECT_EQ(outcome.status, psComplete);
    EXPECT_EQ(outcome.fileSize, first.size());
}

TEST(JPEGParserTest, ErasedFlashAfterThePicture)
{
    // A long run of 0xFF after the EOI is read as fill bytes before a marker that never comes.
    const Bytes picture = readSample("cjpeg_rgb_64x48.jpg");
    // The run of 300000 bytes is far longer than a span of 4096 or 1000, so skipping it has to
    // carry on over many spans.
    for (uint32_t maxSpan : { 0u, 4096u, 1000u }) {
        for (uint8_t after : { 0x00, 0xD8 }) {
            SCOPED_TRACE(testing::Message() << maxSpan << " " << int(after));
            const Bytes erased = picture + Bytes(300000, 0xFF) + Bytes { after, 0xFF, 0xD9 };
            const Outcome outcome = parseBytes(erased, maxSpan);
            if (after == 0xD8) {
                // FF ... FF D8 is an SOI after fill bytes: the walk goes on into FF D9, an EOI
                // without a picture before it.
                EXPECT_EQ(outcome.status, psComplete);
                EXPECT_EQ(outcome.fileSize, erased.size());
            } else {
                EXPECT_EQ(outcome.status, psComplete);
                // The run ends in 00, which makes no SOI. The result falls back to the end of the
                // picture, and neither the run nor the FF D9 behind it counts.
                EXPECT_EQ(outcome.fileSize, picture.size());
            }
        }
    }
    // Here the run reaches the end of the view with nothing behind it, and the size is again that
    // of the picture alone.
    EXPECT_EQ(parseBytes(picture + Bytes(5000, 0xFF)).fileSize, picture.size());
}

// ---- Hand-built marker sequences --------------------------------------------------------

Bytes segment(uint8_t code, const Bytes& payload)
{
    // The length field is big-endian and counts its own two bytes but not the marker. The 14
    // payload bytes of JFIF give 0x0010 and a segment of 18 bytes in all. Two bytes can hold
    // payloads of up to 65533.
    const size_t length = payload.size() + 2;
    return Bytes { 0xFF, code, uint8_t(length >> 8), uint8_t(length) } + payload;
}

const Bytes SOI { 0xFF, 0xD8 };
const Bytes EOI { 0xFF, 0xD9 };
const Bytes JFIF = segment(0xE0, { 'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0 });
const Bytes Exif = segment(0xE1, { 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8 });
const Bytes MPF = segment(0xE2, { 'M', 'P', 'F', 0, 'M', 'M', 0, 42, 0, 0, 0, 8 });
// Has the same marker code as MPF but another identifier, so a parser that went by the code alone
// would report an MPO.
const Bytes FlashPix = segment(0xE2, { 'F', 'P', 'X', 'R', 0 });
const Bytes DQT = segment(0xDB, Bytes(65, 1));
// 8-bit precision, 48 lines, 64 samples per line, 3 components.
const Bytes SOF0 = segment(0xC0, { 8, 0, 48, 0, 64, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1 });
const Bytes SOSHeader = segment(0xDA, { 1, 1, 0, 0, 63, 0 });
// Nine bytes that must be walked through without ending the scan: FF 00 is a data byte 0xFF with
// its stuffed zero, and FF D3 is a restart marker.
const Bytes Scan { 0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD3, 0x78, 0x9A };

// Puts the tables right behind the SOI, so the first of them begins at offset 2. The tests compute
// their expected segment positions from that.
Bytes picture(const Bytes& tables) { return SOI + tables + SOF0 + SOSHeader + Scan + EOI; }

// fileSize is the end of the last complete picture, or 0 if there is none, whatever the status
// says.
struct MarkerCase {
    const char* name;
    Bytes bytes;
    EParseStatus status;
    uint64_t fileSize;
    EFileType type;
};

void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.name; }

// 2 + 69 + 19 + 10 + 9 + 2 = 111 bytes. Objects within one source file are initialized in the
// order of their definitions, so this has to stay behind the constants that picture() uses and
// before MarkerCases.
const Bytes Plain = picture(DQT);

// In these rows psPartial means that the walk left the window or met something that is no valid
// marker, and psFailed that it met a valid but unexpected marker or a record, such as a length
// field, that is cut off. Sizes can be added up by hand: FillByteBeforeEOIInScan has 2 bytes of
// SOI, 10 of scan header and 5 of data with its end, which makes 17. For the type, Exif wins over
// JFIF in either order, while between Exif and MPF the later one decides.
const MarkerCase MarkerCases[] = {
    { "BareSOIAndEOI", { 0xFF, 0xD8, 0xFF, 0xD9 }, psComplete, 4, ftGenericJPEG },
    { "Plain", Plain, psComplete, Plain.size(), ftGenericJPEG },
    { "NoSOI", Bytes { 0xFF, 0xD9 }, psFailed, 0, ftNone },
    { "EmptyWindow", {}, psFailed, 0, ftNone },
    { "OnlySOI", SOI, psPartial, 0, ftGenericJPEG },
    { "FirstByteNotAMarker", Bytes { 0x00, 0xD8, 0xFF, 0xD9 }, psFailed, 0, ftNone },
    { "FillBytesBeforeSOI", Bytes { 0xFF, 0xFF, 0xFF, 0xD8, 0xFF, 0xD9 }, psComplete, 6, ftGenericJPEG },
    { "FillBytesBetweenSegments", SOI + Bytes { 0xFF, 0xFF } + JFIF + SOF0 + SOSHeader + Scan + EOI,
        psComplete, Plain.size() - DQT.size() + JFIF.size() + 2, ftJFIFJPEG },
    { "JFIF", picture(JFIF + DQT), psComplete, Plain.size() + JFIF.size(), ftJFIFJPEG },
    { "JFIFThenExif", picture(JFIF + Exif), psComplete, picture(JFIF + Exif).size(), ftExifJPEG },
    { "ExifThenJFIF", picture(Exif + JFIF), psComplete, picture(Exif + JFIF).size(), ftExifJPEG },
    { "ExifThenMPF", picture(Exif + MPF), psComplete, picture(Exif + MPF).size(), ftMPO },
    { "MPFThenExif", picture(MPF + Exif), psComplete, picture(MPF + Exif).size(), ftExifJPEG },
    { "OtherAPP2", picture(FlashPix), psComplete, picture(FlashPix).size(), ftGenericJPEG },
    { "ExifInLaterPictureOnly", Plain + picture(Exif), psComplete, Plain.size() + picture(Exif).size(),
        ftGenericJPEG },
    { "FillBytesBeforeSecondSOI", Plain + Bytes { 0xFF, 0xFF } + Plain, psComplete, 2 * Plain.size() + 2,
        ftGenericJPEG },
    { "SecondPictureCut", Plain + SOI + DQT, psPartial, Plain.size(), ftGenericJPEG },
    { "SecondPictureWithUnexpectedMarker", Plain + SOI + segment(0xCC, { 0, 0 }), psFailed, Plain.size(),
        ftGenericJPEG },
    { "DAC", SOI + segment(0xCC, { 0x00, 0x10 }) + EOI, psFailed, 0, ftGenericJPEG },
    { "SecondSOI", SOI + SOI + EOI, psFailed, 0, ftGenericJPEG },
    { "DNL", SOI + segment(0xDC, { 0, 8 }) + EOI, psFailed, 0, ftGenericJPEG },
    { "DHP", SOI + segment(0xDE, { 0, 8 }) + EOI, psFailed, 0, ftGenericJPEG },
    { "EXP", SOI + segment(0xDF, { 0x11 }) + EOI, psFailed, 0, ftGenericJPEG },
    { "InvalidMarkerC8", SOI + segment(0xC8, {}) + EOI, psPartial, 0, ftGenericJPEG },
    { "NoMarkerAfterSegment", SOI + DQT + Bytes { 0x00, 0x00 }, psPartial, 0, ftGenericJPEG },
    // A restart marker between segments is skipped by the length that seems to follow it.
    { "RestartOutsideScan", SOI + Bytes { 0xFF, 0xD0, 0x00, 0x04, 0xAB, 0xCD } + EOI, psComplete, 10,
        ftGenericJPEG },
    // Length 0 still moves on, past the marker, onto the length field.
    { "SegmentLengthZero", SOI + Bytes { 0xFF, 0xFE, 0x00, 0x00 } + EOI, psPartial, 0, ftGenericJPEG },
    { "SegmentPastTheWindow", SOI + Bytes { 0xFF, 0xFE, 0x01, 0x00, 0x20 }, psPartial, 0, ftGenericJPEG },
    { "LengthCutOff", SOI + Bytes { 0xFF, 0xFE, 0x01 }, psFailed, 0, ftGenericJPEG },
    { "FrameHeaderCutOff", SOI + Bytes { 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00 }, psFailed, 0, ftGenericJPEG },
    { "IdentifierCutOff", SOI + Bytes { 0xFF, 0xE1, 0x00, 0x08, 'E', 'x' }, psFailed, 0, ftGenericJPEG },
    // Entropy-coded data.
    { "ScanCutOff", SOI + SOSHeader + Bytes { 1, 2, 3, 0xFF, 0x00, 4 }, psPartial, 0, ftGenericJPEG },
    { "ScanEndsInFF", SOI + SOSHeader + Bytes { 1, 2, 3, 0xFF }, psFailed, 0, ftGenericJPEG },
    { "ScanEndsInFillBytes", SOI + SOSHeader + Bytes { 1, 0xFF, 0xFF, 0xFF }, psFailed, 0, ftGenericJPEG },
    { "ScanHeaderPastTheWindow", SOI + Bytes { 0xFF, 0xDA, 0x00, 0x20, 1 }, psPartial, 0, ftGenericJPEG },
    { "FillByteBeforeEOIInScan", SOI + SOSHeader + Bytes { 1, 2, 0xFF, 0xFF, 0xD9 }, psComplete, 17,
        ftGenericJPEG },
    { "FillBytesBeforeRestartInScan", SOI + SOSHeader + Bytes { 1, 0xFF, 0xFF, 0xFF, 0xD4, 2, 0xFF, 0xD9 },
        psComplete, 20, ftGenericJPEG },
    { "FillByteBeforeStuffedZeroInScan", SOI + SOSHeader + Bytes { 1, 0xFF, 0xFF, 0x00, 0xD9, 0xFF, 0xD9 },
        psComplete, 19, ftGenericJPEG },
    // A marker in scan data that ends the scan but is no valid marker: the walk stops there.
    { "InvalidMarkerInScan", SOI + SOSHeader + Bytes { 1, 0xFF, 0xC8, 0xFF, 0xD9 }, psPartial, 0,
        ftGenericJPEG },
    { "SecondScanAfterTables",
        SOI + SOSHeader + Bytes { 1, 2 } + segment(0xC4, { 0, 1 }) + SOSHeader + Bytes { 3 } + EOI,
        psComplete, 33, ftGenericJPEG },
};

class JPEGParserMarkerTest : public testing::TestWithParam<MarkerCase> { };

TEST_P(JPEGParserMarkerTest, Walks)
{
    const MarkerCase& c = GetParam();
    // Spans just long enough for the longest record read (a frame header).
    for (uint32_t maxSpan : { 0u, 8u }) {
        SCOPED_TRACE(maxSpan);
        const Outcome outcome = parseBytes(c.bytes, maxSpan);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.fileSize, c.fileSize);
        // After a failed walk the type is compared just for rows that expect ftNone. The type
        // written in the other psFailed rows is therefore not checked.
        if (c.status != psFailed || c.type == ftNone) {
            EXPECT_EQ(outcome.fileType, c.type);
        }
    }
}

// The row's name is used as it stands, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, JPEGParserMarkerTest, testing::ValuesIn(MarkerCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JPEGParserTest, FrameAndSegmentsOfTheFirstPicture)
{
    const Bytes tables = JFIF + Exif + MPF;
    const Bytes first = picture(tables);
    // The second picture has other frame values and segments of its own.
    Bytes otherFrame = segment(0xC2, { 12, 0x01, 0x00, 0x02, 0x00, 1, 1, 0x11, 0 });
    // Differs in every value the parser reports: its frame has 0x0100 = 256 lines, 0x0200 = 512
    // samples per line and one component of 12 bits. Any of these showing up below would mean that
    // the second picture had overwritten the first.
    const Bytes second = SOI + Exif + otherFrame + SOSHeader + Scan + EOI;
    MemoryView view(first + second);
    JPEGParser parser(view, 0, ~uint64_t(0));
    ASSERT_EQ(parser.parse(7), psComplete);
    EXPECT_EQ(parser.fileSize(), first.size() + second.size());
    EXPECT_EQ(parser.fileType(), ftMPO);
    EXPECT_EQ(parser.width(), 64u);
    EXPECT_EQ(parser.height(), 48u);
    // 3 components of 8 bits each.
    EXPECT_EQ(parser.bitsPerPixel(), 24u);
    EXPECT_EQ(parser.jfifOffset(), 2u);
    // JFIF takes 18 bytes, so Exif begins at 20; Exif takes 18 more, so MPF begins at 38.
    EXPECT_EQ(parser.exifOffset(), 2 + JFIF.size());
    EXPECT_EQ(parser.mpfOffset(), 2 + JFIF.size() + Exif.size());
    // Unlike fileSize, this ends at the first EOI: 94 of the 148 bytes.
    EXPECT_EQ(parser.firstPictureSize(), first.size());

    // Parsing again starts over and gives the same.
    ASSERT_EQ(parser.parse(4), psComplete);
    EXPECT_EQ(parser.fileSize(), first.size() + second.size());
    EXPECT_EQ(parser.exifOffset(), 2 + JFIF.size());
    EXPECT_EQ(parser.firstPictureSize(), first.size());

    // A first picture that does not end has no size.
    MemoryView cut(Bytes(first.begin(), first.end() - 2));
    JPEGParser cutParser(cut, 0, ~uint64_t(0));
    cutParser.parse(7);
    // The cut removes the two bytes of the EOI, so the scan data runs to the end of the view.
    EXPECT_EQ(cutParser.firstPictureSize(), 0u);
}

TEST(JPEGParserTest, UnexpectedMarkerIsLogged)
{
    // Has to exist before parse is called, since it collects what is logged during its lifetime.
    LogTest::LogCapture capture;
    MemoryView view(Plain + SOI + segment(0xCC, { 0x00, 0x10 }) + EOI);
    JPEGParser parser(view, 0, ~uint64_t(0));
    ASSERT_EQ(parser.parse(7), psFailed);
    const auto lines = capture.lines();
    // Guards the accesses to lines[0], and shows that one unexpected marker is reported once.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[FileInf::JPEGParser::doParse]"), std::string::npos) << lines[0];
    // The object part is the parser's dump.
    EXPECT_NE(lines[0].find("this=[JPEGParser:"), std::string::npos) << lines[0];
    // The position is that of the marker's 0xFF behind the second SOI: 111 + 2 = 113, printed as
    // 71 in lower-case hex without leading zeros.
    const std::string message = "Unexpected/Unhandled marker DAC (CC) at 0x" + [] {
        char text[16];
        std::snprintf(text, sizeof text, "%zx", Plain.size() + 2);
        return std::string(text);
    }();
    // Compares just the tail of the line, because what stands before the message includes the
    // parser's dump.
    EXPECT_EQ(lines[0].substr(lines[0].size() - message.size()), message) << lines[0];
}

TEST(JPEGParserTest, LastSegmentOfAKindCounts)
{
    MemoryView view(picture(Exif + JFIF + Exif + JFIF));
    JPEGParser parser(view, 0, ~uint64_t(0));
    ASSERT_EQ(parser.parse(7), psComplete);
    // The segments have 18 bytes each and begin at 2, 20, 38 and 56. The second Exif is at 38 and
    // the second JFIF at 56, so a later segment replaces the position of an earlier one.
    EXPECT_EQ(parser.exifOffset(), 2 + Exif.size() + JFIF.size());
    EXPECT_EQ(parser.jfifOffset(), 2 + 2 * Exif.size() + JFIF.size());
}

TEST(JPEGParserTest, FillBytesBeforeASegmentMoveItsPosition)
{
    MemoryView view(SOI + Bytes { 0xFF, 0xFF, 0xFF } + Exif + EOI);
    JPEGParser parser(view, 0, ~uint64_t(0));
    ASSERT_EQ(parser.parse(7), psComplete);
    // The SOI takes 0 and 1 and the three fill bytes 2 to 4. The position is that of the 0xFF
    // directly before the marker code, not that of the first fill byte.
    EXPECT_EQ(parser.exifOffset(), 5u);
}

TEST(JPEGParserTest, WindowAfterTheSOI)
{
    // Embedded previews whose window starts at the first marker after the SOI.
    const Bytes rest(Plain.begin() + 2, Plain.end());
    MemoryView view(rest);
    JPEGParser parser(view, 0, ~uint64_t(0));
    EXPECT_TRUE(parser.requiresSOI());
    // The check is on by default and rejects this window. The setting is not reset by parse, so
    // one parser can be tried both ways.
    EXPECT_EQ(parser.parse(7), psFailed);
    parser.disableSOICheck();
    EXPECT_FALSE(parser.requiresSOI());
    ASSERT_EQ(parser.parse(7), psComplete);
    // Counts from the start of the window, so the missing SOI is not added: 109 bytes.
    EXPECT_EQ(parser.fileSize(), rest.size());
    EXPECT_EQ(parser.width(), 64u);

    // An SOI there is unexpected.
    MemoryView withSOI(Plain);
    JPEGParser second(withSOI, 0, ~uint64_t(0));
    second.disableSOICheck();
    EXPECT_EQ(second.parse(7), psFailed);
    second.enableSOICheck();
    EXPECT_EQ(second.parse(7), psComplete);
}

TEST(JPEGParserTest, BoundOfTheWalk)
{
    const Bytes twoPictures = Plain + Plain;
    MemoryView view(twoPictures + junk(100));
    JPEGParser parser(view, 0, ~uint64_t(0));
    // The default bound is 4 GiB.
    EXPECT_EQ(parser.maxFileSize(), uint64_t(1) << 32);

    struct Row {
        // Counted from the start of the window. The walk must not look at bytes behind it, even
        // though the view has more.
        uint64_t bound;
        EParseStatus status;
        uint64_t fileSize;
    };
    // Plain has 111 bytes, so the pair ends at 222. A bound of 114 leaves an SOI and a lone 0xFF
    // of the second picture, which is partial with the first picture's size. A bound of 101 lies
    // in the scan data, which starts at 100, so no picture is complete. A bound of 0 behaves like
    // an empty window.
    const Row rows[] = {
        { twoPictures.size() + 100, psComplete, twoPictures.size() },
        { twoPictures.size(), psComplete, twoPictures.size() },
        // The bound cuts the second EOI after its 0xFF, like the end of the window would.
        { twoPictures.size() - 1, psFailed, Plain.size() },
        { Plain.size() + 3, psPartial, Plain.size() },
        { Plain.size(), psComplete, Plain.size() },
        { Plain.size() - 10, psPartial, 0 }, // inside the scan data
        { 0, psFailed, 0 },
    };
    // Uses one parser for all rows, so each parse must drop the size found under the previous
    // bound.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bound);
        parser.setMaxFileSize(row.bound);
        EXPECT_EQ(parser.parse(7), row.status);
        EXPECT_EQ(parser.fileSize(), row.fileSize);
    }
}

TEST(JPEGParserTest, LongFillRunsInsideScanData)
{
    for (uint32_t maxSpan : { 0u, 7u, 4096u }) {
        SCOPED_TRACE(maxSpan);
        const Bytes head = SOI + SOSHeader + Bytes { 1, 2 };
        // The run ends in 00, so its last 0xFF is a stuffed data byte and the scan goes on to the
        // EOI. head has 14 bytes, and the 4 are 00, 03 and the EOI: 100018 in all.
        EXPECT_EQ(parseBytes(head + Bytes(100000, 0xFF) + Bytes { 0x00, 3 } + EOI, maxSpan).fileSize,
            head.size() + 100000 + 4);
        // The last 0xFF of the run belongs to the EOI, so D9 adds a single byte: 14 + 100001 =
        // 100015.
        EXPECT_EQ(
            parseBytes(head + Bytes(100000, 0xFF) + Bytes { 0xD9 }, maxSpan).fileSize, head.size() + 100001);
        // No marker code follows the run and no picture is complete yet, so this fails, whereas
        // the same kind of run behind a finished picture does no harm.
        EXPECT_EQ(parseBytes(head + Bytes(100000, 0xFF), maxSpan).status, psFailed);
    }
}

TEST(JPEGParserTest, MarkerCodes)
{
    // Counts in an int, because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        // C8 is the one gap in the range. FF is left out because a second 0xFF is a fill byte and
        // not a marker code.
        EXPECT_EQ(JPEGParser::isValidMarker(uint8_t(code)), code >= 0xC0 && code <= 0xFE && code != 0xC8);
    }

    struct Row {
        uint8_t code;
        const char* name;
    };
    // Numbers in the names are offsets from the start of a group: CB is 0xCB - 0xC0 = SOF11, ED is
    // 0xED - 0xE0 = APP13, FD is 0xFD - 0xF0 = JPG13. The rows include the codes that break the
    // pattern, such as C4, CC, F7 and F8, and codes without a name, which give question marks and
    // still show their hex value.
    const Row rows[] = {
        { 0xC0, "SOF0 (C0)" },
        { 0xC2, "SOF2 (C2)" },
        { 0xC3, "SOF3 (C3)" },
        { 0xC4, "DHT (C4)" },
        { 0xC5, "SOF5 (C5)" },
        { 0xC7, "SOF7 (C7)" },
        { 0xC8, "??? (C8)" },
        { 0xC9, "SOF9 (C9)" },
        { 0xCB, "SOF11 (CB)" },
        { 0xCC, "DAC (CC)" },
        { 0xCD, "SOF13 (CD)" },
        { 0xCF, "SOF15 (CF)" },
        { 0xD0, "RST0 (D0)" },
        { 0xD7, "RST7 (D7)" },
        { 0xD8, "SOI (D8)" },
        { 0xD9, "EOI (D9)" },
        { 0xDA, "SOS (DA)" },
        { 0xDB, "DQT (DB)" },
        { 0xDC, "DNL (DC)" },
        { 0xDD, "DRI (DD)" },
        { 0xDE, "DHP (DE)" },
        { 0xDF, "EXP (DF)" },
        { 0xE0, "APP0 (E0)" },
        { 0xED, "APP13 (ED)" },
        { 0xEF, "APP15 (EF)" },
        { 0xF0, "JPG0 (F0)" },
        { 0xF6, "JPG6 (F6)" },
        { 0xF7, "SOF48 (F7)" },
        { 0xF8, "LSE (F8)" },
        { 0xF9, "JPG9 (F9)" },
        { 0xFD, "JPG13 (FD)" },
        { 0xFE, "COM (FE)" },
        { 0xFF, "??? (FF)" },
        { 0x00, "??? (00)" },
        { 0xBF, "??? (BF)" },
        { 0x4A, "??? (4A)" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(JPEGParser::markerName(row.code), row.name);
}

} // namespace
