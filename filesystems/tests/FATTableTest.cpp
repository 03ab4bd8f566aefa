// FAT12, FAT16, FAT32 and exFAT tables found in raw blocks, the chain check, and FATTable's chain
// walk; tables of mtools-filled volumes against fsstat, chains against istat.
#include "filesystems/src/Analyzers/AnalyzerExFATTable.h"
#include "filesystems/src/Analyzers/AnalyzerFAT12Table.h"
#include "filesystems/src/Analyzers/AnalyzerFAT16Table.h"
#include "filesystems/src/Analyzers/AnalyzerFAT1XBootSector.h"
#include "filesystems/src/Analyzers/AnalyzerFAT32BootSector.h"
#include "filesystems/src/Analyzers/AnalyzerFAT32Table.h"
#include "filesystems/src/ComponentExFATTable.h"
#include "filesystems/src/ComponentFAT12Table.h"
#include "filesystems/src/ComponentFAT16Table.h"
#include "filesystems/src/ComponentFAT1XBootSector.h"
#include "filesystems/src/ComponentFAT32BootSector.h"
#include "filesystems/src/FATTable.h"
#include "filesystems/tests/TestImages.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace FileSystems;

namespace {

std::string summary(const Component& component)
{
    std::ostringstream out;
    out << component;
    return out.str();
}

/// A disk of 512-byte blocks to write tables into.
struct Disk {
    explicit Disk(uint64_t blocks)
        : bytes(blocks * 512)
    {
    }
    uint8_t* block(uint64_t index) { return bytes.data() + index * 512; }
    /// A FAT12 entry of the table at `first`.
    void fat12(uint64_t first, uint32_t index, uint16_t value)
    {
        uint8_t* at = block(first) + index * 3 / 2;
        if (index % 2 == 0) {
            at[0] = uint8_t(value);
            at[1] = uint8_t((at[1] & 0xF0) | (value >> 8 & 0x0F));
        } else {
            at[0] = uint8_t((at[0] & 0x0F) | (value << 4 & 0xF0));
            at[1] = uint8_t(value >> 4);
        }
    }
    void fat16(uint64_t first, uint32_t index, uint16_t value) { Utils::writeLittleEndian16(block(first) + index * 2, value); }
    void fat32(uint64_t first, uint32_t index, uint32_t value) { Utils::writeLittleEndian32(block(first) + index * 4, value); }
    std::array<uint8_t, 512> copy(uint64_t index)
    {
        std::array<uint8_t, 512> result;
        std::copy_n(block(index), 512, result.begin());
        return result;
    }
    std::vector<uint8_t> bytes;
};

std::unique_ptr<Component> analyse(Analyzer& analyzer, Disk& disk, uint64_t block)
{
    TestViews::MemoryDataView view(disk.bytes, 512, 1 << 20);
    return analyzer.analyse(disk.copy(block), block, view);
}

} // namespace

TEST(FATTableTest, ChainCheckCounts)
{
    struct ChainCase {
        const char* name;
        std::vector<uint16_t> entries;
        uint64_t plausible, implausible;
    };
    const uint16_t End = 0xFFFF;
    const ChainCase cases[] = {
        { "AllFree", { 0xFFF8, End, 0, 0, 0 }, 0, 0 },
        { "OneChain", { 0xFFF8, End, 3, End, 0 }, 1, 0 },
        { "LinkOfOne", { 0xFFF8, End, 1, 0 }, 0, 1 },
        { "Loop", { 0xFFF8, End, 3, 2 }, 0, 1 },
        { "OutOfRange", { 0xFFF8, End, 9, 0 }, 0, 1 },
        // a cluster marked bad never held data: the mark is no damage
        { "BadClusterValue", { 0xFFF8, End, 0xFFF7 }, 0, 0 },
        { "ChainSteppingOverABadCluster", { 0xFFF8, End, 4, 0xFFF7, End }, 1, 0 },
        // a chain that runs into a cluster marked bad is broken there
        { "ChainIntoABadCluster", { 0xFFF8, End, 3, 0xFFF7 }, 0, 1 },
        // cluster 3 joins the chain from 2 in its middle
        { "CrossLink", { 0xFFF8, End, 4, 4, End }, 1, 1 },
        // the chain from 3 runs into the chain that begins at 2: one chain
        { "JoinsAHead", { 0xFFF8, End, End, 2 }, 1, 0 },
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ChainCounts counts = checkChains(c.entries, FAT16EndOfChain);
        EXPECT_EQ(counts.plausible, c.plausible);
        EXPECT_EQ(counts.implausible, c.implausible);
    }
    // In FAT12 the bad-cluster value lies in the end range: a link to it ends a chain properly.
    EXPECT_EQ(checkChains({ 0xFF8, 0xFFF, 3, 0xFF7 }, FAT12EndOfChain).plausible, 1u);
    EXPECT_EQ(checkChains({ 0xFF8, 0xFFF, 0xFF7 }, FAT12EndOfChain).plausible, 0u);
}

TEST(FATTableTest, FirstSectorScreens)
{
    Disk disk(64);
    disk.block(0)[0] = 0xF8, disk.block(0)[1] = 0xFF, disk.block(0)[2] = 0xFF;
    AnalyzerFAT12Table fat12;
    // Only free entries: nothing plausible, nothing implausible, and 0 >= 0.
    EXPECT_NE(analyse(fat12, disk, 0), nullptr);
    disk.block(0)[0] = 0xF0; // a floppy's media byte, as mkfs.fat gives a 1440 KiB volume
    EXPECT_NE(analyse(fat12, disk, 0), nullptr);
    for (const uint8_t other : { 0xF5, 0xFF }) { // no media byte; erased or lost sectors
        disk.block(0)[0] = other;
        EXPECT_EQ(analyse(fat12, disk, 0), nullptr) << int(other);
    }
    disk.block(0)[0] = 0xF8;

    AnalyzerFAT16Table fat16;
    disk.fat16(0, 0, 0xFFF8);
    disk.fat16(0, 1, 0x7FFF);
    EXPECT_NE(analyse(fat16, disk, 0), nullptr);
    disk.fat16(0, 1, 0x6FFF);
    EXPECT_EQ(analyse(fat16, disk, 0), nullptr);
    disk.fat16(0, 1, 0xFFFF);
    disk.fat16(0, 7, 0xFFF3); // reserved values fail the screen
    EXPECT_EQ(analyse(fat16, disk, 0), nullptr);
}

TEST(FATTableTest, FAT12StraddlingTripletIsDropped)
{
    // One sector holds 170 whole triplets and a part of the 171st.
    Disk disk(8);
    disk.fat12(0, 0, 0xFF8);
    disk.fat12(0, 1, 0xFFF);
    disk.block(1)[1] = 0x01; // the triplet at offset 1 of the next sector holds a 1
    TestViews::MemoryDataView view(disk.bytes, 512, 1 << 20);
    std::vector<uint16_t> entries;
    ASSERT_TRUE(decodeFAT12Entries(view, 0, 12, entries));
    EXPECT_EQ(entries.size(), 340u);
    EXPECT_EQ(fat12SectorsFilled(entries.size()), 1u);

    // Three sectors end on a whole triplet: all 1024 entries stay.
    Disk whole(8);
    whole.fat12(0, 0, 0xFF8);
    whole.fat12(0, 1, 0xFFF);
    whole.block(3)[0] = 0x01;
    TestViews::MemoryDataView wholeView(whole.bytes, 512, 1 << 20);
    entries.clear();
    ASSERT_TRUE(decodeFAT12Entries(wholeView, 0, 12, entries));
    EXPECT_EQ(entries.size(), 1024u);

    // The first sector cannot be read.
    TestViews::MemoryDataView tooShort(std::vector<uint8_t>(512), 512, 1 << 20);
    entries.clear();
    EXPECT_FALSE(decodeFAT12Entries(tooShort, 0, 12, entries));
}

TEST(FATTableTest, FAT12CopiesAndSummary)
{
    Disk disk(16);
    for (uint64_t copy : { 100 - 100, 103 - 100 }) {
        disk.fat12(copy, 0, 0xFF8);
        disk.fat12(copy, 1, 0xFFF);
        disk.fat12(copy, 2, 3);
        disk.fat12(copy, 3, 0xFFF);
    }
    disk.block(6)[0] = 0x12; // no table start after the second copy
    disk.block(6)[1] = 0x01; // and no continuation either
    AnalyzerFAT12Table analyzer;
    std::vector<uint8_t> shifted(100 * 512);
    shifted.insert(shifted.end(), disk.bytes.begin(), disk.bytes.end());
    TestViews::MemoryDataView view(shifted, 512, 1 << 20);
    std::array<uint8_t, 512> first;
    std::copy_n(shifted.begin() + 100 * 512, 512, first.begin());
    std::unique_ptr<Component> table = analyzer.analyse(first, 100, view);
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->isExclusive());
    EXPECT_EQ(summary(*table), "FAT12Table [100,106>(6): FATCount 2 FATSectors 3");

    // A second copy that fills another number of sectors ends the sequence.
    std::fill_n(shifted.begin() + 105 * 512, 512, 0);
    shifted[105 * 512 + 1] = 0x01; // the third sector of the copy holds a 1: it ends after two
    TestViews::MemoryDataView shorter(shifted, 512, 1 << 20);
    table = analyzer.analyse(first, 100, shorter);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(static_cast<ComponentFAT12Table&>(*table).copyCount(), 1u);
}

TEST(FATTableTest, FAT12CopiesOfTwoSectorsBeforeSectorsThatPassTheScreen)
{
    // Two sectors end inside a triplet; what follows the second copy (a root's entries, a
    // file) holds no entry of 1, so nothing but the copy's length ends its decoding there.
    Disk disk(8);
    for (uint64_t copy : { 0, 2 }) {
        disk.fat12(copy, 0, 0xFF8);
        disk.fat12(copy, 1, 0xFFF);
        disk.fat12(copy, 2, 0xFFF);
    }
    std::fill_n(disk.block(4), 512, 0x41);
    std::vector<uint16_t> entries;
    TestViews::MemoryDataView view(disk.bytes, 512, 1 << 20);
    ASSERT_TRUE(decodeFAT12Entries(view, 2, 2, entries));
    EXPECT_EQ(entries.size(), 682u);
    EXPECT_EQ(fat12SectorsFilled(entries.size()), 2u);
    AnalyzerFAT12Table analyzer;
    std::unique_ptr<Component> table = analyse(analyzer, disk, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(summary(*table), "FAT12Table [0,4>(4): FATCount 2 FATSectors 2");
}

TEST(FATTableTest, TableOfEndMarksIsTakenAtTheWidthItsChainsAndLengthAllow)
{
    // Files of one cluster each leave a first sector of end marks, F8 FF FF ... FF, which
    // starts a table at both widths.
    struct Case {
        const char* name;
        bool wide; // written as FAT16
        uint32_t marks; // entries 1 to marks - 1 are end marks
        uint64_t sectors; // per copy, two copies
        bool fat16; // a FAT16 table is found
    };
    const Case cases[] = {
        // FAT16's reading ends in 0x00FF: a chain into a free cluster.
        { "FAT12, 14 entries", false, 14, 6, false },
        // Sound at both widths, but 6 sectors hold too few clusters for FAT16.
        { "FAT12, 16 entries", false, 16, 6, false },
        { "FAT16 of 16 sectors", true, 16, 16, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Disk disk(2 * c.sectors + 2);
        for (uint64_t copy : { uint64_t(0), c.sectors })
            for (uint32_t i = 0; i < c.marks; ++i) {
                if (c.wide)
                    disk.fat16(copy, i, i == 0 ? 0xFFF8 : 0xFFFF);
                else
                    disk.fat12(copy, i, i == 0 ? 0xFF8 : 0xFFF);
            }
        AnalyzerFAT12Table fat12;
        AnalyzerFAT16Table fat16;
        if (!c.wide) {
            std::unique_ptr<Component> table = analyse(fat12, disk, 0);
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(static_cast<ComponentFAT12Table&>(*table).copyCount(), 2u);
        }
        EXPECT_EQ(analyse(fat16, disk, 0) != nullptr, c.fat16);
    }
}

TEST(FATTableTest, FAT32NeedsFiveHundredTwelveSectors)
{
    for (uint32_t length : { 511u, 512u }) {
        SCOPED_TRACE(length);
        Disk disk(length + 8);
        disk.fat32(0, 0, 0x0FFFFFF8);
        disk.fat32(0, 1, 0xFFFFFFFF);
        disk.fat32(0, 2, 0x0FFFFFFF);
        disk.fat32(length, 0, 1); // a 1 ends the table
        AnalyzerFAT32Table analyzer;
        std::unique_ptr<Component> table = analyse(analyzer, disk, 0);
        if (length == 511) {
            EXPECT_EQ(table, nullptr);
            continue;
        }
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(summary(*table), "FAT32Table [0,512>(512): FATCount 1 FATSectors 512");
    }
}

TEST(FATTableTest, FAT32WithImplausibleChainsHasNoCopies)
{
    Disk disk(520);
    disk.fat32(0, 0, 0xFFFFFFF8);
    disk.fat32(0, 1, 0x0FFFFFFF);
    for (uint32_t i = 2; i < 100; ++i)
        disk.fat32(0, i, 0x00F00000); // beyond the table
    disk.fat32(512, 0, 1);
    AnalyzerFAT32Table analyzer;
    std::unique_ptr<Component> table = analyse(analyzer, disk, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(static_cast<ComponentFAT32Table&>(*table).fatCount(), 0u);
    EXPECT_TRUE(table->sectorRange().isEmpty());
}

TEST(FATTableTest, ExFATEntries)
{
    Disk disk(8);
    disk.fat32(0, 0, 0xFFFFFFF8);
    disk.fat32(0, 1, 0xFFFFFFFF);
    disk.fat32(0, 2, 0xFFFFFFFF);
    disk.fat32(0, 3, 5);
    disk.fat32(0, 5, 0xFFFFFFFF);
    disk.fat32(0, 6, 0xFFFFFFF7); // a bad cluster counts as implausible
    disk.block(2)[0] = 1; // ends the table after two sectors
    AnalyzerExFATTable analyzer;
    std::unique_ptr<Component> table = analyse(analyzer, disk, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(summary(*table), "ExFATTable [0,2>(2): FATCount 1 FATSectors 2");
    FATEntryWindow window;
    TestViews::MemoryDataView view(disk.bytes, 512, 1 << 20);
    const ChainCounts counts = checkExFATEntries(window, view, 0, 2);
    EXPECT_EQ(counts.plausible, 253u);
    EXPECT_EQ(counts.implausible, 1u);
}

TEST(FATTableTest, EntryWindowMovesWithTheLookups)
{
    Disk disk(16);
    for (uint32_t i = 0; i < 16 * 128; ++i)
        Utils::writeLittleEndian32(disk.bytes.data() + i * 4, i * 7);
    TestViews::MemoryDataView view(disk.bytes, 512, 1 << 20);
    FATEntryWindow window;
    for (uint64_t i : { 0ull, 511ull, 512ull, 2047ull, 5ull, 1500ull })
        EXPECT_EQ(window.entry(view, 0, 16, i), i * 7) << i;
    EXPECT_EQ(window.entry(view, 0, 16, 2048), 0u); // past the table
    EXPECT_EQ(window.entry(view, 8, 16, 2047), 0u); // the rest of the table cannot be read
}

namespace {

/// A FAT16 file system with 20 clusters of 512 bytes: FAT at byte 512 (one sector), with three
/// proper chains so that the table is plausible, and the chains given.
struct SmallVolume {
    explicit SmallVolume(std::vector<std::pair<uint32_t, uint16_t>> links)
        : disk(8)
    {
        disk.fat16(1, 0, 0xFFF8);
        disk.fat16(1, 1, 0xFFFF);
        for (uint32_t i : { 15u, 16u, 17u })
            disk.fat16(1, i, 0xFFFF);
        for (auto [cluster, value] : links)
            disk.fat16(1, cluster, value);
        info.FileSystem = fsFAT16;
        info.BlockSize = 512;
        info.BlockCount = 20;
        info.NumberOfFATs = 1;
        info.LengthOfFAT = 512;
        info.OffsetOfFirstFAT = 512;
    }
    Disk disk;
    FileSystemInfo info;
};

struct ChainResult {
    std::vector<uint32_t> clusters;
    EChainStatus status;
    EChainFit fit;
};

ChainResult readChain(SmallVolume& volume, uint32_t first, uint64_t size)
{
    TestViews::MemoryDataView view(volume.disk.bytes, 512, 1 << 20);
    FATTable table(&view, volume.info, 0);
    EXPECT_TRUE(table.isPlausible());
    ChainResult result;
    EXPECT_TRUE(table.readChain(first, result.clusters, size, result.status, result.fit));
    return result;
}

} // namespace

TEST(FATTableTest, ReadChain)
{
    struct ReadCase {
        const char* name;
        std::vector<std::pair<uint32_t, uint16_t>> links;
        uint32_t first;
        uint64_t size;
        std::vector<uint32_t> clusters;
        EChainStatus status;
        EChainFit fit;
    };
    const ReadCase cases[] = {
        { "Chain", { { 2, 3 }, { 3, 5 }, { 5, 0xFFFF } }, 2, 1500, { 2, 3, 5 }, csEndOfChain, cfExact },
        { "ChainShorterThanSize", { { 2, 3 }, { 3, 0xFFFF } }, 2, 1500, { 2, 3 }, csEndOfChain, cfShort },
        { "SizeZero", { { 2, 0xFFFF } }, 2, 0, { 2 }, csEndOfChain, cfLong },
        { "FirstClusterOne", {}, 1, 512, {}, csInvalidCluster, cfShort },
        { "FirstClusterPastTheEnd", {}, 22, 512, {}, csInvalidCluster, cfShort },
        { "LastCluster", { { 21, 0xFFFF } }, 21, 512, { 21 }, csEndOfChain, cfExact },
        { "LoopBackToTheFirst", { { 2, 3 }, { 3, 2 } }, 2, 4096, { 2, 3 }, csLoop, cfShort },
        { "LinkOutOfRange", { { 2, 30 } }, 2, 1024, { 2 }, csInvalidCluster, cfShort },
        { "FreeInChain", { { 2, 3 } }, 2, 1536, { 2, 3 }, csFreeInChain, cfShort },
        // a deleted file: its entries are free, so the clusters after it are assumed
        { "AssumedContiguous", {}, 4, 1500, { 4, 5, 6 }, csAssumedContiguous, cfExact },
        { "AssumedUpToUsedCluster", { { 6, 0xFFFF } }, 4, 1500, { 4, 5 }, csAssumedContiguous, cfShort },
        { "AssumedUpToTheLastCluster", {}, 20, 1 << 20, { 20, 21 }, csAssumedContiguous, cfShort },
        // clusters marked bad never held the deleted file's data
        { "AssumedOverBadClusters", { { 5, 0xFFF7 }, { 6, 0xFFF7 } }, 4, 1500, { 4, 7, 8 }, csAssumedContiguous, cfExact },
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        SmallVolume volume(c.links);
        const ChainResult result = readChain(volume, c.first, c.size);
        EXPECT_EQ(result.clusters, c.clusters);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.fit, c.fit);
    }
}

namespace {

/// Two copies of a table of four sectors (blocks 1 to 4 and 5 to 8) of the width given, each
/// with the chain 2 → 400 → 5 and single-cluster files 15 to 17.
struct TwoCopies {
    explicit TwoCopies(EFileSystem width)
        : kind(width)
        , end(kind == fsFAT12 ? 0xFFF : kind == fsFAT16 ? 0xFFFF : 0x0FFFFFFF)
    {
        for (uint64_t first : { 1u, 5u }) {
            put(first, 0, kind == fsFAT32 ? 0x0FFFFFF8 : kind == fsFAT16 ? 0xFFF8 : 0xFF8);
            put(first, 1, end);
            for (auto [cluster, next] : std::vector<std::pair<uint32_t, uint32_t>> {
                     { 2, 400 }, { 400, 5 }, { 5, end }, { 15, end }, { 16, end }, { 17, end } })
                put(first, cluster, next);
        }
        info.FileSystem = kind;
        info.BlockSize = 512;
        info.BlockCount = 500;
        info.NumberOfFATs = 2;
        info.LengthOfFAT = 4 * 512;
        info.OffsetOfFirstFAT = 512;
    }

    void put(uint64_t first, uint32_t index, uint32_t value)
    {
        if (kind == fsFAT12)
            disk.fat12(first, index, uint16_t(value));
        else if (kind == fsFAT16)
            disk.fat16(first, index, uint16_t(value));
        else
            disk.fat32(first, index, value);
    }

    std::string name() const { return kind == fsFAT12 ? " FAT12" : kind == fsFAT16 ? " FAT16" : " FAT32"; }

    EFileSystem kind;
    uint32_t end;
    Disk disk { 12 };
    FileSystemInfo info;
};

}

TEST(FATTableTest, UnreadableSectorsComeFromTheOtherCopy)
{
    // Two copies of four sectors; the chain 2 → 400 → 5 jumps through the sector that holds
    // entry 400 (sector 1 of FAT12 and FAT16, sector 3 of FAT32).
    struct CopyCase {
        const char* name;
        std::vector<uint64_t> unreadable; // blocks; copy 0 is blocks 1 to 4, copy 1 blocks 5 to 8
        bool copiesDiffer; // copy 1 differs from copy 0 next to the lost sector
        bool lostInBoth; // the chain ends at 400, unreadable
    };
    const CopyCase cases[] = {
        { "Readable", {}, false, false },
        { "FirstSectorOfTheFirstCopy", { 1 }, false, false },
        { "SectorUnderTheChain", { 0 }, false, false }, // the block is filled in per width
        { "EveryOtherSector", { 1, 3 }, false, false },
        { "SectorUnderTheChainInBothCopies", { 0, 4 }, false, true },
        { "CopiesDifferBesideIt", { 0 }, true, true },
    };
    for (const EFileSystem kind : { fsFAT12, fsFAT16, fsFAT32 }) {
        const uint64_t lostSector = kind == fsFAT32 ? 3 : 1;
        for (const CopyCase& c : cases) {
            TwoCopies copies(kind);
            SCOPED_TRACE(c.name + copies.name());
            if (c.copiesDiffer)
                copies.disk.block(5 + lostSector - 1)[100] ^= 0x10;
            TestViews::MemoryDataView view(copies.disk.bytes, 512, 1 << 20);
            for (uint64_t block : c.unreadable) {
                const uint64_t at = block == 0 ? 1 + lostSector : block == 4 ? 5 + lostSector : block;
                view.failReads(at * 512, at * 512 + 512);
            }
            FATTable table(&view, copies.info, 0);
            ASSERT_TRUE(table.isPlausible());
            std::vector<uint32_t> clusters;
            EChainStatus status = csInvalidCluster;
            EChainFit fit = cfShort;
            table.readChain(2, clusters, 3 * 512, status, fit);
            EXPECT_EQ(clusters, c.lostInBoth ? std::vector<uint32_t>({ 2, 400 }) : std::vector<uint32_t>({ 2, 400, 5 }));
            EXPECT_EQ(status, c.lostInBoth ? csUnreadable : csEndOfChain);
            EXPECT_EQ(table.isLost(400), c.lostInBoth);
            // The chains elsewhere are read whatever was lost.
            table.readChain(15, clusters, 512, status, fit);
            EXPECT_EQ(status, csEndOfChain);
        }
    }
}

TEST(FATTableTest, CopiesThatDifferAreReadWhereTheirEntriesMakeSense)
{
    // Two copies of four sectors, as above: the chain 2 → 400 → 5, single-cluster files 15 to 17.
    // One copy is damaged (wiped whole or in a sector, a bit flipped); the table reads the copy
    // whose entries hold together, whichever copy it is.
    enum Damage { wipeCopy, wipeSector, flipLink, flipEnd, freeToLink, wipeSectorInBoth, undecided };
    struct DifferCase {
        const char* name;
        Damage damage;
        uint32_t damagedCopy;
        std::vector<uint32_t> chain; // from cluster 2
        EChainStatus status;
        uint32_t entry300; // the entry of cluster 300, free in the undamaged copy
    };
    const DifferCase cases[] = {
        { "FirstCopyWiped", wipeCopy, 0, { 2, 400, 5 }, csEndOfChain, 0 },
        { "SecondCopyWiped", wipeCopy, 1, { 2, 400, 5 }, csEndOfChain, 0 },
        { "SectorUnderTheChainWipedInTheFirstCopy", wipeSector, 0, { 2, 400, 5 }, csEndOfChain, 0 },
        { "SectorUnderTheChainWipedInTheSecondCopy", wipeSector, 1, { 2, 400, 5 }, csEndOfChain, 0 },
        { "LinkFlippedPastTheClusters", flipLink, 0, { 2, 400, 5 }, csEndOfChain, 0 },
        { "EndMarkFlippedIntoALink", flipEnd, 0, { 2, 400, 5 }, csEndOfChain, 0 },
        { "FreeEntryFlippedIntoAChainsMiddle", freeToLink, 0, { 2, 400, 5 }, csEndOfChain, 0 },
        { "FreeEntryFlippedInTheSecondCopy", freeToLink, 1, { 2, 400, 5 }, csEndOfChain, 0 },
        // Wiped in both: the chain through it is lost there, not ended by a free cluster.
        { "SectorUnderTheChainWipedInBoth", wipeSectorInBoth, 0, { 2, 400 }, csUnreadable, 0 },
        // A link to a lone cluster that nothing else names: either copy could be right.
        { "OneValueNothingTellsApart", undecided, 0, { 2, 400, 5 }, csEndOfChain, 17 },
    };
    for (const EFileSystem kind : { fsFAT12, fsFAT16, fsFAT32 }) {
        const uint64_t chainSector = kind == fsFAT32 ? 3 : 1; // the sector holding entry 400
        for (const DifferCase& c : cases) {
            TwoCopies copies(kind);
            SCOPED_TRACE(c.name + copies.name());
            Disk& disk = copies.disk;
            const uint32_t end = copies.end;
            const auto put = [&](uint64_t first, uint32_t index, uint32_t value) { copies.put(first, index, value); };
            const uint64_t damaged = 1 + 4 * c.damagedCopy;
            switch (c.damage) {
            case wipeCopy:
                std::fill_n(disk.block(damaged), 4 * 512, 0);
                break;
            case wipeSector:
                std::fill_n(disk.block(damaged + chainSector), 512, 0);
                break;
            case wipeSectorInBoth:
                std::fill_n(disk.block(1 + chainSector), 512, 0);
                std::fill_n(disk.block(5 + chainSector), 512, 0);
                break;
            case flipLink:
                put(damaged, 400, 5 | 0x800); // past the 502 clusters at every width
                break;
            case flipEnd:
                put(damaged, 5, end ^ 0x10);
                break;
            case freeToLink:
                // 5 is already the next of 400: a second link to it crosses two chains.
                put(damaged, 300, 5);
                break;
            case undecided:
                put(damaged, 300, 17);
                break;
            }
            TestViews::MemoryDataView view(disk.bytes, 512, 1 << 20);
            // Both copies' tables read alike, save where nothing tells the copies apart: each
            // keeps its own.
            for (uint32_t copy : { 0u, 1u }) {
                SCOPED_TRACE(copy);
                FATTable table(&view, copies.info, copy);
                ASSERT_TRUE(table.isPlausible());
                std::vector<uint32_t> clusters;
                EChainStatus status = csInvalidCluster;
                EChainFit fit = cfShort;
                table.readChain(2, clusters, 3 * 512, status, fit);
                EXPECT_EQ(clusters, c.chain);
                EXPECT_EQ(status, c.status);
                EXPECT_EQ(table.isLost(400), c.status == csUnreadable);
                if (!table.isLost(300))
                    EXPECT_EQ(table.entry(300), c.damage == undecided && copy != c.damagedCopy ? 0u : c.entry300);
                table.readChain(15, clusters, 512, status, fit);
                EXPECT_EQ(status, csEndOfChain);
            }
        }
    }
}

TEST(FATTableTest, ValueNoTableHoldsEndsOnlyItsChain)
{
    // Entry 450 (in the copies' second sector) holds a bad-cluster mark, 1 or a reserved value
    // in both copies; a single-cluster file at 900 lies in a later sector. A value no table
    // holds ends one chain: the sectors after it are still the table's.
    struct Case {
        EFileSystem kind;
        uint32_t value;
    };
    const Case cases[] = { { fsFAT16, 0xFFF7 }, { fsFAT16, 1 }, { fsFAT16, 0xFFF0 }, { fsFAT12, 0xFF7 }, { fsFAT12, 1 },
        { fsFAT12, 0xFF0 } };
    for (const Case& c : cases) {
        TwoCopies copies(c.kind);
        SCOPED_TRACE(copies.name() + " value " + std::to_string(c.value));
        copies.info.BlockCount = 1000;
        for (uint64_t first : { 1u, 5u }) {
            copies.put(first, 450, c.value);
            copies.put(first, 900, copies.end);
        }
        TestViews::MemoryDataView view(copies.disk.bytes, 512, 1 << 20);
        FATTable table(&view, copies.info, 0);
        ASSERT_TRUE(table.isPlausible());
        EXPECT_EQ(table.entry(450), c.value);
        EXPECT_EQ(table.entry(900), copies.end);
        std::vector<uint32_t> clusters;
        EChainStatus status = csInvalidCluster;
        EChainFit fit = cfShort;
        table.readChain(900, clusters, 512, status, fit);
        EXPECT_EQ(clusters, std::vector<uint32_t> { 900 });
        EXPECT_EQ(status, csEndOfChain);
        table.readChain(2, clusters, 1536, status, fit);
        EXPECT_EQ(clusters, (std::vector<uint32_t> { 2, 400, 5 }));
        table.readChain(450, clusters, 1024, status, fit);
        EXPECT_EQ(clusters, std::vector<uint32_t> { 450 });
        EXPECT_EQ(status, csInvalidCluster);
    }
}

TEST(FATTableTest, LinksUpToTheLastClusterAreClusters)
{
    // FAT12 at its largest, 4,084 clusters (2 to 0xFF5): 0xFF0 to 0xFF5 are links there, as they
    // are not on a volume of fewer clusters; 0xFF6 and the bad-cluster mark never are.
    Disk disk(14);
    disk.fat12(1, 0, 0xFF8);
    disk.fat12(1, 1, 0xFFF);
    for (auto [cluster, next] : std::vector<std::pair<uint32_t, uint16_t>> {
             { 2, 0xFF0 }, { 0xFF0, 0xFF5 }, { 0xFF5, 0xFFF }, { 3, 0xFF6 }, { 4, 0xFF7 } })
        disk.fat12(1, cluster, next);
    FileSystemInfo info;
    info.FileSystem = fsFAT12;
    info.BlockSize = 512;
    info.NumberOfFATs = 1;
    info.LengthOfFAT = 12 * 512;
    info.OffsetOfFirstFAT = 512;
    for (const uint64_t clusters : { 4084u, 4000u }) {
        SCOPED_TRACE(std::to_string(clusters) + " clusters");
        info.BlockCount = clusters;
        TestViews::MemoryDataView view(disk.bytes, 512, 1 << 20);
        FATTable table(&view, info, 0);
        ASSERT_TRUE(table.isPlausible());
        std::vector<uint32_t> chain;
        EChainStatus status = csEndOfChain;
        EChainFit fit = cfShort;
        table.readChain(2, chain, 3 * 512, status, fit);
        if (clusters == 4084) {
            EXPECT_EQ(chain, (std::vector<uint32_t> { 2, 0xFF0, 0xFF5 }));
            EXPECT_EQ(status, csEndOfChain);
        } else {
            EXPECT_EQ(chain, std::vector<uint32_t> { 2 });
            EXPECT_EQ(status, csInvalidCluster);
        }
        for (const uint32_t first : { 3u, 4u }) {
            table.readChain(first, chain, 2 * 512, status, fit);
            EXPECT_EQ(chain, std::vector<uint32_t> { first });
            EXPECT_EQ(status, csInvalidCluster);
        }
    }
}

TEST(FATTableTest, ImplausibleTableStaysEmpty)
{
    SmallVolume volume({ { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 } });
    TestViews::MemoryDataView view(volume.disk.bytes, 512, 1 << 20);
    FATTable table(&view, volume.info, 0);
    EXPECT_FALSE(table.isPlausible());
    EXPECT_EQ(table.entry(15), 0u);
    volume.info.FileSystem = fsExFAT;
    EXPECT_FALSE(FATTable(&view, volume.info, 0).isPlausible());
}

// Volumes filled by mtools ---------------------------------------------------------------------

namespace {

/// The file system's record as the layout analysis makes it from a boot sector at block 0 of
/// 512-byte sectors.
FileSystemInfo infoFromBootSector(TestImages::ImageView& file)
{
    FileSystemInfo info;
    auto block = file.block(0);
    if (auto fat32 = AnalyzerFAT32BootSector().analyse(block, 0, file.view())) {
        const auto& bootSector = static_cast<ComponentFAT32BootSector&>(*fat32);
        info.FileSystem = fsFAT32;
        info.BlockSize = bootSector.clusterSize();
        info.BlockCount = bootSector.clusterCount();
        info.NumberOfFATs = bootSector.fatCount();
        info.LengthOfFAT = uint64_t(bootSector.sectorsPerFAT()) * bootSector.bytesPerSector();
        info.OffsetOfFirstFAT = uint64_t(bootSector.firstFATSector()) * bootSector.bytesPerSector();
    } else if (auto fat1x = AnalyzerFAT1XBootSector().analyse(block, 0, file.view())) {
        const auto& bootSector = static_cast<ComponentFAT1XBootSector&>(*fat1x);
        info.FileSystem = fat1x->componentType() == ctFAT12BootSector ? fsFAT12 : fsFAT16;
        info.BlockSize = bootSector.clusterSize();
        info.BlockCount = bootSector.clusterCount();
        info.NumberOfFATs = bootSector.fatCount();
        info.LengthOfFAT = uint64_t(bootSector.sectorsPerFAT()) * bootSector.bytesPerSector();
        info.OffsetOfFirstFAT = uint64_t(bootSector.firstFATSector()) * bootSector.bytesPerSector();
    }
    return info;
}

std::unique_ptr<Component> findTable(const std::string& image, Utils::DataView& view, uint64_t block)
{
    AnalyzerFAT12Table fat12;
    AnalyzerFAT16Table fat16;
    AnalyzerFAT32Table fat32;
    Analyzer* analyzer = image.starts_with("fat12") ? static_cast<Analyzer*>(&fat12)
        : image.starts_with("fat16")                ? static_cast<Analyzer*>(&fat16)
                                                    : static_cast<Analyzer*>(&fat32);
    std::array<uint8_t, 512> data;
    std::copy_n(view.data(block * 512, 512), 512, data.begin());
    return analyzer->analyse(data, block, view);
}

/// "copies x sectors" of a table component.
std::string copiesOf(const Component& table)
{
    if (auto narrow = dynamic_cast<const ComponentFAT1XTable*>(&table))
        return std::to_string(narrow->copyCount()) + "x" + std::to_string(narrow->sectorsPerCopy());
    const auto& wide = static_cast<const ComponentFAT32Table&>(table);
    return std::to_string(wide.fatCount()) + "x" + std::to_string(wide.sectorsPerFAT());
}

} // namespace

class FATTableImageTest : public testing::TestWithParam<const char*> { };

TEST_P(FATTableImageTest, TablesAsFsstatShowsThem)
{
    const std::string image = GetParam();
    SKIP_WITHOUT_IMAGE(image);
    // fsstat: "first+length" of each copy, in 512-byte sectors here.
    const std::vector<std::string> fats = TestImages::words(TestImages::expected(image).at("fsstat.fats"));
    ASSERT_FALSE(fats.empty());
    const uint64_t first = std::stoull(fats[0]);
    const uint64_t length = std::stoull(fats[0].substr(fats[0].find('+') + 1));

    std::vector<uint8_t> bytes = TestImages::readImage(image);
    {
        TestViews::MemoryDataView view(bytes, 512, 1 << 20);
        std::unique_ptr<Component> table = findTable(image, view, first);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->sectorRange().begin(), first);
        EXPECT_EQ(copiesOf(*table), std::to_string(fats.size()) + "x" + std::to_string(length));
    }
    // A damaged second copy ends the sequence after the first.
    const uint64_t second = first + length;
    std::fill_n(bytes.begin() + ptrdiff_t(second * 512 + 8), 504, 0x01);
    TestViews::MemoryDataView damaged(bytes, 512, 1 << 20);
    std::unique_ptr<Component> table = findTable(image, damaged, first);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(copiesOf(*table), "1x" + std::to_string(length));
}

TEST_P(FATTableImageTest, ChainsAsIstatShowsThem)
{
    const std::string image = GetParam();
    SKIP_WITHOUT_IMAGE(image);
    TestImages::ImageView file(image);
    const FileSystemInfo info = infoFromBootSector(file);
    ASSERT_NE(info.FileSystem, fsUnknown);
    int chains = 0;
    for (uint32_t copy = 0; copy < info.NumberOfFATs; ++copy) {
        FATTable table(&file.view(), info, copy);
        ASSERT_TRUE(table.isPlausible()) << copy;
        for (const auto& [key, value] : TestImages::expected(image)) {
            // "file:NAME" and "dir:NAME": "size cluster cluster ..." (deleted ones have no chain)
            if (!key.starts_with("file:") && !key.starts_with("dir:"))
                continue;
            std::vector<std::string> words = TestImages::words(value);
            if (words.size() < 2)
                continue;
            std::vector<uint32_t> expected;
            for (size_t i = 1; i < words.size(); ++i)
                expected.push_back(uint32_t(std::stoul(words[i])));
            std::vector<uint32_t> clusters;
            EChainStatus status;
            EChainFit fit;
            const uint64_t size = key.starts_with("dir:") ? expected.size() * uint64_t(info.BlockSize) : std::stoull(words[0]);
            ASSERT_TRUE(table.readChain(expected[0], clusters, size, status, fit));
            EXPECT_EQ(clusters, expected) << key;
            EXPECT_EQ(status, csEndOfChain) << key;
            EXPECT_EQ(fit, cfExact) << key;
            ++chains;
        }
    }
    EXPECT_GT(chains, 40);
}

INSTANTIATE_TEST_SUITE_P(Mtools, FATTableImageTest, testing::Values("fat12_files.img", "fat16_files.img", "fat32_files.img"),
    [](const auto& info) {
        std::string name = info.param;
        return name.substr(0, name.find('.'));
    });

TEST(FATTableTest, ExFATTableOfMkfsExfat)
{
    SKIP_WITHOUT_IMAGE("exfat_c4k.img");
    TestImages::ImageView file("exfat_c4k.img");
    const uint64_t first = std::stoull(TestImages::expected("exfat_c4k.img").at("dump.fat_offset"));
    AnalyzerExFATTable analyzer;
    std::unique_ptr<Component> table = analyzer.analyse(file.block(first), first, file.view());
    ASSERT_NE(table, nullptr);
    const auto& exfat = static_cast<ComponentExFATTable&>(*table);
    EXPECT_EQ(exfat.fatCount(), 1u);
    EXPECT_EQ(exfat.sectorRange().begin(), first);
    // The free space after a table looks like more of it: the length reaches at least the table's.
    EXPECT_GE(exfat.sectorsPerFAT(), std::stoull(TestImages::expected("exfat_c4k.img").at("dump.sectors_per_fat")));
}

TEST(FATTableTest, TableLengthBeyondTheViewIsNotWalked)
{
    // A damaged FAT32 boot sector claims a table of 2^31 sectors; only the view's blocks count.
    Disk disk(16);
    disk.fat32(1, 0, 0x0FFFFFF8);
    disk.fat32(1, 1, 0x0FFFFFFF);
    disk.fat32(1, 2, 0x0FFFFFFF);
    TestViews::MemoryDataView view(disk.bytes, 512, 1 << 20);
    FileSystemInfo info;
    info.FileSystem = fsFAT32;
    info.BlockSize = 512;
    info.BlockCount = 0xFFFFFFF0;
    info.NumberOfFATs = 2;
    info.LengthOfFAT = uint64_t(1) << 40;
    info.OffsetOfFirstFAT = 512;
    FATTable table(&view, info, 0);
    EXPECT_TRUE(table.isPlausible());
    FATEntryWindow window;
    const ChainCounts counts = checkExFATEntries(window, view, 1, uint64_t(1) << 31);
    EXPECT_EQ(counts.plausible + counts.implausible, 15u * 128 - 2);
}
