// Master boot records and extended boot record chains: hand-made sectors for the rules and the
// damaged chains, and tables written by sfdisk checked against sfdisk -J and mmls.
#include "filesystems/src/Analyzers/AnalyzerMBRPartitionScheme.h"
#include "filesystems/src/ComponentExtendedBootRecord.h"
#include "filesystems/tests/TestImages.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace FileSystems;

namespace {

// A cylinder/head/sector address as plain numbers, before writeCHS packs it into three bytes.
// Table rows that give `{}` leave it at 0/0/0, and an entry with that value at both begin and end
// is still accepted, as OneActivePartition shows.
struct CHS {
    uint32_t cylinder = 0, head = 0, sector = 0;
};

// Rows fill this by position in the order of the sixteen bytes on disk: status, begin, type, end,
// first block, count. Moving a member would change the meaning of every row.
struct Entry {
    uint8_t status = 0;
    CHS begin;
    uint8_t type = 0;
    CHS end;
    uint32_t lba = 0;
    uint32_t count = 0;
};

void writeCHS(uint8_t* at, CHS chs)
{
    at[0] = uint8_t(chs.head);
    // A cylinder has ten bits: the low eight go to the third byte, bits 8 and 9 to the top of this
    // one, above the six-bit sector. Far, 1023/254/63, becomes FE FF FF: 1023 >> 2 is 255, its top
    // two bits give C0, and C0 | 3F is FF.
    at[1] = uint8_t((chs.sector & 0x3F) | (chs.cylinder >> 2 & 0xC0));
    at[2] = uint8_t(chs.cylinder);
}

/// A partition sector with the entries in slots 0.. and the signature when `signed`.
std::array<uint8_t, 512> sector(std::vector<Entry> entries, bool withSignature = true)
{
    std::array<uint8_t, 512> bytes {};
    for (size_t i = 0; i < entries.size(); ++i) {
        // The table starts at byte 446 with 16 bytes a slot, so slot 3 covers 494 to 509 and ends
        // just before the signature. Four entries are the limit: a fifth would begin at 510 and
        // run past the array.
        uint8_t* at = bytes.data() + 446 + 16 * i;
        at[0] = entries[i].status;
        writeCHS(at + 1, entries[i].begin);
        at[4] = entries[i].type;
        writeCHS(at + 5, entries[i].end);
        Utils::writeLittleEndian32(at + 8, entries[i].lba);
        Utils::writeLittleEndian32(at + 12, entries[i].count);
    }
    if (withSignature) {
        bytes[510] = 0x55;
        bytes[511] = 0xAA;
    }
    return bytes;
}

struct Disk {
    // 2048 zeroed blocks, 1 MiB. A chain link to block 2048 or higher therefore cannot be read,
    // which UnreadableLink relies on.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(2048 * 512);
    void put(uint64_t block, const std::array<uint8_t, 512>& data)
    {
        // Nothing checks the range, so the block must be below 2048. The highest one used is 1509,
        // in LongChainStopsAtTheBound.
        std::copy(data.begin(), data.end(), bytes.begin() + ptrdiff_t(block * 512));
    }
};

// Treats the given block as the MBR. Its sector is handed over as an array, while the EBRs it
// leads to have to come through the view. The view ends with this call, so the tests can examine
// only the returned component.
std::unique_ptr<Component> analyse(Disk& disk, uint64_t block)
{
    TestViews::MemoryDataView view(disk.bytes, 512, 1 << 20);
    std::array<uint8_t, 512> data;
    std::copy_n(disk.bytes.begin() + ptrdiff_t(block * 512), 512, data.begin());
    return AnalyzerMBRPartitionScheme().analyse(data, block, view);
}

std::string summary(const Component& component)
{
    std::ostringstream out;
    out << component;
    return out.str();
}

// Keeps the order of the subcomponents, so comparing the result also checks that the EBRs come
// last to first.
std::vector<std::string> summaries(const Component& mbr)
{
    std::vector<std::string> result;
    for (const auto& sub : mbr.subComponents())
        result.push_back(summary(*sub));
    return result;
}

// Cylinder 1023 and sector 63 fill their ten and six bits. Partitioning tools conventionally write
// this address for a place that CHS cannot reach.
const CHS Far { 1023, 254, 63 };

} // namespace

// One sector and the exact text its component must print, which covers the accepted entries, their
// renumbering after skipped ones, and the extents.
struct MBRCase {
    const char* name;
    std::vector<Entry> entries;
    bool withSignature;
    const char* summary; // empty: no component
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MBRCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const MBRCase& c, std::ostream* out) { *out << c.name; }

class AnalyzerMBRPartitionSchemeTableTest : public testing::TestWithParam<MBRCase> { };

// clang-format off
const MBRCase MBRCases[] = {
    {"OneActivePartition", {{0x80, {}, 12, {}, 2048, 1024000}}, true,
     "MBR [0,1>(1): Part0 at [2048,1026048>(1024000) type 12 active"},
    {"NoSignature", {{0x80, {}, 12, {}, 2048, 1024000}}, false, ""},
    {"AllEntriesZero", {}, true, ""},
    {"BadStatusSkipped", {{0x01, {}, 7, {}, 63, 100}, {0x00, {}, 7, {}, 200, 100}}, true,
     "MBR [0,1>(1): Part0 at [200,300>(100) type 7 inactive"},
    {"OnlyBadStatus", {{0x01, {}, 7, {}, 63, 100}}, true, ""},
    {"CHSFromFirstTrackToFar", {{0x00, {0, 1, 1}, 7, Far, 63, 100}}, true,
     "MBR [0,1>(1): Part0 at [63,163>(100) type 7 inactive"},
    // CHS begin 0/0/0 wraps to the largest address: the whole sector goes, sound entries too
    {"CHSBeginZeroRejectsSector", {{0x00, {}, 7, {}, 63, 100}, {0x00, {}, 7, Far, 200, 100}}, true, ""},
    {"CHSBeginAfterEnd", {{0x00, {2, 0, 1}, 7, {1, 0, 1}, 63, 100}}, true, ""},
    {"LBAZeroSkipped", {{0x00, {}, 7, {}, 0, 100}, {0x00, {}, 11, {}, 500, 10}}, true,
     "MBR [0,1>(1): Part0 at [500,510>(10) type 11 inactive"},
    {"CountZeroGivesEmptyExtent", {{0x00, {}, 7, {}, 63, 0}}, true,
     "MBR [0,1>(1): Part0 at [0,0>(0) type 7 inactive"},
    {"EndBeyond32Bits", {{0x00, {}, 7, {}, 0xFFFFFF00, 0x200}}, true,
     "MBR [0,1>(1): Part0 at [4294967040,4294967552>(512) type 7 inactive"},
    {"FourPartitions", {{0x00, {}, 1, {}, 1, 1}, {0x00, {}, 4, {}, 2, 1}, {0x80, {}, 6, {}, 3, 1},
                        {0x00, {}, 0x83, {}, 4, 1}}, true,
     "MBR [0,1>(1): Part0 at [1,2>(1) type 1 inactive, Part1 at [2,3>(1) type 4 inactive, "
     "Part2 at [3,4>(1) type 6 active, Part3 at [4,5>(1) type 131 inactive"},
};
// clang-format on

TEST_P(AnalyzerMBRPartitionSchemeTableTest, AcceptsOrRejects)
{
    const MBRCase& c = GetParam();
    Disk disk;
    disk.put(0, sector(c.entries, c.withSignature));
    std::unique_ptr<Component> mbr = analyse(disk, 0);
    // Rejection must give no component at all, not an MBR without partitions. OnlyBadStatus and
    // AllEntriesZero both expect this, although their sectors carry the signature.
    if (!*c.summary) {
        EXPECT_EQ(mbr, nullptr);
        return;
    }
    ASSERT_NE(mbr, nullptr);
    EXPECT_EQ(mbr->componentType(), ctMasterBootRecord);
    EXPECT_TRUE(mbr->isExclusive());
    EXPECT_EQ(summary(*mbr), c.summary);
    // No row uses type 5 or 15, so there is no extended partition to follow and no EBR may turn
    // up.
    EXPECT_TRUE(mbr->subComponents().empty());
}

// Row names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Sectors, AnalyzerMBRPartitionSchemeTableTest, testing::ValuesIn(MBRCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnalyzerMBRPartitionSchemeTest, ChainIsListedLastToFirst)
{
    Disk disk;
    disk.put(0, sector({ { 0x00, {}, 0x0F, {}, 100, 800 } }));
    // An EBR needs no signature; a third entry is never looked at.
    disk.put(100, sector({ { 0x00, {}, 0x0B, {}, 63, 300 }, { 0x00, {}, 0x05, {}, 400, 300 }, { 0x00, {}, 7, {}, 1, 1 } }, false));
    // The link in the first EBR says 400 and counts from the start of the extended partition: 100
    // + 400 = 500. The partition start counts from its own EBR instead: 500 + 63 = 563, and 237
    // blocks more end at 800.
    disk.put(500, sector({ { 0x00, {}, 0x07, {}, 63, 237 } }));
    std::unique_ptr<Component> mbr = analyse(disk, 0);
    ASSERT_NE(mbr, nullptr);
    EXPECT_EQ(summary(*mbr), "MBR [0,1>(1): Part0 at [100,900>(800) type 15 inactive");
    EXPECT_EQ(summaries(*mbr),
        (std::vector<std::string> { "EBR [500,501>(1): PartitionSectors [563,800>(237) PartitionType 7",
            "EBR [100,101>(1): PartitionSectors [163,463>(300) PartitionType 11" }));
    for (const auto& sub : mbr->subComponents())
        EXPECT_EQ(sub->componentType(), ctExtendedBootRecord);
}

// With the MBR at block 100, its entry for block 100 leads to an EBR at block 200 of the view. The
// EBR's own range is absolute, [200,201>, but its partition is told from the MBR: 200 - 100 + 63 =
// 163, ending at 463.
TEST(AnalyzerMBRPartitionSchemeTest, PositionsStayRelativeToTheMBR)
{
    Disk disk;
    disk.put(100, sector({ { 0x00, {}, 0x05, {}, 100, 800 } }));
    disk.put(200, sector({ { 0x00, {}, 0x0B, {}, 63, 300 } }));
    std::unique_ptr<Component> mbr = analyse(disk, 100);
    ASSERT_NE(mbr, nullptr);
    EXPECT_EQ(summaries(*mbr), (std::vector<std::string> { "EBR [200,201>(1): PartitionSectors [163,463>(300) PartitionType 11" }));
}

TEST(AnalyzerMBRPartitionSchemeTest, DamagedChainsEndAndKeepTheirFinds)
{
    struct ChainCase {
        const char* name;
        std::vector<std::pair<uint64_t, std::array<uint8_t, 512>>> sectors;
        // Expected summaries, last EBR of the chain first.
        std::vector<std::string> ebrs;
    };
    // Links count from block 100, the first EBR. LinkToItself gives 100 + 0 = 100, and
    // LinkBackToTheFirst goes from 100 to 150 and back to 100, so a block already visited has to
    // end the walk. UnreadableLink gives 100100, beyond the 2048 blocks. In each case the EBRs
    // found before the end remain.
    const ChainCase cases[] = {
        { "LinkToItself",
            { { 0, sector({ { 0x00, {}, 0x05, {}, 100, 800 } }) },
                { 100, sector({ { 0x00, {}, 0x83, {}, 10, 20 }, { 0x00, {}, 0x05, {}, 0, 100 } }) } },
            { "EBR [100,101>(1): PartitionSectors [110,130>(20) PartitionType 131" } },
        { "LinkBackToTheFirst",
            { { 0, sector({ { 0x00, {}, 0x05, {}, 100, 800 } }) },
                { 100, sector({ { 0x00, {}, 0x83, {}, 10, 20 }, { 0x00, {}, 0x05, {}, 50, 100 } }) },
                { 150, sector({ { 0x00, {}, 0x83, {}, 10, 20 }, { 0x00, {}, 0x05, {}, 0, 100 } }) } },
            { "EBR [150,151>(1): PartitionSectors [160,180>(20) PartitionType 131",
                "EBR [100,101>(1): PartitionSectors [110,130>(20) PartitionType 131" } },
        // A link with count 0 has the empty extent, which points at the MBR's own block.
        { "LinkToTheMBR",
            { { 0, sector({ { 0x00, {}, 0x05, {}, 100, 800 } }) },
                { 100, sector({ { 0x00, {}, 0x83, {}, 10, 20 }, { 0x00, {}, 0x05, {}, 7, 0 } }) } },
            { "EBR [100,101>(1): PartitionSectors [110,130>(20) PartitionType 131" } },
        { "UnreadableLink",
            { { 0, sector({ { 0x00, {}, 0x05, {}, 100, 800 } }) },
                { 100, sector({ { 0x00, {}, 0x83, {}, 10, 20 }, { 0x00, {}, 0x05, {}, 100000, 100 } }) } },
            { "EBR [100,101>(1): PartitionSectors [110,130>(20) PartitionType 131" } },
        // An EBR whose only entry is a link keeps no partition.
        { "OnlyALink",
            { { 0, sector({ { 0x00, {}, 0x05, {}, 100, 800 } }) },
                { 100, sector({ { 0x00, {}, 0x05, {}, 50, 100 } }) },
                { 150, sector({ { 0x00, {}, 0x07, {}, 1, 9 } }) } },
            { "EBR [150,151>(1): PartitionSectors [151,160>(9) PartitionType 7",
                "EBR [100,101>(1): PartitionSectors [0,0>(0) PartitionType 0" } },
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new disk per case, so that EBRs of the previous one cannot lengthen a chain.
        Disk disk;
        for (const auto& [block, data] : c.sectors)
            disk.put(block, data);
        std::unique_ptr<Component> mbr = analyse(disk, 0);
        ASSERT_NE(mbr, nullptr);
        EXPECT_EQ(summaries(*mbr), c.ebrs);
    }
}

TEST(AnalyzerMBRPartitionSchemeTest, LongChainStopsAtTheBound)
{
    // Every EBR links to the next block: 1500 of them fit the disk, the walk keeps 256.
    Disk disk;
    disk.put(0, sector({ { 0x00, {}, 0x05, {}, 10, 2000 } }));
    // EBR i lies at block 10 + i and its link says i + 1, counted from block 10, so the next is at
    // 10 + i + 1. No block repeats, so only the bound can stop the walk early.
    for (uint32_t i = 0; i < 1500; ++i)
        disk.put(10 + i, sector({ { 0x00, {}, 0x83, {}, 1, 1 }, { 0x00, {}, 0x05, {}, i + 1, 1 } }));
    std::unique_ptr<Component> mbr = analyse(disk, 0);
    ASSERT_NE(mbr, nullptr);
    ASSERT_EQ(mbr->subComponents().size(), AnalyzerMBRPartitionScheme::MaxExtendedBootRecords);
    // The front is the last EBR reached: number 255 counted from 0, at block 265. This fails if
    // the walk keeps the wrong end of the chain.
    EXPECT_EQ(mbr->subComponents().front()->sectorRange().begin(), 10u + 255);
    EXPECT_EQ(mbr->subComponents().back()->sectorRange().begin(), 10u);
}

TEST(AnalyzerMBRPartitionSchemeTest, TakingSubComponentsFromTheFront)
{
    Disk disk;
    disk.put(0, sector({ { 0x00, {}, 0x05, {}, 100, 800 } }));
    disk.put(100, sector({ { 0x00, {}, 0x83, {}, 10, 20 }, { 0x00, {}, 0x05, {}, 50, 100 } }));
    disk.put(150, sector({ { 0x00, {}, 0x83, {}, 10, 20 } }));
    std::unique_ptr<Component> mbr = analyse(disk, 0);
    ASSERT_NE(mbr, nullptr);
    // Ownership moves to the caller and the MBR's list shrinks by one. The front is the end of the
    // chain, so block 150 comes before block 100.
    std::unique_ptr<Component> first = mbr->takeFirstSubComponent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sectorRange().begin(), 150u);
    EXPECT_EQ(mbr->subComponents().size(), 1u);
}

namespace {

/// The partitions the MBR and its EBRs describe, as "start+size" on the view, the extended
/// containers with ":5" or ":f".
std::vector<std::string> partitionsOf(const ComponentMasterBootRecord& mbr)
{
    std::vector<std::string> result;
    // Partition extents are relative to the MBR, so its own block is added to get positions on the
    // view, for MBR entries and EBR partitions alike.
    const uint64_t at = mbr.sectorRange().begin();
    for (const auto& partition : mbr.partitions()) {
        std::ostringstream out;
        out << at + partition.Extent.begin() << "+" << partition.Extent.length();
        // Hexadecimal is switched on only after start and size are written, so those stay decimal
        // while type 15 becomes ":f" as in the sfdisk list.
        if (partition.Type == 0x05 || partition.Type == 0x0F)
            out << ":" << std::hex << partition.Type;
        result.push_back(out.str());
    }
    // EBRs come last to first; sfdisk and mmls list logical partitions first to last.
    for (auto sub = mbr.subComponents().rbegin(); sub != mbr.subComponents().rend(); ++sub) {
        const auto& ebr = static_cast<const ComponentExtendedBootRecord&>(**sub);
        result.push_back(std::to_string(at + ebr.partitionExtent().begin()) + "+"
            + std::to_string(ebr.partitionExtent().length()));
    }
    return result;
}

} // namespace

class AnalyzerMBRPartitionSchemeImageTest : public testing::TestWithParam<const char*> { };

TEST_P(AnalyzerMBRPartitionSchemeImageTest, PartitionsEqualSfdiskAndMmls)
{
    const std::string image = GetParam();
    SKIP_WITHOUT_IMAGE(image);
    TestImages::ImageView file(image);
    auto component = AnalyzerMBRPartitionScheme().analyse(file.block(0), 0, file.view());
    ASSERT_NE(component, nullptr);
    const auto& mbr = static_cast<const ComponentMasterBootRecord&>(*component);
    std::vector<std::string> ours = partitionsOf(mbr);

    // sfdisk -J: every entry with its type; ours marks only the extended ones.
    std::vector<std::string> sfdisk;
    for (std::string word : TestImages::words(TestImages::expected(image).at("sfdisk"))) {
        // Only the two container suffixes stay. A word such as "2048+4096:83" is cut to
        // "2048+4096", and one ending in ":85" is cut too because the colon is part of the test.
        if (!word.ends_with(":5") && !word.ends_with(":f"))
            word = word.substr(0, word.find(':'));
        sfdisk.push_back(word);
    }
    // The two lists order their entries differently, so sorted copies are compared. Sorting as
    // text is enough here, since both sides are sorted the same way.
    std::vector<std::string> sortedOurs = ours, sortedSfdisk = sfdisk;
    std::sort(sortedOurs.begin(), sortedOurs.end());
    std::sort(sortedSfdisk.begin(), sortedSfdisk.end());
    EXPECT_EQ(sortedOurs, sortedSfdisk);

    // mmls: the partitions that hold data, ordered by start.
    std::vector<std::string> data;
    for (const std::string& word : ours) {
        if (word.find(':') == std::string::npos)
            data.push_back(word);
    }
    std::vector<std::string> mmls = TestImages::words(TestImages::expected(image).at("mmls"));
    // stoull stops at the plus sign, so "2048+100" compares as 2048. Sorting as text would put
    // "10000+5" before "2048+100".
    auto byStart = [](const std::string& a, const std::string& b) { return std::stoull(a) < std::stoull(b); };
    std::sort(data.begin(), data.end(), byStart);
    // The mmls list is not sorted here, so it must already be in order of start.
    EXPECT_EQ(data, mmls);
}

INSTANTIATE_TEST_SUITE_P(Sfdisk, AnalyzerMBRPartitionSchemeImageTest,
    testing::Values("part_ext05.img", "part_ext0f.img"), [](const auto& info) {
        // A dot is not allowed in a test name, so "part_ext05.img" is cut to "part_ext05".
        std::string name = info.param;
        return name.substr(0, name.find('.'));
    });
