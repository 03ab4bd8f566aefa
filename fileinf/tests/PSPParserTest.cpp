// PaintShop Pro pictures: the block walk and the creator fields on pictures built from the
// format's tables (checked by exiftool) and in memory, and the handler's record.
#include "fileinf/src/PSPParser.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypePSP.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MemoryView.h"
#include "fileinf/tests/PictureSamples.h"

#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace FileInf;
using namespace PictureSamples;

namespace {

// The 36 bytes that open a picture: 25 characters of text, a line feed at offset 25, 0x1A at 26,
// zeros at 27 to 31, the version at 32 and one more 16-bit number at 34. The sizes expected
// further down start from this 36, and the cases that damage the signature rely on offsets 25 and
// 31.
Bytes signature(uint16_t version = 5)
{
    return text("Paint Shop Pro Image File\n\x1A") + Bytes(5, 0) + le16(version) + le16(0);
}

/// A block with a 10-byte header, its length written as given.
Bytes block(uint16_t type, uint32_t length, const Bytes& data)
{
    // Marker (4 bytes), type (2) and length (4) make up the 10 header bytes. The length is not
    // compared with the data, so a test can claim more or less than it appends.
    return text("~BK") + Bytes(1, 0) + le16(type) + le32(length) + data;
}
Bytes block(uint16_t type, const Bytes& data) { return block(type, uint32_t(data.size()), data); }

/// General image attributes as format version 4 and later write them: chunk length first.
Bytes attributes(uint32_t width, uint32_t height, uint16_t bits)
{
    // The values listed here fill 25 bytes, with the bit depth at offset 23. The resize pads them
    // with zeros to the 46 bytes that the chunk claims in its first 4. With the block header that
    // makes 56, the number added for attributes in the expected sizes.
    Bytes chunk = le32(46) + le32(width) + le32(height) + Bytes(8, 0) + Bytes(1, 1) + le16(0) + le16(bits);
    chunk.resize(46, 0);
    return block(0, chunk);
}

// One creator field: a 10-byte header laid out like a block's, but marked "~FL", then the data. A
// text of one character therefore takes 11 bytes. Fields are joined and handed to block() as the
// data of a type 1 block.
Bytes field(uint16_t keyword, const Bytes& data)
{
    return text("~FL") + Bytes(1, 0) + le16(keyword) + le32(uint32_t(data.size())) + data;
}

// Results copied out of the parser, so they can be checked after the parser and its view are gone.
// parsePicture fills the members by position, and neighbours of the same type would swap silently
// if the order here and there differed. The two times are in microseconds since 1970.
struct Parsed {
    EParseStatus FStatus;
    uint64_t FSize;
    uint32_t FWidth, FHeight, FBits;
    std::string FTitle, FArtist, FCopyright, FDescription;
    uint64_t FCreated, FModified;
};

Parsed parsePicture(const Bytes& bytes)
{
    FileInfTest::MemoryView view(bytes);
    PSPParser parser(view, view.size());
    // Only the size is asked for, yet the tests also compare texts and dates from this parse. The
    // parser must therefore gather them without the details flag.
    const EParseStatus status = parser.parse(pfFileSize);
    return { status, parser.fileSize(), parser.width(), parser.height(), parser.bitsPerPixel(),
        parser.title(), parser.artist(), parser.copyright(), parser.description(),
        parser.creationTime().value(), parser.modificationTime().value() };
}

/// exiftool's "2010:01:01 00:00:00+00:00" in our "2010/01/01 00:00:00".
std::string ourTimeText(const std::string& exiftool)
{
    // The first 19 characters drop the zone, and the colons at 4 and 7 become slashes. The text
    // must be a full date: the "-" of an empty column has no character 4 to overwrite.
    std::string value = exiftool.substr(0, 19);
    value[4] = '/';
    value[7] = '/';
    return value;
}

} // namespace

TEST(PSPParserTest, FixturesEqualExiftool)
{
    const auto rows = tableRows("psp_expected.txt", '\t');
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        ASSERT_EQ(row.size(), 11u);
        const Bytes file = readSample(row[0]);
        const uint64_t size = std::stoull(row[1]);

        // As a recognizer sizes a carved picture: bytes of another file behind it.
        const Parsed parsed = parsePicture(file + Bytes(700, 0x7E));
        // 0x7E is '~', the first character of a block marker. The walk must not take the 700 bytes
        // behind the picture for another block, or the size would grow beyond the expected one.
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, size);

        const std::unique_ptr<FileInfo> info = identifyBuffer(file.data(), file.size());
        EXPECT_EQ(info->fileType(), ftPSP);
        // The estimated size is the end found by walking the blocks, while ieFileSize is the
        // length of the buffer handed in. They are checked against separate sources, the table and
        // the file.
        EXPECT_EQ(info->estimatedFileSize(), size);
        EXPECT_EQ(info->valueText(ieFileSize), std::to_string(file.size()));
        EXPECT_EQ(info->byteOrder(), boLSB);
        EXPECT_EQ(info->valueText(ieWidth), row[2]);
        EXPECT_EQ(info->valueText(ieHeight), row[3]);
        EXPECT_EQ(info->valueText(ieBitsPerPixel), row[4]);
        const std::pair<EInfoElement, const std::string&> texts[] = { { ieTitle, row[5] },
            { ieArtist, row[6] }, { ieCopyright, row[7] }, { ieDescription, row[8] } };
        for (const auto& [element, expected] : texts) {
            // A missing text must leave its element absent, not present and empty.
            EXPECT_EQ(info->isPresent(element), expected != "-") << element;
            if (expected != "-") {
                EXPECT_EQ(info->valueText(element), expected);
            }
        }
        // The creation date, unless it is 0; else the modification date.
        const std::string& created = row[9];
        const std::string& modified = row[10];
        // rfind with position 0 matches at the start only, so this is a prefix test: a date of
        // year "0000" counts as not set.
        const bool createdSet = created != "-" && created.rfind("0000", 0) != 0;
        // One usable date is needed, since the chosen one goes through ourTimeText, which cannot
        // take a "-".
        ASSERT_TRUE(createdSet || modified != "-");
        EXPECT_EQ(info->valueText(ieTimeStamp), ourTimeText(createdSet ? created : modified));
    }
}

TEST(PSPParserTest, BlockLengths)
{
    struct Case {
        const char* what;
        Bytes bytes;
        EParseStatus status;
        uint64_t size;
    };
    const Bytes head = signature();
    // A block of length 0 ends the walk; the 4 bytes behind its header count too, and are
    // either missing or 0 here.
    const Bytes end = block(2, 0, {});
    // A = 100 and a second length of 5000 in the data: the larger counts.
    const Bytes larger = block(5, 100, le32(5000) + Bytes(4996, 0));
    // A marker where the second length would be: A counts.
    const Bytes marker = block(5, 20, text("~FL") + Bytes(17, 0));
    // Low byte 7E but a plain length below 1 MiB: the larger counts.
    const Bytes plain7E = block(5, 20, le32(0x17E) + Bytes(0x17E - 4, 0));
    // The zero-length block adds nothing to an expected size. For the second length, "~FL" and its
    // zero read as a little-endian number give 0x4C467E, above 1 MiB and with low byte 7E, so it
    // is taken for a marker. 0x17E has that low byte but is small, and 0x200000 is large but lacks
    // it, so both count as lengths. A block that runs past the data still gives its claimed end,
    // with psPartial; the largest one ends at 4294967341, which needs 64-bit sums.
    const Case cases[] = {
        { "signature alone", head, psComplete, 36 },
        { "attributes, creator, zero-length block",
            head + attributes(8, 8, 24) + block(1, field(0, text("t"))) + end + Bytes(30, 0), psComplete,
            36 + 56 + 21 },
        { "A 100 and T 5000", head + larger + end, psComplete, 36 + 5010 },
        { "marker in place of T", head + marker + end, psComplete, 36 + 30 },
        { "low byte 7E below 1 MiB", head + plain7E + end, psComplete, 36 + 10 + 0x17E },
        { "data ending with the last block", head + attributes(8, 8, 24) + larger, psComplete,
            36 + 56 + 5010 },
        { "bytes too few for a block header", head + attributes(8, 8, 24) + text("~BK"), psComplete,
            36 + 56 },
        { "last block reaching past the data", head + attributes(8, 8, 24) + block(5, 1000, Bytes(10, 0)),
            psPartial, 36 + 56 + 1010 },
        { "T above 1 MiB without the marker's byte", head + block(5, 20, le32(0x200000) + Bytes(16, 0)),
            psPartial, 36 + 10 + 0x200000 },
        { "largest length", head + block(5, 0xFFFFFFFFu, Bytes(4, 0)), psPartial, 36 + 10 + 0xFFFFFFFFull },
        { "version 3: 14-byte headers, the second length counts",
            signature(3) + text("~BK") + Bytes(1, 0) + le16(5) + le32(46) + le32(60) + Bytes(60, 0)
                + text("~BK") + Bytes(1, 0) + le16(5) + le32(0) + le32(0) + Bytes(4, 0),
            psComplete, 36 + 74 },
        { "attributes cut short", head + block(0, 46, le32(46) + Bytes(30, 0)), psFailed, 0 },
        { "signature byte 31 not zero",
            [&] {
                Bytes bytes = head + attributes(8, 8, 24);
                // Offset 31 is the last of the five zeros before the version.
                bytes[31] = 1;
                return bytes;
            }(),
            psFailed, 0 },
        { "no line feed in the signature",
            [&] {
                Bytes bytes = head;
                // Offset 25 holds the line feed, right after the 25 characters of text.
                bytes[25] = ' ';
                return bytes;
            }(),
            psFailed, 0 },
        { "shorter than the signature", Bytes(head.begin(), head.begin() + 35), psFailed, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed parsed = parsePicture(c.bytes);
        ASSERT_EQ(parsed.FStatus, c.status);
        // After psFailed the size means nothing, so the 0 in those rows is not compared.
        if (c.status != psFailed) {
            EXPECT_EQ(parsed.FSize, c.size);
        }
    }
}

TEST(PSPParserTest, CreatorFields)
{
    // 2010/01/01 00:00:00 UTC in seconds, as the fields store it. The parser reports microseconds,
    // hence the factor 1000000 in the expected values; its ull suffix keeps the product from
    // overflowing 32 bits.
    const uint32_t newYear2010 = 1262304000;
    struct Case {
        const char* what;
        Bytes fields;
        // The defaults let a row stop after its last value that matters; what it leaves out is
        // expected to be empty or 0.
        std::string title = {}, artist = {}, copyright = {}, description = {};
        uint64_t created = 0, modified = 0;
    };
    const Case cases[] = {
        { "all kinds",
            field(0, text("Title")) + field(1, le32(newYear2010)) + field(2, le32(newYear2010 + 60))
                + field(3, text("Artist")) + field(4, text("(c) me")) + field(5, text("What it shows"))
                + field(6, le32(1)) + field(7, Bytes { 1, 0, 5, 0 }),
            "Title", "Artist", "(c) me", "What it shows", newYear2010 * 1000000ull,
            (newYear2010 + 60) * 1000000ull },
        { "text cut at its first zero byte", field(0, text("Ti") + Bytes(1, 0) + text("tle")), "Ti" },
        { "text of length 0", field(3, {}) + field(4, text("kept")), "", "", "kept" },
        { "fields end at a missing marker",
            field(0, text("first")) + text("~FX") + Bytes(7, 0) + field(3, text("x")), "first" },
        { "unknown keywords skipped", field(9, text("zzz")) + field(5, text("d")), "", "", "", "d" },
        { "date only modified", field(1, le32(0)) + field(2, le32(newYear2010)), "", "", "", "", 0,
            newYear2010 * 1000000ull },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed parsed = parsePicture(signature() + block(1, c.fields) + block(2, 0, {}));
        ASSERT_EQ(parsed.FStatus, psComplete);
        // The field data starts with "~FL" where a second length could stand, so the block's own
        // length must count. For "all kinds" the fields take 126 bytes and the size is 36 + 10 +
        // 126 = 172.
        EXPECT_EQ(parsed.FSize, 36 + 10 + c.fields.size());
        EXPECT_EQ(parsed.FTitle, c.title);
        EXPECT_EQ(parsed.FArtist, c.artist);
        EXPECT_EQ(parsed.FCopyright, c.copyright);
        EXPECT_EQ(parsed.FDescription, c.description);
        EXPECT_EQ(parsed.FCreated, c.created);
        EXPECT_EQ(parsed.FModified, c.modified);
    }

    // A text whose data lies beyond the view is skipped, and the walk goes on by the block's
    // own length.
    const Bytes longField = text("~FL") + Bytes(1, 0) + le16(5) + le32(100000) + text("short");
    const Parsed skipped = parsePicture(signature() + block(1, 15, longField) + block(2, 0, {}));
    EXPECT_EQ(skipped.FStatus, psComplete);
    EXPECT_EQ(skipped.FDescription, "");
    // 25 is the 10-byte block header plus the 15 bytes of the field as stored; the 100000 it
    // claims has no influence.
    EXPECT_EQ(skipped.FSize, 36u + 25);
}

TEST(PSPParserTest, HandlerRecord)
{
    // No creation date: the time stamp comes from the modification date.
    const Bytes picture = signature() + attributes(640, 480, 8)
        + block(1, field(1, le32(0)) + field(2, le32(1262304000)) + field(5, text("A view")))
        + block(2, 0, {});
    FileInfTest::MemoryView view(picture);
    FileInfo info;
    FileTypePSP handler(view, picture.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.fileType(), ftPSP);
    // Field 1 holds 0, which counts as no creation date, so field 2 supplies the stamp.
    EXPECT_EQ(info.valueText(ieTimeStamp), "2010/01/01 00:00:00");
    EXPECT_EQ(info.valueText(ieResolution), "640x480");
    EXPECT_EQ(info.valueText(ieBitsPerPixel), "8");
    EXPECT_EQ(info.valueText(ieDescription), "A view");
    EXPECT_FALSE(info.isPresent(ieTitle));
    EXPECT_FALSE(info.isPresent(ieArtist));

    // Without attributes nor dates: no size, depth or time stamp.
    const Bytes bare = signature() + block(1, field(0, text("T"))) + block(2, 0, {});
    FileInfTest::MemoryView bareView(bare);
    FileInfo bareInfo;
    FileTypePSP bareHandler(bareView, bare.size(), bareInfo);
    ASSERT_TRUE(bareHandler.identify());
    EXPECT_FALSE(bareInfo.isPresent(ieWidth));
    EXPECT_FALSE(bareInfo.isPresent(ieBitsPerPixel));
    EXPECT_FALSE(bareInfo.isPresent(ieTimeStamp));
    // Signature 36, block header 10, and a field of 11 for the one-letter title.
    EXPECT_EQ(bareInfo.estimatedFileSize(), 36u + 10 + 11);

    // The attributes claim 46 bytes and only 10 follow. Unlike a block of type 5 that is cut off,
    // this fails the parse, and identify() must pass that on as false.
    const Bytes broken = signature() + block(0, 46, Bytes(10, 0));
    FileInfTest::MemoryView brokenView(broken);
    FileInfo brokenInfo;
    FileTypePSP brokenHandler(brokenView, broken.size(), brokenInfo);
    EXPECT_FALSE(brokenHandler.identify());
}

TEST(PSPParserTest, EachBlockIsLogged)
{
    LogTest::LogCapture capture;
    const Bytes picture = signature() + attributes(8, 8, 24) + block(2, 0, {});
    FileInfTest::MemoryView view(picture);
    PSPParser parser(view, view.size());
    ASSERT_EQ(parser.parse(7), psComplete);
    // The first block starts at 36 (0x24) and the next 56 bytes later at 92 (0x5c). Both numbers
    // of the first are 46 (0x2e), as attributes() writes it in the header and again in the data.
    // The closing block is logged too, with 0 for the second length, whose bytes lie past the end
    // of the data.
    EXPECT_EQ(capture.messages(),
        (std::vector<std::string> {
            "At 0x24 BlockType 0x0 IDCL 0x2e TBL 0x2e", "At 0x5c BlockType 0x2 IDCL 0x0 TBL 0x0" }));
}
