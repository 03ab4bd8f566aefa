// Icons and cursors: the directory walk on icotool's and ImageMagick's files and on directories
// built in memory, and the icon handler through the probe list.
#include "fileinf/src/ICOParser.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeICO.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MemoryView.h"
#include "fileinf/tests/PictureSamples.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace FileInf;
using namespace PictureSamples;

namespace {

// Tests icon and cursor directories both through ICOParser and through the handler that fills a
// FileInfo record. Entry values are turned into directory bytes by iconDirectory, and parseIcon
// runs the parser on them and copies out its results. Fixture files are compared with a table of
// expected values, while the built directories cover limits and broken input. Some images are also
// sent through identifyBuffer, to show that the probe list leads to the icon handler.
struct Entry {
    uint8_t width, height, reserved;
    uint32_t size, offset;
};

// The length must not exceed the size of the bytes, as nothing is checked here.
Bytes head(const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

// Writes a 6-byte header and 16 bytes per entry, without any image data. The first offset behind
// the directory is thus 6 + 16 * n: 22 for one entry and 38 for two, numbers that recur in the
// cases below.
Bytes iconDirectory(uint16_t type, const std::vector<Entry>& entries, uint16_t reserved = 0)
{
    Bytes bytes = le16(reserved) + le16(type) + le16(uint16_t(entries.size()));
    // The bytes don't follow the order of Entry: the colour count, fixed at 0, stands between
    // height and the reserved byte.
    for (const Entry& e : entries)
        bytes = bytes + Bytes { e.width, e.height, 0, e.reserved } + le16(1) + le16(32) + le32(e.size)
            + le32(e.offset);
    return bytes;
}

struct Parsed {
    EParseStatus FStatus;
    uint64_t FSize;
    EFileType FType;
    uint32_t FWidth, FHeight;
};

// Results are copied because the view and the parser end with this call. The end of the window is
// the largest 64-bit value, so the parser has to cope with data that stops earlier.
Parsed parseIcon(const Bytes& bytes, uint32_t flags = pfFileType | pfFileSize, uint64_t begin = 0)
{
    FileInfTest::MemoryView view(bytes);
    ICOParser parser(view, begin, ~uint64_t(0));
    const EParseStatus status = parser.parse(flags);
    return { status, parser.fileSize(), parser.fileType(), parser.width(), parser.height() };
}

} // namespace

TEST(ICOParserTest, FixturesEqualTheOracles)
{
    const auto rows = tableRows("icons_expected.txt");
    size_t icons = 0;
    for (const auto& row : rows) {
        // The table lists other formats too.
        if (row[1] != "ICO" && row[1] != "CUR")
            continue;
        ++icons;
        SCOPED_TRACE(row[0]);
        const Bytes file = readSample(row[0]);
        ASSERT_EQ(std::to_string(file.size()), row[4]);

        FileInfTest::MemoryView view(file);
        FileInfo info;
        FileTypeICO handler(view, file.size(), info);
        ASSERT_TRUE(handler.identify());
        EXPECT_STREQ(fileTypeName(info.fileType()), row[1].c_str());
        EXPECT_EQ(info.valueText(ieWidth), row[2]);
        EXPECT_EQ(info.valueText(ieHeight), row[3]);
        EXPECT_EQ(info.valueText(ieEstimatedFileSize), row[4]);

        // Icons and cursors with images both reach the handler through the probe list.
        const std::unique_ptr<FileInfo> identified = identifyBuffer(file.data(), file.size());
        EXPECT_EQ(identified->valueText(ieFileSize), row[4]);
        EXPECT_STREQ(fileTypeName(identified->fileType()), row[1].c_str());
        EXPECT_EQ(identified->valueText(ieResolution), row[2] + "x" + row[3]);
        EXPECT_EQ(identified->valueText(ieEstimatedFileSize), row[4]);

        // As a recognizer sizes a carved icon: junk behind it and a window to the end of the
        // data, with other data in front of the window.
        const Bytes carved = Bytes(37, 0xA5) + file + Bytes(3000, 0x5A);
        // Directory offsets count from the window's start at 37, and the size must come out as
        // that of the icon alone, without the 37 bytes in front or the junk behind.
        for (uint32_t flags : { 6u, 7u }) {
            const Parsed parsed = parseIcon(carved, flags, 37);
            EXPECT_EQ(parsed.FStatus, psComplete);
            EXPECT_EQ(std::to_string(parsed.FSize), row[4]);
            EXPECT_STREQ(fileTypeName(parsed.FType), row[1].c_str());
        }
    }
    // Guards against a table whose rows are all skipped, with which the loop would pass without
    // checking anything.
    EXPECT_EQ(icons, 4u);
}

TEST(ICOParserTest, DirectoryRules)
{
    struct Case {
        const char* what;
        Bytes bytes;
        EParseStatus status;
        EFileType type = ftNone;
        uint64_t size = 0;
        uint32_t width = 0, height = 0;
    };
    // Two images of 10 bytes at 38 and 48, so the file size is 58. Cutting it to 37 or 22 bytes
    // leaves fewer entries than the header's count of 2.
    const Bytes twoImages = iconDirectory(1, { { 16, 16, 0, 10, 38 }, { 1, 1, 0, 10, 48 } });
    // The size is the farthest image end, wherever it is listed: 782 + 1000 = 1782, or 900 + 100 =
    // 1000. Width and height are separate maxima, so 48 x 32 and 16 x 64 give 48 x 64, and a
    // stored 0 means 256. An end of 0xFFFFFFDF + 0x20 = 0xFFFFFFFF still fits, while 0xFFFFFFF0 +
    // 0x20 passes 32 bits and fails.
    const Case cases[] = {
        { "16 x 16 and 256 x 256", iconDirectory(1, { { 16, 16, 0, 744, 38 }, { 0, 0, 0, 1000, 782 } }),
            psComplete, ftICO, 1782, 256, 256 },
        { "farthest image listed first",
            iconDirectory(1, { { 48, 32, 0, 100, 900 }, { 16, 64, 0, 100, 38 } }), psComplete, ftICO, 1000,
            48, 64 },
        { "cursor", iconDirectory(2, { { 32, 32, 0, 2216, 22 } }), psComplete, ftCUR, 2238, 32, 32 },
        { "reserved byte 255", iconDirectory(1, { { 16, 16, 255, 10, 22 } }), psComplete, ftICO, 32, 16, 16 },
        { "empty directory", iconDirectory(1, {}), psComplete, ftICO, 0, 0, 0 },
        { "image offset inside the directory", iconDirectory(1, { { 16, 16, 0, 744, 21 } }), psFailed },
        { "second image inside the directory",
            iconDirectory(1, { { 16, 16, 0, 744, 38 }, { 16, 16, 0, 744, 30 } }), psFailed },
        { "reserved byte 7", iconDirectory(1, { { 16, 16, 7, 10, 22 } }), psFailed },
        { "reserved word", iconDirectory(1, { { 16, 16, 0, 10, 22 } }, 1), psFailed },
        { "type 3", iconDirectory(3, { { 16, 16, 0, 10, 22 } }), psFailed },
        { "type 0", iconDirectory(0, { { 16, 16, 0, 10, 22 } }), psFailed },
        { "image ending past 32 bits", iconDirectory(1, { { 16, 16, 0, 0xFFFFFFF0u, 0x20 } }), psFailed },
        { "image ending at the largest 32-bit offset", iconDirectory(1, { { 16, 16, 0, 0xFFFFFFDFu, 0x20 } }),
            psComplete, ftICO, 0xFFFFFFFFu, 16, 16 },
        { "directory cut inside an entry", head(twoImages, 6 + 16 + 15), psFailed },
        { "directory cut before an entry", head(twoImages, 6 + 16), psFailed },
        // The walk reads the directory only: data that ends right behind it still gives the
        // directory's answer.
        { "directory without its images", twoImages, psComplete, ftICO, 58, 16, 16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed parsed = parseIcon(c.bytes);
        ASSERT_EQ(parsed.FStatus, c.status);
        // Failed cases state no results, so their defaults must not be compared.
        if (c.status == psFailed)
            continue;
        EXPECT_EQ(parsed.FType, c.type);
        EXPECT_EQ(parsed.FSize, c.size);
        EXPECT_EQ(parsed.FWidth, c.width);
        EXPECT_EQ(parsed.FHeight, c.height);
    }
}

TEST(ICOParserTest, ParsingAgainGivesTheSameAndTheDumpShowsTheResults)
{
    const Bytes small = iconDirectory(2, { { 8, 4, 0, 100, 22 } });
    FileInfTest::MemoryView smallView(small);
    ICOParser again(smallView);
    ASSERT_EQ(again.parse(6), psComplete);
    // The second run must start afresh; the values below are those of a single run, with 22 + 100
    // = 122 as the size.
    ASSERT_EQ(again.parse(6), psComplete);
    EXPECT_EQ(again.width(), 8u);
    EXPECT_EQ(again.height(), 4u);
    EXPECT_EQ(again.fileSize(), 122u);

    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.dumpObject(again);
    // The closing bracket pins width and height as the last fields of the dump.
    EXPECT_NE(out.str().find(" Width=8 Height=4]"), std::string::npos) << out.str();
}

TEST(ICOParserTest, HandlerFillsTheRecord)
{
    struct Case {
        const char* what;
        Bytes bytes;
        bool accepted;
        EFileType type = ftNone;
        // False for an accepted directory without entries: the type and a size are recorded, but
        // no width, height or resolution.
        bool dimensions = false;
    };
    const Case cases[] = {
        { "icon", iconDirectory(1, { { 16, 16, 0, 744, 38 }, { 0, 0, 0, 1000, 782 } }) + Bytes(1800, 0), true,
            ftICO, true },
        { "cursor", iconDirectory(2, { { 32, 32, 0, 100, 22 } }) + Bytes(100, 0), true, ftCUR, true },
        { "empty directory", iconDirectory(1, {}) + Bytes(10, 0), true, ftICO, false },
        { "failed directory", iconDirectory(1, { { 16, 16, 0, 744, 8 } }) + Bytes(800, 0), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileInfTest::MemoryView view(c.bytes);
        FileInfo info;
        FileTypeICO handler(view, c.bytes.size(), info);
        ASSERT_EQ(handler.identify(), c.accepted);
        if (!c.accepted)
            continue;
        EXPECT_EQ(info.fileType(), c.type);
        EXPECT_TRUE(info.isPresent(ieEstimatedFileSize));
        EXPECT_EQ(info.isPresent(ieWidth), c.dimensions);
        EXPECT_EQ(info.isPresent(ieResolution), c.dimensions);
    }
    // The probe list reaches the icon handler after the handlers for heads starting with 0.
    const Bytes icon = iconDirectory(1, { { 16, 16, 0, 744, 38 }, { 0, 0, 0, 1000, 782 } }) + Bytes(1744, 0);
    const std::unique_ptr<FileInfo> info = identifyBuffer(icon.data(), icon.size());
    EXPECT_EQ(info->fileType(), ftICO);
    EXPECT_EQ(info->valueText(ieResolution), "256x256");
    EXPECT_EQ(info->valueText(ieEstimatedFileSize), "1782");

    // Even without entries, the header's type 2 is enough for a cursor to be identified.
    const Bytes emptyCursor = iconDirectory(2, {}) + Bytes(10, 0);
    EXPECT_EQ(identifyBuffer(emptyCursor.data(), emptyCursor.size())->fileType(), ftCUR);
}
