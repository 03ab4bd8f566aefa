// The free space of FAT and exFAT volumes as counted from their own tables, checked against
// fsck.fat and dump.exfat on images made and filled by mkfs.fat, mkfs.exfat and mtools.
#include "devices/linux/src/FatFreeSpace.h"
#include "devices/linux/tests/LoopDisks.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

using namespace Devices::Linux;

namespace {

// The comma expression creates the file, or empties an existing one, before resize_file sees the
// path. The temporary stream lives until the end of the statement, and since nothing was written
// to it, closing it leaves the new size alone. The bytes gained by growing read as zeros.
void makeImage(const std::string& path, uint64_t bytes)
{
    std::filesystem::resize_file((std::ofstream(path), path), bytes);
}

// Overwrites bytes in place. The in and out modes together keep the rest of the file, where out
// alone would empty it; they also need the file to exist already.
void patch(const std::string& path, uint64_t offset, const std::string& bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(offset));
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

// Files of several sizes, some less than a cluster, copied in with mtools.
void fillWithMtools(const std::string& image, const std::string& folder)
{
    // The sizes add up to 1177734 bytes, and even the 1-byte file takes a whole cluster, so the
    // volume loses more than the sum.
    for (const uint64_t size : { 1ull, 700ull, 5000ull, 123457ull, 1ull << 20 }) {
        const std::string file = folder + "/f" + std::to_string(size) + ".bin";
        std::ofstream(file) << std::string(size_t(size), 'x');
        // A fatal assertion leaves only this helper, not the test that called it, so the caller
        // goes on to its own comparisons with a partly filled image.
        ASSERT_EQ(LoopTest::run({ "/usr/bin/mcopy", "-i", image, file, "::/" }).status, 0);
    }
}

// Free bytes as fsck.fat counts them: "N bytes per cluster", "... used/total clusters".
uint64_t fsckFatFreeBytes(const std::string& image)
{
    // With -n the checker opens the image without changing it, so the count can be taken before
    // and after filling.
    const std::string output = LoopTest::run({ "/sbin/fsck.fat", "-n", "-v", image }).output;
    std::smatch cluster, counts;
    EXPECT_TRUE(std::regex_search(output, cluster, std::regex("(\\d+) bytes per cluster"))) << output;
    EXPECT_TRUE(std::regex_search(output, counts, std::regex("(\\d+)/(\\d+) clusters"))) << output;
    // EXPECT_TRUE lets the function go on after a failed match, and std::stoull would throw on the
    // empty text of a missing group.
    if (cluster.empty() || counts.empty())
        return 0;
    // The tool reports used clusters, so free ones are the difference: "3/100 clusters" at 2048
    // bytes each gives 97 * 2048 = 198656 bytes.
    return (std::stoull(counts[2]) - std::stoull(counts[1])) * std::stoull(cluster[1]);
}

// Free bytes as dump.exfat counts them from the allocation bitmap.
uint64_t dumpExfatFreeBytes(const std::string& image)
{
    const std::string output = LoopTest::run({ "/sbin/dump.exfat", image }).output;
    std::smatch cluster, free;
    EXPECT_TRUE(std::regex_search(output, cluster, std::regex("Cluster size:\\s+(\\d+)"))) << output;
    EXPECT_TRUE(std::regex_search(output, free, std::regex("Free Clusters:\\s+(\\d+)"))) << output;
    if (cluster.empty() || free.empty())
        return 0;
    // This tool reports free clusters directly, so no subtraction is needed, unlike in
    // fsckFatFreeBytes.
    return std::stoull(free[1]) * std::stoull(cluster[1]);
}

} // namespace

TEST(FatFreeSpaceTest, CountsTheFreeClustersAsFsckFatAndDumpExfat)
{
    // A missing tool fails the test instead of skipping it. The paths are absolute because
    // LoopTest::run starts programs without a shell or a PATH search.
    for (const char* tool :
        { "/sbin/mkfs.fat", "/sbin/fsck.fat", "/usr/bin/mcopy", "/sbin/mkfs.exfat", "/sbin/dump.exfat" })
        ASSERT_EQ(::access(tool, X_OK), 0) << tool << " is missing (see scripts/packages.txt)";
    ScratchFolder folder;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        uint64_t bytes;
    };
    // The sizes suit the FAT width forced by -F. With one sector a cluster, 48 MiB holds 98304
    // sectors, enough to stay above the 65525 clusters where FAT32 begins. The odd size is
    // 41944576 bytes, or 81923 sectors.
    const std::vector<Case> cases {
        { "FAT12", { "-F", "12" }, 4 << 20 },
        { "FAT16", { "-F", "16" }, 32 << 20 },
        { "FAT16, 4096-byte sectors", { "-F", "16", "-S", "4096" }, 64 << 20 },
        { "FAT32, one sector a cluster", { "-F", "32", "-s", "1" }, 48 << 20 },
        // The last cluster's FAT entries end mid-sector.
        { "FAT32, odd size", { "-F", "32" }, (40 << 20) + 3 * 512 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = folder.path() / "fat.img";
        std::filesystem::remove(image);
        makeImage(image, c.bytes);
        std::vector<std::string> arguments { "/sbin/mkfs.fat" };
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(image);
        ASSERT_EQ(LoopTest::run(arguments).status, 0);
        const uint64_t empty = fsckFatFreeBytes(image);
        // The empty volume is checked before any file is copied in, so a mistake in the layout
        // arithmetic shows apart from one in reading used entries.
        EXPECT_EQ(FatFreeSpace::freeBytes(image, "vfat", c.bytes), empty);
        fillWithMtools(image, folder.path());
        const uint64_t filled = fsckFatFreeBytes(image);
        // The largest file alone takes 1 MiB and the four others at least one cluster each, so the
        // drop must be strictly more than 1 MiB. This also proves that the copies reached the
        // image before the second comparison.
        EXPECT_LT(filled + (1 << 20), empty);
        EXPECT_EQ(FatFreeSpace::freeBytes(image, "vfat", c.bytes), filled);
    }

    // Only freshly made exFAT volumes are compared; fillWithMtools is used for the FAT images
    // alone.
    for (const uint64_t bytes : { 8ull << 20, 100ull << 20 }) {
        SCOPED_TRACE(bytes);
        const std::string image = folder.path() / "exfat.img";
        std::filesystem::remove(image);
        makeImage(image, bytes);
        ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.exfat", image }).status, 0);
        const uint64_t expected = dumpExfatFreeBytes(image);
        // Zero is what dumpExfatFreeBytes answers when it cannot parse the output, so it is ruled
        // out as an expected value.
        EXPECT_GT(expected, 0u);
        EXPECT_EQ(FatFreeSpace::freeBytes(image, "exfat", bytes), expected);
    }
}

// A boot sector that does not add up makes the free space unknown, never a guess; a stale
// FAT32 FSInfo count is not believed.
TEST(FatFreeSpaceTest, DamagedBootSectorsGiveNoCount)
{
    ScratchFolder folder;
    const uint64_t bytes = 48 << 20;
    const std::string fat32 = folder.path() / "fat32.img";
    makeImage(fat32, bytes);
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.fat", "-F", "32", fat32 }).status, 0);
    fillWithMtools(fat32, folder.path());
    // The true counts are taken while both images are intact; the last two checks of the test need
    // them.
    const uint64_t fatFree = fsckFatFreeBytes(fat32);
    const std::string exfat = folder.path() / "exfat.img";
    makeImage(exfat, bytes);
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.exfat", exfat }).status, 0);
    const uint64_t exfatFree = dumpExfatFreeBytes(exfat);

    // Little-endian 0x0FFFFFFF, or 268435455: far more sectors or clusters than a 48 MiB image can
    // hold.
    const std::string le32Huge("\xff\xff\xff\x0f", 4);
    struct Case {
        const char* name;
        // A reference to one of the two path strings above, which must outlive the table.
        const std::string& image;
        uint64_t offset;
        std::string bytes;
    };
    // Each case spoils one field of an otherwise good boot sector, so a refusal can be traced to
    // that field. Values are little-endian: bytes 00 03 make 0x0300 = 768, and the exFAT sector
    // size is a power of two, so 0x0d means 2^13 = 8192. Strings with zero bytes carry an explicit
    // length, since a plain literal would end at the first zero.
    const std::vector<Case> cases {
        { "no boot signature", fat32, 510, std::string(2, '\0') },
        { "768-byte sectors", fat32, 11, std::string("\x00\x03", 2) },
        { "3 sectors a cluster", fat32, 13, "\x03" },
        { "no reserved sectors", fat32, 14, std::string(2, '\0') },
        { "FAT larger than the volume", fat32, 36, le32Huge },
        { "200 FATs", fat32, 16, "\xc8" },
        { "more sectors than the device", fat32, 32, le32Huge },
        { "a FAT16 layout with FAT32's cluster count", fat32, 22, std::string("\x01\x00", 2) },
        { "exFAT without its name", exfat, 3, "NTFS    " },
        { "exFAT with 8192-byte sectors", exfat, 108, "\x0d" },
        { "exFAT clusters beyond the volume", exfat, 92, le32Huge },
        { "exFAT volume beyond the device", exfat, 72, std::string("\xff\xff\xff\xff\x00\x00\x00\x00", 8) },
        { "exFAT FAT beyond the heap", exfat, 84, le32Huge },
        { "exFAT root directory in cluster 1", exfat, 96, std::string("\x01\x00\x00\x00", 4) },
        { "exFAT root directory beyond the clusters", exfat, 96, le32Huge },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = folder.path() / "damaged.img";
        // A new copy for every case keeps the damage from adding up and leaves the source images
        // intact for the checks below.
        std::filesystem::copy_file(c.image, damaged, std::filesystem::copy_options::overwrite_existing);
        patch(damaged, c.offset, c.bytes);
        // The comparison is between path strings, and it picks the type name that belongs to the
        // copied image.
        EXPECT_EQ(FatFreeSpace::freeBytes(damaged, c.image == fat32 ? "vfat" : "exfat", bytes), std::nullopt);
    }

    // The right tables under the wrong type, or a device shorter than the volume.
    EXPECT_EQ(FatFreeSpace::freeBytes(fat32, "ext4", bytes), std::nullopt);
    EXPECT_EQ(FatFreeSpace::freeBytes(fat32, "exfat", bytes), std::nullopt);
    EXPECT_EQ(FatFreeSpace::freeBytes(exfat, "vfat", bytes), std::nullopt);
    // Only the size argument is halved, to 24 MiB; the file still holds all 48 MiB. The refusal
    // must therefore come from comparing the volume with the size passed in, not from a failed
    // read.
    EXPECT_EQ(FatFreeSpace::freeBytes(fat32, "vfat", bytes / 2), std::nullopt);
    EXPECT_EQ(FatFreeSpace::freeBytes(exfat, "exfat", bytes / 2), std::nullopt);
    EXPECT_EQ(FatFreeSpace::freeBytes(folder.path() / "missing.img", "vfat", bytes), std::nullopt);

    // FSInfo's free count (sector 1, offset 488) says 12345 clusters: the FAT is counted.
    patch(fat32, 512 + 488, std::string("\x39\x30\x00\x00", 4));
    EXPECT_EQ(FatFreeSpace::freeBytes(fat32, "vfat", bytes), fatFree);
    // The untouched exFAT image still gives its count, which shows that the refusals above came
    // from the patches and not from the image.
    EXPECT_EQ(FatFreeSpace::freeBytes(exfat, "exfat", bytes), exfatFree);
}
