// Candidate file systems from boot sectors, tables and directories: the geometry rules, the
// candidates a lone table makes, directory attachment, scores and the records they become.
#include "filesystems/src/ComponentExFATTable.h"
#include "filesystems/src/ComponentFAT12BootSector.h"
#include "filesystems/src/ComponentFAT12Table.h"
#include "filesystems/src/ComponentFAT16BootSector.h"
#include "filesystems/src/ComponentFAT16Table.h"
#include "filesystems/src/ComponentFAT32Table.h"
#include "filesystems/src/ComponentFATDirectory.h"
#include "filesystems/src/FileSystemInfo.h"
#include "filesystems/src/PotentialLayout.h"
#include "filesystems/src/PotentialLayoutMap.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace FileSystems;

namespace {

// The fields of a FAT boot sector that the tests vary. The defaults describe a FAT16 volume with
// 2048-byte clusters whose data area begins 1 + 2 * 100 + 32 = 233 sectors after the boot sector,
// the 32 being 512 root entries of 32 bytes.
struct BootGeometry {
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 4;
    uint16_t reserved = 1;
    uint8_t fatCount = 2;
    uint16_t rootEntries = 512;
    uint32_t sectorCount = 100000;
    uint16_t sectorsPerFAT = 100;
};

// Puts the values at their standard offsets in the boot sector and leaves the other bytes zero.
std::array<uint8_t, 512> bootSectorBytes(const BootGeometry& g)
{
    std::array<uint8_t, 512> data {};
    // FAT numbers are little-endian, so the low byte comes first.
    auto put16 = [&](size_t at, uint32_t v) { data[at] = uint8_t(v), data[at + 1] = uint8_t(v >> 8); };
    put16(11, g.bytesPerSector);
    data[13] = g.sectorsPerCluster;
    put16(14, g.reserved);
    data[16] = g.fatCount;
    put16(17, g.rootEntries);
    // A zero in the 16-bit sector count means that the 32-bit count at offset 32 applies.
    put16(19, 0);
    put16(22, g.sectorsPerFAT);
    // The 32-bit count is written as two halves, low one first: 100000 becomes 0x86A0 here and 1
    // at offset 34.
    put16(32, g.sectorCount & 0xFFFF);
    put16(34, g.sectorCount >> 16);
    data[510] = 0x55, data[511] = 0xAA;
    return data;
}

// The self reference is the cluster number in the "." entry, 0 standing for a directory without
// one. Mind the order: the constructor takes root before highCluster, this helper takes them the
// other way round, and a mix-up would compile because bool and integers convert silently.
std::unique_ptr<ComponentFATDirectory> directory(uint64_t block, uint32_t selfReference, uint32_t blocks = 8,
    uint32_t highCluster = 0, bool root = false, uint32_t highFileSize = 0)
{
    return std::make_unique<ComponentFATDirectory>(
        block, blocks, 0, true, selfReference, root, highCluster, highFileSize);
}

// Makes a table whose copies hold nothing but zero entries, so the tests depend on its place and
// size alone. The entry count sets the sectors per copy: 25600 entries of 16 bits are 51200 bytes,
// or 100 sectors.
template <class Table> std::unique_ptr<Table> fat1xTable(uint64_t block, size_t entriesPerCopy, int copies)
{
    auto table = std::make_unique<Table>(block);
    for (int i = 0; i < copies; ++i)
        table->addCopy(std::vector<uint16_t>(entriesPerCopy, 0));
    return table;
}

// Lists the candidates in the order in which layouts() yields them; the pointers stay owned by the
// map.
std::vector<const PotentialLayout*> all(const PotentialLayoutMap& layouts)
{
    std::vector<const PotentialLayout*> result;
    for (const auto& [key, layout] : layouts.layouts())
        result.push_back(layout.get());
    return result;
}

} // namespace

// Two directories fix the geometry: their distance in blocks divided by the distance of their
// cluster numbers is the cluster size, and going back from one of them to cluster 2 gives the data
// start. In the first row 64 blocks over 8 clusters make 8 blocks, or 4096 bytes, and 1000 - (10 -
// 2) * 8 = 936.
TEST(PotentialLayoutTest, GeometryFromTwoDirectories)
{
    struct Case {
        uint64_t firstBlock, secondBlock;
        uint32_t firstSelf, secondSelf;
        bool matches;
        // Compared only for rows that match.
        uint64_t dataStart;
        // 0 leaves the value unchecked. Some refused rows name a size, because matchDirectories()
        // fills it in before a later rule refuses the pair: 24 blocks over 4 clusters give 3072
        // and then fail.
        uint32_t clusterSize;
    };
    const Case cases[] = {
        { 1000, 1064, 10, 18, true, 936, 4096 },
        { 1064, 1000, 18, 10, true, 936, 4096 }, // order by block, not by argument
        { 1000, 1001, 10, 11, false, 0, 512 }, // 512-byte clusters are refused
        { 1000, 1064, 18, 10, false, 0, 0 }, // self references against the block order
        { 1000, 1064, 0, 18, false, 0, 0 }, // no "." entry
        { 1000, 1063, 10, 18, false, 0, 0 }, // not a whole number of bytes per cluster
        { 1000, 1024, 10, 14, false, 0, 3072 }, // not a power of two
        { 8, 136, 100, 102, false, 0, 32768 }, // a data area that would begin before block 0
        { 2000, 2128, 10, 12, true, 1488, 32768 },
    };
    for (const Case& c : cases) {
        auto x = directory(c.firstBlock, c.firstSelf);
        auto y = directory(c.secondBlock, c.secondSelf);
        uint64_t dataStart = 0;
        uint32_t clusterSize = 0;
        EXPECT_EQ(PotentialLayout::matchDirectories(*x, *y, dataStart, clusterSize), c.matches) << c.firstBlock;
        if (c.matches) {
            EXPECT_EQ(dataStart, c.dataStart) << c.firstBlock;
        }
        if (c.clusterSize) {
            EXPECT_EQ(clusterSize, c.clusterSize) << c.firstBlock;
        }
    }
}

// A table by itself tells neither the cluster size nor the length of the root directory, so each
// combination tried becomes a candidate of its own.
TEST(PotentialLayoutTest, LoneTablesMakeOneCandidatePerGeometry)
{
    PotentialLayoutMap layouts;
    // 3072 entries of 12 bits are 4608 bytes, exactly 9 sectors.
    auto fat12 = fat1xTable<ComponentFAT12Table>(1, 3072, 2); // 9 sectors per copy
    ASSERT_EQ(fat12->sectorsPerCopy(), 9u);
    PotentialLayout::addOrUpdateLayout(layouts, *fat12);
    // Four cluster sizes, eight root sizes (the floppy formats' 112, 224 and 240 entries too).
    ASSERT_EQ(layouts.size(), 32u);
    const uint64_t end = fat12->sectorRange().end();
    int found = 0;
    for (const PotentialLayout* layout : all(layouts)) {
        EXPECT_EQ(layout->fileSystem(), fsFAT12);
        EXPECT_EQ(layout->tableComponent(), fat12.get());
        // Picks the candidate with 2 blocks per cluster and 32 blocks of root directory, which is
        // 512 entries.
        if (layout->clusterSize() == 1024 && layout->dataStartSector() == end + 32) {
            ++found;
            // The upper bound takes all 3072 entries as clusters of 2 blocks, which makes 6144.
            EXPECT_EQ(layout->maxEndOfFS(), end + 32 + 6144);
            // 5460 blocks are 2730 clusters, the number of whole 12-bit entries that fit in 8
            // sectors, one sector less than this table has.
            EXPECT_EQ(layout->minEndOfFS(), end + 32 + 5460);
        }
    }
    // Guards against the checks above being skipped because no candidate fitted, and against
    // duplicates.
    EXPECT_EQ(found, 1);

    struct Case {
        std::unique_ptr<Component> table;
        size_t count;
    };
    // FAT32 and exFAT have no fixed root area, so there the count is that of the cluster sizes
    // alone. The 17 for exFAT are the doublings from 512 bytes up to 32 MiB.
    Case cases[] = {
        { fat1xTable<ComponentFAT16Table>(100000, 2560, 2), 64 },
        { std::make_unique<ComponentFAT32Table>(200000, 630, 2), 8 },
        { std::make_unique<ComponentExFATTable>(300000, 32, 1), 17 },
    };
    for (Case& c : cases) {
        PotentialLayoutMap own;
        // The static type selects the overload, so the table has to be cast back first; the exFAT
        // table goes through the FAT32 one.
        if (c.table->componentType() == ctFAT16Table)
            PotentialLayout::addOrUpdateLayout(own, static_cast<const ComponentFAT1XTable&>(*c.table));
        else
            PotentialLayout::addOrUpdateLayout(own, static_cast<const ComponentFAT32Table&>(*c.table));
        EXPECT_EQ(own.size(), c.count) << c.table->componentType();
    }
    // The largest exFAT cluster tried is 32 MiB.
    PotentialLayoutMap exfat;
    ComponentExFATTable table(300000, 32, 1);
    PotentialLayout::addOrUpdateLayout(exfat, table);
    // Relies on layouts() yielding the largest cluster size last.
    EXPECT_EQ(all(exfat).back()->clusterSize(), 33554432u);
}

// A table that fits the geometry of a boot sector joins that candidate instead of making its own
// set.
TEST(PotentialLayoutTest, BootSectorCandidateTakesItsTable)
{
    // FAT16: 1 reserved sector, two FATs of 100 sectors, a 512-entry root directory of 32 sectors.
    const auto bytes = bootSectorBytes({});
    ComponentFAT16BootSector boot(63, bytes);
    PotentialLayoutMap layouts;
    PotentialLayout::addLayout(layouts, boot);
    ASSERT_EQ(layouts.size(), 1u);
    // This reference is used again after more candidates are added, which works because the map
    // holds them by pointer.
    PotentialLayout& candidate = *layouts.layouts().begin()->second;
    EXPECT_EQ(candidate.dataStartSector(), 63u + 1 + 200 + 32);

    // Lies right behind the reserved sector, at 63 + 1 = 64, and its two copies of 100 sectors end
    // at 264, which is 32 blocks of root directory before the data start at 296.
    auto table = fat1xTable<ComponentFAT16Table>(64, 25600, 2);
    ASSERT_EQ(table->sectorRange().end(), 264u);
    PotentialLayout::addOrUpdateLayout(layouts, *table);
    EXPECT_EQ(layouts.size(), 1u);
    EXPECT_EQ(candidate.tableComponent(), table.get());

    // A second table that fits: refused with an error line, and it makes its own candidates.
    auto second = fat1xTable<ComponentFAT16Table>(64, 25600, 2);
    EXPECT_FALSE(candidate.addComponent(*second));
    PotentialLayout::addOrUpdateLayout(layouts, *second);
    // The boot sector's candidate plus the 64 that a lone FAT16 table makes.
    EXPECT_EQ(layouts.size(), 65u);

    // A FAT12 floppy with 224 root entries: its table ends 14 blocks before the data start,
    // which the probes reach, so the table joins its boot sector's candidate.
    BootGeometry floppy;
    // The data start becomes 1 + 2 * 9 + 14 = 33, as 224 root entries of 32 bytes fill 14 sectors,
    // and the table below ends at 19.
    floppy.sectorsPerCluster = 1;
    floppy.rootEntries = 224;
    floppy.sectorCount = 2880;
    floppy.sectorsPerFAT = 9;
    const auto floppyBytes = bootSectorBytes(floppy);
    ComponentFAT12BootSector floppyBoot(0, floppyBytes);
    PotentialLayoutMap floppyLayouts;
    PotentialLayout::addLayout(floppyLayouts, floppyBoot);
    auto floppyTable = fat1xTable<ComponentFAT12Table>(1, 3072, 2);
    PotentialLayout::addOrUpdateLayout(floppyLayouts, *floppyTable);
    ASSERT_EQ(floppyLayouts.size(), 1u);
    EXPECT_EQ(all(floppyLayouts).front()->tableComponent(), floppyTable.get());
}

// Covers which directories a candidate accepts, strictly and loosely, by comparing the place of
// the directory with the place its own cluster number demands.
TEST(PotentialLayoutTest, DirectoriesAttachByTheirOwnCluster)
{
    const auto bytes = bootSectorBytes({});
    ComponentFAT16BootSector boot(63, bytes); // data start 296, 2048-byte clusters
    PotentialLayoutMap layouts;
    PotentialLayout::addLayout(layouts, boot);
    PotentialLayout& candidate = *layouts.layouts().begin()->second;
    // Cluster numbers begin at 2 at the data start, so with 4 blocks per cluster, cluster 10 lies
    // at d + 8 * 4.
    const uint64_t d = candidate.dataStartSector();

    struct Case {
        uint64_t block;
        uint32_t self;
        // Strict wants the position proved, by the "." entry or by the start of the root area;
        // loose also takes a directory that merely could lie there. A "." entry with an impossible
        // cluster is refused even loosely.
        bool strict;
        bool taken;
    };
    const Case cases[] = {
        { d + 8 * 4, 10, true, true }, // cluster 10 where cluster 10 lies
        { d + 8 * 4 + 2, 10, true, false }, // half a cluster off
        { d + 8 * 4, 0, true, false }, // no "." entry: strict refuses
        { d + 8 * 4, 0, false, true }, // ... loose takes it
        { d - 32, 0, true, true }, // the fixed root directory behind the FATs
        { d - 31, 0, true, false },
        { d + 8 * 4, 1, false, false }, // cluster 1 is no directory
    };
    for (const Case& c : cases) {
        auto x = directory(c.block, c.self, 4);
        // With a single candidate in the map, the result says whether that one took the directory.
        EXPECT_EQ(PotentialLayout::offerDirectory(layouts, *x, c.strict), c.taken) << c.block << " " << c.self;
    }

    // Without a boot sector, a root-area directory must lie within 32 blocks before the data start;
    // 33 blocks below, no candidate is even considered.
    PotentialLayoutMap tableOnly;
    // An empty group still makes a candidate, one that knows nothing but its data start and
    // cluster size.
    PotentialLayout::createLayoutFromDirs(tableOnly, 5000, 2048, {});
    const uint64_t top = 5000;
    auto at32 = directory(top - 32, 0, 4);
    auto at33 = directory(top - 33, 0, 4);
    EXPECT_TRUE(PotentialLayout::offerDirectory(tableOnly, *at32, true));
    // Offered loosely on purpose: not even that widens the 32 blocks.
    EXPECT_FALSE(PotentialLayout::offerDirectory(tableOnly, *at33, false));

    // exFAT candidates never take directories and never make records.
    PotentialLayoutMap exfat;
    ComponentExFATTable exfatTable(1000, 32, 1);
    PotentialLayout::addOrUpdateLayout(exfat, exfatTable);
    // Flagged as a root directory, placed right behind the table and offered loosely, so the
    // refusal comes from the kind of file system and not from the position.
    auto inside = directory(exfatTable.sectorRange().end(), 0, 64, 0, true);
    EXPECT_FALSE(PotentialLayout::offerDirectory(exfat, *inside, false));
    FileSystemInfo record;
    EXPECT_FALSE(exfat.layouts().begin()->second->createFSInfo(record));
}

// A FAT32 root directory has no "." entry, so a strict offer can place it only at the data start,
// where cluster 2 lies.
TEST(PotentialLayoutTest, Fat32RootDirectoryWithoutDotEntry)
{
    PotentialLayoutMap layouts;
    ComponentFAT32Table table(32, 1000, 2);
    PotentialLayout::addOrUpdateLayout(layouts, table);
    // Without a fixed root area the data begins where the table ends, and this holds for the
    // candidates of all cluster sizes.
    const uint64_t d = table.sectorRange().end();
    auto root = directory(d, 0, 8, 0, true);
    auto rootElsewhere = directory(d + 64, 0, 8, 0, true);
    // 64 blocks are 32768 bytes, the size that decides how many candidates can take it below.
    auto undotted = directory(d + 64, 0, 64);
    EXPECT_TRUE(PotentialLayout::offerDirectory(layouts, *root, true));
    EXPECT_FALSE(PotentialLayout::offerDirectory(layouts, *rootElsewhere, true));
    EXPECT_FALSE(PotentialLayout::offerDirectory(layouts, *undotted, true));
    EXPECT_TRUE(PotentialLayout::offerDirectory(layouts, *undotted, false));
    // Loose: every candidate whose bounds allow it takes the directory (cluster sizes up to 32 KiB
    // fit in 64 blocks).
    size_t holders = 0;
    for (const PotentialLayout* layout : all(layouts))
        for (const ComponentFATDirectory* held : layout->directories())
            holders += held == undotted.get();
    // The seven sizes from 512 bytes to 32 KiB take it; the eighth candidate, with the next larger
    // size, does not.
    EXPECT_EQ(holders, 7u);
}

// With neither boot sector nor table, the highest cluster number seen in the directories decides
// the kind. The rows sit on the limits: 4079 is still FAT12, 4080 is FAT16 and 65520 is FAT32.
TEST(PotentialLayoutTest, KindFromTheHighestCluster)
{
    struct Case {
        uint32_t high;
        EFileSystem kind;
        uint64_t maxEnd; // from data start 1000 with 4096-byte clusters
    };
    const Case cases[] = {
        { 4079, fsFAT12, 1000 + 4078 * 8 },
        { 4080, fsFAT16, 1000 + 4080 * 8 + 1 },
        { 65520, fsFAT32, 1000 + 65520 * 8 + 1 },
    };
    for (const Case& c : cases) {
        // Both directories lie where their cluster numbers say, cluster 10 at 1000 + 8 * 8 and
        // cluster 18 at 1000 + 16 * 8.
        auto a = directory(1000 + 8 * 8, 10, 8, c.high, false, 512);
        // Its highest cluster is just 3, so the expected values also show that the larger of the
        // two numbers counts.
        auto b = directory(1000 + 16 * 8, 18, 8, 3);
        PotentialLayoutMap layouts;
        PotentialLayout::createLayoutFromDirs(layouts, 1000, 4096, { a.get(), b.get() });
        const PotentialLayout& layout = *layouts.layouts().begin()->second;
        EXPECT_EQ(layout.fileSystem(), c.kind) << c.high;
        EXPECT_EQ(layout.maxEndOfFS(), c.maxEnd) << c.high;
        // The volume must reach at least to the place where the highest cluster begins: for 4079
        // that is 1000 + 4077 * 8 = 33616.
        EXPECT_EQ(layout.minEndOfFS(), 1000 + (uint64_t(c.high) - 2) * 8) << c.high;
        EXPECT_EQ(layout.directories().size(), 2u);
    }
}

TEST(PotentialLayoutTest, ScoresAndRecords)
{
    const auto bytes = bootSectorBytes({});
    ComponentFAT16BootSector boot(63, bytes);
    auto table = fat1xTable<ComponentFAT16Table>(64, 25600, 2);
    std::vector<std::unique_ptr<ComponentFATDirectory>> dirs;
    // Directory i has cluster 10 + i and lies exactly there for a data start of 296 and 4 blocks
    // per cluster, so strict offers succeed.
    for (uint32_t i = 0; i < 10; ++i)
        dirs.push_back(directory(296 + (8 + i) * 4, 10 + i, 4, 40));

    struct Case {
        bool bootSector, table;
        size_t directories;
        float score;
    };
    const Case cases[] = {
        { true, true, 8, 1.0f },
        { false, true, 8, 0.5f },
        { false, false, 10, 0.4f },
        { true, true, 0, 0.5f },
        { true, true, 4, 0.75f },
        { false, false, 2, 0.25f },
    };
    for (const Case& c : cases) {
        PotentialLayoutMap layouts;
        if (c.bootSector)
            PotentialLayout::addLayout(layouts, boot);
        if (c.table)
            PotentialLayout::addOrUpdateLayout(layouts, *table);
        PotentialLayout::Directories group;
        for (size_t i = 0; i < c.directories; ++i)
            group.push_back(dirs[i].get());
        if (!c.bootSector && !c.table)
            PotentialLayout::createLayoutFromDirs(layouts, 296, 2048, group);
        PotentialLayout* candidate = nullptr;
        // A lone table makes many candidates, and several share the data start 296, so the cluster
        // size is needed to find the right one.
        for (auto& [key, layout] : layouts.layouts())
            if (key == 296 && layout->clusterSize() == 2048)
                candidate = layout.get();
        ASSERT_NE(candidate, nullptr);
        // Skipped where the candidate was made from the group, since it holds those directories
        // already.
        for (size_t i = 0; i < c.directories && (c.bootSector || c.table); ++i)
            ASSERT_TRUE(candidate->addDirectory(*dirs[i], true));
        EXPECT_EQ(candidate->directories().size(), c.directories);
        // The score has to be computed after the last directory is added, or it would not count
        // them.
        candidate->computeScore();
        EXPECT_FLOAT_EQ(candidate->score(), c.score) << c.bootSector << c.table << c.directories;
    }

    // A boot sector at block 100 whose data area begins at 600.
    BootGeometry g;
    // 100 + 4 + 2 * 232 + 32 = 600.
    g.reserved = 4;
    g.sectorsPerFAT = 232;
    const auto bytes100 = bootSectorBytes(g);
    ComponentFAT16BootSector boot100(100, bytes100);
    PotentialLayoutMap layouts;
    PotentialLayout::addLayout(layouts, boot100);
    PotentialLayout& candidate = *layouts.layouts().begin()->second;
    // Cluster 5 lies 3 clusters behind the data start, at block 612.
    auto sub = directory(600 + 3 * 4, 5, 4);
    ASSERT_TRUE(candidate.addDirectory(*sub, true));
    FileSystemInfo record;
    // No computeScore() call comes before this; the record still carries the score checked below.
    ASSERT_TRUE(candidate.createFSInfo(record));
    EXPECT_EQ(record.FileSystem, fsFAT16);
    EXPECT_EQ(record.FirstSector, 100u);
    EXPECT_EQ(record.RelativeDataSector, 500u);
    EXPECT_EQ(record.OffsetOfFirstFAT, 4u * 512);
    // In bytes from the first sector: 4 reserved sectors and 464 of FATs come before the root
    // directory.
    EXPECT_EQ(record.OffsetOfRootDirectory, 468u * 512);
    EXPECT_EQ(record.LengthOfRootDirectory, 32u * 512);
    EXPECT_EQ(record.BlockSize, 2048u);
    EXPECT_FLOAT_EQ(record.Score, 0.45f); // no table: 0.8; one directory: 0.5625
    ASSERT_EQ(record.SR.size(), 1u);
    // Extents in the record count from the first sector too: block 612 becomes 512, and 4 blocks
    // end at 516.
    EXPECT_EQ(record.SR[0], Utils::Extent(512, 516));

    // A candidate without cluster size makes no record and leaves it untouched.
    PotentialLayout empty(0, 0, {});
    FileSystemInfo untouched;
    EXPECT_FALSE(empty.createFSInfo(untouched));
    EXPECT_EQ(untouched.FileSystem, fsUnknown);
}

// Positions count in 512-byte blocks whatever the sector size, so the 25 sectors before the data
// area become 200 blocks.
TEST(PotentialLayoutTest, SectorsLargerThan512BytesCountInBlocks)
{
    // 4096-byte sectors: 1 reserved sector, two FATs of 10 sectors, 512 root entries (4 sectors).
    BootGeometry g;
    g.bytesPerSector = 4096;
    g.sectorsPerCluster = 1;
    g.sectorsPerFAT = 10;
    g.sectorCount = 20000;
    const auto bytes = bootSectorBytes(g);
    ComponentFAT16BootSector boot(2048, bytes);
    PotentialLayoutMap layouts;
    PotentialLayout::addLayout(layouts, boot);
    PotentialLayout& candidate = *layouts.layouts().begin()->second;
    // 512 root entries of 32 bytes are 16384 bytes, which is 4 of these sectors.
    EXPECT_EQ(candidate.dataStartSector(), 2048u + (1 + 20 + 4) * 8);
    FileSystemInfo record;
    ASSERT_TRUE(candidate.createFSInfo(record));
    EXPECT_EQ(record.RelativeDataSector, 25u * 8);
    // Offsets and lengths are in bytes, unlike the block count above: one reserved sector is 4096.
    EXPECT_EQ(record.OffsetOfFirstFAT, 4096u);
    // The length of one copy, not of both.
    EXPECT_EQ(record.LengthOfFAT, 10u * 4096);
}
