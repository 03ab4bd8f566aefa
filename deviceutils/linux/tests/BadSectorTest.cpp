// Bad sectors: an image served through a small FUSE file system that answers EIO on chosen
// byte ranges, read through the cache and its view directly and through a read-only loop
// device with the kernel's read-ahead left on. Everything outside the bad ranges reads as the
// image does, the defects reported are just those ranges, and each bad sector reaches the
// medium a bounded number of times (the file system logs every failed read).
#include "deviceutils/src/BlockReaderCacheNew.h"
#include "deviceutils/src/BlockReaderCacheViewNew.h"
#include "deviceutils/tests/FakeBlockReader.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/HandleBlockReader.h"
#include "foundation/src/Utils/RandomAccessStreamBlockReader.h"

#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <algorithm>
#include <cstdlib>
#include <cstring>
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

using ByteRanges = std::vector<ByteRange>;

struct BadSectorCase {
    const char* name;
    ByteRanges ranges;
};

// Ranges at odd places: inside chunk 1; across the border of chunks 1 and 2; one block
// inside a page of chunk 4. Then one sector, 16 sectors and a 4 MiB area, as failing media have.
const BadSectorCase Cases[] = {
    { "odd places",
        { { MiB + 1000, MiB + 4000 }, { 2 * MiB - 700, 2 * MiB + 300 },
            { 4 * MiB + 3 * Page + 512, 4 * MiB + 3 * Page + 1024 } } },
    { "one sector", { { 3 * MiB + 7 * 512, 3 * MiB + 8 * 512 } } },
    { "16 sectors", { { 3 * MiB + 5 * 512, 3 * MiB + 21 * 512 } } },
    { "4 MiB area", { { 2 * MiB + 3 * 512, 6 * MiB + 3 * 512 } } },
};

constexpr uint64_t ImageBytes = 8 * MiB;

// How often one bad sector may reach the medium: the chunk's read and the single reread,
// which is also all the cache ever asks the reader for, however often its chunk is read again
// (counted exactly below). Through a block device the system turns the first failing read into
// a few more at the medium, out of the program's hands: its read-ahead window in flight from the
// chunk before, and in the failing read the page waited for and its retry; after that failure
// the device is read past the page cache (alone: 4 times for the first failing chunk's sectors,
// 3 for later ones). Other programs on the machine that look at every new disk (a device list
// probing its file systems, as kn_recover's does) read a few places of it as pages with a retry
// each, as often as they run: up to 15 reads of one sector seen on a busy machine. A read-ahead
// that poisons its window costs hundreds.
constexpr int MaxReadsPerBadSectorOfAFile = 2;
constexpr int MaxRequestsPerBadSector = 2;
constexpr int MaxReadsPerBadSectorOfADevice = 64;

// Counts the requests that reach the reader, per 512-byte sector of the failed ones.
class CountingReader : public Utils::BlockReader {
public:
    explicit CountingReader(std::unique_ptr<Utils::BlockReader> inner)
        : FInner(std::move(inner))
    {
    }
    uint64_t blockCount() const override { return FInner->blockCount(); }
    uint32_t blockSize() const override { return FInner->blockSize(); }
    uint32_t preferredBlockCount() const override { return FInner->preferredBlockCount(); }
    ErrorCodes::EResult read(uint64_t first, uint32_t count, void* buffer) override
    {
        return counted(first, count, FInner->read(first, count, buffer));
    }
    ErrorCodes::EResult reread(uint64_t first, uint32_t count, void* buffer) override
    {
        return counted(first, count, FInner->reread(first, count, buffer));
    }
    std::map<uint64_t, int> failedPerSector()
    {
        const std::lock_guard lock(FLock);
        return FFailed;
    }

private:
    ErrorCodes::EResult counted(uint64_t first, uint32_t count, ErrorCodes::EResult result)
    {
        if (result != ErrorCodes::resOK) {
            const std::lock_guard lock(FLock);
            const uint64_t perBlock = FInner->blockSize() / 512;
            for (uint64_t sector = first * perBlock; sector < (first + count) * perBlock; ++sector)
                ++FFailed[sector];
        }
        return result;
    }

    std::unique_ptr<Utils::BlockReader> FInner;
    std::mutex FLock;
    std::map<uint64_t, int> FFailed;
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
    BadSectorMount(const std::string& image, const ByteRanges& badRanges, const std::string& mountPoint,
        const std::string& readLog)
        : FMountPoint(mountPoint)
    {
        std::string ranges;
        for (const ByteRange& range : badRanges)
            ranges += (ranges.empty() ? "" : ",") + std::to_string(range.begin) + "-" + std::to_string(range.end);
        std::filesystem::create_directory(mountPoint);
        FOutput = runCommand(std::string(BAD_SECTOR_FS) + " --read-log '" + readLog + "' '" + image + "' "
            + ranges + " '" + mountPoint + "' 2>&1; echo \"exit $?\"");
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

bool touches(const ByteRanges& ranges, uint64_t begin, uint64_t end)
{
    for (const ByteRange& range : ranges)
        if (range.begin < end && range.end > begin)
            return true;
    return false;
}

// How often each 512-byte sector was asked for in the failed reads the file system logged.
std::map<uint64_t, int> failedReadsPerSector(const std::string& readLog)
{
    std::map<uint64_t, int> times;
    std::ifstream log(readLog);
    uint64_t offset = 0;
    uint64_t size = 0;
    while (log >> offset >> size)
        for (uint64_t sector = offset / 512; sector < (offset + size + 511) / 512; ++sector)
            ++times[sector];
    return times;
}

// Reads every block through a cache with engine settings and checks bytes and reports.
void checkBadSectors(
    std::shared_ptr<Utils::BlockReader> reader, const std::string& image, const ByteRanges& ranges)
{
    const uint64_t size = reader->blockCount() * 512;
    ASSERT_EQ(size, image.size());
    RecordingHandler handler;
    DeviceUtils::BlockReaderCacheNew cache(reader, uint32_t(MiB));
    cache.setReadAheadChunks(4);
    cache.setReadCompletionHandler(&handler);
    cache.setDefectHandler(&handler);
    {
        DeviceUtils::BlockReaderCacheViewNew view(&cache);
        for (uint64_t offset = 0; offset < size; offset += 512) {
            const uint8_t* bytes = view.data(offset, 512);
            if (touches(ranges, offset, offset + 512)) {
                EXPECT_EQ(bytes, nullptr) << "bad block at " << offset << " was served";
                continue;
            }
            ASSERT_NE(bytes, nullptr) << "good block at " << offset << " was not served";
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes), 512), image.substr(offset, 512))
                << "block at " << offset;
        }
        // A request across a bad range fails; the good bytes beside it are still there.
        const ByteRange& first = ranges.front();
        EXPECT_EQ(view.data(first.begin - 100, 200), nullptr);
        EXPECT_NE(view.data(first.end + (512 - first.end % 512) % 512, 100), nullptr);
    }
    cache.flushReports();

    const auto times = handler.timesReported();
    EXPECT_EQ(times.size(), size / 512);
    for (const auto& [block, n] : times)
        ASSERT_EQ(n, 1) << "block " << block;
    std::set<uint64_t> bad;
    for (uint64_t block = 0; block < size / 512; ++block)
        if (touches(ranges, block * 512, block * 512 + 512))
            bad.insert(block);
    EXPECT_EQ(handler.defectBlocks(), bad);
    for (const Report& report : handler.reports()) {
        if (report.result != ErrorCodes::resOK) {
            EXPECT_EQ(report.result, ErrorCodes::resIOError) << report.first;
        }
    }
}

std::string writeImage(const std::string& path)
{
    // libc's generator, four bytes a call: std::mt19937 in the unoptimised test code took
    // seconds for the image.
    unsigned short state[3] = { 2024, 0, 0x330E };
    std::string bytes(ImageBytes, '\0');
    for (size_t at = 0; at < bytes.size(); at += 4) {
        const uint32_t word = uint32_t(::jrand48(state));
        std::memcpy(bytes.data() + at, &word, std::min<size_t>(4, bytes.size() - at));
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

} // namespace

void checkReadsPerBadSector(const std::string& readLog, const ByteRanges& ranges, int most)
{
    const std::map<uint64_t, int> times = failedReadsPerSector(readLog);
    EXPECT_FALSE(times.empty());
    for (const auto& [sector, n] : times)
        if (touches(ranges, sector * 512, sector * 512 + 512))
            ASSERT_LE(n, most) << "bad sector " << sector << " read " << n << " times";
}

TEST(BadSectorTest, ReadDirectlyOnlyTheBadRangesAreLost)
{
    if (const std::string missing = fuseMissing(); !missing.empty())
        GTEST_SKIP() << missing;
#ifdef BAD_SECTOR_FS
    for (const BadSectorCase& test : Cases) {
        SCOPED_TRACE(test.name);
        ScratchFolder folder;
        const std::string image = writeImage(folder / "image");
        BadSectorMount mount(folder / "image", test.ranges, folder / "mount", folder / "reads");
        ASSERT_TRUE(mount.mounted()) << mount.output();
        Files::File file(mount.disk());
        ASSERT_TRUE(file.open(false)) << mount.disk();
        checkBadSectors(std::make_shared<Utils::RandomAccessStreamBlockReader>(file, 512, 128, 0, 0), image,
            test.ranges);
        checkReadsPerBadSector(folder / "reads", test.ranges, MaxReadsPerBadSectorOfAFile);
    }
#endif
}

TEST(BadSectorTest, ThroughALoopDeviceOnlyTheBadSectorsAreLost)
{
    if (const std::string missing = fuseMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    if (const std::string missing = loopDevicesMissing(); !missing.empty())
        GTEST_SKIP() << missing;
#ifdef BAD_SECTOR_FS
    for (const BadSectorCase& test : Cases) {
        SCOPED_TRACE(test.name);
        ScratchFolder folder;
        const std::string image = writeImage(folder / "image");
        BadSectorMount mount(folder / "image", test.ranges, folder / "mount", folder / "reads");
        ASSERT_TRUE(mount.mounted()) << mount.output();
        LoopDevice loop(mount.disk());
        ASSERT_FALSE(loop.path().empty()) << "losetup -r failed: " << loop.error();
        // The kernel's read-ahead stays on, as on a user's machine: a failed chunk is read again
        // past it, so that its window of failing pages costs no good sector.
        std::unique_ptr<Utils::HandleBlockReader> reader;
        ASSERT_EQ(Utils::HandleBlockReader::openReadOnly(loop.path(), 512, 128, reader), ErrorCodes::resOK);
        const auto counting = std::make_shared<CountingReader>(std::move(reader));
        checkBadSectors(counting, image, test.ranges);
        for (const auto& [sector, n] : counting->failedPerSector())
            if (touches(test.ranges, sector * 512, sector * 512 + 512))
                ASSERT_LE(n, MaxRequestsPerBadSector) << "bad sector " << sector << " asked for " << n << " times";
        checkReadsPerBadSector(folder / "reads", test.ranges, MaxReadsPerBadSectorOfADevice);
    }
#endif
}
