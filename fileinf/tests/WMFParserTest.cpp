// Metafiles: enhanced metafiles from pstoedit and built by hand, placeable metafiles built by
// hand and measured by identify, the header rules on headers built in memory, and the metafile
// handler through the probe list.
#include "fileinf/src/WMFParser.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeWMF.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MemoryView.h"
#include "fileinf/tests/PictureSamples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace FileInf;
using namespace PictureSamples;

namespace {

// Builds the smallest enhanced metafile the tests need: record type 1 and header length 88, the
// four bounds from offset 8, 16 zero bytes for the frame, then the signature at offset 40, the
// version at 44 and the file size at 48. The size is just a number in the header, so a case can
// claim 500 bytes while it hands over 88.
Bytes enhancedHeader(
    int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t size, uint32_t signature = 0x464D4520)
{
    Bytes bytes = le32(1) + le32(88) + le32(uint32_t(left)) + le32(uint32_t(top)) + le32(uint32_t(right))
        + le32(uint32_t(bottom)) + Bytes(16, 0) + le32(signature) + le32(0x10000) + le32(size);
    // The fields end at offset 52. The zeros bring the buffer up to the 88 bytes that the length
    // field at offset 4 promises.
    bytes.resize(88, 0);
    return bytes;
}

// Builds 40 bytes: the 22-byte placeable header with key, box and units per inch, then the 18-byte
// metafile header. Its size field counts 16-bit words and leaves out the placeable header, so a
// file has 22 + 2 * words bytes: 1000 words give 2022, and 9 words, the bare header, give 40. The
// checksum field stays 0 whatever the box holds.
Bytes placeableHeader(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t unitsPerInch,
    uint32_t words, uint32_t key = 0x9AC6CDD7)
{
    return le32(key) + le16(0) + le16(uint16_t(left)) + le16(uint16_t(top)) + le16(uint16_t(right))
        + le16(uint16_t(bottom)) + le16(unitsPerInch) + le32(0) + le16(0) + le16(1) + le16(9) + le16(0x300)
        + le32(words) + le16(0) + le32(3) + le16(0);
}

// A copy of the parser's results, since the parser and its view end with parseMetafile.
struct Parsed {
    EParseStatus FStatus;
    uint64_t FSize;
    EFileType FType;
    uint32_t FWidth, FHeight;
};

Parsed parseMetafile(const Bytes& bytes, uint32_t flags = pfFileSize)
{
    FileInfTest::MemoryView view(bytes);
    WMFParser parser(view);
    // The parse has to run before the getters, which report what it found.
    const EParseStatus status = parser.parse(flags);
    return { status, parser.fileSize(), parser.fileType(), parser.width(), parser.height() };
}

} // namespace

TEST(WMFParserTest, FixturesEqualTheOracles)
{
    const auto rows = tableRows("icons_expected.txt");
    // Counted so that a table without metafile rows cannot let the test pass with nothing checked.
    size_t metafiles = 0;
    for (const auto& row : rows) {
        if (row[1] != "WMF" && row[1] != "EMF")
            continue;
        ++metafiles;
        SCOPED_TRACE(row[0]);
        const Bytes file = readSample(row[0]);
        // The table's size must fit the file on disk first; otherwise the size checks below would
        // compare the parser with a stale row.
        ASSERT_EQ(std::to_string(file.size()), row[4]);
        const uint32_t width = uint32_t(std::stoul(row[2]));
        const uint32_t height = uint32_t(std::stoul(row[3]));
        // identify rounds a placeable metafile's pixels up, we to the nearest.
        const uint32_t tolerance = row[1] == "WMF" ? 1 : 0;

        // As a recognizer sizes a carved metafile: junk behind it.
        for (uint32_t flags : { 4u, 7u }) {
            // With 5000 bytes of 0x33 behind the metafile, a parser that took the length of the
            // data for the file size would be 5000 too high.
            const Parsed parsed = parseMetafile(file + Bytes(5000, 0x33), flags);
            ASSERT_EQ(parsed.FStatus, psComplete);
            EXPECT_EQ(std::to_string(parsed.FSize), row[4]);
            EXPECT_STREQ(fileTypeName(parsed.FType), row[1].c_str());
            // The subtraction is done in 64 bits with a sign. In uint32_t, a width one too small
            // would wrap to 4294967295 instead of giving -1.
            EXPECT_LE(std::abs(int64_t(parsed.FWidth) - width), tolerance);
            EXPECT_LE(std::abs(int64_t(parsed.FHeight) - height), tolerance);
        }

        // The probe list knows an enhanced metafile only by the 88-byte header of the oldest
        // writers; pstoedit's longer header reaches no handler.
        const bool probed = row[1] == "WMF" || file[4] == 88;
        const std::unique_ptr<FileInfo> info = identifyBuffer(file.data(), file.size());
        if (!probed) {
            // An enhanced metafile with a longer header parses above but stays unknown here, so
            // there are no further fields to compare.
            EXPECT_EQ(info->fileType(), ftUnknown);
            continue;
        }
        EXPECT_STREQ(fileTypeName(info->fileType()), row[1].c_str());
        EXPECT_LE(std::abs(int64_t(info->width()) - width), tolerance);
        EXPECT_LE(std::abs(int64_t(info->height()) - height), tolerance);
        EXPECT_EQ(info->valueText(ieEstimatedFileSize), row[4]);
        EXPECT_EQ(info->byteOrder(), boLSB);
    }
    EXPECT_EQ(metafiles, 4u);
}

TEST(WMFParserTest, HeaderRules)
{
    // A failing case names its status alone; type, size and pixels keep their defaults and are not
    // compared.
    struct Case {
        const char* what;
        Bytes bytes;
        EParseStatus status;
        EFileType type = ftNone;
        uint64_t size = 0;
        uint32_t width = 0, height = 0;
    };
    // Shared by several cases, which cut it at its borders: byte 22 starts the metafile header, 39
    // bytes are one too few and 40 are just enough. At 1440 units per inch and 96 pixels per inch
    // its box gives 1440 * 96 / 1440 = 96 by 48 pixels.
    const Bytes placeable = placeableHeader(0, 0, 1440, 720, 1440, 1000);
    // Bounds of an enhanced metafile include both edges, so 0 to 99 is 100 pixels wide, in either
    // order. A placeable box is a plain difference scaled to 96 pixels per inch: 5 units at 192
    // per inch are 2.5 pixels, rounded to 3. The largest word count gives 22 + 2 * 4294967295 =
    // 8589934612 bytes, which needs a 64-bit size.
    const Case cases[] = {
        { "EMF bounds 0, 0, 99, 49", enhancedHeader(0, 0, 99, 49, 500), psComplete, ftEMF, 500, 100, 50 },
        { "EMF bounds reversed", enhancedHeader(99, 49, 0, 0, 500), psComplete, ftEMF, 500, 100, 50 },
        { "EMF negative bounds", enhancedHeader(-50, -20, 49, 29, 88), psComplete, ftEMF, 88, 100, 50 },
        // The difference of the extreme bounds needs 33 bits; the width then wraps to 0.
        { "EMF extreme bounds", enhancedHeader(INT32_MIN, 0, INT32_MAX, 0, 88), psComplete, ftEMF, 88, 0, 1 },
        { "EMF without its signature", enhancedHeader(0, 0, 99, 49, 500, 0x464D4521), psFailed },
        { "EMF header cut short", Bytes(87, 1), psFailed },
        { "placeable 1440 units per inch", placeable, psComplete, ftWMF, 2022, 96, 48 },
        { "placeable 0 units per inch", placeableHeader(0, 0, 1440, 720, 0, 1000), psComplete, ftWMF, 2022, 0,
            0 },
        { "placeable box reversed", placeableHeader(1440, 720, 0, 0, 1440, 9), psComplete, ftWMF, 40, 96,
            48 },
        // 1234 and 567 units at 1000 per inch: 118.464 and 54.432 pixels.
        { "placeable rounding", placeableHeader(-100, 50, 1134, 617, 1000, 9), psComplete, ftWMF, 40, 118,
            54 },
        { "placeable rounding half up", placeableHeader(0, 0, 5, 15, 192, 9), psComplete, ftWMF, 40, 3, 8 },
        { "largest word count", placeableHeader(0, 0, 1, 1, 96, 0xFFFFFFFFu), psComplete, ftWMF, 8589934612u,
            1, 1 },
        { "metafile without the placeable header",
            Bytes(placeable.begin() + 22, placeable.end()) + Bytes(40, 0), psFailed },
        { "placeable key off by one", placeableHeader(0, 0, 1440, 720, 1440, 1000, 0x9AC6CDD6), psFailed },
        { "metafile header cut short", Bytes(placeable.begin(), placeable.begin() + 39), psFailed },
        { "metafile header ending with the data", Bytes(placeable.begin(), placeable.begin() + 40),
            psComplete, ftWMF, 2022, 96, 48 },
        { "empty", Bytes(), psFailed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed parsed = parseMetafile(c.bytes);
        ASSERT_EQ(parsed.FStatus, c.status);
        if (c.status == psFailed)
            continue;
        EXPECT_EQ(parsed.FType, c.type);
        EXPECT_EQ(parsed.FSize, c.size);
        EXPECT_EQ(parsed.FWidth, c.width);
        EXPECT_EQ(parsed.FHeight, c.height);
    }
}

TEST(WMFParserTest, HandlerFillsTheRecord)
{
    // 40 header bytes and 2000 zeros make 2040 bytes, while the header's 1000 words claim 2022.
    // The estimated size below therefore shows that it comes from the header and not from the
    // length of the data.
    const Bytes noUnits = placeableHeader(0, 0, 1440, 720, 0, 1000) + Bytes(2000, 0);
    FileInfTest::MemoryView view(noUnits);
    FileInfo info;
    FileTypeWMF handler(view, noUnits.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.fileType(), ftWMF);
    // Width and height are set also when the header gives none.
    EXPECT_TRUE(info.isPresent(ieWidth));
    EXPECT_EQ(info.valueText(ieResolution), "0x0");
    EXPECT_EQ(info.estimatedFileSize(), 2022u);

    // A full header with signature 0: the handler must pass the parser's refusal on as false.
    const Bytes bad = enhancedHeader(0, 0, 9, 9, 88, 0);
    FileInfTest::MemoryView badView(bad);
    FileInfo badInfo;
    FileTypeWMF badHandler(badView, bad.size(), badInfo);
    EXPECT_FALSE(badHandler.identify());
}
