// Devices::Linux::BlockStack and KNApp::folderLiesOnDevice: whether a folder's file system rests
// on a scanned device, directly, on a partition of it, or through stacked block devices
// (slaves/ of RAID and device mapper, loop devices' backing files, followed recursively), from
// hand-made sysfs trees; and, as root, on a loop disk with partitions and mounted ext4 file
// systems, one of them on a loop device whose backing file lies on the other.
#include "devices/linux/src/BlockStack.h"

#include "devices/linux/tests/LoopDisks.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/src/KNApp/FolderOnDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using Devices::Linux::BlockStack;
namespace fs = std::filesystem;

namespace {

uint64_t deviceOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return uint64_t(status.st_dev);
}

std::string numberText(uint64_t device)
{
    return std::to_string(major(dev_t(device))) + ":" + std::to_string(minor(dev_t(device)));
}

/// The fake devices take majors 240 to 244, the low end of the range set aside for local use
/// (the kernel hands out dynamic majors from 254 downwards), so that they do not meet the real
/// number of the test machine's file system, which the tests place on them.
/// A sysfs tree of block devices below a scratch folder, laid out as the kernel lays it out:
/// devices/virtual/block/<disk>[/<partition>], dev/block/<major:minor> and class/block/<name>
/// links, slaves/ links of holders, loop/backing_file of loop devices.
class FakeBlocks {
public:
    FakeBlocks() { fs::create_directories(FFolder / "sys/dev/block"); }

    BlockStack stack(const std::string& mountInfo = "") const
    {
        std::ofstream(FFolder / "mountinfo") << mountInfo;
        return BlockStack({ FFolder / "sys", FFolder / "mountinfo" });
    }

    /// A disk, or a partition when disk names its disk.
    void block(const std::string& name, unsigned majorNumber, unsigned minorNumber, const std::string& disk = "")
    {
        const std::string folder = disk.empty() ? "devices/virtual/block/" + name : FPaths.at(disk) + "/" + name;
        FPaths[name] = folder;
        write(folder + "/dev", std::to_string(majorNumber) + ":" + std::to_string(minorNumber) + "\n");
        if (!disk.empty())
            write(folder + "/partition", "1\n");
        link("dev/block/" + std::to_string(majorNumber) + ":" + std::to_string(minorNumber), folder);
        link("class/block/" + name, folder);
        FNumbers[name] = uint64_t(makedev(majorNumber, minorNumber));
    }
    /// holder rests on below.
    void slave(const std::string& holder, const std::string& below)
    {
        link(FPaths.at(holder) + "/slaves/" + below, FPaths.at(below));
    }
    void backingFile(const std::string& loop, const std::string& file)
    {
        write(FPaths.at(loop) + "/loop/backing_file", file + "\n");
    }
    /// The real file system of the scratch folders is made to rest on the device.
    void placeFileSystemOn(uint64_t fileSystem, const std::string& name)
    {
        const fs::path at = FFolder.path() / "sys/dev/block" / numberText(fileSystem);
        fs::remove(at);
        if (!name.empty())
            fs::create_directory_symlink(FFolder.path() / "sys" / FPaths.at(name), at);
    }
    uint64_t number(const std::string& name) const { return FNumbers.at(name); }

private:
    void write(const std::string& path, const std::string& text) const
    {
        const fs::path file = FFolder.path() / "sys" / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    void link(const std::string& path, const std::string& target) const
    {
        const fs::path at = FFolder.path() / "sys" / path;
        fs::create_directories(at.parent_path());
        fs::create_directory_symlink(FFolder.path() / "sys" / target, at);
    }

    ScratchFolder FFolder;
    std::map<std::string, std::string> FPaths;
    std::map<std::string, uint64_t> FNumbers;
};

} // namespace

TEST(BlockStackTest, PartitionsHoldersAndLoopDevicesAreFollowed)
{
    ScratchFolder data;
    const std::string image = data / "disk.img";
    std::ofstream(image) << "image";
    const uint64_t here = deviceOf(data.path());

    FakeBlocks blocks;
    blocks.block("sda", 240, 0);
    blocks.block("sda1", 240, 1, "sda");
    blocks.block("sda2", 240, 2, "sda");
    blocks.block("sdb", 240, 16);
    blocks.block("sdb1", 240, 17, "sdb");
    blocks.block("sdc", 240, 32);
    blocks.block("sdc1", 240, 33, "sdc");
    // A partitioned RAID over sda2 and sdb1, LVM on its partition, an encrypted volume on that.
    blocks.block("md0", 241, 0);
    blocks.block("md0p1", 242, 0, "md0");
    blocks.slave("md0", "sda2");
    blocks.slave("md0", "sdb1");
    blocks.block("dm-0", 243, 0);
    blocks.slave("dm-0", "md0p1");
    blocks.block("dm-1", 243, 1);
    blocks.slave("dm-1", "dm-0");
    // A partitioned loop device over the image, whose file system is this one again.
    blocks.block("loop0", 244, 0);
    blocks.block("loop0p1", 242, 1, "loop0");
    blocks.block("loop0p2", 242, 2, "loop0");
    blocks.backingFile("loop0", image);
    blocks.block("loop1", 244, 1);
    blocks.backingFile("loop1", image);
    // A loop device over a file of another file system (devtmpfs), found by the mount table.
    blocks.block("loop2", 244, 2);
    blocks.backingFile("loop2", "/dev/null");
    const std::string mountInfo
        = "30 1 " + numberText(deviceOf("/dev/null")) + " / /dev rw,nosuid - devtmpfs /dev/sdc1 rw\n";

    const struct {
        const char* fileSystemOn;
        const char* scanned;
        bool liesOn;
    } cases[] = {
        { "sda1", "sda1", true },
        { "sda1", "sda", true }, // a partition of the scanned disk
        { "sda1", "sda2", false },
        { "sda1", "sdb", false },
        { "sdc", "sdc1", true }, // a file system on the whole disk of the scanned partition
        { "dm-1", "sdb", true }, // through LVM and RAID to a partition of the disk
        { "dm-1", "sda2", true },
        { "dm-1", "sda1", false },
        { "dm-1", "md0", true },
        { "dm-1", "dm-0", true },
        { "dm-1", "sdc", false },
        { "loop0p1", "loop0", true },
        { "loop0p1", "loop0p2", false },
        { "loop0p1", "loop1", true }, // another loop device reading the same image
        { "loop0p1", "sda", false },
        { "loop2", "sdc", true }, // the backing file's file system rests on sdc1
        { "loop2", "sda", false },
    };
    for (const auto& c : cases) {
        blocks.placeFileSystemOn(here, c.fileSystemOn);
        const BlockStack stack = blocks.stack(mountInfo);
        const BlockStack::Ground ground = stack.groundOf(here, data.path());
        EXPECT_FALSE(ground.Truncated);
        EXPECT_EQ(stack.holdsBlockDevice(ground, blocks.number(c.scanned)), c.liesOn)
            << c.fileSystemOn << " on " << c.scanned;
    }

    // An image file as the scanned device: only a loop device reading it brings a folder onto it.
    std::ofstream(data / "other.img") << "other";
    blocks.placeFileSystemOn(here, "loop0p1");
    EXPECT_TRUE(blocks.stack().folderLiesOn(data / "not/made/yet", image));
    EXPECT_FALSE(blocks.stack().folderLiesOn(data.path(), data / "other.img"));
    blocks.placeFileSystemOn(here, "sda1");
    EXPECT_FALSE(blocks.stack().folderLiesOn(data.path(), image)) << "a folder beside the image is not on it";
    EXPECT_FALSE(blocks.stack().folderLiesOn(data.path(), data / "missing.img"));
}

TEST(BlockStackTest, FileSystemsWithoutADeviceOfTheirOwnAreFoundThroughTheMountTable)
{
    ScratchFolder data;
    const uint64_t here = deviceOf(data.path());
    FakeBlocks blocks;
    blocks.block("sdb", 240, 16);
    blocks.block("sdb1", 240, 17, "sdb");
    blocks.block("sdb2", 240, 18, "sdb");
    blocks.block("sdd", 240, 48);
    // This file system's number is not in the tree, as for btrfs or a network file system.
    blocks.placeFileSystemOn(here, "");

    const struct {
        std::string mountInfo;
        const char* scanned;
        bool liesOn;
    } cases[] = {
        // By the file system's number.
        { "40 1 " + numberText(here) + " / /somewhere rw - btrfs /dev/sdb1 rw\n", "sdb", true },
        { "40 1 " + numberText(here) + " / /somewhere rw - btrfs /dev/sdb1 rw\n", "sdb2", false },
        // By the longest mount point holding the folder.
        { "40 1 0:99 / / rw - ext4 /dev/sdd rw\n41 40 0:98 / " + data.path().parent_path().string()
                + " rw - btrfs /dev/sdb2 rw\n",
            "sdb", true },
        { "40 1 0:99 / / rw - ext4 /dev/sdd rw\n41 40 0:98 / " + data.path().parent_path().string()
                + " rw - btrfs /dev/sdb2 rw\n",
            "sdd", false },
        // A source that is no device (tmpfs, a server's share): rests on nothing.
        { "40 1 " + numberText(here) + " / / rw - tmpfs tmpfs rw\n", "sdb", false },
        { "40 1 " + numberText(here) + " / / rw - nfs server:/share rw\n", "sdd", false },
        { "", "sdb", false },
    };
    for (const auto& c : cases) {
        const BlockStack stack = blocks.stack(c.mountInfo);
        EXPECT_EQ(stack.holdsBlockDevice(stack.groundOf(here, data.path()), blocks.number(c.scanned)), c.liesOn)
            << c.mountInfo << c.scanned;
    }
}

TEST(BlockStackTest, CyclesEndAndTooDeepAStackCountsAsResting)
{
    ScratchFolder data;
    const uint64_t here = deviceOf(data.path());
    FakeBlocks blocks;
    blocks.block("sdb", 240, 16);
    // A damaged tree whose holders name each other.
    blocks.block("dm-0", 243, 0);
    blocks.block("dm-1", 243, 1);
    blocks.slave("dm-0", "dm-1");
    blocks.slave("dm-1", "dm-0");
    blocks.placeFileSystemOn(here, "dm-0");
    BlockStack::Ground ground = blocks.stack().groundOf(here, data.path());
    EXPECT_FALSE(ground.Truncated);
    EXPECT_EQ(ground.Devices.size(), 2u);
    EXPECT_FALSE(blocks.stack().holdsBlockDevice(ground, blocks.number("sdb")));

    // Deeper than any real stack: the answer cannot be known and is the careful one.
    for (int i = 0; i <= BlockStack::MaxDepth + 5; ++i) {
        blocks.block("dm-" + std::to_string(100 + i), 243, unsigned(100 + i));
        if (i > 0)
            blocks.slave("dm-" + std::to_string(100 + i - 1), "dm-" + std::to_string(100 + i));
    }
    blocks.placeFileSystemOn(here, "dm-100");
    ground = blocks.stack().groundOf(here, data.path());
    EXPECT_TRUE(ground.Truncated);
    EXPECT_TRUE(blocks.stack().holdsBlockDevice(ground, blocks.number("sdb")));
}

TEST(BlockStackTest, MountedPartitionsOfALoopDisk)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    ScratchFolder scratch;
    const std::string image = scratch / "disk.img";
    {
        std::ofstream create(image);
    }
    fs::resize_file(image, 64 << 20);
    const std::string layout = scratch / "layout";
    std::ofstream(layout) << "label: dos\nstart=2048, size=32768, type=83\nstart=34816, type=83\n";
    ASSERT_EQ(LoopTest::run({ "/usr/sbin/sfdisk", "--quiet", image }, layout).status, 0);
    LoopTest::LoopDisk disk(image, {}, true);
    ASSERT_TRUE(disk.attached() && disk.partitioned()) << "losetup or partx failed";
    ASSERT_EQ(LoopTest::run({ "/usr/sbin/mkfs.ext4", "-q", "-F", disk.partition(2) }).status, 0);
    const std::string mounted = scratch / "mounted";
    fs::create_directory(mounted);
    LoopTest::Mount mount(disk.partition(2), mounted, "ext4");
    if (!mount.mounted())
        GTEST_SKIP() << "mounting an ext4 file system does not work here";

    EXPECT_TRUE(KNApp::folderLiesOnDevice(mounted, disk.path()));
    EXPECT_TRUE(KNApp::folderLiesOnDevice(mounted + "/Recovered/2026-01-01 10.00", disk.path()));
    EXPECT_TRUE(KNApp::folderLiesOnDevice(mounted, disk.partition(2)));
    EXPECT_FALSE(KNApp::folderLiesOnDevice(mounted, disk.partition(1)));
    EXPECT_TRUE(KNApp::folderLiesOnDevice(mounted, image)) << "the image is read by the loop disk";
    EXPECT_FALSE(KNApp::folderLiesOnDevice(scratch.path(), disk.path()));
    EXPECT_FALSE(KNApp::folderLiesOnDevice(scratch.path(), image));

    // A second file system on a loop device whose backing file lies on the first.
    const std::string inner = mounted + "/inner.img";
    {
        std::ofstream create(inner);
    }
    fs::resize_file(inner, 8 << 20);
    ASSERT_EQ(LoopTest::run({ "/usr/sbin/mkfs.ext4", "-q", "-F", inner }).status, 0);
    LoopTest::LoopDisk innerDisk(inner);
    ASSERT_TRUE(innerDisk.attached());
    const std::string stacked = scratch / "stacked";
    fs::create_directory(stacked);
    LoopTest::Mount innerMount(innerDisk.path(), stacked, "ext4");
    ASSERT_TRUE(innerMount.mounted());
    EXPECT_TRUE(KNApp::folderLiesOnDevice(stacked, disk.path()));
    EXPECT_TRUE(KNApp::folderLiesOnDevice(stacked, disk.partition(2)));
    EXPECT_FALSE(KNApp::folderLiesOnDevice(stacked, disk.partition(1)));
    EXPECT_TRUE(KNApp::folderLiesOnDevice(stacked, image));
    EXPECT_TRUE(KNApp::folderLiesOnDevice(stacked, inner));
    EXPECT_FALSE(KNApp::folderLiesOnDevice(mounted, innerDisk.path())) << "the lower one is not on the upper";
}
