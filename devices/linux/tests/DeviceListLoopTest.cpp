// The device listing against the system's own tools on real loop disks: a partitioned
// disk (FAT32 primary, extended partition with a mounted ext4 and a blank logical
// partition), a read-only loop holding a file system on the whole disk, a loop with
// 4096-byte sectors, and unattached loops, which are never listed. Sizes, sector sizes,
// read-only and removable flags and parents are compared with lsblk and blockdev, mounts
// with findmnt, free space with stat -f, labels and serials with blkid; rescans are checked
// never to open a node for writing and to leave the images as they were.
#include "devices/linux/src/DeviceManagerImpl.h"
#include "devices/linux/src/PathDevice.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"

#include "devices/linux/tests/LoopDisks.h"
#include "foundation/linux/tests/Unprivileged.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/inotify.h>
#include <sys/statvfs.h>

using namespace Devices;
using LoopTest::Outcome;
using LoopTest::run;

namespace {

// lsblk's pairs output: name → field → value.
std::map<std::string, std::map<std::string, std::string>> lsblk(const std::string& device)
{
    // Given a whole disk, lsblk also prints a row for each partition on it, which is why the rows
    // are keyed by NAME and callers pick the one they want.
    const Outcome listed
        = run({ "/usr/bin/lsblk", "-b", "-P", "-o", "NAME,SIZE,LOG-SEC,RO,RM,PKNAME,TYPE", device });
    std::map<std::string, std::map<std::string, std::string>> table;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::map<std::string, std::string> fields;
        size_t at = 0;
        while (at < line.size()) {
            // Traced on NAME="loop0" SIZE="8": equals is 4, the value starts at 6, the closing
            // quote is at 11, and the next round starts at 13, past the quote and the blank.
            const size_t equals = line.find("=\"", at);
            // When nothing was found, equals + 2 wraps round to 1. The search is then pointless
            // but harmless, because the next line tests equals before either position is used.
            const size_t close = line.find('"', equals + 2);
            if (equals == std::string::npos || close == std::string::npos)
                break;
            fields[line.substr(at, equals - at)] = line.substr(equals + 2, close - equals - 2);
            at = close + 2;
        }
        table[fields["NAME"]] = fields;
    }
    return table;
}

// blkid's export lines of one node: LABEL, UUID, TYPE ...
std::map<std::string, std::string> blkid(const std::string& node)
{
    std::map<std::string, std::string> fields;
    // With -p blkid probes the node itself instead of answering from its cache, so a file system
    // made a moment ago is seen. A blank node yields no pairs and so an empty map.
    std::istringstream lines(run({ "/sbin/blkid", "-p", "-o", "export", node }).output);
    std::string line;
    while (std::getline(lines, line))
        if (const size_t equals = line.find('='); equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    return fields;
}

std::string blockdev(const std::string& option, const std::string& node)
{
    return LoopTest::firstLine(run({ "/sbin/blockdev", option, node }).output);
}

// Keeps the manager's own order, which the sorting checks rely on.
std::vector<std::string> identifiers(const DeviceManager& manager, bool physical)
{
    std::vector<std::string> list;
    const uint32_t count = physical ? manager.getPhysicalDeviceCount() : manager.getLogicalDeviceCount();
    for (uint32_t i = 0; i < count; ++i)
        list.push_back(physical ? manager.getPhysicalDevice(i)->getIdentifier()
                                : manager.getLogicalDevice(i)->getIdentifier());
    return list;
}

std::string contentOf(const std::string& path, uint64_t offset = 0, uint64_t length = UINT64_MAX)
{
    // A file that cannot be opened gives an empty string, not an error, since the loop below does
    // not start on a failed stream.
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    while (length > 0 && in) {
        in.read(buffer.data(), std::streamsize(std::min<uint64_t>(buffer.size(), length)));
        // The last read usually comes up short and sets the stream's fail state, but gcount still
        // tells how many bytes arrived. They are appended before the loop condition ends the
        // reading.
        bytes.append(buffer.data(), size_t(in.gcount()));
        length -= uint64_t(in.gcount());
    }
    return bytes;
}

// Whether an identifier is that of a loop device or of a volume on it.
bool onLoop(const std::string& identifier, const std::string& name)
{
    // The name must be followed by a slash or end the identifier, otherwise loop1 would match
    // loop10. "LD:virtual/block/loop1/loop1p5" matches by the slash, "PD:virtual/block/loop1" by
    // its end, and "PD:virtual/block/loop10" by neither.
    const std::string block = "/block/" + name;
    return identifier.find(block + "/") != std::string::npos
        || (identifier.size() >= block.size()
            && identifier.compare(identifier.size() - block.size(), block.size(), block) == 0);
}

// Counted in 512-byte sectors. Partition 1 ends at 2048 + 81920 = 83968, where the extended
// partition 2 starts and takes the rest of the disk. The logical partitions get numbers 5 and 6,
// and each starts 2048 sectors after what precedes it, which leaves room for its own table: 83968
// + 2048 = 86016, and 86016 + 40960 + 2048 = 129024. The tests repeat some of these numbers, so
// change them together.
const char* const PartitionScript = "label: dos\n"
                                    "start=2048, size=81920, type=c\n"
                                    "start=83968, type=5\n"
                                    "start=86016, size=40960, type=83\n"
                                    "start=129024, size=40960, type=83\n";

// The loop disks of the test: all made, or a message saying which step failed.
class LoopDisks : public ::testing::Test {
protected:
    // Builds the disks in dependent steps: an image is partitioned before it is attached, and a
    // partition is formatted before it is mounted. The first failed assertion ends the set-up and
    // the test body is not run, but TearDown still is.
    void SetUp() override
    {
        if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        // A machine that cannot do loop devices skips the test, whereas a missing tool fails it,
        // so an incomplete installation does not pass unnoticed.
        for (const char* tool : { "/sbin/sfdisk", "/sbin/mkfs.vfat", "/sbin/mkfs.ext4", "/usr/bin/partx",
                 "/usr/bin/lsblk", "/sbin/blkid", "/sbin/blockdev", "/usr/bin/findmnt" })
            ASSERT_EQ(::access(tool, X_OK), 0) << tool << " is missing (see scripts/packages.txt)";

        FMainImage = FFolder / "main.img";
        // The comma expression first creates the empty file through a temporary stream, because
        // resize_file needs an existing one. The image grows to 100 MiB without data being
        // written.
        std::filesystem::resize_file((std::ofstream(FMainImage), FMainImage), 100 << 20);
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before sfdisk gets it.
        std::ofstream(FFolder / "layout.sfdisk") << PartitionScript;
        ASSERT_EQ(run({ "/sbin/sfdisk", "-q", FMainImage }, FFolder / "layout.sfdisk").status, 0);
        FMain = std::make_unique<LoopTest::LoopDisk>(FMainImage, std::vector<std::string> {}, true);
        ASSERT_TRUE(FMain->attached() && FMain->partitioned()) << "losetup or partx failed";
        // One sector per cluster is needed for FAT32 on so small a partition: 81920 sectors give
        // roughly 80000 clusters, above the 65525 that FAT32 starts at, while two sectors per
        // cluster would give about half. The fixed serial and label are what the listing is
        // compared with later.
        ASSERT_EQ(run({ "/sbin/mkfs.vfat", "-F", "32", "-s", "1", "-i", "1A2B3C4D", "-n", "KNFAT",
                          FMain->partition(1) })
                      .status,
            0);
        ASSERT_EQ(run({ "/sbin/mkfs.ext4", "-q", "-L", "knext4", FMain->partition(5) }).status, 0);
        // A blank next to the mount point whose name differs only in letter case.
        FMountPoint = FFolder / "Mnt Point";
        // The blank in the name matters too: the kernel's mount tables write it as \040, so a
        // listing that passed the raw text on would fail the comparison with findmnt.
        std::filesystem::create_directory(FMountPoint);
        std::filesystem::create_directory(FFolder / "mnt point");
        FMount = std::make_unique<LoopTest::Mount>(FMain->partition(5), FMountPoint, "ext4");
        ASSERT_TRUE(FMount->mounted()) << "mount failed";
        // Made after mounting, so the folder lies on the ext4 volume and not in the scratch folder
        // underneath the mount point.
        std::filesystem::create_directory(FMountPoint + "/Photos");
        // Written back now, so that the free space does not change under the comparison.
        ASSERT_EQ(run({ "/bin/sync", "-f", FMountPoint }).status, 0);

        FReadOnlyImage = FFolder / "readonly.img";
        std::filesystem::resize_file((std::ofstream(FReadOnlyImage), FReadOnlyImage), 8 << 20);
        // Formatted as a plain file, hence -F, and before it is attached: the loop device made
        // from it with -r would refuse the writes of mkfs.
        ASSERT_EQ(run({ "/sbin/mkfs.ext4", "-q", "-F", "-L", "knro", FReadOnlyImage }).status, 0);
        FReadOnly = std::make_unique<LoopTest::LoopDisk>(FReadOnlyImage, std::vector<std::string> { "-r" });
        ASSERT_TRUE(FReadOnly->attached());

        FLargeSectorImage = FFolder / "4k.img";
        std::filesystem::resize_file((std::ofstream(FLargeSectorImage), FLargeSectorImage), 8 << 20);
        FLargeSector = std::make_unique<LoopTest::LoopDisk>(
            FLargeSectorImage, std::vector<std::string> { "--sector-size", "4096" });
        ASSERT_TRUE(FLargeSector->attached());
        // Formatted through the loop device and not through the image, so that mkfs meets the
        // 4096-byte sectors. The serial with leading zeros checks that these are kept in the text.
        ASSERT_EQ(run({ "/sbin/mkfs.vfat", "-i", "0000F00D", FLargeSector->path() }).status, 0);
    }

    void TearDown() override
    {
        // Unmounted before the loops go.
        FMount.reset();
        // After a skipped or failed set-up some of these pointers are still empty, and resetting
        // them does nothing.
        FMain.reset();
        FReadOnly.reset();
        FLargeSector.reset();
    }

    // The identifiers of this test's loop devices and their volumes.
    std::vector<std::string> ours(const std::vector<std::string>& identifiers) const
    {
        // Dereferences all three loop disks, so it may be called only after a complete set-up. The
        // order of the identifiers passed in is kept, which lets two listings be compared
        // directly.
        std::vector<std::string> list;
        for (const auto& identifier : identifiers)
            for (const auto* loop : { FMain.get(), FReadOnly.get(), FLargeSector.get() })
                if (onLoop(identifier, loop->name()))
                    list.push_back(identifier);
        return list;
    }

    // Loop devices live under virtual/block in sysfs, and the identifier is that path behind a
    // prefix.
    std::string disk(const LoopTest::LoopDisk& loop) const { return "PD:virtual/block/" + loop.name(); }
    // For loop0, partition 5 gives "LD:virtual/block/loop0/loop0p5". Partition 0 stands for a
    // volume on the whole disk and gives "LD:virtual/block/loop0", which differs from the disk's
    // identifier only in the prefix.
    std::string volume(const LoopTest::LoopDisk& loop, int partition = 0) const
    {
        const std::string whole = "LD:virtual/block/" + loop.name();
        return partition == 0 ? whole : whole + "/" + loop.name() + "p" + std::to_string(partition);
    }

    // Members are destroyed in reverse order, so the folder with the images outlives the loop
    // disks, and the mount goes before the disk it lies on. Keep this order when adding members.
    ScratchFolder FFolder;
    std::string FMainImage, FReadOnlyImage, FLargeSectorImage, FMountPoint;
    std::unique_ptr<LoopTest::LoopDisk> FMain, FReadOnly, FLargeSector;
    std::unique_ptr<LoopTest::Mount> FMount;
};

// The kernel shows the backing_file entry only while a file is bound to the loop device.
bool attached(const std::string& loopName)
{
    return std::filesystem::exists("/sys/class/block/" + loopName + "/loop/backing_file");
}

} // namespace

// Takes two listings, checks that this test's devices are the same in both, and then compares each
// device with what lsblk and blockdev say about its node.
TEST_F(LoopDisks, ListedAsTheSystemToolsSeeThem)
{
    // A loop device without a backing file; losetup -f of another program may take it when
    // all lower ones are busy, which the checks below notice.
    const LoopTest::UnattachedLoop unattached;
    ASSERT_TRUE(unattached.made());
    // Taken before the rescan and checked again at the end: the last check counts only if the
    // device had no backing file at both moments.
    const bool unattachedBefore = !attached(unattached.name());
    Linux::DeviceManagerImpl manager;
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    const auto physical = identifiers(manager, true), logical = identifiers(manager, false);
    EXPECT_TRUE(std::is_sorted(physical.begin(), physical.end()));
    EXPECT_TRUE(std::is_sorted(logical.begin(), logical.end()));
    // A second rescan lists the same (of this test's devices: other programs may attach
    // loop devices meanwhile).
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(ours(identifiers(manager, true)), ours(physical));
    EXPECT_EQ(ours(identifiers(manager, false)), ours(logical));
    EXPECT_EQ(ours(physical).size(), 3u);
    // Partitions 1, 5 and 6 of the main disk, and one whole-disk volume each on the read-only and
    // the 4096-byte-sector loop.
    EXPECT_EQ(ours(logical).size(), 5u);

    // The partitioned disk: three volumes; the extended container is none.
    const PhysicalDevice* main = manager.findPhysicalDevice(disk(*FMain).c_str());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getBusType(), btLoopback);
    EXPECT_EQ(main->getDeviceType(), pdtFixedDisk);
    const std::vector<std::string> mainVolumes { volume(*FMain, 1), volume(*FMain, 5), volume(*FMain, 6) };
    std::vector<std::string> listed;
    for (uint32_t i = 0; i < main->getLogicalDeviceCount(); ++i)
        listed.push_back(main->getLogicalDevice(i));
    EXPECT_EQ(listed, mainVolumes);
    // Partition 2 is the extended container, and the main disk as a whole holds a partition table,
    // so neither may appear as a volume.
    EXPECT_EQ(manager.findLogicalDevice(volume(*FMain, 2).c_str()), nullptr);
    EXPECT_EQ(manager.findLogicalDevice(volume(*FMain).c_str()), nullptr);

    // Sizes, sector sizes, flags and parents as lsblk and blockdev give them.
    struct Node {
        std::string name, identifier, parent;
    };
    // An empty parent marks a physical device. The two unpartitioned loops appear twice under the
    // same node name, once as a disk and once as the volume that fills it.
    std::vector<Node> nodes {
        { FMain->name(), disk(*FMain), "" },
        { FReadOnly->name(), disk(*FReadOnly), "" },
        { FLargeSector->name(), disk(*FLargeSector), "" },
        { FReadOnly->name(), volume(*FReadOnly), disk(*FReadOnly) },
        { FLargeSector->name(), volume(*FLargeSector), disk(*FLargeSector) },
    };
    for (const int number : { 1, 5, 6 })
        nodes.push_back({ FMain->name() + "p" + std::to_string(number), volume(*FMain, number), disk(*FMain) });
    for (const auto& node : nodes) {
        SCOPED_TRACE(node.identifier);
        // The cast gives both branches the common type Device, so the same checks run on disks and
        // volumes.
        const Device* device = node.parent.empty()
            ? static_cast<const Device*>(manager.findPhysicalDevice(node.identifier.c_str()))
            : manager.findLogicalDevice(node.identifier.c_str());
        ASSERT_NE(device, nullptr);
        const std::string path = "/dev/" + node.name;
        // Copied out of the temporary table, which is gone after this statement. A row that lsblk
        // did not print would leave empty fields, and the comparisons below would fail.
        auto listedByLsblk = lsblk(path)[node.name];
        EXPECT_EQ(device->getUniquePath(), path);
        EXPECT_TRUE(device->isReady());
        EXPECT_TRUE(device->getReadAccess());
        EXPECT_EQ(std::to_string(device->getBlockSize()), listedByLsblk["LOG-SEC"]);
        EXPECT_EQ(std::to_string(device->getBlockSize()), blockdev("--getss", path));
        // Block size times block count must give the size in bytes: the 8 MiB image with 4096-byte
        // sectors has 2048 blocks, and 2048 * 4096 = 8388608.
        EXPECT_EQ(std::to_string(uint64_t(device->getBlockSize()) * device->getBlockCount()), listedByLsblk["SIZE"]);
        EXPECT_EQ(std::to_string(uint64_t(device->getBlockSize()) * device->getBlockCount()),
            blockdev("--getsize64", path));
        EXPECT_EQ(device->isReadOnly() ? "1" : "0", listedByLsblk["RO"]);
        EXPECT_EQ(device->getWriteAccess(), listedByLsblk["RO"] == "0");
        if (!node.parent.empty()) {
            const LogicalDevice* logicalDevice = static_cast<const LogicalDevice*>(device);
            // The cast is sound because nodes with a parent were looked up with findLogicalDevice.
            EXPECT_EQ(logicalDevice->getDeviceType(), listedByLsblk["RM"] == "1" ? ldtRemovableDisk : ldtFixedDisk);
            ASSERT_EQ(logicalDevice->getPhysicalDeviceCount(), 1u);
            EXPECT_EQ(logicalDevice->getPhysicalDevice(0), node.parent);
            // The parent's node is the one lsblk names (a whole-disk volume is its own).
            const std::string parentName = listedByLsblk["PKNAME"].empty() ? node.name : listedByLsblk["PKNAME"];
            EXPECT_EQ(node.parent, "PD:virtual/block/" + parentName);
        }
    }
    EXPECT_TRUE(manager.findPhysicalDevice(disk(*FReadOnly).c_str())->isReadOnly());
    EXPECT_EQ(manager.findPhysicalDevice(disk(*FLargeSector).c_str())->getBlockSize(), 4096u);

    // A loop device without a backing file is not listed.
    if (unattachedBefore && !attached(unattached.name())) {
        for (const auto& list : { physical, logical })
            for (const auto& identifier : list)
                EXPECT_FALSE(onLoop(identifier, unattached.name())) << identifier;
    }
}

TEST_F(LoopDisks, LabelsSerialsMountsAndFreeSpaceAsBlkidFindmntAndStatGiveThem)
{
    Linux::DeviceManagerImpl manager;
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);

    struct Expected {
        std::string identifier, node, serial;
        bool formatted;
    };
    // The serial is written out here as well as compared with blkid below, so an error that both
    // sides shared would still show.
    const std::vector<Expected> volumes {
        { volume(*FMain, 1), FMain->partition(1), "1A2B:3C4D", true },
        { volume(*FMain, 5), FMain->partition(5), "", true }, // an ext4 UUID is no 32-bit serial
        { volume(*FMain, 6), FMain->partition(6), "", false },
        { volume(*FReadOnly), FReadOnly->path(), "", true },
        { volume(*FLargeSector), FLargeSector->path(), "0000:F00D", true },
    };
    for (const auto& expected : volumes) {
        SCOPED_TRACE(expected.identifier);
        const LogicalDevice* device = manager.findLogicalDevice(expected.identifier.c_str());
        ASSERT_NE(device, nullptr);
        auto probed = blkid(expected.node);
        // The lookup of a missing key gives an empty string, so a blank partition compares as
        // unformatted and without a label.
        EXPECT_EQ(device->isFormatted(), !probed["TYPE"].empty());
        EXPECT_EQ(device->isFormatted(), expected.formatted);
        EXPECT_EQ(device->getVolumeLabel(), probed["LABEL"]);
        EXPECT_EQ(device->getVolumeSerial(), expected.serial);
        if (!expected.serial.empty()) {
            std::string uuid = probed["UUID"];
            // blkid writes a FAT serial as 1A2B-3C4D and the device as 1A2B:3C4D.
            std::replace(uuid.begin(), uuid.end(), '-', ':');
            EXPECT_EQ(device->getVolumeSerial(), uuid);
        }
        // Nothing is printed for a node that is not mounted, so the empty first line stands for no
        // mount point.
        const std::string mounted = LoopTest::firstLine(run({ "/usr/bin/findmnt", "-n", "-o", "TARGET", "-S", expected.node }).output);
        if (mounted.empty()) {
            EXPECT_EQ(device->getMountPointCount(), 0u);
        } else {
            ASSERT_EQ(device->getMountPointCount(), 1u);
            EXPECT_EQ(device->getMountPoint(0), mounted);
        }
    }

    // Free space of the mounted volume in its own blocks.
    const LogicalDevice* ext4 = manager.findLogicalDevice(volume(*FMain, 5).c_str());
    ASSERT_STREQ(ext4->getMountPoint(0), FMountPoint.c_str());
    // The three numbers are the unit in bytes, the free units, and those an ordinary user may
    // take. The difference between the last two is the space reserved for root.
    std::istringstream counts(run({ "/usr/bin/stat", "-f", "-c", "%S %f %a", FMountPoint }).output);
    uint64_t unit = 0, freeUnits = 0, availableUnits = 0;
    counts >> unit >> freeUnits >> availableUnits;
    ASSERT_GT(unit, 0u);
    // Multiplied before dividing, so that no remainder is lost: 1000 free units of 1024 bytes are
    // 2000 blocks of 512 bytes. The free count includes the reserved blocks.
    EXPECT_EQ(ext4->getFreeBlockCount(), freeUnits * unit / ext4->getBlockSize());
    EXPECT_EQ(ext4->getFreeReservedBlockCount(), (freeUnits - availableUnits) * unit / ext4->getBlockSize());
    EXPECT_EQ(ext4->getUsedBlockCount(), ext4->getBlockCount() - ext4->getFreeBlockCount());
    // Keeps the comparison of the reserved blocks from passing merely because both sides are 0.
    EXPECT_GT(ext4->getFreeReservedBlockCount(), 0u); // mkfs.ext4 reserves 5 %
}

TEST_F(LoopDisks, PathsLieOnTheMountedVolumeAndItsDiskOnly)
{
    Linux::DeviceManagerImpl manager;
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    const LogicalDevice* ext4 = manager.findLogicalDevice(volume(*FMain, 5).c_str());
    const LogicalDevice* fat = manager.findLogicalDevice(volume(*FMain, 1).c_str());
    const PhysicalDevice* main = manager.findPhysicalDevice(disk(*FMain).c_str());
    const PhysicalDevice* other = manager.findPhysicalDevice(disk(*FLargeSector).c_str());
    ASSERT_TRUE(ext4 && fat && main && other);

    // Covers the mount point itself, a folder, a file that does not exist yet, and paths that
    // reach the volume only once their ".." parts are resolved. The last one starts in the sibling
    // folder outside the volume.
    const std::string inside[] = { FMountPoint, FMountPoint + "/Photos", FMountPoint + "/Photos/not made yet.jpg",
        FMountPoint + "/Photos/../Photos/", FFolder / "mnt point/../Mnt Point/Photos" };
    for (const auto& path : inside) {
        EXPECT_TRUE(ext4->containsPath(path.c_str())) << path;
        EXPECT_TRUE(main->containsPath(path.c_str())) << path;
        EXPECT_FALSE(fat->containsPath(path.c_str())) << path;
        EXPECT_FALSE(other->containsPath(path.c_str())) << path;
    }
    // Letter case matters: "mnt point" is a folder of the scratch file system.
    const std::string outside[] = { FFolder / "mnt point", FFolder / "mnt point/Photos", FFolder / "MNT POINT/Photos",
        FFolder.path().string(), "" };
    for (const auto& path : outside) {
        EXPECT_FALSE(ext4->containsPath(path.c_str())) << path;
        EXPECT_FALSE(main->containsPath(path.c_str())) << path;
    }
    EXPECT_FALSE(ext4->containsPath(nullptr));
}

TEST_F(LoopDisks, FileSystemsStackedOnAVolumeLieOnItAndItsDisk)
{
    // A file system in an image file that lies on the mounted volume, through a loop device of
    // its own: writing there writes the volume, though the folder's device number is another.
    const std::string inner = FMountPoint + "/inner.img";
    std::filesystem::resize_file((std::ofstream(inner), inner), 8 << 20);
    ASSERT_EQ(run({ "/sbin/mkfs.ext4", "-q", "-F", inner }).status, 0);
    // Declared before the inner mount, so it is detached after the unmounting. Both go at the end
    // of the test body, before TearDown unmounts the volume that holds the inner image, which
    // would otherwise be busy.
    LoopTest::LoopDisk innerDisk(inner);
    ASSERT_TRUE(innerDisk.attached());
    const std::string stacked = FFolder / "stacked";
    // The folder is in the scratch folder, not on the volume, so only the chain from loop device
    // to image file leads to partition 5.
    std::filesystem::create_directory(stacked);
    LoopTest::Mount innerMount(innerDisk.path(), stacked, "ext4");
    ASSERT_TRUE(innerMount.mounted());

    Linux::DeviceManagerImpl manager;
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    const LogicalDevice* ext4 = manager.findLogicalDevice(volume(*FMain, 5).c_str());
    const LogicalDevice* fat = manager.findLogicalDevice(volume(*FMain, 1).c_str());
    const PhysicalDevice* main = manager.findPhysicalDevice(disk(*FMain).c_str());
    const PhysicalDevice* other = manager.findPhysicalDevice(disk(*FLargeSector).c_str());
    ASSERT_TRUE(ext4 && fat && main && other);
    for (const std::string& path : { stacked, stacked + "/Recovered/not made yet" }) {
        EXPECT_TRUE(ext4->containsPath(path.c_str())) << path;
        EXPECT_TRUE(main->containsPath(path.c_str())) << path;
        EXPECT_FALSE(fat->containsPath(path.c_str())) << path;
        EXPECT_FALSE(other->containsPath(path.c_str())) << path;
    }
}

TEST_F(LoopDisks, FileSystemsOnDeviceMapperLieOnTheVolumeBelowAndItsDisk)
{
    // Device mapper over the blank partition, as LVM or dm-crypt would lay it.
    const std::string mapName = "kn-test-" + std::to_string(::getpid());
    // Maps sectors 0 to 40959 one to one onto the partition from its sector 0. The length is the
    // size of partition 6 in PartitionScript and must follow it.
    const std::string table = "0 40960 linear " + FMain->partition(6) + " 0";
    if (run({ "/sbin/dmsetup", "create", mapName, "--table", table }).status != 0)
        GTEST_SKIP() << "dmsetup cannot create a mapping: this kernel has no device mapper";
    // Removes the mapping on each way out of the test, including a failed assertion. It is
    // declared before the mount and so runs after the unmounting, and before TearDown detaches the
    // disk below.
    struct Removal {
        std::string Name;
        ~Removal() { (void)run({ "/sbin/dmsetup", "remove", "--retry", Name }); }
    } removal { mapName };
    const std::string mapped = FFolder / "mapped";
    std::filesystem::create_directory(mapped);
    ASSERT_EQ(run({ "/sbin/mkfs.ext4", "-q", "-F", "/dev/mapper/" + mapName }).status, 0);
    LoopTest::Mount mappedMount("/dev/mapper/" + mapName, mapped, "ext4");
    ASSERT_TRUE(mappedMount.mounted());

    Linux::DeviceManagerImpl manager;
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    const LogicalDevice* ext4 = manager.findLogicalDevice(volume(*FMain, 5).c_str());
    const LogicalDevice* blank = manager.findLogicalDevice(volume(*FMain, 6).c_str());
    const PhysicalDevice* main = manager.findPhysicalDevice(disk(*FMain).c_str());
    const PhysicalDevice* other = manager.findPhysicalDevice(disk(*FLargeSector).c_str());
    ASSERT_TRUE(ext4 && blank && main && other);
    EXPECT_TRUE(blank->containsPath(mapped.c_str()));
    EXPECT_TRUE(main->containsPath(mapped.c_str()));
    // Partition 5 shares the disk with the mapped partition but not its sectors, so the disk
    // contains the path and this volume does not.
    EXPECT_FALSE(ext4->containsPath(mapped.c_str()));
    EXPECT_FALSE(other->containsPath(mapped.c_str()));
}

TEST_F(LoopDisks, WritersRefusedOnReadOnlyAndMountedDevices)
{
    Linux::DeviceManagerImpl manager;
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    struct Case {
        const Device* device;
        ErrorCodes::EResult expected;
    };
    // The whole main disk is refused because partition 5 on it is mounted, while the unmounted
    // partition 6 of the same disk can be opened.
    const Case cases[] = {
        { manager.findPhysicalDevice(disk(*FReadOnly).c_str()), ErrorCodes::resReadOnly },
        { manager.findLogicalDevice(volume(*FReadOnly).c_str()), ErrorCodes::resReadOnly },
        { manager.findPhysicalDevice(disk(*FMain).c_str()), ErrorCodes::resLockFailed },
        { manager.findLogicalDevice(volume(*FMain, 5).c_str()), ErrorCodes::resLockFailed },
        { manager.findLogicalDevice(volume(*FMain, 6).c_str()), ErrorCodes::resOK },
    };
    for (const auto& [constDevice, expected] : cases) {
        ASSERT_NE(constDevice, nullptr);
        Device* device = const_cast<Device*>(constDevice);
        std::unique_ptr<Utils::BlockWriter> writer;
        EXPECT_EQ(device->openBlockWriter(writer), expected) << device->getIdentifier();
        EXPECT_EQ(writer != nullptr, expected == ErrorCodes::resOK) << device->getIdentifier();
        // Also called with an empty pointer when the opening was refused. A writer that was
        // granted is given back before the next case.
        manager.releaseBlockWriter(std::move(writer));
    }
    // Readers read what the node holds.
    Device* fat = manager.findLogicalDevice(volume(*FMain, 1).c_str());
    std::unique_ptr<Utils::BlockReader> reader;
    ASSERT_EQ(fat->openBlockReader(reader), ErrorCodes::resOK);
    EXPECT_EQ(reader->blockCount(), fat->getBlockCount());
    // Room for exactly one block: the main loop was attached without a sector size option and has
    // 512-byte sectors.
    std::vector<char> first(512);
    ASSERT_EQ(reader->read(0, 1, first.data()), ErrorCodes::resOK);
    // Partition 1 starts at sector 2048, so its first block is at byte 2048 * 512 = 1048576 of the
    // image.
    EXPECT_EQ(std::string(first.data(), 512), contentOf(FMainImage, 2048 * 512, 512));
    manager.releaseBlockReader(std::move(reader));
}

TEST_F(LoopDisks, RescansOpenNoNodeForWritingAndLeaveTheImagesAsTheyWere)
{
    const std::string readOnlyBefore = contentOf(FReadOnlyImage), largeSectorBefore = contentOf(FLargeSectorImage);
    // Only the FAT partition of the main image is compared, 40 MiB from byte 1048576. The mounted
    // ext4 partition may be written by its own driver at any time.
    const std::string fatBefore = contentOf(FMainImage, 2048 * 512, 81920 * 512);

    // Non-blocking, so that the read at the end returns at once with EAGAIN when no event has
    // come.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    std::vector<std::string> nodes { FMain->path(), FReadOnly->path(), FLargeSector->path() };
    for (const int number : { 1, 2, 5, 6 })
        nodes.push_back(FMain->partition(number));
    // IN_CLOSE_WRITE reports a descriptor that was opened for writing even if nothing was written
    // through it. The watches start after the set-up, whose own writes would otherwise count.
    for (const auto& node : nodes)
        ASSERT_GE(::inotify_add_watch(watcher, node.c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0) << node;

    {
        // The manager lives in a block of its own because the event comes only on closing:
        // descriptors it still held would otherwise go unnoticed by the read below.
        Linux::DeviceManagerImpl manager;
        for (int rescan = 0; rescan < 2; ++rescan) {
            ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
            for (uint32_t i = 0; i < manager.getPhysicalDeviceCount(); ++i)
                manager.getPhysicalDevice(i)->refresh();
            for (uint32_t i = 0; i < manager.getLogicalDeviceCount(); ++i)
                manager.getLogicalDevice(i)->refresh();
        }
    }
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watcher, events, sizeof(events));
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(watcher);
    EXPECT_EQ(got, -1) << "a node was opened for writing during a rescan";
    EXPECT_EQ(error, EAGAIN);

    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of binary data on a
    // difference.
    EXPECT_TRUE(contentOf(FReadOnlyImage) == readOnlyBefore);
    EXPECT_TRUE(contentOf(FLargeSectorImage) == largeSectorBefore);
    EXPECT_TRUE(contentOf(FMainImage, 2048 * 512, 81920 * 512) == fatBefore);
}

// Without the right to open the nodes, the devices, their volumes and mount points must still be
// listed, but as not ready and without access.
TEST_F(LoopDisks, WithoutRootTheListStillFills)
{
    LinuxTest::runUnprivileged(FFolder.path().string(), [&] {
        Linux::DeviceManagerImpl manager;
        ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
        const PhysicalDevice* main = manager.findPhysicalDevice(disk(*FMain).c_str());
        ASSERT_NE(main, nullptr);
        EXPECT_FALSE(main->isReady());
        EXPECT_FALSE(main->getReadAccess());
        EXPECT_FALSE(main->getWriteAccess());
        // The loop itself is writable, yet a caller without access must see it as read-only.
        EXPECT_TRUE(main->isReadOnly());
        EXPECT_EQ(main->getLogicalDeviceCount(), 3u);
        const LogicalDevice* ext4 = manager.findLogicalDevice(volume(*FMain, 5).c_str());
        ASSERT_NE(ext4, nullptr);
        EXPECT_FALSE(ext4->isReady());
        EXPECT_EQ(ext4->getMountPointCount(), 1u);
        std::unique_ptr<Utils::BlockReader> reader;
        EXPECT_EQ(const_cast<PhysicalDevice*>(main)->openBlockReader(reader), ErrorCodes::resNotReady);
    });
}

// An unmounted FAT or exFAT volume tells the free space that fsck.fat counts, or for exFAT the
// system once the volume is mounted; one whose boot sector does not add up tells none (free
// and used 0: unknown).
TEST(LoopVolumes, UnmountedFatAndExfatTellTheFreeSpaceThatFsckAndTheMountedVolumeTell)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    for (const char* tool : { "/sbin/mkfs.fat", "/sbin/fsck.fat", "/usr/bin/mcopy", "/sbin/mkfs.exfat",
             "/sbin/mount.exfat-fuse" })
        ASSERT_EQ(::access(tool, X_OK), 0) << tool << " is missing (see scripts/packages.txt)";
    ScratchFolder folder;
    const std::string image = folder.path() / "volume.img";
    const std::string mountPoint = folder.path() / "mnt";
    std::filesystem::create_directory(mountPoint);
    // One byte still takes a whole cluster, and the larger sizes do not end on a cluster boundary,
    // so a count by bytes instead of clusters would not match.
    const std::vector<size_t> fileSizes { 1, 5000, 700000 };
    struct Case {
        const char* name;
        std::vector<std::string> mkfs;
        uint64_t bytes;
        uint64_t damageOffset;
        std::string damage; // written over the boot sector; empty for none
    };
    // The damage replaces a size field in the boot sector. For FAT16 it claims 65535 sectors where
    // 16 MiB has 32768. For exFAT it is the little-endian 0x0fffffff, or 268435455 clusters, more
    // than the 50331648 bytes of the volume.
    const std::vector<Case> cases {
        { "FAT12", { "/sbin/mkfs.fat", "-F", "12" }, 4 << 20, 0, "" },
        { "FAT16", { "/sbin/mkfs.fat", "-F", "16" }, 32 << 20, 0, "" },
        { "FAT32", { "/sbin/mkfs.fat", "-F", "32" }, 48 << 20, 0, "" },
        { "exFAT", { "/sbin/mkfs.exfat" }, 48 << 20, 0, "" },
        // Damaged so that blkid still names the file system, but the volume cannot hold it.
        { "FAT16 of more sectors than the device", { "/sbin/mkfs.fat", "-F", "16" }, 16 << 20, 19,
            "\xff\xff" },
        { "exFAT of more clusters than the volume", { "/sbin/mkfs.exfat" }, 48 << 20, 92,
            "\xff\xff\xff\x0f" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool exfat = c.mkfs[0] == "/sbin/mkfs.exfat";
        std::filesystem::remove(image);
        std::filesystem::resize_file((std::ofstream(image), image), c.bytes);
        std::vector<std::string> mkfs = c.mkfs;
        mkfs.push_back(image);
        ASSERT_EQ(run(mkfs).status, 0);
        const bool damaged = !c.damage.empty();
        // Opened for reading and writing, which keeps the rest of the image. The temporary stream
        // writes its buffer out at the end of the statement, before the image is attached.
        if (damaged)
            std::fstream(image, std::ios::in | std::ios::out | std::ios::binary)
                .seekp(std::streamoff(c.damageOffset))
                .write(c.damage.data(), std::streamsize(c.damage.size()));
        if (!exfat && !damaged) {
            for (const size_t size : fileSizes) {
                const std::string file = folder.path() / ("f" + std::to_string(size));
                std::ofstream(file) << std::string(size, 'x');
                // mcopy writes into the image file directly, so the FAT cases need no mount; "::/"
                // is the root folder inside the image.
                ASSERT_EQ(run({ "/usr/bin/mcopy", "-i", image, file, "::/" }).status, 0);
            }
        }
        LoopTest::LoopDisk loop(image);
        ASSERT_TRUE(loop.attached());
        if (exfat && !damaged) {
            // Partly filled through a driver of the file system.
            LoopTest::Mount mount(loop.path(), mountPoint, "exfat-fuse");
            ASSERT_TRUE(mount.mounted());
            for (const size_t size : fileSizes)
                std::ofstream(mountPoint + "/f" + std::to_string(size)) << std::string(size, 'x');
        }

        Linux::DeviceManagerImpl manager;
        ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
        const LogicalDevice* volume = manager.findLogicalDevice(("LD:virtual/block/" + loop.name()).c_str());
        ASSERT_NE(volume, nullptr);
        ASSERT_EQ(volume->getMountPointCount(), 0u);
        EXPECT_TRUE(volume->isFormatted());
        EXPECT_EQ(volume->getFreeReservedBlockCount(), 0u);
        if (damaged) {
            EXPECT_EQ(volume->getFreeBlockCount(), 0u);
            EXPECT_EQ(volume->getUsedBlockCount(), 0u);
            continue;
        }
        const uint64_t freeBytes = volume->getFreeBlockCount() * volume->getBlockSize();
        EXPECT_EQ(volume->getUsedBlockCount(), volume->getBlockCount() - volume->getFreeBlockCount());
        // The largest file alone takes 700000 bytes, so a free count that ignored the files would
        // be caught here.
        EXPECT_LT(freeBytes + 700000, c.bytes);

        if (exfat) {
            // Mounted only after the rescan, which has to work on the unmounted volume, and
            // read-only so that mounting does not change the count.
            LoopTest::Mount mounted(loop.path(), mountPoint, "exfat-fuse", "ro");
            ASSERT_TRUE(mounted.mounted());
            struct statvfs counts { };
            ASSERT_EQ(::statvfs(mountPoint.c_str(), &counts), 0);
            EXPECT_EQ(freeBytes, uint64_t(counts.f_bfree) * counts.f_frsize);
        } else {
            // "N bytes per cluster" ... "used/total clusters".
            const std::string output = run({ "/sbin/fsck.fat", "-n", "-v", loop.path() }).output;
            std::smatch cluster, counts;
            ASSERT_TRUE(std::regex_search(output, cluster, std::regex("(\\d+) bytes per cluster"))) << output;
            ASSERT_TRUE(std::regex_search(output, counts, std::regex("(\\d+)/(\\d+) clusters"))) << output;
            // With "120/1000 clusters" and 2048 bytes per cluster, (1000 - 120) * 2048 = 1802240
            // bytes are free.
            EXPECT_EQ(freeBytes, (std::stoull(counts[2]) - std::stoull(counts[1])) * std::stoull(cluster[1]));
        }
    }
}
