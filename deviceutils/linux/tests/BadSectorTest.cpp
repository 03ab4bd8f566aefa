// Bad sectors: an image served through a small FUSE file system that answers EIO on chosen
// byte ranges, read through the cache and its view directly and through a read-only loop
// device. Everything outside the bad ranges, rounded out to the kernel's 4 KiB pages, reads
// as the image does, and the defects reported cover just those ranges.
#include "deviceutils/src/BlockReaderCacheNew.h"
#include "deviceutils/src/BlockReaderCacheViewNew.h"
#include "deviceutils/tests/FakeBlockReader.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/RandomAccessStreamBlockReader.h"

#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

using namespace CacheTest;
using namespace ShellTest;

namespace {

constexpr uint64_t MiB = 1048576;
constexpr uint64_t Page = 4096;

struct ByteRange {
    uint64_t begin;
    uint64_t end;
};

// Inside chunk 1; across the border of chunks 1 and 2; one block inside a page of chunk 4.
const ByteRange BadRanges[] = {
    { MiB + 1000, MiB + 4000 },
    { 2 * MiB - 700, 2 * MiB + 300 },
    { 4 * MiB + 3 * Page + 512, 4 * MiB + 3 * Page + 1024 },
};

std::string fuseMissing()
{
#ifndef BAD_SECTOR_FS
    return "built without libfuse3 (Debian packages libfuse3-dev and fuse3)";
#else
    if (!std::filesystem::exists("/dev/fuse"))
        return "/dev/fuse is missing: this machine cannot serve FUSE file systems";
    if (::geteuid() != 0)
        return "mounting the test's FUSE file system and attaching loop devices needs root";
    return {};
#endif
}

#ifdef BAD_SECTOR_FS
// The FUSE file system for the test's lifetime.
class BadSectorMount {
public:
    BadSectorMount(const std::string& image, const std::string& mountPoint)
        : FMountPoint(mountPoint)
    {
        std::string ranges;
        for (const ByteRange& range : BadRanges)
            ranges += (ranges.empty() ? "" : ",") + std::to_string(range.begin) + "-" + std::to_string(range.end);
        std::filesystem::create_directory(mountPoint);
        FOutput = runCommand(std::string(BAD_SECTOR_FS) + " '" + image + "' " + ranges + " '" + mountPoint
            + "' 2>&1; echo \"exit $?\"");
        FMounted = std::filesystem::exists(disk());
    }
    ~BadSectorMount()
    {
        if (FMounted)
            runCommand("fusermount3 -u '" + FMountPoint + "' 2>&1 || umount -l '" + FMountPoint + "' 2>&1");
    }
    BadSectorMount(const BadSectorMount&) = delete;
    BadSectorMount& operator=(const BadSectorMount&) = delete;

    bool mounted() const { return FMounted; }
    const std::string& output() const { return FOutput; }
    std::string disk() const { return FMountPoint + "/disk"; }

private:
    std::string FMountPoint;
    std::string FOutput;
    bool FMounted = false;
};
#endif

bool touches(uint64_t begin, uint64_t end, bool roundedToPages)
{
    for (const ByteRange& range : BadRanges) {
        const uint64_t b = roundedToPages ? range.begin / Page * Page : range.begin;
        const uint64_t e = roundedToPages ? (range.end + Page - 1) / Page * Page : range.end;
        if (b < end && e > begin)
            return true;
    }
    return false;
}

// Reads every block of the path through a cache with engine settings and checks bytes and reports.
void checkBadSectors(const std::string& path, const std::string& image)
{
    Files::File file(path);
    ASSERT_TRUE(file.open(false)) << path;
    const uint64_t size = file.size();
    ASSERT_EQ(size, image.size());
    auto reader = std::make_shared<Utils::RandomAccessStreamBlockReader>(file, 512, 128, 0, 0);
    RecordingHandler handler;
    DeviceUtils::BlockReaderCacheNew cache(reader, uint32_t(MiB));
    cache.setReadAheadChunks(4);
    cache.setReadCompletionHandler(&handler);
    cache.setDefectHandler(&handler);
    {
        DeviceUtils::BlockReaderCacheViewNew view(&cache);
        for (uint64_t offset = 0; offset < size; offset += 512) {
            const uint8_t* bytes = view.data(offset, 512);
            if (touches(offset, offset + 512, false)) {
                EXPECT_EQ(bytes, nullptr) << "bad block at " << offset << " was served";
                continue;
            }
            if (!bytes) {
                EXPECT_TRUE(touches(offset, offset + 512, true)) << "good block at " << offset << " was not served";
                continue;
            }
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes), 512), image.substr(offset, 512))
                << "block at " << offset;
        }
        // A request across a bad range fails; the good bytes beside it are still there.
        EXPECT_EQ(view.data(MiB + 900, 200), nullptr);
        EXPECT_NE(view.data(MiB + 4096, 100), nullptr);
    }
    cache.flushReports();

    const auto times = handler.timesReported();
    EXPECT_EQ(times.size(), size / 512);
    for (const auto& [block, n] : times)
        ASSERT_EQ(n, 1) << "block " << block;
    const std::set<uint64_t> defects = handler.defectBlocks();
    for (uint64_t block = 0; block < size / 512; ++block) {
        const uint64_t begin = block * 512;
        if (touches(begin, begin + 512, false)) {
            EXPECT_TRUE(defects.count(block)) << "bad block " << block << " not reported";
        } else if (!touches(begin, begin + 512, true)) {
            EXPECT_FALSE(defects.count(block)) << "good block " << block << " reported as a defect";
        }
    }
    for (const Report& report : handler.reports()) {
        if (report.result != ErrorCodes::resOK) {
            EXPECT_EQ(report.result, ErrorCodes::resIOError) << report.first;
        }
    }
}

std::string writeImage(const std::string& path)
{
    std::mt19937 random(2024);
    std::string bytes(6 * MiB, '\0');
    for (char& byte : bytes)
        byte = char(random());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

} // namespace

TEST(BadSectorTest, ReadDirectlyOnlyTheBadRangesAreLost)
{
    if (const std::string missing = fuseMissing(); !missing.empty())
        GTEST_SKIP() << missing;
#ifdef BAD_SECTOR_FS
    ScratchFolder folder;
    const std::string image = writeImage(folder / "image");
    BadSectorMount mount(folder / "image", folder / "mount");
    ASSERT_TRUE(mount.mounted()) << mount.output();
    checkBadSectors(mount.disk(), image);
#endif
}

TEST(BadSectorTest, ThroughALoopDeviceOnlyTheBadPagesAreLost)
{
    if (const std::string missing = fuseMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    if (const std::string missing = loopDevicesMissing(); !missing.empty())
        GTEST_SKIP() << missing;
#ifdef BAD_SECTOR_FS
    ScratchFolder folder;
    const std::string image = writeImage(folder / "image");
    BadSectorMount mount(folder / "image", folder / "mount");
    ASSERT_TRUE(mount.mounted()) << mount.output();
    LoopDevice loop(mount.disk());
    ASSERT_FALSE(loop.path().empty()) << "losetup -r failed: " << loop.error();
    // With read-ahead the kernel fills a block device's page cache in large folios (16 KiB and
    // more), and a bad sector then costs the whole folio; without it a read costs one page.
    runCommand("blockdev --setra 0 '" + loop.path() + "' 2>&1");
    checkBadSectors(loop.path(), image);
#endif
}
