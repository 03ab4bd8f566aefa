// ARJ archives: the files of arj against its own listing, their sizes with data after them, and
// hand-built archives for the header rules, the end marker and the results.
#include "fileinf/src/ARJParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeARJ.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MemoryView.h"
#include "fileinf/tests/Samples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// One line of the expected table. The fields stand in the order of its columns, which arjSamples()
// relies on when it reads them.
struct ArjSample {
    std::string FName;
    uint64_t FSize = 0;
    uint32_t FFiles = 0;
    uint32_t FDirectories = 0;
    uint64_t FCompressed = 0;
    uint64_t FUncompressed = 0;
};

// GoogleTest finds this overload by argument type and uses it to show the parameter; without it
// the raw bytes of the struct would be printed. The attribute silences the warning for a function
// that nothing here calls by name.
[[maybe_unused]] void PrintTo(const ArjSample& sample, std::ostream* out) { *out << sample.FName; }

std::vector<ArjSample> arjSamples()
{
    std::vector<ArjSample> samples;
    for (const std::string& line : FileInfTest::tableLines("arj_expected.txt")) {
        std::istringstream fields(line);
        ArjSample sample;
        // Extraction splits at white space, so a sample's name must not contain any. Columns that
        // are missing at the end of a line leave their fields at 0.
        fields >> sample.FName >> sample.FSize >> sample.FFiles >> sample.FDirectories >> sample.FCompressed
            >> sample.FUncompressed;
        samples.push_back(sample);
    }
    return samples;
}

// Writes the lowest byte first: the value 40 with width 2 becomes 0x28 0x00.
void putLE(Bytes& out, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A header: id, basic size, basic part (file type at 10, sizes at 16 and 20 of the header),
// CRC, extended-header size and, when not 0, the extended header with its CRC.
void putHeader(Bytes& out, uint16_t basicSize, uint8_t flags, uint8_t fileType, uint32_t compressed,
    uint32_t uncompressed, uint16_t extendedSize = 0, uint8_t securityVersion = 0)
{
    // The buffer may already hold earlier headers and data, so the offsets below count from the
    // start of this header.
    const size_t start = out.size();
    out.push_back(0x60);
    out.push_back(0xEA);
    putLE(out, basicSize, 2);
    // The basic part is created as zeros before its fields are set by index. The last of them lies
    // at offset 23, so basicSize must be at least 20 or the writes would run past the end.
    out.resize(start + 4 + basicSize, 0);
    out[start + 4] = 30;
    out[start + 8] = flags;
    out[start + 9] = securityVersion;
    out[start + 10] = fileType;
    for (int i = 0; i < 4; ++i) {
        out[start + 16 + i] = uint8_t(compressed >> (8 * i));
        out[start + 20 + i] = uint8_t(uncompressed >> (8 * i));
    }
    putLE(out, 0, 4); // CRC, not checked
    putLE(out, extendedSize, 2);
    // Without an extended header there is no CRC for it either. A basic size of 40 therefore gives
    // 4 + 40 + 4 + 2 = 50 bytes, and an extended header of 12 adds 12 + 4 = 16.
    if (extendedSize != 0) {
        out.resize(out.size() + extendedSize, 0xEE);
        putLE(out, 0, 4);
    }
}

// With the default basic size the header takes 55 bytes, so an entry with 100 bytes of data takes
// 155. The uncompressed size is set to twice the compressed one, so the two fields differ unless
// the entry is empty.
void putEntry(
    Bytes& out, uint8_t fileType, uint32_t compressed, uint16_t basicSize = 45, uint16_t extendedSize = 0)
{
    putHeader(out, basicSize, 0, fileType, compressed, compressed * 2, extendedSize);
    out.resize(out.size() + compressed, 0x5A);
}

// The end marker is a header id followed by a basic size of 0, with no CRC or further fields, 4
// bytes in all.
void putEnd(Bytes& out)
{
    const uint8_t end[] = { 0x60, 0xEA, 0, 0 };
    out.insert(out.end(), std::begin(end), std::end(end));
}

struct Parsed {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    uint32_t FFiles = 0;
    uint32_t FDirectories = 0;
    bool FEncrypted = false;
};

// A maxFileSize of 0 means that no bound is passed on and the parser keeps its own.
Parsed parseBytes(const Bytes& bytes, uint64_t maxFileSize = 0)
{
    MemoryView view(bytes);
    ARJParser parser(view);
    if (maxFileSize != 0)
        parser.setMaxFileSize(maxFileSize);
    Parsed parsed;
    parsed.FStatus = parser.parse(pfFileSize);
    parsed.FSize = parser.fileSize();
    parsed.FFiles = parser.fileCount();
    parsed.FDirectories = parser.directoryCount();
    parsed.FEncrypted = parser.encrypted();
    return parsed;
}

} // namespace

class ARJSampleTest : public ::testing::TestWithParam<ArjSample> { };

TEST_P(ARJSampleTest, RecordEqualsTheListing)
{
    const ArjSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    ASSERT_EQ(file.size(), expected.FSize);
    MemoryView view(file);
    FileInfo info;
    FileTypeARJ handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.fileType(), ftARJ);
    EXPECT_EQ(info.estimatedFileSize(), expected.FSize);
    EXPECT_TRUE(info.isPresent(ieEncrypted));
    EXPECT_FALSE(info.encrypted());
    EXPECT_EQ(info.fileCount(), expected.FFiles);
    // A count of 0 directories is expected as an absent element, so the number is compared only
    // when the listing has some.
    EXPECT_EQ(info.isPresent(ieDirectoryCount), expected.FDirectories != 0);
    if (expected.FDirectories != 0) {
        EXPECT_EQ(info.directoryCount(), expected.FDirectories);
    }
    EXPECT_EQ(info.compressedSize(), expected.FCompressed);
    EXPECT_EQ(info.uncompressedSize(), expected.FUncompressed);
}

TEST_P(ARJSampleTest, SizeWithDataAfterTheArchive)
{
    const ArjSample& expected = GetParam();
    // The fixed seed makes the noise the same in each run, so a failure can be repeated.
    std::mt19937 random(3);
    Bytes noise(5000);
    for (uint8_t& byte : noise)
        byte = uint8_t(random());
    // The last tail is another archive. Its main header carries the same id as an entry, so only
    // the end marker tells the walk to stop before it.
    for (const Bytes& tail : { Bytes(), noise, Bytes(3000, 0), readSample("arj_files.arj") }) {
        Bytes bytes = readSample(expected.FName);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const Parsed parsed = parseBytes(bytes);
        // Complete only with files and directories both present.
        EXPECT_EQ(parsed.FStatus, expected.FDirectories != 0 ? psComplete : psPartial);
        EXPECT_EQ(parsed.FSize, expected.FSize);
    }
}

TEST_P(ARJSampleTest, IdentificationReachesTheHandler)
{
    const Bytes file = readSample(GetParam().FName);
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_EQ(info->fileType(), ftARJ);
    EXPECT_EQ(info->fileSize(), file.size());
}

INSTANTIATE_TEST_SUITE_P(Samples, ARJSampleTest, ::testing::ValuesIn(arjSamples()),
    [](const ::testing::TestParamInfo<ArjSample>& info) {
        // GoogleTest accepts only letters, digits and underscores in a test name, so the dot
        // before the extension is replaced.
        std::string name = info.param.FName;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST(ARJParserTest, HeaderWalk)
{
    Bytes one;
    putHeader(one, 40, 0, 2, 0, 0);
    putEntry(one, 0, 100);
    putEnd(one);
    Bytes withDirectory = one;
    // Removes the 4-byte end marker so that a directory entry can be appended to the same archive;
    // the marker is then written again behind it.
    withDirectory.erase(withDirectory.end() - 4, withDirectory.end());
    putEntry(withDirectory, 3, 0);
    putEnd(withDirectory);
    Bytes extended;
    putHeader(extended, 40, 0, 2, 0, 0, 12);
    // File type 1 counts as a file just like type 0, and type 3 as a directory. The extended
    // header of 20 bytes adds 24 with its CRC, and the walk has to pass over it to find the data.
    putEntry(extended, 1, 10, 45, 20);
    putEntry(extended, 3, 0);
    putEntry(extended, 4, 7); // counted nowhere
    putEnd(extended);
    Bytes noEnd = one;
    noEnd.erase(noEnd.end() - 4, noEnd.end());
    Bytes otherAfter = noEnd;
    otherAfter.resize(otherAfter.size() + 100, 0x11);

    struct Case {
        const char* FWhat;
        Bytes FBytes;
        EParseStatus FStatus;
        uint64_t FSize;
        uint32_t FFiles;
        uint32_t FDirectories;
    };
    // In the first archive the main header ends at 50, the entry's header at 105 and its data at
    // 205. The cut at 100 thus falls into the entry's header and the one at 150 into its data.
    // Both fail, while an archive that lacks only the end marker is partial with 205 bytes.
    const Case cases[] = {
        { "one file", one, psPartial, 50 + 155 + 4, 1, 0 },
        { "a file and a directory", withDirectory, psComplete, 50 + 155 + 55 + 4, 1, 1 },
        { "extended headers", extended, psComplete, 50 + 16 + (55 + 24 + 10) + 55 + (55 + 7) + 4, 1, 1 },
        // The data ends exactly where the next header would start.
        { "no end marker", noEnd, psPartial, 205, 1, 0 },
        { "something else after the entries", otherAfter, psPartial, 205, 1, 0 },
        { "cut inside an entry", Bytes(one.begin(), one.begin() + 100), psFailed, 0, 0, 0 },
        { "cut inside the data", Bytes(one.begin(), one.begin() + 150), psFailed, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Parsed parsed = parseBytes(c.FBytes);
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        // After a failure size and counts are not compared; the zeros in those rows only fill the
        // fields.
        if (c.FStatus != psFailed) {
            EXPECT_EQ(parsed.FSize, c.FSize);
            EXPECT_EQ(parsed.FFiles, c.FFiles);
            EXPECT_EQ(parsed.FDirectories, c.FDirectories);
        }
    }
}

TEST(ARJParserTest, MainHeaderChecks)
{
    struct Case {
        const char* FWhat;
        uint16_t FBasicSize;
        uint8_t FFlags;
        uint8_t FFileType;
        uint8_t FSecurityVersion;
        EParseStatus FStatus;
        bool FEncrypted;
    };
    // The limits of the basic size are tested on both sides: 33 and 2600 pass, 32 and 2601 fail.
    // File type 2 marks the main header. The accepted rows are partial, not complete, because the
    // archive built below holds one file and no directory.
    const Case cases[] = {
        { "plain", 40, 0x00, 2, 0, psPartial, false },
        { "garbled flag is not tested", 40, 0x01, 2, 0, psPartial, false },
        { "old secured flag", 40, 0x02, 2, 0, psPartial, true },
        { "secured flag", 40, 0x40, 2, 2, psPartial, true },
        { "smallest basic size", 33, 0, 2, 0, psPartial, false },
        { "largest basic size", 2600, 0, 2, 0, psPartial, false },
        { "basic size too small", 32, 0, 2, 0, psFailed, false },
        { "basic size too large", 2601, 0, 2, 0, psFailed, false },
        { "not an archive header", 40, 0, 0, 0, psFailed, false },
        { "security version 3", 40, 0, 2, 3, psFailed, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        Bytes bytes;
        putHeader(bytes, c.FBasicSize, c.FFlags, c.FFileType, 0, 0, 0, c.FSecurityVersion);
        putEntry(bytes, 0, 3);
        putEnd(bytes);
        const Parsed parsed = parseBytes(bytes);
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        if (c.FStatus != psFailed) {
            EXPECT_EQ(parsed.FEncrypted, c.FEncrypted);
            // The full size shows that the first entry was looked for at the right place after a
            // main header of unusual length: with a basic size of 33 it is 43 + 58 + 4 = 105.
            EXPECT_EQ(parsed.FSize, bytes.size());
        }
    }
    // The data stops right after a basic size that is itself in range, so nothing of the basic
    // part can be read.
    EXPECT_EQ(parseBytes(Bytes { 0x60, 0xEA, 40, 0 }).FStatus, psFailed);
}

TEST(ARJParserTest, CallersBoundEndsTheWalkAsPartial)
{
    Bytes bytes;
    putHeader(bytes, 40, 0, 2, 0, 0);
    putEntry(bytes, 0, 1000);
    putEntry(bytes, 3, 0);
    putEntry(bytes, 0, 1000);
    putEnd(bytes);
    // The first two entries end at 50 + 1055 + 55 = 1160; the third would end at 2215, past the
    // bound of 1500, and is left out of both size and count. The result is partial although a file
    // and a directory were found.
    const Parsed parsed = parseBytes(bytes, 1500);
    EXPECT_EQ(parsed.FStatus, psPartial);
    EXPECT_EQ(parsed.FSize, 50u + 1055 + 55); // the entries that lie wholly inside the bound
    EXPECT_EQ(parsed.FFiles, 1u);
    EXPECT_EQ(parsed.FDirectories, 1u);
}
