// FAT12, FAT16, FAT32 and exFAT boot sectors: one sound sample per kind with one changed field
// per row, the backup copies, and volumes made by mkfs.vfat and mkfs.exfat checked against
// fsck.fat, minfo, fsstat and dump.exfat.
#include "filesystems/src/Analyzers/AnalyzerExFATBootSector.h"
#include "filesystems/src/Analyzers/AnalyzerFAT1XBootSector.h"
#include "filesystems/src/Analyzers/AnalyzerFAT32BootSector.h"
#include "filesystems/src/ComponentExFATBootSector.h"
#include "filesystems/src/ComponentFAT12BootSector.h"
#include "filesystems/src/ComponentFAT16BootSector.h"
#include "filesystems/src/ComponentFAT32BootSector.h"
#include "filesystems/tests/TestImages.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace FileSystems;

namespace {

using Sector = std::array<uint8_t, 512>;

/// The FAT16 example: 512-byte sectors, 4 per cluster, 4 reserved, 2 tables of 245 sectors,
/// 512 root entries, 1000000 sectors in the 32-bit total.
Sector fat16Sample()
{
    // The layout that follows from these fields: tables at sector 4, root directory at 4 + 2 * 245
    // = 494, and 512 entries of 32 bytes fill 32 sectors, so data starts at 526. The tests below
    // compare against these numbers.
    Sector s {};
    Utils::writeLittleEndian16(&s[11], 512);
    s[13] = 4;
    Utils::writeLittleEndian16(&s[14], 4);
    s[16] = 2;
    Utils::writeLittleEndian16(&s[17], 512);
    Utils::writeLittleEndian16(&s[22], 245);
    // 1000000 does not fit the 16-bit total at byte 19, which stays 0 so that this field counts.
    Utils::writeLittleEndian32(&s[32], 1000000);
    std::memcpy(&s[54], "FAT16   ", 8);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

Sector fat32Sample()
{
    // Tables start at sector 32 and data at 32 + 2 * 630 = 1292. With one sector a cluster, the
    // 81920 sectors leave 80628 clusters.
    Sector s {};
    Utils::writeLittleEndian16(&s[11], 512);
    s[13] = 1;
    Utils::writeLittleEndian16(&s[14], 32);
    s[16] = 2;
    Utils::writeLittleEndian32(&s[32], 81920);
    // The 32-bit table size belongs to FAT32; the 16-bit one at byte 22 stays 0, as does the root
    // entry count at byte 17.
    Utils::writeLittleEndian32(&s[36], 630);
    Utils::writeLittleEndian32(&s[44], 2);
    Utils::writeLittleEndian16(&s[48], 1);
    // Sector of the backup boot sector, counted in the file system's own sectors.
    // FAT32CopyIsKeptWhenEqual changes it.
    Utils::writeLittleEndian16(&s[50], 6);
    std::memcpy(&s[82], "FAT32   ", 8);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

Sector exfatSample()
{
    // Bytes 11 to 63 have to stay zero in an exFAT boot sector; the rows ExFATByte11 and
    // ExFATByte63 set one of them and expect a rejection.
    Sector s {};
    std::memcpy(&s[3], "EXFAT   ", 8);
    Utils::writeLittleEndian64(&s[72], 32768);
    Utils::writeLittleEndian32(&s[80], 2048);
    Utils::writeLittleEndian32(&s[84], 32);
    Utils::writeLittleEndian32(&s[88], 4096);
    // The cluster count has to agree with the other fields: the heap runs from sector 4096 to
    // 32768, and 28672 sectors at 8 a cluster make 3584. A row that changes the length, the heap
    // or a shift may need a new count to stay sound.
    Utils::writeLittleEndian32(&s[92], 3584);
    Utils::writeLittleEndian32(&s[96], 5);
    // Sizes are stored as powers of two: 2^9 = 512 bytes a sector and, in the next byte, 2^3 = 8
    // sectors a cluster.
    s[108] = 9;
    s[109] = 3;
    s[110] = 1;
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

std::string summary(const Component& component)
{
    std::ostringstream out;
    out << component;
    return out.str();
}

// Raw bytes written over the sample from the offset on. Numbers are given low byte first: {11, {0,
// 4}} sets 0x0400, a sector size of 1024, and {14, {1, 0x80}} sets 32769 reserved sectors.
struct Patch {
    size_t offset;
    std::vector<uint8_t> bytes;
};

enum ESample { sFAT16, sFAT32, sExFAT };

// One sample with its patches. Keeping a row to the change it tests shows which field decides the
// outcome.
struct BootSectorCase {
    const char* name;
    ESample sample;
    std::vector<Patch> patches;
    int type; // 0: no component
};

void PrintTo(const BootSectorCase& c, std::ostream* out) { *out << c.name; }

/// Every recogniser over the sector on a view of zeros: the one component found, or none.
/// Two finds would be a fault.
std::unique_ptr<Component> recognise(const Sector& sector, Utils::DataView& view)
{
    std::unique_ptr<Component> found;
    AnalyzerFAT1XBootSector fat1x;
    AnalyzerFAT32BootSector fat32;
    AnalyzerExFATBootSector exfat;
    // The list type is spelled out because the three pointers have different types and a plain
    // braced list would not compile. The loop goes on after a find, since stopping there would
    // hide a second recogniser that accepts the same sector.
    for (Analyzer* analyzer : std::initializer_list<Analyzer*> { &fat1x, &fat32, &exfat }) {
        std::unique_ptr<Component> component = analyzer->analyse(sector, 0, view);
        if (component) {
            EXPECT_EQ(found, nullptr) << "two recognisers accept the sector";
            found = std::move(component);
        }
    }
    return found;
}

std::unique_ptr<Component> recognise(const Sector& sector)
{
    // 64 blocks are far fewer than any sample's volume holds, so acceptance here also shows that a
    // sound volume length on a short device is no reason to reject.
    TestViews::MemoryDataView view(std::vector<uint8_t>(64 * 512), 512, 1 << 20);
    return recognise(sector, view);
}

} // namespace

class BootSectorTableTest : public testing::TestWithParam<BootSectorCase> { };

// clang-format off
const BootSectorCase BootSectorCases[] = {
    {"FAT16Sample", sFAT16, {}, ctFAT16BootSector},
    {"NoSignature", sFAT16, {{510, {0, 0}}}, 0},
    {"FAT12TextOverFAT16Geometry", sFAT16, {{54, {'F', 'A', 'T', '1', '2'}}}, ctFAT12BootSector},
    // 1024-byte sectors with 8 per cluster: as a card of 8 to 64 MB is formatted FAT12
    {"FAT12With8KClusters", sFAT16, {{54, {'F', 'A', 'T', '1', '2'}}, {11, {0, 4}}, {13, {8}}}, ctFAT12BootSector},
    {"FAT16With8KClusters", sFAT16, {{11, {0, 4}}, {13, {8}}}, ctFAT16BootSector},
    {"FATAndFiveBlanks", sFAT16, {{54, {'F', 'A', 'T', ' ', ' '}}}, 0},
    {"FAT12AndNoBlanks", sFAT16, {{54, {'F', 'A', 'T', '1', '2', 'x', ' ', ' '}}}, 0},
    {"FAT1XReservedZero", sFAT16, {{14, {0, 0}}}, 0},
    {"FAT1XReserved129", sFAT16, {{14, {129, 0}}}, 0},
    {"FAT1XReserved128", sFAT16, {{14, {128, 0}}}, ctFAT16BootSector},
    {"ThreeSectorsPerCluster", sFAT16, {{13, {3}}}, 0},
    {"FAT16With64KClusters", sFAT16, {{13, {128}}}, ctFAT16BootSector},
    {"FAT12With64KClusters", sFAT16, {{54, {'F', 'A', 'T', '1', '2'}}, {13, {128}}}, ctFAT12BootSector},
    {"FAT12With128KClusters", sFAT16, {{54, {'F', 'A', 'T', '1', '2'}}, {11, {0, 4}}, {13, {128}}}, 0},
    {"SectorSize256", sFAT16, {{11, {0, 1}}}, 0},
    {"SectorSize8192", sFAT16, {{11, {0, 32}}}, 0},

    {"FAT32Sample", sFAT32, {}, ctFAT32BootSector},
    {"FAT32NoText", sFAT32, {{82, {'F', 'A', 'T', '1', '6'}}}, 0},
    {"FAT32ReservedZero", sFAT32, {{14, {0, 0}}}, 0},
    {"FAT32Reserved129", sFAT32, {{14, {129, 0}}}, ctFAT32BootSector},
    {"FAT32Reserved32768", sFAT32, {{14, {0, 0x80}}}, ctFAT32BootSector},
    {"FAT32Reserved32769", sFAT32, {{14, {1, 0x80}}}, 0},
    {"FAT32With64KClusters", sFAT32, {{13, {128}}}, ctFAT32BootSector},
    {"FAT32With128KClusters", sFAT32, {{11, {0, 4}}, {13, {128}}}, 0},
    {"FAT32ThreeSectorsPerCluster", sFAT32, {{13, {3}}}, 0},

    {"ExFATSample", sExFAT, {}, ctExFATBootSector},
    {"ExFATByte63", sExFAT, {{63, {1}}}, 0},
    {"ExFATByte11", sExFAT, {{11, {1}}}, 0},
    {"ExFATName", sExFAT, {{3, {'E', 'X', 'F', 'A', 'T', '2'}}}, 0},
    {"ExFATSectorShift8", sExFAT, {{108, {8}}}, 0},
    // The heap's cluster count follows the cluster size: the clusters fill the rest of the volume.
    {"ExFATSectorShift12", sExFAT, {{108, {12}}, {109, {0}}, {92, {0x00, 0x70}}}, ctExFATBootSector},
    {"ExFATSectorShift13", sExFAT, {{108, {13}}}, 0},
    {"ExFATSectorShift41", sExFAT, {{108, {41}}}, ctExFATBootSector}, // 41 counts as 9
    {"ExFAT32MiBClusters", sExFAT, {{109, {16}}, {92, {1, 0, 0}}, {72, {0x00, 0x10, 0x01}}}, ctExFATBootSector},
    {"ExFAT64MiBClusters", sExFAT, {{109, {17}}}, 0},
    {"ExFATClusterSizeWrapsToZero", sExFAT, {{109, {23}}}, 0}, // 2^9 << 23 is 2^32
    {"ExFATNoSignature", sExFAT, {{511, {0}}}, 0},
    {"ExFATHeapPastTheVolume", sExFAT, {{92, {0x01, 0x0E}}}, 0},
    {"ExFATHeapFillsTheVolumeLess1Cluster", sExFAT, {{92, {0xFF, 0x0D}}}, ctExFATBootSector},
    {"ExFATClustersTwiceTheirSize", sExFAT, {{109, {4}}}, 0},
    {"ExFATClustersHalfTheirSize", sExFAT, {{109, {2}}}, 0},
};
// clang-format on

TEST_P(BootSectorTableTest, RecognisesOrRejects)
{
    const BootSectorCase& c = GetParam();
    Sector sector = c.sample == sFAT16 ? fat16Sample() : c.sample == sFAT32 ? fat32Sample() : exfatSample();
    // Patches apply in order on a fresh copy of the sample. ExFATSectorShift12 needs three: sector
    // shift 12, cluster shift 0, and a count of 0x7000 = 28672, one cluster for each sector of the
    // heap.
    for (const Patch& patch : c.patches)
        std::copy(patch.bytes.begin(), patch.bytes.end(), sector.begin() + ptrdiff_t(patch.offset));
    std::unique_ptr<Component> component = recognise(sector);
    // Several rejected rows sit next to an accepted limit: 129 reserved sectors against 128 for
    // FAT16, 32769 against 32768 for FAT32. For exFAT, 0x0E01 = 3585 clusters are one too many for
    // the volume, while 3583 pass.
    if (c.type == 0) {
        EXPECT_EQ(component, nullptr);
        return;
    }
    ASSERT_NE(component, nullptr);
    // The type follows the text, not the cluster count: the same geometry counts as FAT12 once the
    // text at byte 54 says so.
    EXPECT_EQ(component->componentType(), c.type);
    EXPECT_TRUE(component->isExclusive());
    // The range is in 512-byte blocks of the view and stays one block long even in rows with
    // sectors of 1024 or 4096 bytes.
    EXPECT_EQ(component->sectorRange(), Utils::Extent(0, 1));
}

INSTANTIATE_TEST_SUITE_P(Samples, BootSectorTableTest, testing::ValuesIn(BootSectorCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootSectorTest, FAT16GeometryAndTextForms)
{
    // Placed at block 63 to show that only the printed range moves; FAT, root and data sectors
    // still count from the start of the volume.
    ComponentFAT16BootSector bootSector(63, fat16Sample());
    EXPECT_EQ(bootSector.rootDirSectorCount(), 32u);
    EXPECT_EQ(bootSector.clusterSize(), 2048u);
    EXPECT_EQ(bootSector.clusterCount(), 249868u); // (1000000 - 526) / 4 rounded down
    EXPECT_EQ(summary(bootSector), "FAT16BS [63,64>(1): FAT 4 Root 494 Data 526 ClusterSize 2048 ClusterCount 249868");

    std::ostringstream dump;
    // Passed as the base class, so the dump has to reach the fields of the actual type;
    // ClusterCount would be absent if only the base were dumped.
    Log::ObjectDumper(dump).dumpObject(static_cast<const Component&>(bootSector));
    EXPECT_NE(dump.str().find(" ClusterCount="), std::string::npos) << dump.str();
}

TEST(BootSectorTest, RootDirectorySectorsRoundUp)
{
    // A root that does not fill its last sector still owns it: the data area begins after it.
    for (auto [entries, sectors] : { std::pair { 100u, 7u }, { 1u, 1u }, { 16u, 1u }, { 17u, 2u }, { 0u, 0u } }) {
        Sector sector = fat16Sample();
        Utils::writeLittleEndian16(&sector[17], uint16_t(entries));
        const ComponentFAT16BootSector bootSector(0, sector);
        // An entry takes 32 bytes: 100 entries are 3200 bytes, 6.25 sectors, so 7. 16 entries fill
        // one sector exactly, and 17 need a second.
        EXPECT_EQ(bootSector.rootDirSectorCount(), sectors) << entries;
        EXPECT_EQ(bootSector.dataSector(), 494u + sectors) << entries;
    }
}

TEST(BootSectorTest, SectorCountBelowTheDataAreaGivesNoClusters)
{
    Sector fat16 = fat16Sample();
    // 500 sectors end before the data area at 526. The count must come out as 0; an unsigned
    // subtraction without a check would wrap to a huge number.
    Utils::writeLittleEndian32(&fat16[32], 500);
    EXPECT_EQ(ComponentFAT16BootSector(0, fat16).clusterCount(), 0u);
    Sector fat32 = fat32Sample();
    // The same for FAT32, where data starts at 1292.
    Utils::writeLittleEndian32(&fat32[32], 1000);
    EXPECT_EQ(ComponentFAT32BootSector(0, fat32, false).clusterCount(), 0u);
    // Only the 16-bit total when it is not 0.
    Utils::writeLittleEndian16(&fat16[19], 2000);
    Utils::writeLittleEndian32(&fat16[32], 1000000);
    // Both totals are set now, and the 16-bit one wins although the other is larger.
    EXPECT_EQ(ComponentFAT16BootSector(0, fat16).sectorCount(), 2000u);
}

TEST(BootSectorTest, FAT32CopyIsKeptWhenEqual)
{
    // The boot sector lies at block 16 rather than 0, so a copy looked up from the start of the
    // view instead of the volume would be missed.
    struct CopyCase {
        const char* name;
        uint16_t bytesPerSector;
        uint16_t copyIndex;
        int changedByte; // -1: the copy is equal
        bool copyWritten;
        uint64_t copyBlock; // 0: no copy component
    };
    const CopyCase cases[] = {
        { "EqualCopy", 512, 6, -1, true, 16 + 6 },
        { "OneByteDiffers", 512, 6, 300, true, 0 },
        { "NoCopyIndex", 512, 0, -1, true, 0 },
        { "CopyMissing", 512, 6, -1, false, 0 },
        // the index counts 4096-byte sectors
        { "LargeSectors", 4096, 6, -1, true, 16 + 48 },
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sector sector = fat32Sample();
        Utils::writeLittleEndian16(&sector[11], c.bytesPerSector);
        Utils::writeLittleEndian16(&sector[50], c.copyIndex);
        std::vector<uint8_t> disk(128 * 512);
        std::copy(sector.begin(), sector.end(), disk.begin() + 16 * 512);
        // The index counts file system sectors, the view counts 512-byte blocks: with 4096-byte
        // sectors, 6 * 4096 / 512 = 48, so the copy is at block 64.
        const uint64_t at = 16 + uint64_t(c.copyIndex) * c.bytesPerSector / 512;
        // With index 0 the position would be the boot sector's own block, which always equals
        // itself. Index 0 means that there is no copy.
        if (c.copyWritten && c.copyIndex) {
            std::copy(sector.begin(), sector.end(), disk.begin() + ptrdiff_t(at * 512));
            // Flipping a bit makes the byte differ whatever it held. Byte 300 is none of the
            // fields the sample sets, so the comparison has to cover the rest of the sector too.
            if (c.changedByte >= 0)
                disk[at * 512 + uint32_t(c.changedByte)] ^= 1;
        }
        TestViews::MemoryDataView view(disk, 512, 1 << 20);
        std::unique_ptr<Component> bootSector = AnalyzerFAT32BootSector().analyse(sector, 16, view);
        ASSERT_NE(bootSector, nullptr);
        EXPECT_EQ(bootSector->componentType(), ctFAT32BootSector);
        // The boot sector itself is accepted in every case; a missing or different copy only
        // leaves the list of subcomponents empty.
        if (c.copyBlock == 0) {
            EXPECT_TRUE(bootSector->subComponents().empty());
            continue;
        }
        ASSERT_EQ(bootSector->subComponents().size(), 1u);
        const Component& copy = *bootSector->subComponents().front();
        EXPECT_EQ(copy.componentType(), ctFAT32BootSectorCopy);
        EXPECT_EQ(copy.sectorRange(), Utils::Extent(c.copyBlock, c.copyBlock + 1));
    }
}

// The opposite of the FAT32 rule: a backup equal to the boot sector adds nothing and is left out,
// a different one becomes a subcomponent.
TEST(BootSectorTest, ExFATCopyIsKeptWhenDifferent)
{
    struct CopyCase {
        const char* name;
        uint8_t sectorShift;
        int changedByte; // -1: equal
        bool copyWritten;
        uint64_t copyBlock; // 0: no copy component
    };
    // Bytes 106 and 112 hold the volume flags and the percentage in use, which change while a
    // volume is mounted. A backup that differs there is still recognised as one.
    const CopyCase cases[] = {
        { "EqualBackup", 9, -1, true, 0 },
        { "PercentInUseDiffers", 9, 112, true, 4 + 12 },
        { "VolumeFlagsDiffer", 9, 106, true, 4 + 12 },
        // 12 sectors of 4096 bytes
        { "LargeSectors", 12, 112, true, 4 + 96 },
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sector sector = exfatSample();
        sector[108] = c.sectorShift;
        // With one sector a cluster, the count of 28672 fills sectors 4096 to 32768 whatever the
        // sector size, so one sample serves both shifts.
        sector[109] = 0;
        Utils::writeLittleEndian32(&sector[92], 28672); // one sector a cluster: the rest of the volume
        std::vector<uint8_t> disk(128 * 512);
        // The backup is 12 file system sectors after the boot sector: block 4 + 12 = 16 with
        // 512-byte sectors, and 4 + 12 * 4096 / 512 = 100 with 4096-byte ones. The disk holds 128
        // blocks, enough for both.
        const uint64_t at = 4 + 12 * (uint64_t(1) << c.sectorShift) / 512;
        std::copy(sector.begin(), sector.end(), disk.begin() + ptrdiff_t(at * 512));
        // The sample has zero at both offsets used, so 0x21 is certain to differ.
        if (c.changedByte >= 0)
            disk[at * 512 + uint32_t(c.changedByte)] = 0x21;
        TestViews::MemoryDataView view(disk, 512, 1 << 20);
        std::unique_ptr<Component> bootSector = AnalyzerExFATBootSector().analyse(sector, 4, view);
        ASSERT_NE(bootSector, nullptr);
        // Told in file system sectors, so it is 12 for both sector sizes, while the copy's range
        // below is in blocks of the view.
        EXPECT_EQ(static_cast<ComponentExFATBootSector&>(*bootSector).bootSectorCopySectorIndex(), 12u);
        if (c.copyBlock == 0) {
            EXPECT_TRUE(bootSector->subComponents().empty());
            continue;
        }
        ASSERT_EQ(bootSector->subComponents().size(), 1u);
        const auto& copy = static_cast<const ComponentExFATBootSector&>(*bootSector->subComponents().front());
        EXPECT_EQ(copy.componentType(), ctExFATBootSectorCopy);
        EXPECT_EQ(copy.sectorRange(), Utils::Extent(c.copyBlock, c.copyBlock + 1));
        // A copy names no further copy.
        EXPECT_EQ(copy.bootSectorCopySectorIndex(), 0u);
    }
    // A backup beyond the view reads nothing.
    std::vector<uint8_t> disk(8 * 512);
    TestViews::MemoryDataView view(disk, 512, 1 << 20);
    // The backup would be at block 16 and the view ends at 8. The boot sector has to be accepted
    // all the same, without a subcomponent.
    std::unique_ptr<Component> alone = AnalyzerExFATBootSector().analyse(exfatSample(), 4, view);
    ASSERT_NE(alone, nullptr);
    EXPECT_TRUE(alone->subComponents().empty());
}

TEST(BootSectorTest, ExFATLengthPastTheDeviceEndsWithTheDevice)
{
    // The sample's volume is 32768 sectors of 512 bytes; its heap fills it from sector 4096 on.
    struct LengthCase {
        const char* name;
        uint64_t length;
        uint64_t deviceBlocks;
        uint8_t clusterShift;
        // The length the component must report, which is the device's when the stated one is not
        // believed.
        uint64_t sectorCount; // 0: refused
    };
    // The heap needs sectors 4096 to 4096 + 3584 * 8 = 32768, so 20000 blocks cannot hold it. On
    // 40000 blocks there is room for 4488 clusters and 3584 still pass; on 65536 there is room for
    // 7680, more than twice the count, and the sector is refused. With cluster shift 2 the
    // clusters cover 14336 of 28672 sectors, just half, which is refused too.
    const LengthCase cases[] = {
        { "LengthOfAllOnesOnTheWholeVolume", UINT64_MAX, 32768, 3, 32768 },
        { "LengthOfAllOnesOnALargerDevice", UINT64_MAX, 40000, 3, 40000 },
        // Said twice the volume: past the device the heap is measured against the device, on a
        // device that large against the length, which then says the clusters are wrong.
        { "LengthTwiceTheVolumeOnTheVolume", 65536, 32768, 3, 32768 },
        { "LengthTwiceTheVolumeOnADeviceAsLarge", 65536, 65536, 3, 0 },
        // An image cut short: the length is the volume's own, so it stands.
        { "SoundLengthOnAnImageCutShort", 32768, 8192, 3, 32768 },
        { "HeapStartsAtTheDeviceEnd", UINT64_MAX, 4096, 3, 0 },
        { "HeapRunsPastTheDevice", UINT64_MAX, 20000, 3, 0 },
        { "ClustersTwiceTheirSize", UINT64_MAX, 32768, 4, 0 },
        { "ClustersHalfTheirSize", UINT64_MAX, 32768, 2, 0 },
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sector sector = exfatSample();
        Utils::writeLittleEndian64(&sector[72], c.length);
        sector[109] = c.clusterShift;
        // Only the size of the view matters here; its content is zero.
        TestViews::MemoryDataView view(std::vector<uint8_t>(c.deviceBlocks * 512), 512, 1 << 20);
        std::unique_ptr<Component> component = recognise(sector, view);
        if (c.sectorCount == 0) {
            EXPECT_EQ(component, nullptr);
            continue;
        }
        ASSERT_NE(component, nullptr);
        ASSERT_EQ(component->componentType(), ctExFATBootSector);
        // Reading the stated length back from the sector would give all ones in some cases, so
        // this shows that the corrected value reaches the component.
        EXPECT_EQ(static_cast<ComponentExFATBootSector&>(*component).sectorCount(), c.sectorCount);
    }
}

TEST(BootSectorTest, ExFATSummary)
{
    ComponentExFATBootSector bootSector(0, exfatSample(), false);
    // Cluster size is 512 << 3 = 4096. The FAT32 text below has data at 32 + 2 * 630 = 1292 and
    // 81920 - 1292 = 80628 clusters.
    EXPECT_EQ(summary(bootSector), "ExFATBS [0,1>(1): FAT 2048 Data 4096 ClusterSize 4096 ClusterCount 3584 RootCluster 5");
    ComponentFAT32BootSector fat32(0, fat32Sample(), false);
    EXPECT_EQ(summary(fat32), "FAT32BS [0,1>(1): FAT 32 Data 1292 ClusterSize 512 ClusterCount 80628 RootCluster 2");
}

// Volumes made by mkfs.vfat and mkfs.exfat ---------------------------------------------------

class BootSectorImageTest : public testing::TestWithParam<const char*> { };

namespace {

/// Each oracle's value for the key, checked against ours.
void expectOracles(const std::string& image, const std::string& key, uint64_t ours)
{
    // Counts the oracles that know the key. Tools differ in what they report, so a missing value
    // is passed over, but a key that none has, such as a misspelt one, must fail rather than check
    // nothing.
    int checked = 0;
    for (const char* oracle : { "fsck.", "minfo.", "fsstat.", "dump." }) {
        const auto& values = TestImages::expected(image);
        auto value = values.find(oracle + key);
        if (value == values.end())
            continue;
        // Compared as text, so the stored values have to be plain decimal numbers without leading
        // zeros.
        EXPECT_EQ(std::to_string(ours), value->second) << oracle << key;
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no oracle knows " << key;
}

} // namespace

TEST_P(BootSectorImageTest, GeometryEqualsTheOracles)
{
    const std::string image = GetParam();
    SKIP_WITHOUT_IMAGE(image);
    TestImages::ImageView file(image);
    std::unique_ptr<Component> component = recognise(file.block(0), file.view());
    ASSERT_NE(component, nullptr);
    const auto& values = TestImages::expected(image);
    // FAT12 and FAT16 share this base class, so one branch serves both, and the image's name tells
    // which of the two is expected.
    if (auto* fat = dynamic_cast<ComponentFAT1XBootSector*>(component.get())) {
        EXPECT_EQ(fat->componentType(), image.starts_with("fat12") ? ctFAT12BootSector : ctFAT16BootSector);
        expectOracles(image, "bytes_per_sector", fat->bytesPerSector());
        // The first table directly follows the reserved sectors, so its sector number equals their
        // count.
        expectOracles(image, "reserved", fat->firstFATSector());
        expectOracles(image, "fat_count", fat->fatCount());
        expectOracles(image, "sectors_per_fat", fat->sectorsPerFAT());
        expectOracles(image, "data_start", fat->dataSector());
        expectOracles(image, "cluster_size", fat->clusterSize());
        expectOracles(image, "cluster_count", fat->clusterCount());
        // Divides without rounding up, so an image used here needs a root directory that fills
        // whole sectors, for example 512 * 32 / 4096 = 4.
        EXPECT_EQ(fat->rootDirSectorCount(), std::stoul(values.at("minfo.root_entries")) * 32 / fat->bytesPerSector());
        std::string fats;
        // Builds the list of tables as "start+size", one after the other: two tables of 245
        // sectors from sector 4 on would read "4+245 249+245".
        for (uint32_t i = 0; i < fat->fatCount(); ++i)
            fats += (i ? " " : "") + std::to_string(fat->firstFATSector() + i * fat->sectorsPerFAT()) + "+" + std::to_string(fat->sectorsPerFAT());
        EXPECT_EQ(fats, values.at("fsstat.fats"));
    } else if (component->componentType() == ctFAT32BootSector) {
        const auto& fat = static_cast<ComponentFAT32BootSector&>(*component);
        expectOracles(image, "bytes_per_sector", fat.bytesPerSector());
        expectOracles(image, "reserved", fat.firstFATSector());
        expectOracles(image, "fat_count", fat.fatCount());
        expectOracles(image, "sectors_per_fat", fat.sectorsPerFAT());
        expectOracles(image, "data_start", fat.dataSector());
        expectOracles(image, "cluster_size", fat.clusterSize());
        expectOracles(image, "cluster_count", fat.clusterCount());
        expectOracles(image, "root_cluster", fat.rootDirClusterIndex());
        expectOracles(image, "backup_sector", fat.bootSectorCopySectorIndex());
        // mkfs.vfat writes an equal backup; it lies at the backup sector in the file system's sectors.
        ASSERT_EQ(fat.subComponents().size(), 1u);
        // From file system sectors to blocks: backup sector 6 with 4096-byte sectors is block 48.
        const uint64_t copyBlock = uint64_t(fat.bootSectorCopySectorIndex()) * fat.bytesPerSector() / 512;
        EXPECT_EQ(fat.subComponents().front()->sectorRange(), Utils::Extent(copyBlock, copyBlock + 1));
        EXPECT_EQ(fat.subComponents().front()->componentType(), ctFAT32BootSectorCopy);
    } else {
        ASSERT_EQ(component->componentType(), ctExFATBootSector);
        const auto& exfat = static_cast<ComponentExFATBootSector&>(*component);
        expectOracles(image, "sector_count", exfat.sectorCount());
        expectOracles(image, "fat_offset", exfat.firstFATSector());
        expectOracles(image, "sectors_per_fat", exfat.sectorsPerFAT());
        expectOracles(image, "data_start", exfat.clusterHeapOffset());
        expectOracles(image, "cluster_count", exfat.clusterCount());
        expectOracles(image, "root_cluster", exfat.rootDirClusterIndex());
        // The oracle gives powers of two: 9 stands for 512 bytes and 12 for 4096.
        EXPECT_EQ(exfat.bytesPerSector(), 1u << std::stoul(values.at("dump.sector_bits")));
        EXPECT_EQ(exfat.sectorsPerCluster(), 1u << std::stoul(values.at("dump.cluster_bits")));
        // mkfs.exfat writes the backup equal to the boot sector.
        EXPECT_TRUE(exfat.subComponents().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Mkfs, BootSectorImageTest,
    testing::Values("fat12_floppy.img", "fat12_s1024.img", "fat12_s4096.img", "fat16_s512.img", "fat16_s2048.img",
        "fat16_s4096.img", "fat32_s512.img", "fat32_s1024.img", "fat32_s4096.img", "fat32_c8.img", "exfat_c4k.img",
        "exfat_c32k.img", "exfat_c512.img", "exfat_4kn.img"),
    [](const auto& info) {
        // The part before the dot becomes the test name, so two images may not differ only in
        // their extension.
        std::string name = info.param;
        return name.substr(0, name.find('.'));
    });
