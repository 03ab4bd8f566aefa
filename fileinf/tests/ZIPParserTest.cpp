// ZIP archives: the files of zip, pandoc, openpyxl and python's zipfile against zipinfo, their
// sizes with data after them, hand-built archives for the walk's rules, and the bounded walk of
// an archive without its central directory in front of a gigabyte of zeros.
#include "fileinf/src/ZIPParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeZIP.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MemoryView.h"
#include "fileinf/tests/Samples.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/DataViewDelegate.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace FileInf;
using FileInfTest::MemoryView;
using FileInfTest::readSample;

namespace {

using Bytes = std::vector<uint8_t>;

// One row of the expected tables, its fields in the order of the columns.
struct ZipSample {
    std::string FName;
    std::string FType;
    uint64_t FSize = 0;
    uint32_t FFiles = 0;
    uint32_t FDirectories = 0;
    uint64_t FCompressed = 0;
    uint64_t FUncompressed = 0;
    bool FEncrypted = false;
};

std::vector<ZipSample> zipSamples()
{
    std::vector<ZipSample> samples;
    // Both tables have the same columns, so their rows are joined and run through the same tests.
    std::vector<std::string> lines = FileInfTest::tableLines("zip_expected.txt");
    const std::vector<std::string> layouts = FileInfTest::tableLines("office_layouts_expected.txt");
    lines.insert(lines.end(), layouts.begin(), layouts.end());
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        ZipSample sample;
        // Read as a number: a stream extracting into a bool accepts just 0 and 1.
        int encrypted = 0;
        // The columns are split at white space, so a sample's name must not contain a blank; it
        // would shift the fields after it.
        fields >> sample.FName >> sample.FType >> sample.FSize >> sample.FFiles >> sample.FDirectories
            >> sample.FCompressed >> sample.FUncompressed >> encrypted;
        sample.FEncrypted = encrypted != 0;
        samples.push_back(sample);
    }
    return samples;
}

// Appends the low width bytes of value, lowest first: 0x04034B50 with width 4 becomes 50 4B 03 04,
// the "PK" signature of a local header. Higher bytes are dropped, so a value must fit its width,
// which may be at most 8.
void putLE(Bytes& out, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A member of a hand-built archive, stored (method 0).
struct Member {
    std::string FName;
    std::string FData;
    // Written to the local header alone. Bit 3 (8) adds a data descriptor after the data, bit 0
    // (1) marks the member as encrypted. FSizesInLocalHeader = false belongs together with bit 3,
    // as the sizes then have to stand in the descriptor.
    uint16_t FFlags = 0;
    bool FSizesInLocalHeader = true; // false: 0 in the local header, sizes in the descriptor
    bool FDescriptorSignature = true;
};

// The bytes and the two borders the tests cut at or compare with. Without a central directory both
// offsets are the same, the end of the last member.
struct Built {
    Bytes FBytes;
    uint64_t FCentralOffset = 0; // where the central directory starts
    uint64_t FEndOffset = 0; // where the end record starts
};

// Writes the local headers with their data, then the central directory, then the end record; the
// last two can be left out to imitate a cut archive. A member takes 30 bytes plus name and data in
// the first part and 46 plus name in the directory, the end record 22 plus comment. So "a.txt"
// with "hello" ends at offset 40.
Built buildZip(const std::vector<Member>& members, const std::string& comment = "", bool central = true,
    bool endRecord = true)
{
    Built built;
    Bytes& out = built.FBytes;
    // Start of each local header, kept for the directory entries written later.
    std::vector<uint64_t> offsets;
    for (const Member& member : members) {
        offsets.push_back(out.size());
        const uint32_t size = uint32_t(member.FData.size());
        // A streaming writer does not know the size yet when it writes the local header, so 0
        // stands there.
        const uint32_t local = member.FSizesInLocalHeader ? size : 0;
        putLE(out, 0x04034B50, 4);
        putLE(out, 20, 2);
        putLE(out, member.FFlags, 2);
        putLE(out, 0, 2);
        putLE(out, 0, 4);
        putLE(out, 0, 4); // CRC, not checked by the walk
        putLE(out, local, 4);
        putLE(out, local, 4);
        putLE(out, member.FName.size(), 2);
        putLE(out, 0, 2);
        out.insert(out.end(), member.FName.begin(), member.FName.end());
        out.insert(out.end(), member.FData.begin(), member.FData.end());
        // The descriptor holds CRC and both sizes, 12 bytes, or 16 with the optional signature in
        // front. A reader has to tell the two forms apart by itself, which is why the tests use
        // both.
        if (member.FFlags & 8) {
            if (member.FDescriptorSignature)
                putLE(out, 0x08074B50, 4);
            putLE(out, 0, 4);
            putLE(out, size, 4);
            putLE(out, size, 4);
        }
    }
    built.FCentralOffset = out.size();
    if (central) {
        for (size_t i = 0; i < members.size(); ++i) {
            const Member& member = members[i];
            putLE(out, 0x02014B50, 4);
            // Versions, flags, method, time, date and CRC. The flags stay 0 here even for an
            // encrypted or streamed member, so what the parser reports about them has to come from
            // the local header.
            out.resize(out.size() + 16, 0);
            // The central directory always has the sizes, also of streamed members.
            putLE(out, member.FData.size(), 4);
            putLE(out, member.FData.size(), 4);
            putLE(out, member.FName.size(), 2);
            putLE(out, 0, 2);
            putLE(out, 0, 2);
            // Disk number and attributes, which bring the local header's offset to byte 42 of the
            // entry.
            out.resize(out.size() + 8, 0);
            putLE(out, offsets[i], 4);
            out.insert(out.end(), member.FName.begin(), member.FName.end());
        }
    }
    built.FEndOffset = out.size();
    if (endRecord) {
        putLE(out, 0x06054B50, 4);
        // The disk numbers and the entry count of this disk; the total count follows at offset 10.
        out.resize(out.size() + 6, 0);
        putLE(out, members.size(), 2);
        // Size and start of the directory. Both are 0 bytes off only when the archive starts at
        // offset 0 of its buffer, as it does here.
        putLE(out, built.FEndOffset - built.FCentralOffset, 4);
        putLE(out, built.FCentralOffset, 4);
        putLE(out, comment.size(), 2);
        out.insert(out.end(), comment.begin(), comment.end());
    }
    return built;
}

struct Parsed {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    EFileType FType = ftNone;
    uint32_t FFiles = 0;
    uint32_t FDirectories = 0;
};

// Parses a buffer with a fresh parser and copies the results out, because parser and view end with
// the function.
Parsed parseBytes(const Bytes& bytes, uint32_t flags = pfFileSize)
{
    MemoryView view(bytes);
    ZIPParser parser(view);
    Parsed parsed;
    parsed.FStatus = parser.parse(flags);
    parsed.FSize = parser.fileSize();
    parsed.FType = parser.fileType();
    parsed.FFiles = parser.fileCount();
    parsed.FDirectories = parser.directoryCount();
    return parsed;
}

// Bytes that look random but are the same in each run: the standard fixes the sequence of mt19937
// for a given seed, so a failure can be repeated.
Bytes junk(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(length);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

} // namespace

[[maybe_unused]] void PrintTo(const ZipSample& sample, std::ostream* out) { *out << sample.FName; }

class ZIPSampleTest : public ::testing::TestWithParam<ZipSample> { };

TEST_P(ZIPSampleTest, RecordEqualsZipinfo)
{
    const ZipSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    // Makes sure the sample on disk is the one the table describes, before its size serves as the
    // expected result.
    ASSERT_EQ(file.size(), expected.FSize);
    MemoryView view(file);
    FileInfo info;
    // The handler is called directly here, without the probe list, so a failure points to the
    // handler or the parser; IdentificationReachesTheHandler covers the way through the list.
    FileTypeZIP handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_STREQ(fileTypeName(info.fileType()), expected.FType.c_str());
    EXPECT_EQ(info.estimatedFileSize(), expected.FSize);
    EXPECT_EQ(info.encrypted(), expected.FEncrypted);
    // A count or size of 0 is left out of the record, so a 0 in the table means that the field
    // must be absent. The value is compared further down when there is one.
    EXPECT_EQ(info.isPresent(ieFileCount), expected.FFiles != 0);
    // Known also where it is 0.
    EXPECT_TRUE(info.isPresent(ieDirectoryCount));
    EXPECT_EQ(info.isPresent(ieCompressedSize), expected.FCompressed != 0);
    EXPECT_EQ(info.isPresent(ieUncompressedSize), expected.FUncompressed != 0);
    if (expected.FFiles != 0) {
        EXPECT_EQ(info.fileCount(), expected.FFiles);
    }
    EXPECT_EQ(info.directoryCount(), expected.FDirectories);
    if (expected.FCompressed != 0) {
        EXPECT_EQ(info.compressedSize(), expected.FCompressed);
    }
    if (expected.FUncompressed != 0) {
        EXPECT_EQ(info.uncompressedSize(), expected.FUncompressed);
    }
    // The handler reports its finding as the estimated size and leaves the real file size unset;
    // after identifyView the record does have it, as the test below checks.
    EXPECT_FALSE(info.isPresent(ieFileSize));
}

TEST_P(ZIPSampleTest, SizeWithDataAfterTheArchive)
{
    const ZipSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    // A complete archive as the tail is the hardest case: it brings local headers, a directory and
    // an end record of its own, none of which may be added to the sample.
    const Bytes other = readSample("zip_plain_comment.zip");
    // 70000 bytes of junk are more than the longest archive comment, 65535 bytes, so a search
    // backwards from the end of the data over that range would not reach the sample's end record.
    for (const Bytes& tail : { junk(70000, 1), Bytes(5000, 0), other }) {
        Bytes bytes = file;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const Parsed parsed = parseBytes(bytes);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, expected.FSize);
        EXPECT_STREQ(fileTypeName(parsed.FType), expected.FType.c_str());
    }
}

TEST_P(ZIPSampleTest, IdentificationReachesTheHandler)
{
    const ZipSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_STREQ(fileTypeName(info->fileType()), expected.FType.c_str());
    EXPECT_EQ(info->fileSize(), file.size());
}

// The generator runs when the tests are registered, before the first of them starts.
INSTANTIATE_TEST_SUITE_P(Samples, ZIPSampleTest, ::testing::ValuesIn(zipSamples()),
    [](const ::testing::TestParamInfo<ZipSample>& info) {
        // A test name may hold just letters, digits and underscores, so "zip_plain_comment.zip"
        // becomes "zip_plain_comment_zip". Names must also stay distinct: two samples that differ
        // in punctuation alone would collide.
        std::string name = info.param.FName;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(ZIPParserTest, OneStoredMemberWithComment)
{
    const Built built = buildZip({ { "a.txt", "hello" } }, "12345");
    MemoryView view(built.FBytes);
    ZIPParser parser(view);
    ASSERT_EQ(parser.parse(pfFileSize), psComplete);
    // The end record is 22 bytes long and the comment after it adds 5.
    EXPECT_EQ(parser.fileSize(), built.FEndOffset + 27);
    EXPECT_EQ(parser.fileType(), ftZIP);
    EXPECT_EQ(parser.fileCount(), 1u);
    EXPECT_EQ(parser.directoryCount(), 0u);
    EXPECT_EQ(parser.compressedSize(), 5u);
    EXPECT_EQ(parser.uncompressedSize(), 5u);
    EXPECT_FALSE(parser.encrypted());
}

TEST(ZIPParserTest, MemberNamesDecideTheType)
{
    // Flag 8 and no sizes in the local header. That form is what makes content.xml count as a sign
    // of the type; the same name with sizes in its local header leaves the archive a plain ZIP.
    const Member streamed { "content.xml", "<x/>", 8, false };
    // A stored member, so the media type lies in the archive as readable text right after the
    // name.
    const auto mediaType = [](const std::string& type) { return Member { "mimetype", type }; };
    // Also the source of the text for the variants below, which change the member's name, its
    // flags or a single byte at the end.
    const Member text = mediaType("application/vnd.oasis.opendocument.text");
    struct Case {
        const char* FWhat;
        std::vector<Member> FMembers;
        EFileType FType;
    };
    // Office names match in either case, while "content.xml" and "mimetype" must match exactly.
    // Among the names the last match wins, but a known media type beats them wherever it lies. It
    // has to match in full: one letter less or a line end more, and the archive falls back to what
    // the other members say.
    const Case cases[] = {
        { "plain", { { "a.txt", "x" } }, ftZIP },
        { "word, other case", { { "a.txt", "x" }, { "Word/Document.XML", "<w/>" } }, ftDOCX },
        { "presentation", { { "ppt/presentation.xml", "<p/>" } }, ftPPTX },
        { "workbook", { { "xl/workbook.xml", "<x/>" } }, ftXLSX },
        { "manifest in upper case", { { "META-INF/MANIFEST.MF", "M" } }, ftJAR },
        { "later match wins", { { "word/document.xml", "<w/>" }, { "xl/workbook.xml", "<x/>" } }, ftXLSX },
        { "name cut at a zero byte", { { std::string("xl/workbook.xml\0junk", 20), "<x/>" } }, ftXLSX },
        { "streamed content.xml", { streamed }, ftSXC },
        { "streamed Content.xml", { { "Content.xml", "<x/>", 8, false } }, ftZIP },
        { "content.xml with sizes", { { "content.xml", "<x/>" } }, ftZIP },
        { "content.xml with sizes and a descriptor", { { "content.xml", "<x/>", 8, true } }, ftZIP },
        { "streamed content.xml, more after it", { streamed, { "styles.xml", "<s/>" } }, ftSXC },
        // OpenDocument: the media type in a member "mimetype" names the kind, also where the
        // content is streamed as StarOffice streamed it, and wherever the member lies.
        { "text", { text, { "content.xml", "<x/>" } }, ftODT },
        { "text, streamed content.xml", { text, streamed, { "styles.xml", "<s/>" } }, ftODT },
        { "spreadsheet", { mediaType("application/vnd.oasis.opendocument.spreadsheet"), streamed }, ftODS },
        { "presentation", { mediaType("application/vnd.oasis.opendocument.presentation"), streamed }, ftODP },
        { "StarOffice Calc", { mediaType("application/vnd.sun.xml.calc"), streamed }, ftSXC },
        { "drawing, no type of its own",
            { mediaType("application/vnd.oasis.opendocument.graphics"), streamed }, ftSXC },
        { "media type not first", { { "a.txt", "x" }, text }, ftODT },
        { "media type not first, streamed content.xml", { { "a.txt", "x" }, text, streamed }, ftODT },
        { "media type last, after streamed content.xml", { streamed, { "a.txt", "x" }, text }, ftODT },
        { "media type with a line end", { mediaType("application/vnd.oasis.opendocument.text\n") }, ftZIP },
        { "media type cut short", { mediaType("application/vnd.oasis.opendocument.tex") }, ftZIP },
        { "media type in another member", { { "Mimetype", text.FData }, streamed }, ftSXC },
        { "media type streamed", { { "mimetype", text.FData, 8, false }, streamed }, ftODT },
        { "media type streamed, unsigned descriptor", { { "mimetype", text.FData, 8, false, false }, streamed },
            ftODT },
        { "media type streamed, last", { streamed, { "mimetype", text.FData, 8, false } }, ftODT },
        { "media type with sizes and a descriptor", { { "mimetype", text.FData, 8, true }, streamed }, ftODT },
        { "media type streamed, a line end",
            { { "mimetype", text.FData + "\n", 8, false }, streamed }, ftSXC },
        { "media type empty", { mediaType(""), streamed }, ftSXC },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Built built = buildZip(c.FMembers);
        const Parsed parsed = parseBytes(built.FBytes);
        EXPECT_EQ(parsed.FStatus, psComplete);
        // The size is checked for each type as well, so recognizing a member must not disturb the
        // walk to the end record.
        EXPECT_EQ(parsed.FSize, built.FBytes.size());
        EXPECT_EQ(parsed.FType, c.FType);
    }
}

TEST(ZIPParserTest, MembersCountAsFilesAndDirectories)
{
    // Every folder a path names counts once, with or without an entry of its own: dir, a, a/b.
    const Built built = buildZip({ { "dir/", "" }, { "", "x" }, { "dir/file", "y" }, { "a/b/", "" } });
    const Parsed parsed = parseBytes(built.FBytes);
    EXPECT_EQ(parsed.FStatus, psComplete);
    // The member with the empty name and dir/file. An entry whose name ends in a slash is a
    // directory and does not count here.
    EXPECT_EQ(parsed.FFiles, 2u);
    // "dir" is named twice, by its own entry and by dir/file, and "a" has no entry at all; it is
    // known from the path a/b/ alone.
    EXPECT_EQ(parsed.FDirectories, 3u);
}

TEST(ZIPParserTest, DataDescriptors)
{
    // Streamed members: the next header is found by searching, whatever the descriptor holds.
    // Members with sizes and a descriptor: the descriptor after the data decides its length.
    struct Case {
        const char* FWhat;
        Member FMember;
    };
    const Case cases[] = {
        { "streamed, signed descriptor", { "a", "some data here", 8, false, true } },
        { "streamed, unsigned descriptor", { "a", "some data here", 8, false, false } },
        { "streamed, empty data", { "a", "", 8, false, true } },
        { "streamed, data like a descriptor",
            { "a", std::string("PK\x07\x08", 4) + "0123456789abcdef", 8, false } },
        { "sizes and a signed descriptor", { "a", "some data here", 8, true, true } },
        { "sizes and an unsigned descriptor", { "a", "some data here", 8, true, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        // The member stands at both ends on purpose. After the first copy the walk must find
        // another local header, after the last one the central directory. A descriptor taken for
        // 12 bytes instead of 16, or the reverse, would put the next header 4 bytes off.
        const Built built = buildZip({ c.FMember, { "b", "after" }, c.FMember });
        const Parsed parsed = parseBytes(built.FBytes);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, built.FBytes.size());
        EXPECT_EQ(parsed.FFiles, 3u);
    }
}

TEST(ZIPParserTest, StreamedLastMemberEndsAtItsOwnDirectory)
{
    // A local header that lies after the archive's own central directory belongs to the next
    // file on the medium, not to this archive.
    const Built first = buildZip({ { "a", "x" }, { "b", "streamed", 8, false } });
    Bytes bytes = first.FBytes;
    // The offsets inside the second archive count from its own start, as for two files that lie
    // one behind the other on a medium.
    const Built second = buildZip({ { "c", "y" } });
    bytes.insert(bytes.end(), second.FBytes.begin(), second.FBytes.end());
    const Parsed parsed = parseBytes(bytes);
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FSize, first.FBytes.size());
    // Three would mean that the search behind the streamed member "b" had run on to "c" in the
    // second archive.
    EXPECT_EQ(parsed.FFiles, 2u);
}

TEST(ZIPParserTest, IncompleteArchives)
{
    const std::vector<Member> members { { "a.txt", "hello" }, { "b.txt", "world" } };
    // Both members take 30 + 5 + 5 = 40 bytes, so the directory starts at 80. Its two entries of
    // 51 bytes put the end record at 182, and with the 7-byte comment the archive has 211 bytes.
    const Built full = buildZip(members, "comment");
    const Built noEnd = buildZip(members, "", true, false);
    const Built noCentral = buildZip(members, "", false, false);
    Bytes truncatedEnd = full.FBytes;
    // 10 of the 22 fixed bytes of the end record. A record that is not whole does not count, and
    // the size stops where it starts.
    truncatedEnd.resize(full.FEndOffset + 10);
    Bytes insideLocal = full.FBytes;
    insideLocal.resize(45); // 40 is the end of the first member
    Bytes insideCentral = full.FBytes;
    // 20 of the 46 fixed bytes of the first directory entry.
    insideCentral.resize(full.FCentralOffset + 20);
    Bytes notZip = full.FBytes;
    // Spoils the third byte of the first signature, which is 3 in a local header. The rest of the
    // archive is intact, but the walk has no place to start.
    notZip[2] = 5;
    Bytes zip64End = noEnd.FBytes;
    // A ZIP64 end record by its signature, with zeros for its fields. It stands where the usual
    // end record is expected, does not complete the archive and is not counted in its size.
    putLE(zip64End, 0x06064B50, 4);
    zip64End.resize(zip64End.size() + 60, 0);

    struct Case {
        const char* FWhat;
        Bytes FBytes;
        EParseStatus FStatus;
        uint64_t FSize;
    };
    // Three outcomes: with an end record the archive is complete, and its size includes the whole
    // comment even if the data stops earlier, so 208 bytes still give 211. When the walk stops at
    // a clean border the result is partial and the size is that border. When the data breaks off
    // inside a header, the parse fails and the size is 0, even after a good first member.
    const Case cases[] = {
        { "complete", full.FBytes, psComplete, full.FBytes.size() },
        { "comment longer than the data", Bytes(full.FBytes.begin(), full.FBytes.end() - 3), psComplete,
            full.FBytes.size() },
        { "no end record", noEnd.FBytes, psPartial, noEnd.FEndOffset },
        { "ZIP64 record after the directory", zip64End, psPartial, noEnd.FEndOffset },
        { "end record cut short", truncatedEnd, psPartial, full.FEndOffset },
        // The data ends exactly where the directory would start.
        { "no central directory, nothing after it", noCentral.FBytes, psPartial, noCentral.FCentralOffset },
        { "no central directory, zeros after it",
            [&] {
                Bytes b = noCentral.FBytes;
                b.resize(b.size() + 100, 0);
                return b;
            }(),
            psPartial, noCentral.FCentralOffset },
        { "data ends inside a local header", insideLocal, psFailed, 0 },
        { "data ends inside the first directory header", insideCentral, psFailed, 0 },
        { "no local header first", notZip, psFailed, 0 },
        { "empty", Bytes(), psFailed, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(c.FBytes);
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        EXPECT_EQ(parsed.FSize, c.FSize);
    }
}

TEST(ZIPParserTest, LongNameEndsTheLocalWalk)
{
    // One byte above the longest name the walk accepts. The member before it is kept, so the
    // result is partial and not failed.
    const Built built = buildZip({ { "a", "x" }, { std::string(2049, 'n'), "y" } });
    const Parsed parsed = parseBytes(built.FBytes);
    EXPECT_EQ(parsed.FStatus, psPartial);
    EXPECT_EQ(parsed.FSize, 32u); // the start of the second local header
    EXPECT_EQ(parsed.FFiles, 1u);

    // The limit itself, 2048, is still accepted.
    const Built longest = buildZip({ { "a", "x" }, { std::string(2048, 'n'), "y" } });
    EXPECT_EQ(parseBytes(longest.FBytes).FStatus, psComplete);
}

TEST(ZIPParserTest, MemberNamesAreLoggedEscaped)
{
    // The capture has to exist before the parse, as it collects the lines logged from then on.
    LogTest::LogCapture capture;
    const Built built = buildZip({ { "a.txt", "x" }, { "forged\n00:00:00.000 (error) line", "y" } });
    ASSERT_EQ(parseBytes(built.FBytes).FStatus, psComplete);
    const std::vector<std::string> messages = capture.messages();
    // One line per member: the names stand in the local headers and again in the directory, but
    // are logged once.
    ASSERT_EQ(messages.size(), 2u);
    // An ordinary name is logged unchanged. The second one tries to look like a log line of its
    // own, which the escaped line break prevents.
    EXPECT_EQ(messages[0], "FileName a.txt");
    // The log line writes the line break as \x0A.
    EXPECT_EQ(messages[1], "FileName forged\\x0A00:00:00.000 (error) line");
}

// An archive of thousands of members would fill a debug log with its listing: a walk logs the
// first names and how many members there were, and still counts and types them all.
TEST(ZIPParserTest, ManyMembersLogTheirFirstNamesAndTheirCount)
{
    std::vector<Member> members;
    for (int i = 0; i < 40; ++i)
        members.push_back({ "m" + std::to_string(i), "x" });
    // The member that decides the type is the 41st, far behind the last name logged, so the
    // expected ftDOCX shows that the log limit does not shorten the walk.
    members.push_back({ "word/document.xml", "<w/>" });
    LogTest::LogCapture capture;
    MemoryView view(buildZip(members).FBytes);
    ZIPParser parser(view);
    ASSERT_EQ(parser.parse(pfFileSize), psComplete);
    EXPECT_EQ(parser.fileCount(), 41u);
    EXPECT_EQ(parser.fileType(), ftDOCX);
    const std::vector<std::string> messages = capture.messages();
    // 16 names and the closing line with the count. The test above gets no such line for its 2
    // members.
    ASSERT_EQ(messages.size(), 17u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(messages[i], "FileName m" + std::to_string(i));
    EXPECT_EQ(messages[16], "41 local headers, the names of the first 16 logged");
}

TEST(ZIPParserTest, EncryptionFlagAndReset)
{
    // Just the second member has bit 0 set, and just in its local header. One encrypted member is
    // enough to mark the whole archive.
    MemoryView encrypted(buildZip({ { "a", "x" }, { "b", "y", 1 } }).FBytes);
    MemoryView plain(buildZip({ { "a", "x" } }).FBytes);
    ZIPParser parser(encrypted);
    ASSERT_EQ(parser.parse(pfFileSize), psComplete);
    EXPECT_TRUE(parser.encrypted());
    EXPECT_EQ(parser.fileCount(), 2u);
    ASSERT_EQ(parser.parse(pfFileSize), psComplete);
    // Counts carried over from the first parse would give 4.
    EXPECT_EQ(parser.fileCount(), 2u); // a second parse starts from zero
    // A parser is tied to the view it was made with, so the plain archive needs its own.
    ZIPParser other(plain);
    ASSERT_EQ(other.parse(pfFileSize), psComplete);
    EXPECT_FALSE(other.encrypted());
}

TEST(ZIPParserTest, CallersBoundEndsTheWalkAsPartial)
{
    const Built built = buildZip({ { "a", std::string(1000, 'a') }, { "b", std::string(1000, 'b') } });
    MemoryView view(built.FBytes);
    ZIPParser parser(view);
    // The first member takes 30 + 1 + 1000 = 1031 bytes. The second would end at 2062, beyond the
    // bound of 1500, and is therefore left out completely instead of being cut at 1500.
    parser.setMaxFileSize(1500);
    EXPECT_EQ(parser.parse(pfFileSize), psPartial);
    EXPECT_EQ(parser.fileSize(), 1031u); // the end of the first member
    EXPECT_EQ(parser.fileCount(), 1u);
}

namespace {

// Counts the bytes that reads ask for, searches included.
class CountingView : public Utils::DataViewDelegate {
public:
    using DataViewDelegate::DataViewDelegate;
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        // Counts the length asked for, before the read and whatever it returns; a range that is
        // read twice counts twice.
        FBytesRead += length;
        return DataViewDelegate::data(offset, length);
    }
    uint64_t FBytesRead = 0;
};

// The archive cut before its central directory, then a sparse gigabyte of zeros.
class SparseArchive {
public:
    // Hands the cut position back through centralOffset, as the test compares the parsed size with
    // it. The sample must have an end record, from which the position is taken.
    SparseArchive(const std::string& sample, uint64_t& centralOffset)
    {
        Bytes bytes = readSample(sample);
        const uint8_t endSignature[] = { 'P', 'K', 5, 6 };
        // Takes the last match, since the same four bytes could also occur earlier in a member's
        // data.
        const auto end
            = std::find_end(bytes.begin(), bytes.end(), std::begin(endSignature), std::end(endSignature));
        // The end record holds the start of the central directory at offset 16. Cutting there
        // leaves the local members alone.
        centralOffset = Utils::readLittleEndian32(&*(end + 16));
        bytes.resize(centralOffset);
        // The sample's name is part of the file name, which keeps the files of the two cases
        // apart.
        FPath = std::filesystem::temp_directory_path()
            / ("zip_sparse_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_"
                + sample);
        // The stream is a temporary and closes at the end of the statement, so the bytes are on
        // file before resize_file extends it.
        std::ofstream(FPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::error_code error;
        // Adds 1 GiB without writing it. The form with an error code does not throw; where the
        // file cannot grow, FUsable stays false and the test is skipped.
        std::filesystem::resize_file(FPath, centralOffset + (uint64_t(1) << 30), error);
        FUsable = !error;
    }
    ~SparseArchive() { std::filesystem::remove(FPath); }
    std::filesystem::path FPath;
    bool FUsable = false;
};

} // namespace

// Without a directory nothing tells the walk where to stop, and a naive search would read the
// whole gigabyte. The test limits the bytes requested and still asks for a useful partial size.
TEST(ZIPParserTest, MissingDirectoryBeforeAGigabyteOfZerosIsBounded)
{
    struct Case {
        const char* FSample;
        uint64_t FMaxFileSize; // 0: the parser's own bound
        uint64_t FMostBytesRead;
    };
    // The first case may read 64 KiB in total. The second gets a bound of 16 MiB and may read 33
    // MiB, twice the bound and 1 MiB more, as a search may pass over the same data again.
    const Case cases[] = {
        // Sizes in the local headers: the walk reads headers only.
        { "zip_plain_comment.zip", 0, 64 * 1024 },
        // Streamed members: the search for the next header stops at the caller's bound.
        { "zip_descriptors.zip", 16 << 20, 2 * (16 << 20) + (1 << 20) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FSample);
        uint64_t centralOffset = 0;
        // Declared before the file and the views on it, so it is destroyed after them and removes
        // the file last.
        SparseArchive archive(c.FSample, centralOffset);
        if (!archive.FUsable)
            GTEST_SKIP() << "no sparse file in the temporary folder";
        Files::File file(archive.FPath.string());
        ASSERT_TRUE(file.open(false));
        Utils::RandomAccessStreamDataView stream(&file);
        CountingView counting(&stream);
        ZIPParser parser(counting);
        if (c.FMaxFileSize != 0)
            parser.setMaxFileSize(c.FMaxFileSize);
        const EParseStatus status = parser.parse(pfFileSize);
        // The actual point of the test; the checks after it make sure that the walk did not save
        // its reads by giving up early.
        EXPECT_LE(counting.FBytesRead, c.FMostBytesRead);
        EXPECT_EQ(status, psPartial);
        EXPECT_GT(parser.fileSize(), 0u);
        // The zeros must not be counted as part of the archive.
        EXPECT_LE(parser.fileSize(), centralOffset);
        // With sizes in the local headers the end of the last member is known exactly. For
        // streamed members the end has to be searched for and no header follows in the zeros, so
        // the upper limit above is all that is asked.
        if (c.FMaxFileSize == 0) {
            EXPECT_EQ(parser.fileSize(), centralOffset);
        }
    }
}
