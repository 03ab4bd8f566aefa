// The write guard and the identity on hand-made systems (sysfs tree, device folder, mount
// and swap tables) laid out as the kernel lays them out for what the test machines lack:
// partitions in use, swap, md and device-mapper holders, a btrfs root, the running system
// on a mapping over a loop device. The device nodes there are plain files, so a write the
// guard let through would end in resNotReady at the node check, never in resLockFailed.
#include "tsl/linux/src/DeviceAccessImpl.h"
#include "tsl/linux/src/DeviceUsage.h"
#include "tsl/linux/src/SwapTable.h"

#include "devices/linux/tests/FakeSystem.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace Linux;

namespace {

const std::string Pci = "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block";

// sda holds "/" (sda2) and /boot (sda1), sda3 is free; sdb has a mounted card partition with
// a bind mount of one of its folders, and a free one; sdc1 is active swap; sdd1 is a member
// of md0, mounted at /data; sde1 holds a btrfs /home, which mountinfo names 0:45; sdg is
// held as a whole by the mapping dm-1.
void machine(const FakeSystem& system)
{
    system.block(Pci + "/sda", "8:0", 1000000);
    system.block(Pci + "/sda/sda1", "8:1", 1000, 1, 2048);
    system.block(Pci + "/sda/sda2", "8:2", 500000, 2, 4096);
    system.block(Pci + "/sda/sda3", "8:3", 1000, 3, 600000);
    system.block(Pci + "/sdb", "8:16", 100000);
    system.block(Pci + "/sdb/sdb1", "8:17", 1000, 1, 2048);
    system.block(Pci + "/sdb/sdb2", "8:18", 1000, 2, 4096);
    system.block(Pci + "/sdc", "8:32", 100000);
    system.block(Pci + "/sdc/sdc1", "8:33", 1000, 1, 2048);
    system.block(Pci + "/sdd", "8:48", 100000);
    system.block(Pci + "/sdd/sdd1", "8:49", 1000, 1, 2048);
    system.block("virtual/block/md0", "9:0", 1000);
    system.link("devices/virtual/block/md0/slaves/sdd1", "../../../../" + Pci + "/sdd/sdd1");
    system.link(
        "devices/" + Pci + "/sdd/sdd1/holders/md0", "../../../../../../../../../../virtual/block/md0");
    system.block(Pci + "/sde", "8:64", 100000);
    system.block(Pci + "/sde/sde1", "8:65", 1000, 1, 2048);
    system.block(Pci + "/sde/sde2", "8:66", 1000, 2, 4096);
    system.block(Pci + "/sdg", "8:96", 100000);
    system.block(Pci + "/sdg/sdg1", "8:97", 1000, 1, 2048);
    system.block("virtual/block/dm-1", "253:1", 100000);
    system.link("devices/virtual/block/dm-1/slaves/sdg", "../../../../" + Pci + "/sdg");
    system.link("devices/" + Pci + "/sdg/holders/dm-1", "../../../../../../../../../virtual/block/dm-1");
    system.mountInfo("21 27 0:20 / /proc rw - proc proc rw\n"
                     "27 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                     "28 27 8:1 / /boot rw - vfat /dev/sda1 rw\n"
                     "40 27 8:17 / /media/My\\040Card rw - vfat /dev/sdb1 rw\n"
                     "41 27 8:17 /DCIM /srv/photos rw - vfat /dev/sdb1 rw\n"
                     "42 27 9:0 / /data rw - ext4 /dev/md0 rw\n"
                     "43 27 0:45 /@home /home rw - btrfs /dev/sde1 rw\n");
    system.swaps("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                 "/dev/sdc1                               partition\t499996\t\t0\t\t-2\n");
}

struct Case {
    const char* device;
    std::vector<std::string> findings; // each a part of one finding, in order; none: free
    std::vector<std::string> mountPoints;
};

} // namespace

TEST(DeviceAccessFakeSystemTest, WriteGuardTable)
{
    FakeSystem system;
    machine(system);
    const Case cases[] = {
        // The running system's disk, and every partition on it, used or not.
        { "8:0", { "sda1 is mounted at /boot", "sda2 is mounted at /", "sda is the disk behind /, /boot" },
            { "/boot", "/" } },
        { "8:3", { "sda3 lies on sda, the disk behind /, /boot" }, { "/", "/boot" } },
        // A disk is as busy as its partitions; a bind mount of a folder counts as a mount.
        { "8:16", { "sdb1 is mounted at /media/My Card, /srv/photos" }, { "/media/My Card", "/srv/photos" } },
        { "8:17", { "sdb1 is mounted at /media/My Card, /srv/photos" }, { "/media/My Card", "/srv/photos" } },
        { "8:18", {}, {} }, // its sibling is mounted, it is not
        // Its own swap is told once, not again as what the system runs on.
        { "8:32", { "sdc1 is active swap" }, {} },
        { "8:33", { "sdc1 is active swap" }, {} },
        // A member of an array is held; the array's mount is named.
        { "8:48", { "sdd1 is held by md0, mounted at /data" }, { "/data" } },
        { "8:49", { "sdd1 is held by md0, mounted at /data" }, { "/data" } },
        { "9:0", { "md0 is mounted at /data" }, { "/data" } },
        // btrfs reports no device in mountinfo: its source names it.
        { "8:65", { "sde1 is mounted at /home" }, { "/home" } },
        { "8:66", {}, {} },
        // A partition of a disk that a mapping holds as a whole (multipath) is held too.
        { "8:97", { "sdg is held by dm-1" }, {} },
        { "8:80", { "the system does not describe device 8:80" }, {} },
    };
    const DeviceUsage usage(system.roots());
    for (const auto& entry : cases) {
        std::vector<std::string> mountPoints;
        const auto findings = usage.conflictsOf(entry.device, mountPoints);
        ASSERT_EQ(findings.size(), entry.findings.size())
            << entry.device << ": " << ::testing::PrintToString(findings);
        for (size_t i = 0; i < findings.size(); ++i)
            EXPECT_NE(findings[i].find(entry.findings[i]), std::string::npos)
                << entry.device << ": " << findings[i];
        EXPECT_EQ(mountPoints, entry.mountPoints) << entry.device;
    }
}

TEST(DeviceAccessFakeSystemTest, UnreadableMountTableRefusesEveryWrite)
{
    FakeSystem system;
    machine(system);
    std::filesystem::remove(system.folder() / "mountinfo");
    std::vector<std::string> mountPoints;
    const auto findings = DeviceUsage(system.roots()).conflictsOf("8:18", mountPoints);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0], "the mount table cannot be read");
}

// The running system on a mapping over a loop device: "/" is dm-0, whose only slave is
// loop7. Writing loop7 is refused before any open, and so is the mapping; loop8 is free.
TEST(DeviceAccessFakeSystemTest, LoopHoldingTheSystemThroughAMappingIsRefused)
{
    FakeSystem system;
    ScratchFolder files;
    std::ofstream(files / "root.img") << "root";
    std::ofstream(files / "spare.img") << "spare";
    system.block("virtual/block/loop7", "7:7", 2048);
    system.attribute("devices/virtual/block/loop7/loop/backing_file", files / "root.img");
    system.attribute("devices/virtual/block/loop7/loop/offset", "0\n");
    system.attribute("devices/virtual/block/loop7/loop/sizelimit", "0\n");
    system.block("virtual/block/loop8", "7:8", 2048);
    system.attribute("devices/virtual/block/loop8/loop/backing_file", files / "spare.img");
    system.block("virtual/block/dm-0", "253:0", 2048);
    system.attribute("devices/virtual/block/dm-0/dm/name", "root\n");
    system.link("devices/virtual/block/dm-0/slaves/loop7", "../../loop7");
    system.link("devices/virtual/block/loop7/holders/dm-0", "../../dm-0");
    system.node("loop7", 2048 * 512);
    system.node("loop8", 2048 * 512);
    system.node("dm-0", 2048 * 512);
    // The table names the mapping by its /dev/mapper link, which the device folder lacks.
    system.mountInfo("27 1 253:0 / / rw - ext4 /dev/mapper/root rw\n");

    DeviceAccessImpl access(system.roots());
    const std::string dev = system.folder() / "dev";
    struct Row {
        const char* node;
        const char* number;
        ErrorCodes::EResult result;
        std::vector<std::string> findings;
    };
    const Row rows[] = {
        { "loop7", "7:7", ErrorCodes::resLockFailed,
            { "loop7 is held by dm-0, mounted at /", "loop7 is the disk behind /" } },
        { "dm-0", "253:0", ErrorCodes::resLockFailed,
            { "dm-0 is mounted at /", "dm-0 lies on loop7, the disk behind /" } },
        { "loop8", "7:8", ErrorCodes::resNotReady, {} }, // let through: the stand-in node is no device
    };
    for (const auto& row : rows) {
        DeviceIdentity identity;
        ASSERT_EQ(access.identifyNumber(row.number, identity), ErrorCodes::resOK) << row.node;
        LogTest::LogCapture log;
        const auto outcome = access.open(dev + "/" + row.node, identity, true);
        EXPECT_EQ(outcome.Result, row.result) << row.node;
        EXPECT_EQ(outcome.Handle, -1);
        for (const auto& finding : row.findings)
            EXPECT_NE(outcome.Message.find(finding), std::string::npos)
                << row.node << ": " << outcome.Message;
        if (!row.findings.empty()) {
            EXPECT_EQ(outcome.MountPoints, std::vector<std::string> { "/" }) << row.node;
            const auto lines = log.messages();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("Refused to write " + dev + "/" + row.node), std::string::npos)
                << lines[0];
            EXPECT_NE(lines[0].find("mounted at /"), std::string::npos) << lines[0];
        }
        // Reading is never refused for being in use.
        EXPECT_EQ(access.open(dev + "/" + row.node, identity, false).Result, ErrorCodes::resNotReady)
            << row.node;
    }
}

TEST(DeviceAccessFakeSystemTest, IdentityFromSysfs)
{
    FakeSystem system;
    ScratchFolder files;
    std::ofstream(files / "disk.img") << "disk";
    const std::string usb = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block";
    system.block(usb + "/sdf", "8:80", 7864320);
    system.block(usb + "/sdf/sdf1", "8:81", 7862272, 1, 2048);
    system.attribute("devices/" + usb + "/sdf/queue/logical_block_size", "4096\n");
    system.attribute("devices/" + usb + "/sdf/device/model", "Cruzer Blade    \n");
    system.attribute(
        "devices/" + usb + "/sdf/device/vpd_pg80", std::string("\0\x80\0\x0c", 4) + "4C530001 17 ");
    system.attribute("devices/" + usb + "/sdf/device/wwid", "naa.5000000000000001\n");
    const std::string nvme = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1";
    system.block(nvme, "259:0", 1000215216);
    system.attribute("devices/" + nvme + "/device/model", "Samsung SSD 970\n");
    system.attribute("devices/" + nvme + "/device/serial", "S4EWNX0N123456\n");
    system.attribute("devices/" + nvme + "/wwid", "eui.0025385b71b2c3d4\n");
    system.block("virtual/block/loop3", "7:3", 200);
    system.attribute("devices/virtual/block/loop3/loop/backing_file", files / "disk.img");
    system.attribute("devices/virtual/block/loop3/loop/offset", "4096\n");
    system.attribute("devices/virtual/block/loop3/loop/sizelimit", "102400\n");
    system.block("virtual/block/loop4", "7:4", 200);
    system.attribute("devices/virtual/block/loop4/loop/backing_file", files / "gone.img (deleted)");

    struct stat backing { };
    ASSERT_EQ(::stat((files / "disk.img").c_str(), &backing), 0);
    DeviceAccessImpl access(system.roots());
    DeviceIdentity identity;
    ASSERT_EQ(access.identifyNumber("8:81", identity), ErrorCodes::resOK);
    EXPECT_EQ(identity.describe(),
        "8:81 size 4025483264 block 4096 model 'Cruzer Blade' serial '4C530001 17' wwn "
        "'naa.5000000000000001' "
        "partition 2048+7862272");
    ASSERT_EQ(access.identifyNumber("259:0", identity), ErrorCodes::resOK);
    EXPECT_EQ(identity.describe(),
        "259:0 size 512110190592 block 512 model 'Samsung SSD 970' serial 'S4EWNX0N123456' wwn "
        "'eui.0025385b71b2c3d4'");
    ASSERT_EQ(access.identifyNumber("7:3", identity), ErrorCodes::resOK);
    EXPECT_TRUE(identity.FLoop);
    EXPECT_EQ(identity.FLoopBackingDevice, uint64_t(backing.st_dev));
    EXPECT_EQ(identity.FLoopBackingInode, uint64_t(backing.st_ino));
    EXPECT_EQ(identity.FLoopOffset, 4096u);
    EXPECT_EQ(identity.FLoopSizeLimit, 102400u);
    // A loop whose file is gone cannot be told from another; an unknown number names nothing.
    EXPECT_EQ(access.identifyNumber("7:4", identity), ErrorCodes::resNotReady);
    EXPECT_EQ(access.identifyNumber("7:5", identity), ErrorCodes::resNotReady);
    EXPECT_EQ(access.identifyNumber("../7:3", identity), ErrorCodes::resNotReady);
    // Nodes are looked at, never trusted: a plain file is no device to identify.
    system.node("sdf1", 4096);
    EXPECT_EQ(access.identify(system.folder() / "dev/sdf1", identity), ErrorCodes::resInvalidParameter);
}

TEST(DeviceAccessFakeSystemTest, PathsOutsideTheDeviceFolderAreRefused)
{
    FakeSystem system;
    machine(system);
    DeviceAccessImpl access(system.roots());
    DeviceIdentity identity;
    ASSERT_EQ(access.identifyNumber("8:18", identity), ErrorCodes::resOK);
    const std::string dev = system.folder() / "dev";
    for (const std::string& path : { dev, dev + "/", dev + "/../dev/sdb2", dev + "/./sdb2", dev + "//sdb2",
             std::string("sdb2"), dev + "x/sdb2", dev + "/sdb2\n" }) {
        const auto outcome = access.open(path, identity, false);
        EXPECT_EQ(outcome.Result, ErrorCodes::resNotReady) << path;
        EXPECT_NE(outcome.Message.find("no node below"), std::string::npos)
            << path << ": " << outcome.Message;
    }
    // Without a recorded identity nothing is opened at all.
    EXPECT_EQ(access.open(dev + "/sdb2", DeviceIdentity(), false).Result, ErrorCodes::resNotReady);
}

TEST(DeviceAccessFakeSystemTest, OpenErrorsMapOnce)
{
    const std::pair<int, ErrorCodes::EResult> rows[] = {
        { EIO, ErrorCodes::resIOError }, // through the Windows code 1117
        { EBUSY, ErrorCodes::resLockFailed },
        { EACCES, ErrorCodes::resAccessDenied },
        { EPERM, ErrorCodes::resAccessDenied },
        { ENOENT, ErrorCodes::resNotFound },
        { ENXIO, ErrorCodes::resNotReady },
        { ENODEV, ErrorCodes::resNotReady },
        { ENOMEDIUM, ErrorCodes::resNotReady },
        { ELOOP, ErrorCodes::resNotReady }, // a link in place of the node
        { EROFS, ErrorCodes::resReadOnly },
        { EINVAL, ErrorCodes::resInvalidParameter },
        { ENOSPC, ErrorCodes::resOutOfSpace },
        { E2BIG, ErrorCodes::resUnhandledOSError },
    };
    for (const auto& [error, result] : rows)
        EXPECT_EQ(DeviceAccessImpl::resultOfOpenError(error), result) << error;
}

TEST(DeviceAccessFakeSystemTest, SwapTableNamesWithEscapes)
{
    SwapTable table;
    table.parse("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                "/dev/dm-1                               partition\t8388604\t\t0\t\t-2\n"
                "/var/swap\\040file                       file\t\t1048572\t\t0\t\t-3\n"
                "short\n");
    ASSERT_EQ(table.entries().size(), 2u);
    EXPECT_EQ(table.entries()[0].Name, "/dev/dm-1");
    EXPECT_TRUE(table.entries()[0].Partition);
    EXPECT_EQ(table.entries()[1].Name, "/var/swap file");
    EXPECT_FALSE(table.entries()[1].Partition);
    EXPECT_FALSE(table.read("/nonexistent/swaps"));
}
