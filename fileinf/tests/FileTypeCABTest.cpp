// FileInf::FileTypeCAB over cabinets made by gcab (cabextract's listings come with them) and over
// cabinets built field by field.
#include "fileinf/src/FileTypeCAB.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/DocumentSamples.h"
#include "fileinf/tests/MemoryView.h"

#include <gtest/gtest.h>

#include <string>

using namespace FileInf;
using namespace FileInfTest;

namespace {

// Checks that cabinets are recognised and that their counts and sizes add up. Two gcab samples are
// compared with recorded values; the rest are made by build, which lays out a Cabinet description
// byte by byte, and go through the general identification. The reader has to follow the header to
// the folder table and from there to the data blocks, whose sizes give the totals. Cabinets with a
// broken chain must not be reported as CAB.
class CABSampleTest : public testing::TestWithParam<const char*> { };

TEST_P(CABSampleTest, ReadsTheTotals)
{
    const Bytes sample = readDocumentSample(GetParam());
    const auto expected = documentSampleValues(GetParam());
    const std::unique_ptr<FileInfo> info = identifyBuffer(sample.data(), sample.size());
    EXPECT_EQ(info->fileType(), ftCAB);
    // at() and the number conversions throw on a missing or malformed value, so an incomplete
    // table entry fails the test instead of passing as zero.
    EXPECT_EQ(info->estimatedFileSize(), std::stoull(expected.at("size")));
    EXPECT_EQ(info->fileCount(), std::stoul(expected.at("files")));
    EXPECT_EQ(info->directoryCount(), std::stoul(expected.at("folders")));
    EXPECT_EQ(info->uncompressedSize(), std::stoull(expected.at("uncompressed")));
    EXPECT_EQ(info->compressedSize(), std::stoull(expected.at("compressed")));
}

INSTANTIATE_TEST_SUITE_P(Samples, CABSampleTest, testing::Values("cab_gcab_stored.cab", "cab_gcab_mszip.cab"),
    [](const auto& info) {
        std::string name = info.param;
        // Removes the underscores and the dot: "cab_gcab_mszip.cab" becomes "cabgcabmszipcab",
        // since gtest does not accept a dot in a test name. The cast matters because isalnum is
        // undefined for negative char values.
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

// Writes the low byte first and grows the buffer with zeros when the field lies beyond its end.
// build relies on that growth to append fields.
void putLE(Bytes& bytes, size_t offset, uint64_t value, int width)
{
    if (bytes.size() < offset + width)
        bytes.resize(offset + width, 0);
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

struct Block {
    uint16_t compressed, uncompressed;
};

struct Cabinet {
    uint16_t flags = 0;
    uint16_t headerReserve = 0;
    uint8_t folderReserve = 0, blockReserve = 0;
    std::vector<std::string> names = {}; // previous and next cabinet names, as the flags say
    std::vector<std::vector<Block>> folders = {};
    uint16_t files = 1;
    uint64_t blockStartShift = 0; // moves every folder's first block by this much
};

// Header, reserve, names, folder table, then each folder's blocks with their data.
Bytes build(const Cabinet& c)
{
    Bytes bytes(36, 0);
    bytes[0] = 'M', bytes[1] = 'S', bytes[2] = 'C', bytes[3] = 'F';
    putLE(bytes, 26, c.folders.size(), 2);
    putLE(bytes, 28, c.files, 2);
    putLE(bytes, 30, c.flags, 2);
    // Flag 4 announces the three reserve sizes at offset 36. Without it these four bytes do not
    // exist, and the names or the folder table start there.
    if (c.flags & 4) {
        putLE(bytes, 36, c.headerReserve, 2);
        putLE(bytes, 38, c.folderReserve, 1);
        putLE(bytes, 39, c.blockReserve, 1);
        bytes.resize(40 + c.headerReserve, 0xEE);
    }
    for (const std::string& name : c.names) {
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0);
    }
    const size_t table = bytes.size();
    // A table entry is 8 bytes plus the folder reserve. The filler 0xDD remains in whatever is not
    // written below, so a reader using the wrong entry length picks up wrong offsets.
    bytes.resize(table + c.folders.size() * (8 + c.folderReserve), 0xDD);
    for (size_t f = 0; f < c.folders.size(); ++f) {
        // The current end of the buffer is where this folder's first block will go, so it must be
        // taken before blocks are appended. With one folder and no reserve that is 36 + 8 = 44.
        putLE(bytes, table + f * (8 + c.folderReserve), bytes.size() + c.blockStartShift, 4);
        putLE(bytes, table + f * (8 + c.folderReserve) + 4, c.folders[f].size(), 2);
        for (const Block& block : c.folders[f]) {
            const size_t at = bytes.size();
            putLE(bytes, at + 4, block.compressed, 2);
            putLE(bytes, at + 6, block.uncompressed, 2);
            // The block header takes 8 bytes; its first four stay zero. The block reserve comes
            // between it and the data, so a reader that ignores the reserve lands inside the data.
            bytes.resize(at + 8 + c.blockReserve + block.compressed, 0x5A);
        }
    }
    // The total size can be filled in only after the last block has been added.
    putLE(bytes, 8, bytes.size(), 4);
    return bytes;
}

struct CabinetCase {
    const char* name;
    Cabinet cabinet;
    bool accepted;
    uint64_t compressed, uncompressed;
};

// Lets gtest print the case by name instead of dumping its bytes.
void PrintTo(const CabinetCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const CabinetCase CabinetCases[] = {
    {"OneFolderTwoBlocks", {.folders = {{{1000, 32768}, {800, 20000}}}, .files = 3}, true, 1800, 52768},
    // Reserve sizes and a next cabinet: the names start after the 20 reserved header bytes, and
    // every block carries 4 reserved bytes.
    {"ReservesAndNextCabinet", {.flags = 4 | 2, .headerReserve = 20, .blockReserve = 4, .names = {"next.cab", "Disk 2"},
        .folders = {{{100, 200}, {50, 60}}}}, true, 150, 260},
    {"PreviousAndNextCabinet", {.flags = 1 | 2, .names = {"a.cab", "Disk 1", "c.cab", "Disk 3"},
        .folders = {{{10, 20}}}}, true, 10, 20},
    {"TwoFoldersWithFolderReserve", {.flags = 4, .folderReserve = 3, .folders = {{{10, 20}}, {{30, 40}, {5, 6}}}},
        true, 45, 66},
    {"NameWithoutEnd", {.flags = 2, .names = {std::string(1100, 'n'), "Disk 2"}, .folders = {{{10, 20}}}}, false, 0, 0},
    {"BlocksBeyondTheFile", {.folders = {{{10, 20}}}, .blockStartShift = 4096}, false, 0, 0},
};
// clang-format on

class CABCabinetTest : public testing::TestWithParam<CabinetCase> { };

TEST_P(CABCabinetTest, WalksFoldersAndBlocks)
{
    const CabinetCase& c = GetParam();
    const Bytes bytes = build(c.cabinet);
    MemoryView view(bytes);
    const std::unique_ptr<FileInfo> info = identifyView(view, bytes.size());
    // Refused cabinets are checked only for not being CAB. In the shifted case the block offset is
    // 44 + 4096 in a file of 62 bytes.
    if (!c.accepted) {
        EXPECT_NE(info->fileType(), ftCAB);
        return;
    }
    EXPECT_EQ(info->fileType(), ftCAB);
    EXPECT_EQ(info->compressedSize(), c.compressed);
    EXPECT_EQ(info->uncompressedSize(), c.uncompressed);
    EXPECT_EQ(info->directoryCount(), c.cabinet.folders.size());
    EXPECT_EQ(info->fileCount(), c.cabinet.files);
    // build adds nothing after the last block, so the estimate must equal the whole buffer.
    EXPECT_EQ(info->estimatedFileSize(), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Cabinets, CABCabinetTest, testing::ValuesIn(CabinetCases),
    [](const auto& info) { return std::string(info.param.name); });

// Garbage counts (65535 folders of 65535 empty blocks each) cannot make the walk read more block
// headers than the file can hold.
TEST(FileTypeCABTest, BlockCountIsBoundedByTheFile)
{
    // Starts from a valid cabinet so that the signature and the fixed header are in order, then
    // overwrites the counts.
    Bytes bytes = build({ .folders = { { { 0, 0 } } } });
    putLE(bytes, 26, 0xFFFF, 2);
    // Makes room for the full folder table, 36 + 8 * 65535 = 524316 bytes. That holds at most
    // 65539 block headers of 8 bytes, while the counts call for about 4.3 billion.
    bytes.resize(36 + 8 * 0xFFFF, 0);
    for (size_t f = 0; f < 0xFFFF; ++f) {
        putLE(bytes, 36 + 8 * f, 36, 4); // each folder's blocks start at the folder table
        putLE(bytes, 36 + 8 * f + 4, 0xFFFF, 2);
    }
    MemoryView view(bytes);
    const std::unique_ptr<FileInfo> info = identifyView(view, bytes.size());
    EXPECT_NE(info->fileType(), ftCAB);
}

} // namespace
