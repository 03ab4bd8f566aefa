// OLE compound files: the files of xlwt and LibreOffice against olefile, their sizes with data
// after them, and hand-built compound files for the stream-name rules, the template test, the
// sector layouts and every inconsistency that must fail the parse.
#include "fileinf/src/OLEStreamParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeOLEStream.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MemoryView.h"
#include "fileinf/tests/Samples.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace FileInf;
using FileInfTest::MemoryView;
using FileInfTest::readSample;

namespace {

using Bytes = std::vector<uint8_t>;

// Checks OLEStreamParser and the identification built on it against two kinds of input. Sample
// files come with their expected type, size and sector size from a table that drives the
// parameterized tests. The other tests use buildCompound(), which lays out a minimal valid
// compound file; they then overwrite single header, FAT or directory fields at fixed offsets and
// parse the result through parseBytes(). Since the unpatched layout parses, a failure after a
// patch comes from the patched field. Offsets into the built bytes come from sectorAt(), so
// patches fit the sector size in use.
struct OleSample {
    std::string FName;
    std::string FType;
    uint64_t FSize = 0;
    uint32_t FSectorSize = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a parameter
// instead of its raw bytes.
[[maybe_unused]] void PrintTo(const OleSample& sample, std::ostream* out) { *out << sample.FName; }

// Runs while the tests are registered, before any test body. Columns are separated by white space;
// a missing number stays 0 and then fails the size check.
std::vector<OleSample> oleSamples()
{
    std::vector<OleSample> samples;
    for (const std::string& line : FileInfTest::tableLines("ole_expected.txt")) {
        std::istringstream fields(line);
        OleSample sample;
        fields >> sample.FName >> sample.FType >> sample.FSize >> sample.FSectorSize;
        samples.push_back(sample);
    }
    return samples;
}

// Overwrites bytes in place, lowest first, so `out` must already reach at + width. The value
// 0xFFFE with width 2 becomes FE FF.
void putLEAt(Bytes& out, size_t at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

// A hand-built compound file: sector 0 holds the FAT, sector 1 the directory (root entry first),
// then each stream's sectors in order.
struct Stream {
    // The size decides how many sectors the stream gets and what its directory entry says. Apart
    // from the head, its data is zeros.
    Stream(std::string name, uint32_t size, Bytes head = {}, uint8_t objectType = 2)
        : FName(std::move(name))
        , FSize(size)
        , FHead(std::move(head))
        , FObjectType(objectType)
    {
    }
    std::string FName;
    uint32_t FSize = 0;
    Bytes FHead; // the first bytes of its first sector
    uint8_t FObjectType = 2;
};

// A built file with what is needed to patch it. FStreamStarts holds the first sector of each
// stream in the order given; the first stream begins at sector 2.
struct Compound {
    Bytes FBytes;
    uint32_t FSectorSize = 0;
    uint32_t FHeaderLength = 0;
    std::vector<int32_t> FStreamStarts;
    // Sector 0 begins after the header, so with 512-byte sectors sector 1 lies at 1024.
    size_t sectorAt(int32_t sector) const { return FHeaderLength + size_t(sector) * FSectorSize; }
    // Replaces the chain link of one sector. It relies on the whole FAT being in sector 0.
    void setFAT(int32_t sector, int32_t value)
    {
        putLEAt(FBytes, sectorAt(0) + 4 * size_t(sector), uint32_t(value), 4);
    }
};

// `shift` is the base-2 logarithm of the sector size. The header takes at least 512 bytes and
// grows to a full sector when sectors are larger.
Compound buildCompound(const std::vector<Stream>& streams, uint16_t shift = 9)
{
    Compound built;
    const uint32_t sectorSize = uint32_t(1) << shift;
    built.FSectorSize = sectorSize;
    built.FHeaderLength = std::max<uint32_t>(512, sectorSize);
    // The first two links describe the fixed sectors: -3 marks a FAT sector and -2 ends the
    // directory's one-sector chain.
    std::vector<int32_t> fat { -3, -2 };
    for (const Stream& stream : streams) {
        // Rounds up, and gives even an empty stream one sector. A first stream of 1500 bytes gets
        // sectors 2, 3 and 4 with the links 3, 4 and -2.
        const uint32_t count = std::max<uint32_t>(1, (stream.FSize + sectorSize - 1) / sectorSize);
        built.FStreamStarts.push_back(int32_t(fat.size()));
        for (uint32_t i = 0; i + 1 < count; ++i)
            fat.push_back(int32_t(fat.size()) + 1);
        fat.push_back(-2);
    }
    // The layout has one FAT sector and one directory sector. With 512 bytes that allows 128 links
    // and four entries, so the root and three streams.
    EXPECT_LE(fat.size(), sectorSize / 4);
    EXPECT_LE(streams.size() + 1, sectorSize / 128);
    Bytes& out = built.FBytes;
    out.assign(built.FHeaderLength + fat.size() * sectorSize, 0);
    const uint8_t signature[] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    std::copy(std::begin(signature), std::end(signature), out.begin());
    putLEAt(out, 24, 0x3E, 2);
    // The format pairs major version 4 with 4096-byte sectors and version 3 with 512-byte ones.
    putLEAt(out, 26, shift == 12 ? 4 : 3, 2);
    putLEAt(out, 28, 0xFFFE, 2);
    putLEAt(out, 30, shift, 2);
    putLEAt(out, 32, 6, 2);
    putLEAt(out, 44, 1, 4); // FAT sectors
    putLEAt(out, 48, 1, 4); // first directory sector
    putLEAt(out, 56, 4096, 4); // mini-stream cutoff
    putLEAt(out, 60, uint32_t(-2), 4); // no mini-FAT
    putLEAt(out, 64, 0, 4);
    putLEAt(out, 68, uint32_t(-2), 4); // no DIFAT sector
    putLEAt(out, 72, 0, 4);
    // The first of the 109 header slots for FAT sectors names sector 0; the loop marks the other
    // 108 as free.
    putLEAt(out, 76, 0, 4);
    for (int i = 1; i < 109; ++i)
        putLEAt(out, 76 + 4 * i, uint32_t(-1), 4);
    // Links behind the last sector are -1, free, so they do not count towards the file's size.
    for (size_t i = 0; i < sectorSize / 4; ++i)
        putLEAt(out, built.sectorAt(0) + 4 * i, uint32_t(i < fat.size() ? fat[i] : -1), 4);

    // Entries are 128 bytes with the name in UTF-16. The name length counts bytes and includes the
    // terminator, so "Root Entry" gives 22. The links between entries stay zero, so streams are
    // found by their position in the directory.
    auto putEntry = [&](size_t index, const std::string& name, uint8_t type, int32_t start, uint32_t size) {
        const size_t at = built.sectorAt(1) + 128 * index;
        for (size_t i = 0; i < name.size() && i < 31; ++i)
            putLEAt(out, at + 2 * i, uint8_t(name[i]), 2);
        putLEAt(out, at + 64, 2 * (std::min<size_t>(name.size(), 31) + 1), 2);
        out[at + 66] = type;
        putLEAt(out, at + 116, uint32_t(start), 4);
        putLEAt(out, at + 120, size, 4);
    };
    // The root entry's start and size describe the mini stream; -2 and 0 mean there is none.
    putEntry(0, "Root Entry", 5, -2, 0);
    for (size_t i = 0; i < streams.size(); ++i) {
        const Stream& stream = streams[i];
        putEntry(i + 1, stream.FName, stream.FObjectType, built.FStreamStarts[i], stream.FSize);
        // The copy is not cut to the stream, so a head must fit in the stream's sectors.
        std::copy(stream.FHead.begin(), stream.FHead.end(),
            out.begin() + ptrdiff_t(built.sectorAt(built.FStreamStarts[i])));
    }
    return built;
}

// Results copied out of the parser, which ends together with its view when parseBytes() returns.
struct Parsed {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    EFileType FType = ftNone;
};

Parsed parseBytes(const Bytes& bytes, uint32_t flags = pfFileType | pfFileSize)
{
    MemoryView view(bytes);
    OLEStreamParser parser(view);
    Parsed parsed;
    parsed.FStatus = parser.parse(flags);
    parsed.FSize = parser.fileSize();
    parsed.FType = parser.fileType();
    return parsed;
}

// The head of a Word file-information block: identifier A5EC, template flag in byte 10.
Bytes wordHead(bool templateFlag)
{
    return { 0xEC, 0xA5, 0xC1, 0, 0, 0, 0, 0, 0, 0, uint8_t(templateFlag ? 1 : 0) };
}

} // namespace

class OLESampleTest : public ::testing::TestWithParam<OleSample> { };

TEST_P(OLESampleTest, TypeAndSizeEqualOlefile)
{
    const OleSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    ASSERT_EQ(file.size(), expected.FSize);
    MemoryView view(file);
    FileInfo info;
    FileTypeOLEStream handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_STREQ(fileTypeName(info.fileType()), expected.FType.c_str());
    EXPECT_EQ(info.estimatedFileSize(), expected.FSize);
    // The handler reports the size as an estimate and leaves the exact size field unset.
    EXPECT_FALSE(info.isPresent(ieFileSize));

    OLEStreamParser parser(view);
    ASSERT_EQ(parser.parse(pfFileSize), psComplete);
    EXPECT_EQ(parser.sectorSize(), expected.FSectorSize);
}

// The size has to come from the file's own tables, as the view now ends well behind the last
// sector.
TEST_P(OLESampleTest, SizeWithDataAfterTheFile)
{
    const OleSample& expected = GetParam();
    // The fixed seed gives the same noise on each run and platform.
    std::mt19937 random(7);
    Bytes noise(20000);
    for (uint8_t& byte : noise)
        byte = uint8_t(random());
    // The third tail is itself a compound file, so a valid signature directly behind the end must
    // not extend the size.
    for (const Bytes& tail : { noise, Bytes(9000, 0), readSample("ole_xlwt.xls") }) {
        Bytes bytes = readSample(expected.FName);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const Parsed parsed = parseBytes(bytes);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, expected.FSize);
    }
}

// Goes through identifyView() on a view with 512-byte blocks, so choosing the handler is tested as
// well as the handler itself.
TEST_P(OLESampleTest, IdentificationReachesTheHandler)
{
    const OleSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_STREQ(fileTypeName(info->fileType()), expected.FType.c_str());
    EXPECT_EQ(info->fileSize(), file.size());
}

INSTANTIATE_TEST_SUITE_P(Samples, OLESampleTest, ::testing::ValuesIn(oleSamples()),
    [](const ::testing::TestParamInfo<OleSample>& info) {
        // GoogleTest accepts letters, digits and underscores in test names, so "ole_xlwt.xls"
        // becomes "ole_xlwt_xls". The results must stay unique.
        std::string name = info.param.FName;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(OLEStreamParserTest, StreamNamesDecideTheType)
{
    struct Case {
        const char* FWhat;
        std::vector<Stream> FStreams;
        EFileType FType;
    };
    // Directory order matters: Workbook before WordDocument gives ftXLS. An entry of object type
    // 1, a storage, can decide the type as "Quill" does, while type 0 marks an unused entry whose
    // name must be ignored.
    const Case cases[] = {
        { "no known stream", { { "Contents", 100 } }, ftOLEStream },
        { "Word", { { "WordDocument", 100 } }, ftDOC },
        { "PowerPoint", { { "Current User", 40 }, { "PowerPoint Document", 900 } }, ftPPT },
        { "PowerPoint 4", { { "PP40", 100 } }, ftPPT },
        { "Publisher", { { "Quill", 0, {}, 1 }, { "Contents", 100 } }, ftPUB },
        { "Excel 5", { { "Book", 100 } }, ftXLS },
        { "Excel 97", { { "Workbook", 100 } }, ftXLS },
        { "first match decides", { { "Workbook", 100 }, { "WordDocument", 100 } }, ftXLS },
        { "names are case-sensitive", { { "workbook", 100 } }, ftOLEStream },
        { "summary with a prefix", { { "\x05JSRV_SummaryInformation", 100 } }, ftJTD },
        { "empty entries are skipped", { { "Workbook", 100, {}, 0 } }, ftOLEStream },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Compound built = buildCompound(c.FStreams);
        const Parsed parsed = parseBytes(built.FBytes);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FType, c.FType);
        EXPECT_EQ(parsed.FSize, built.FBytes.size());
    }
}

TEST(OLEStreamParserTest, EntriesAreLoggedWithEscapedNames)
{
    // The capture must exist before the parse, or the messages would be missed.
    LogTest::LogCapture capture;
    const Compound built = buildCompound({ { "\x05SummaryInformation", 100 } });
    ASSERT_EQ(parseBytes(built.FBytes).FStatus, psComplete);
    const std::vector<std::string> messages = capture.messages();
    // The directory sector has four slots; the two unused ones must not be logged.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Name: Root Entry Size 0 First SecID 0xFFFFFFFE");
    // The log line writes the control byte as \x05.
    EXPECT_EQ(messages[1], "Name: \\x05SummaryInformation Size 100 First SecID 0x2");
}

// The type depends on the stream's first bytes only from 4096 bytes on, the mini-stream cutoff in
// the header. Below it, the stream's start is not a regular sector number.
TEST(OLEStreamParserTest, WordTemplateTest)
{
    struct Case {
        const char* FWhat;
        uint32_t FSize;
        Bytes FHead;
        EFileType FType;
    };
    // The head is also written for the 4095-byte stream, so a parser that read it there would
    // answer ftDOT instead of ftDOC.
    const Case cases[] = {
        { "template flag set", 5000, wordHead(true), ftDOT },
        { "template flag clear", 5000, wordHead(false), ftDOC },
        { "other identifier", 5000, { 0xED, 0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 1 }, ftDOC },
        { "below the cutoff", 4095, wordHead(true), ftDOC },
        { "at the cutoff", 4096, wordHead(true), ftDOT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Compound built = buildCompound({ { "WordDocument", c.FSize, c.FHead } });
        EXPECT_EQ(parseBytes(built.FBytes).FType, c.FType);
    }

    // A stream below the cutoff is not read: a start sector outside the data does no harm.
    Compound small = buildCompound({ { "WordDocument", 100 } });
    // Entry 1 of the directory, start field: 5000 is a sector number here, far outside this
    // three-sector file.
    putLEAt(small.FBytes, small.sectorAt(1) + 128 + 116, 5000, 4);
    EXPECT_EQ(parseBytes(small.FBytes).FType, ftDOC);
    // One above it is read, and a sector that cannot be read fails the parse.
    Compound large = buildCompound({ { "WordDocument", 5000, wordHead(true) } });
    // The same patch on a stream of 5000 bytes, whose ten sectors end long before sector 5000.
    putLEAt(large.FBytes, large.sectorAt(1) + 128 + 116, 5000, 4);
    EXPECT_EQ(parseBytes(large.FBytes).FStatus, psFailed);
}

TEST(OLEStreamParserTest, SectorSizes)
{
    // 4096-byte sectors follow a header padded to a whole sector.
    const Compound large = buildCompound({ { "WordDocument", 9000, wordHead(true) } }, 12);
    const Parsed parsed = parseBytes(large.FBytes);
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FType, ftDOT);
    EXPECT_EQ(parsed.FSize, large.FBytes.size());
    // The stream needs three sectors of 4096 bytes; with the FAT and the directory that makes five
    // behind the header.
    EXPECT_EQ(parsed.FSize, 4096u + 5 * 4096u);

    // 128-byte sectors hold one directory entry each: the root, then nothing of the streams.
    Compound small = buildCompound({}, 7);
    EXPECT_EQ(parseBytes(small.FBytes).FStatus, psComplete);

    // A shift of 6 would make sectors of 64 bytes, half a directory entry. From 32 on, shifting a
    // 32-bit value is undefined in C++, so the range must be checked before the sector size is
    // computed.
    for (const uint16_t shift : { 0, 1, 6, 17, 31, 32, 40, 65535 }) {
        SCOPED_TRACE(shift);
        Compound bad = buildCompound({ { "Workbook", 100 } });
        putLEAt(bad.FBytes, 30, shift, 2);
        EXPECT_EQ(parseBytes(bad.FBytes).FStatus, psFailed);
    }
}

TEST(OLEStreamParserTest, SizeCoversTheHighestSectorInUse)
{
    // The last stream has one sector, and no table entry points to it.
    const Compound built = buildCompound({ { "Workbook", 1500 }, { "Other", 10 } });
    const Parsed parsed = parseBytes(built.FBytes);
    EXPECT_EQ(parsed.FSize, built.FBytes.size());
    // Workbook takes sectors 2 to 4 and Other takes sector 5, which makes six. Going by the
    // highest link value, 4, would lose the last sector.
    EXPECT_EQ(parsed.FSize, 512u + 6 * 512u);
}

TEST(OLEStreamParserTest, InconsistenciesFailTheParse)
{
    const Compound good = buildCompound({ { "Workbook", 1500 } });
    ASSERT_EQ(parseBytes(good.FBytes).FStatus, psComplete);
    // Applies one change to a copy, so the cases stay independent and `good` remains intact.
    auto changed = [&](auto change) {
        Compound copy = good;
        change(copy);
        return copy.FBytes;
    };
    struct Case {
        const char* FWhat;
        Bytes FBytes;
        EParseStatus FStatus;
    };
    // The first row is the unchanged control. Two announced FAT sectors fail because the header
    // lists just one, and link 500 fails because the FAT has 128 entries.
    const Case cases[] = {
        { "byte order FE FF", good.FBytes, psComplete },
        { "byte order FF FE", changed([](Compound& c) { putLEAt(c.FBytes, 28, 0xFEFF, 2); }), psFailed },
        { "FAT count too high", changed([](Compound& c) { putLEAt(c.FBytes, 44, 2, 4); }), psFailed },
        { "FAT count zero", changed([](Compound& c) { putLEAt(c.FBytes, 44, 0, 4); }), psFailed },
        { "DIFAT count without DIFAT sectors", changed([](Compound& c) { putLEAt(c.FBytes, 72, 1, 4); }),
            psFailed },
        { "directory chain loops", changed([](Compound& c) { c.setFAT(1, 1); }), psFailed },
        { "directory chain leaves the FAT", changed([](Compound& c) { c.setFAT(1, 500); }), psFailed },
        { "directory starts negative", changed([](Compound& c) { putLEAt(c.FBytes, 48, uint32_t(-2), 4); }),
            psFailed },
        { "mini-FAT count without a chain", changed([](Compound& c) { putLEAt(c.FBytes, 64, 1, 4); }),
            psFailed },
        { "mini-FAT chain shorter than its count", changed([](Compound& c) {
             // Starts the mini-FAT chain at the directory's sector, whose link is -2: the chain
             // has one sector where the header announces two.
             putLEAt(c.FBytes, 60, 1, 4);
             putLEAt(c.FBytes, 64, 2, 4);
         }),
            psFailed },
        { "mini stream chain loops", changed([](Compound& c) {
             // Points the root entry's mini stream at Workbook's chain and closes that chain into
             // a ring: 2, 3, 4, then 2 again.
             putLEAt(c.FBytes, c.sectorAt(1) + 116, 2, 4);
             c.setFAT(4, 2);
         }),
            psFailed },
        { "directory sector beyond the data",
            changed([](Compound& c) { c.FBytes.resize(c.sectorAt(1) + 100); }), psFailed },
        { "header cut short", Bytes(good.FBytes.begin(), good.FBytes.begin() + 300), psFailed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(c.FBytes);
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        if (c.FStatus == psFailed) {
            // A failed parse must not leave a size from the part it got through.
            EXPECT_EQ(parsed.FSize, 0u);
        }
    }
}

TEST(OLEStreamParserTest, DIFATChains)
{
    // 109 FAT sectors listed in the header and more in DIFAT sectors: a file whose FAT spans
    // 110 sectors, all of them sector 0 again, which the reader takes as it finds them.
    Compound built = buildCompound({ { "Workbook", 100 } });
    Bytes& bytes = built.FBytes;
    for (int i = 0; i < 109; ++i)
        putLEAt(bytes, 76 + 4 * i, 0, 4);
    // The DIFAT sector is the stream's sector 2 (its data is not read by anyone else).
    const size_t difat = built.sectorAt(2);
    // A DIFAT sector holds 127 FAT sector numbers and, in its last slot, the link to the next
    // DIFAT sector. Here one number is used and the rest, with the link, stays free.
    for (size_t i = 0; i < 128; ++i)
        putLEAt(bytes, difat + 4 * i, uint32_t(-1), 4);
    putLEAt(bytes, difat, 0, 4);
    putLEAt(bytes, 68, 2, 4);
    putLEAt(bytes, 72, 1, 4);
    // 109 numbers in the header and one in the DIFAT sector; the count must equal the numbers
    // found.
    putLEAt(bytes, 44, 110, 4);
    EXPECT_EQ(parseBytes(bytes).FStatus, psComplete);

    struct Case {
        const char* FWhat;
        // A plain function pointer takes lambdas without captures, so the DIFAT offset is passed
        // as an argument.
        void (*FChange)(Bytes& bytes, size_t difat);
    };
    const Case failures[] = {
        { "more DIFAT sectors announced", [](Bytes& b, size_t) { putLEAt(b, 72, 2, 4); } },
        { "first DIFAT sector negative", [](Bytes& b, size_t) { putLEAt(b, 68, uint32_t(-2), 4); } },
        { "FAT count disagrees", [](Bytes& b, size_t) { putLEAt(b, 44, 111, 4); } },
        // Completely filled: the chain link (-2) is followed and cannot be read.
        { "filled DIFAT sector",
            [](Bytes& b, size_t at) {
                for (size_t i = 0; i < 127; ++i)
                    putLEAt(b, at + 4 * i, 0, 4);
                putLEAt(b, at + 4 * 127, uint32_t(-2), 4);
                // 236 matches the numbers now present, so the count cannot be what fails; the link
                // is.
                putLEAt(b, 44, 109 + 127, 4);
            } },
        // A chain that returns to itself with every entry valid.
        { "DIFAT chain loops",
            [](Bytes& b, size_t at) {
                for (size_t i = 0; i < 127; ++i)
                    putLEAt(b, at + 4 * i, 0, 4);
                putLEAt(b, at + 4 * 127, 2, 4);
                // With both counts this high, neither ends the walk soon: at 127 numbers a round
                // it would take about 16.9 million rounds to reach the FAT count.
                putLEAt(b, 44, 0x7FFFFFFF, 4);
                putLEAt(b, 72, 0x7FFFFFFF, 4);
            } },
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.FWhat);
        // Each change starts from the file with the working DIFAT chain, not from the plain one.
        Bytes copy = bytes;
        c.FChange(copy, difat);
        EXPECT_EQ(parseBytes(copy).FStatus, psFailed);
    }
}

TEST(OLEStreamParserTest, CallersBoundLimitsTheReads)
{
    const Compound built = buildCompound({ { "Workbook", 3000 } });
    MemoryView view(built.FBytes);
    OLEStreamParser parser(view);
    // One byte short of the directory sector's end: the limit is 1535 and the sector ends at 1536.
    // The view holds the data, so the bound alone must make the read fail.
    parser.setMaxFileSize(built.sectorAt(1) + 511);
    EXPECT_EQ(parser.parse(pfFileSize), psFailed);
    // The same parser is used again, so the failed parse must leave nothing behind that spoils the
    // next one.
    parser.setMaxFileSize(built.FBytes.size());
    EXPECT_EQ(parser.parse(pfFileSize), psComplete);
    // The type is set although just the size was requested.
    EXPECT_EQ(parser.fileType(), ftXLS);
}
