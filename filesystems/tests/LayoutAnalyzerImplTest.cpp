// The layout walk over whole images made by mkfs: the targeted modes that follow partition tables
// and found file systems, and the full walk that also rebuilds file systems whose boot sectors,
// tables or partition table were destroyed. fsstat and dump.exfat give the expected geometry.
#include "filesystems/src/LayoutAnalyzerImpl.h"
#include "filesystems/tests/TestImages.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/DataViewDelegate.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

using namespace FileSystems;

namespace {

using Bytes = std::vector<uint8_t>;

struct WalkResult {
    std::vector<FileSystemInfo> records;
    uint64_t steps = 0;
    bool finished = false;
};

/// Runs the analysis to its end; the step count is capped so that a walk that stops advancing fails.
WalkResult analyse(Utils::DataView& view, std::initializer_list<std::pair<ELayoutOption, uint64_t>> options = {})
{
    LayoutAnalyzerImpl analyzer(&view);
    for (auto [index, value] : options)
        analyzer.setOption(index, value);
    WalkResult run;
    EXPECT_EQ(analyzer.start(), ErrorCodes::resOK);
    EXPECT_EQ(analyzer.start(), ErrorCodes::resBusy);
    const uint64_t cap = analyzer.getEndBlock() + 10;
    while (analyzer.getState() == lasRunning && run.steps < cap) {
        EXPECT_EQ(analyzer.step(), ErrorCodes::resOK);
        EXPECT_LE(analyzer.getCurrentBlock(), analyzer.getEndBlock());
        ++run.steps;
    }
    run.finished = analyzer.getState() == lasFinished;
    EXPECT_EQ(analyzer.step(), ErrorCodes::resInactive);
    run.records = analyzer.fileSystemInfos();
    return run;
}

WalkResult analyse(const Bytes& bytes, std::initializer_list<std::pair<ELayoutOption, uint64_t>> options = {})
{
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    Utils::RandomAccessStreamDataView view(&stream);
    return analyse(view, options);
}

void put32(Bytes& disk, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        disk[at + i] = uint8_t(value >> (8 * i));
}

/// A master boot record with the given partitions (first block, block count, type).
void writeMBR(Bytes& disk, std::initializer_list<std::tuple<uint32_t, uint32_t, uint8_t>> partitions)
{
    int i = 0;
    for (auto [first, count, type] : partitions) {
        const size_t entry = 446 + 16 * i++;
        disk[entry + 4] = type;
        put32(disk, entry + 8, first);
        put32(disk, entry + 12, count);
    }
    disk[510] = 0x55;
    disk[511] = 0xAA;
}

void place(Bytes& disk, uint64_t block, const Bytes& image)
{
    if (disk.size() < block * 512 + image.size())
        disk.resize(block * 512 + image.size());
    std::copy(image.begin(), image.end(), disk.begin() + block * 512);
}

void zero(Bytes& disk, uint64_t firstBlock, uint64_t blocks)
{
    std::fill(disk.begin() + firstBlock * 512, disk.begin() + (firstBlock + blocks) * 512, 0);
}

uint64_t number(const std::string& image, const std::string& key)
{
    const auto& values = TestImages::expected(image);
    auto found = values.find(key);
    if (found == values.end())
        throw std::runtime_error(image + " has no " + key);
    return std::stoull(found->second);
}

std::string text(const FileSystemInfo& info)
{
    std::ostringstream out;
    out << info;
    return out.str();
}

std::string texts(const std::vector<FileSystemInfo>& records)
{
    std::string all;
    for (const FileSystemInfo& info : records)
        all += text(info) + "\n";
    return all;
}

} // namespace

TEST(LayoutAnalyzerImplTest, TargetedModes)
{
    SKIP_WITHOUT_IMAGE("fat32_s512.img");
    SKIP_WITHOUT_IMAGE("fat16_s512.img");
    SKIP_WITHOUT_IMAGE("fat12_floppy.img");
    const Bytes fat32 = TestImages::readImage("fat32_s512.img");
    const Bytes fat16 = TestImages::readImage("fat16_s512.img");
    const Bytes floppy = TestImages::readImage("fat12_floppy.img");

    // A card: an MBR listing one FAT32 partition at 8192.
    Bytes card(512, 0);
    writeMBR(card, { { 8192, uint32_t(fat32.size() / 512), 0x0C } });
    place(card, 8192, fat32);
    // Two volumes back to back without a table, and an extended partition entry.
    Bytes pair = floppy;
    place(pair, floppy.size() / 512 + 100, fat16);
    Bytes extended(512, 0);
    writeMBR(extended, { { 8192, uint32_t(fat32.size() / 512), 0x05 } });
    place(extended, 8192, fat32);

    struct Case {
        const char* name;
        const Bytes* disk;
        std::initializer_list<std::pair<ELayoutOption, uint64_t>> options;
        std::vector<uint64_t> firstSectors;
        uint64_t maxSteps;
    };
    const Bytes empty;
    const Case cases[] = {
        { "card, one leading block", &card, { { loLeadingBlocks, 1 } }, { 8192 }, 4 },
        { "card, mode 1", &card, { { loMode, 1 }, { loLeadingBlocks, 1 } }, { 8192 }, 4 },
        { "no leading blocks", &card, { { loLeadingBlocks, 0 } }, {}, 1 },
        { "empty view", &empty, {}, {}, 1 },
        { "empty view, mode 2", &empty, { { loMode, 2 } }, {}, 1 },
        { "FAT16 switched off", &fat16, { { loFAT16BootSector, 0 } }, {}, 1100 },
        { "FAT16", &fat16, {}, { 0 }, 1100 },
        { "following blocks", &pair, {}, { 0, floppy.size() / 512 + 100 }, 1700 },
        { "no following blocks", &pair, { { loFollowingBlocks, 0 } }, { 0 }, 1100 },
        { "extended entry not examined", &extended, { { loLeadingBlocks, 1 } }, {}, 4 },
        { "mode 2 with every switch off", &card,
            { { loMode, 2 }, { loMBR, 0 }, { loFAT12BootSector, 0 }, { loFAT16BootSector, 0 },
                { loFAT32BootSector, 0 }, { loExFATBootSector, 0 }, { loFAT12Table, 0 }, { loFAT16Table, 0 },
                { loFAT32Table, 0 }, { loExFATTable, 0 }, { loFATDirectory, 0 } },
            {}, 1000000 },
    };
    for (const Case& c : cases) {
        const WalkResult run = analyse(*c.disk, c.options);
        EXPECT_TRUE(run.finished) << c.name;
        EXPECT_LE(run.steps, c.maxSteps) << c.name;
        std::vector<uint64_t> firsts;
        for (const FileSystemInfo& info : run.records)
            firsts.push_back(info.FirstSector);
        EXPECT_EQ(firsts, c.firstSectors) << c.name << "\n" << texts(run.records);
    }
    const WalkResult run = analyse(card, { { loLeadingBlocks, 1 } });
    ASSERT_EQ(run.records.size(), 1u);
    EXPECT_EQ(run.records[0].FileSystem, fsFAT32);
    EXPECT_NE(text(run.records[0]).find(" Score 1.000"), std::string::npos);
    EXPECT_EQ(run.records[0].RelativeDataSector, number("fat32_s512.img", "fsstat.data_start"));

    // A mode above 2 is refused and leaves the analyzer idle.
    Utils::PointerRandomAccessStream stream(card.data(), card.size());
    Utils::RandomAccessStreamDataView view(&stream);
    LayoutAnalyzerImpl analyzer(&view);
    analyzer.setOption(loMode, 3);
    EXPECT_EQ(analyzer.start(), ErrorCodes::resInvalidConfiguration);
    EXPECT_EQ(analyzer.getState(), lasIdle);
    EXPECT_EQ(analyzer.step(), ErrorCodes::resInactive);
}

namespace {

/// Counts the reads of each block, to see how often the walk examined it.
class CountingView : public Utils::DataViewDelegate {
public:
    using Utils::DataViewDelegate::DataViewDelegate;
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        ++FReads[offset / 512];
        return Utils::DataViewDelegate::data(offset, length);
    }
    uint32_t reads(uint64_t block) const
    {
        auto found = FReads.find(block);
        return found == FReads.end() ? 0 : found->second;
    }

private:
    std::map<uint64_t, uint32_t> FReads;
};

} // namespace

TEST(LayoutAnalyzerImplTest, FollowingRanges)
{
    SKIP_WITHOUT_IMAGE("fat12_floppy.img");
    const Bytes floppy = TestImages::readImage("fat12_floppy.img");
    const uint64_t end = floppy.size() / 512;
    // The second floppy lies in the first one's following range, and the two following ranges,
    // [end, end + 3000) and [second + end, second + end + 3000), overlap.
    const uint64_t second = end + 100;
    Bytes disk = floppy;
    place(disk, second, floppy);
    disk.resize((second + end + 3000) * 512);
    ASSERT_LT(second + end, end + 3000);

    Utils::PointerRandomAccessStream stream(disk.data(), disk.size());
    Utils::RandomAccessStreamDataView file(&stream);
    CountingView counted(&file);
    const WalkResult overlapping = analyse(counted, { { loLeadingBlocks, 1 }, { loFollowingBlocks, 3000 } });
    ASSERT_TRUE(overlapping.finished);
    ASSERT_EQ(overlapping.records.size(), 2u) << texts(overlapping.records);
    EXPECT_EQ(overlapping.records[1].FirstSector, second);
    // A zero block in both ranges is read as often as one in the second range alone: once over.
    const uint64_t inBoth = second + end + 10;
    const uint64_t inSecondOnly = end + 3000 + 10;
    EXPECT_GT(counted.reads(inSecondOnly), 0u);
    EXPECT_EQ(counted.reads(inBoth), counted.reads(inSecondOnly));
    // Every block is examined in one step at most, and the gap after block 0 is crossed in one.
    EXPECT_LE(overlapping.steps, 2 + (second + end + 3000 - end) + 1);

    // A following range whose end would pass 2^64 is ignored: the second volume is not looked for.
    const WalkResult overflowing = analyse(disk, { { loLeadingBlocks, 1 }, { loFollowingBlocks, ~uint64_t(0) } });
    ASSERT_TRUE(overflowing.finished);
    ASSERT_EQ(overflowing.records.size(), 1u) << texts(overflowing.records);
    EXPECT_EQ(overflowing.records[0].FirstSector, 0u);
    EXPECT_LE(overflowing.steps, 2u);
    // One block short of overflowing is examined to the view's end and finds it.
    const uint64_t largest = ~uint64_t(0) - end;
    const WalkResult largestRange = analyse(disk, { { loLeadingBlocks, 1 }, { loFollowingBlocks, largest } });
    ASSERT_TRUE(largestRange.finished);
    ASSERT_EQ(largestRange.records.size(), 2u) << texts(largestRange.records);
    EXPECT_EQ(largestRange.records[1].FirstSector, second);
}

TEST(LayoutAnalyzerImplTest, FullWalkOfIntactImages)
{
    const char* images[] = { "fat12_floppy.img", "fat12_s1024.img", "fat12_s4096.img", "fat16_s512.img",
        "fat16_s2048.img", "fat16_s4096.img", "fat32_s512.img", "fat32_s1024.img", "fat32_s4096.img",
        "fat32_c8.img", "fat32_files.img", "exfat_c4k.img", "exfat_c32k.img", "exfat_c512.img", "exfat_4kn.img" };
    for (const std::string image : images) {
        if (!TestImages::missingReason(image).empty())
            continue;
        TestImages::ImageView file(image);
        const WalkResult run = analyse(file.view(), { { loMode, 2 } });
        ASSERT_TRUE(run.finished) << image;
        ASSERT_EQ(run.records.size(), 1u) << image << "\n" << texts(run.records);
        const FileSystemInfo& info = run.records[0];
        EXPECT_EQ(info.FirstSector, 0u) << image;
        EXPECT_FLOAT_EQ(info.Score, 1.0f) << image;
        if (image.starts_with("exfat")) {
            const uint64_t sectorBytes = uint64_t(1) << number(image, "dump.sector_bits");
            EXPECT_EQ(info.FileSystem, fsExFAT) << image;
            EXPECT_EQ(info.RelativeDataSector, number(image, "dump.data_start") * sectorBytes / 512) << image;
            EXPECT_EQ(info.BlockSize, sectorBytes << number(image, "dump.cluster_bits")) << image;
            EXPECT_EQ(info.BlockCount, number(image, "dump.cluster_count")) << image;
        } else {
            const uint64_t k = number(image, "fsstat.bytes_per_sector") / 512;
            const EFileSystem kind = image.starts_with("fat12") ? fsFAT12 : image.starts_with("fat16") ? fsFAT16 : fsFAT32;
            EXPECT_EQ(info.FileSystem, kind) << image;
            EXPECT_EQ(info.RelativeDataSector, number(image, "fsstat.data_start") * k) << image;
            EXPECT_EQ(info.BlockSize, number(image, "fsstat.cluster_size")) << image;
            EXPECT_EQ(info.BlockCount, number(image, "fsstat.cluster_count")) << image;
        }
    }
}

TEST(LayoutAnalyzerImplTest, SeveralVolumesBehindATableThatIsThenDestroyed)
{
    SKIP_WITHOUT_IMAGE("fat32_s512.img");
    SKIP_WITHOUT_IMAGE("fat12_floppy.img");
    SKIP_WITHOUT_IMAGE("exfat_c4k.img");
    const Bytes fat32 = TestImages::readImage("fat32_s512.img");
    const Bytes floppy = TestImages::readImage("fat12_floppy.img");
    const Bytes exfat = TestImages::readImage("exfat_c4k.img");
    const uint32_t exfatStart = 8192 + uint32_t(fat32.size() / 512);
    Bytes disk(512, 0);
    writeMBR(disk, { { 2048, uint32_t(floppy.size() / 512), 0x01 }, { 8192, uint32_t(fat32.size() / 512), 0x0C },
                       { exfatStart, uint32_t(exfat.size() / 512), 0x07 } });
    place(disk, 2048, floppy);
    place(disk, 8192, fat32);
    place(disk, exfatStart, exfat);
    for (bool tableZeroed : { false, true }) {
        if (tableZeroed)
            zero(disk, 0, 1);
        for (uint64_t mode : { uint64_t(0), uint64_t(2) }) {
            const WalkResult run = analyse(disk, { { loMode, mode } });
            if (tableZeroed && mode == 0) {
                EXPECT_TRUE(run.records.empty()); // the targeted walk only follows tables
                continue;
            }
            ASSERT_EQ(run.records.size(), 3u) << mode << tableZeroed << "\n" << texts(run.records);
            EXPECT_EQ(run.records[0].FirstSector, 2048u);
            EXPECT_EQ(run.records[0].FileSystem, fsFAT12);
            EXPECT_EQ(run.records[1].FirstSector, 8192u);
            EXPECT_EQ(run.records[1].FileSystem, fsFAT32);
            EXPECT_EQ(run.records[2].FirstSector, exfatStart);
            EXPECT_EQ(run.records[2].FileSystem, fsExFAT);
        }
    }
}

TEST(LayoutAnalyzerImplTest, DestroyedBootSectors)
{
    for (const char* image : { "fat32_files.img", "exfat_c4k.img", "fat16_files.img" })
        SKIP_WITHOUT_IMAGE(image);
    const std::string name = "fat32_files.img";
    const Bytes intact = TestImages::readImage(name);
    const uint64_t dataStart = number(name, "fsstat.data_start");
    const uint64_t clusterSize = number(name, "fsstat.cluster_size");
    const uint64_t backup = number(name, "fsstat.backup_sector");

    // Main boot sector zeroed, backup intact: the record starts where the volume starts.
    {
        Bytes disk = intact;
        zero(disk, 0, 1);
        for (uint64_t mode : { uint64_t(0), uint64_t(2) }) {
            const WalkResult run = analyse(disk, { { loMode, mode } });
            ASSERT_EQ(run.records.size(), 1u) << mode << "\n" << texts(run.records);
            EXPECT_EQ(run.records[0].FirstSector, 0u);
            EXPECT_EQ(run.records[0].RelativeDataSector, dataStart);
            EXPECT_FLOAT_EQ(run.records[0].Score, 1.0f);
        }
        Bytes exfat = TestImages::readImage("exfat_c4k.img");
        zero(exfat, 0, 1);
        const WalkResult run = analyse(exfat, { { loMode, 2 } });
        ASSERT_EQ(run.records.size(), 1u) << texts(run.records);
        EXPECT_EQ(run.records[0].FirstSector, 0u);
        EXPECT_EQ(run.records[0].RelativeDataSector, number("exfat_c4k.img", "dump.data_start"));
    }
    // Every boot-sector copy zeroed (mkfs.fat writes a third one twice as far as the backup):
    // the tables and directories still place the data area.
    {
        Bytes disk = intact;
        zero(disk, 0, 1);
        zero(disk, backup, 1);
        zero(disk, 2 * backup, 1);
        const WalkResult run = analyse(disk, { { loMode, 2 } });
        // The lone table also makes candidates of other cluster sizes; the volume is offered once.
        ASSERT_EQ(run.records.size(), 1u) << texts(run.records);
        const FileSystemInfo& info = run.records[0];
        EXPECT_EQ(info.FileSystem, fsFAT32);
        EXPECT_EQ(info.FirstSector + info.RelativeDataSector, dataStart);
        EXPECT_EQ(info.BlockSize, clusterSize) << texts(run.records);
        EXPECT_FLOAT_EQ(info.Score, 0.5f) << text(info);
        EXPECT_FALSE(info.SR.empty());
        for (const Utils::Extent& range : info.SR)
            EXPECT_EQ((range.begin() - info.RelativeDataSector) * 512 % clusterSize, 0u) << text(info);
    }
    // Boot sectors and tables zeroed: the directories alone (two of them fix the geometry, so
    // clusters must be larger than one block).
    {
        const std::string small = "fat16_dirs.img";
        SKIP_WITHOUT_IMAGE(small);
        const uint64_t dataStart = number(small, "fsstat.data_start");
        const uint64_t clusterSize = number(small, "fsstat.cluster_size");
        Bytes disk = TestImages::readImage(small);
        zero(disk, 0, dataStart);
        const WalkResult run = analyse(disk, { { loMode, 2 } });
        ASSERT_EQ(run.records.size(), 1u) << texts(run.records);
        const FileSystemInfo& info = run.records[0];
        EXPECT_EQ(info.FileSystem, fsFAT12); // the highest cluster named is below 4080
        EXPECT_EQ(info.FirstSector, dataStart);
        EXPECT_EQ(info.RelativeDataSector, 0u);
        EXPECT_EQ(info.BlockSize, clusterSize);
        EXPECT_FLOAT_EQ(info.Score, 0.4f) << text(info);
    }
}

TEST(LayoutAnalyzerImplTest, OneTableIsOneVolume)
{
    // The table's candidates guess the root size and the cluster size. One whose guess the boot
    // sector contradicts, or that lost to a better guess, must not come back as a second volume a
    // block or a few after the real one: the user would be offered every file twice.
    for (const std::string image : { "fat12_files.img", "fat16_files.img", "fat16_dirs.img" }) {
        SKIP_WITHOUT_IMAGE(image);
        const Bytes intact = TestImages::readImage(image);
        const uint64_t dataStart = number(image, "fsstat.data_start");
        const uint64_t clusterSize = number(image, "fsstat.cluster_size");
        struct Case {
            const char* what;
            uint16_t rootEntries; // 0: the boot sector is zeroed instead
            uint64_t at; // the volume's first block on the disk; behind a partition table when not 0
        };
        for (const Case& c : { Case { "root said to hold 1 entry", 1, 0 }, Case { "root said to hold 16", 16, 0 },
                 Case { "root said to hold 16, in a partition", 16, 2048 }, Case { "boot sector zeroed", 0, 0 },
                 Case { "boot sector zeroed, in a partition", 0, 2048 } }) {
            SCOPED_TRACE(image + ": " + c.what);
            Bytes volume = intact;
            if (c.rootEntries != 0) {
                volume[17] = uint8_t(c.rootEntries);
                volume[18] = uint8_t(c.rootEntries >> 8);
            } else {
                zero(volume, 0, 1);
            }
            Bytes disk;
            if (c.at != 0) {
                disk.assign(512, 0);
                writeMBR(disk, { { uint32_t(c.at), uint32_t(volume.size() / 512), 0x06 } });
            }
            place(disk, c.at, volume);
            const WalkResult run = analyse(disk, { { loMode, 2 } });
            ASSERT_EQ(run.records.size(), 1u) << texts(run.records);
            const FileSystemInfo& info = run.records[0];
            if (c.rootEntries != 0) {
                // The boot sector's own record; its readers find the data area by the folders.
                EXPECT_EQ(info.FirstSector, c.at);
                EXPECT_FLOAT_EQ(info.Score, 1.0f);
            } else {
                EXPECT_EQ(info.FirstSector + info.RelativeDataSector, c.at + dataStart) << text(info);
                EXPECT_EQ(info.BlockSize, clusterSize) << text(info);
            }
        }
    }
}

TEST(LayoutAnalyzerImplTest, ExFATLengthPastTheDeviceEndsTheRecordWithTheDevice)
{
    for (const std::string image : { "exfat_c4k.img", "exfat_4kn.img" }) {
        SKIP_WITHOUT_IMAGE(image);
        const uint64_t sectorBytes = uint64_t(1) << number(image, "dump.sector_bits");
        const Bytes sound = TestImages::readImage(image);
        const uint64_t volumeBlocks = sound.size() / 512;
        const auto longLength = [&](Bytes& bytes, uint64_t region) {
            std::fill_n(bytes.begin() + ptrdiff_t(region * 12 * sectorBytes + 72), 8, 0xFF);
        };
        struct LengthCase {
            std::string name;
            std::function<void(Bytes&)> patch;
            uint64_t endSector; // relative to the volume's first block
        };
        const LengthCase cases[] = {
            { "2^64 - 1 in both boot regions",
                [&](Bytes& bytes) {
                    longLength(bytes, 0);
                    longLength(bytes, 1);
                },
                volumeBlocks },
            { "2^64 - 1 in the backup, the main boot region lost",
                [&](Bytes& bytes) {
                    std::fill_n(bytes.begin(), 12 * sectorBytes, 0);
                    longLength(bytes, 1);
                },
                volumeBlocks },
            // The length is the volume's own: the record keeps it, and the volume analysis reads
            // no further than the image.
            { "a sound length on an image cut short", [&](Bytes& bytes) { bytes.resize(bytes.size() * 3 / 4); },
                volumeBlocks },
        };
        for (const LengthCase& c : cases) {
            Bytes volume = sound;
            c.patch(volume);
            // Alone, and in a partition at block 2048 followed by free space of a quarter its size.
            Bytes disk(2048 * 512);
            writeMBR(disk, { { 2048, uint32_t(volume.size() / 512), 0x07 } });
            place(disk, 2048, volume);
            disk.resize(disk.size() + volume.size() / 4);
            const uint64_t endInDisk = c.endSector == volumeBlocks && volume.size() == sound.size() ? disk.size() / 512 - 2048 : c.endSector;
            for (const auto& [label, bytes, first, end] : { std::tuple { "alone", &volume, uint64_t(0), c.endSector },
                                                            std::tuple { "in a partition", &disk, uint64_t(2048), endInDisk } })
                for (const uint64_t mode : { 0, 2 }) {
                    SCOPED_TRACE(image + ", " + c.name + ", " + label + ", mode " + std::to_string(mode));
                    const WalkResult run = analyse(*bytes, { { loMode, mode }, { loLeadingBlocks, 4096 } });
                    ASSERT_TRUE(run.finished);
                    ASSERT_EQ(run.records.size(), 1u) << texts(run.records);
                    const FileSystemInfo& info = run.records[0];
                    EXPECT_EQ(info.FileSystem, fsExFAT);
                    EXPECT_EQ(info.FirstSector, first);
                    EXPECT_EQ(info.EndSector, first + end);
                    EXPECT_EQ(info.RelativeDataSector, number(image, "dump.data_start") * sectorBytes / 512);
                    EXPECT_EQ(info.BlockCount, number(image, "dump.cluster_count"));
                }
        }
    }
}
