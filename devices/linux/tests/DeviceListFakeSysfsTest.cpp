// The device listing over hand-made sysfs trees of hardware the test machines lack: a USB
// card reader with and without a card, an NVMe disk, an empty optical drive, a USB-SATA
// bridge with a mapped volume, a floppy drive, and the nodes that are never listed.
#include "devices/linux/src/DeviceManagerImpl.h"
#include "devices/linux/src/LogicalDeviceImpl.h"
#include "devices/src/DeviceFilter.h"
#include "devices/src/DeviceRescan.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "devices/src/VirtualDevice.h"

#include "devices/linux/tests/FakeSystem.h"
#include "devices/linux/tests/LoopDisks.h"
#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <sys/inotify.h>
#include <unistd.h>

using namespace Devices;

namespace {

// Paths are relative to sysfs's devices folder. The same text after "PD:" or "LD:" is the
// identifier the tests expect, and the last number of the USB step, 3 in "1-2.3", is the port
// number.
const std::string Usb = "pci0000:00/0000:00:14.0/usb1/1-2/1-2.3";
const std::string ReaderPath = Usb + "/1-2.3:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
// The namespace nvme0n1 lies inside its controller's folder nvme0, where nvmeDisk puts the
// identity texts.
const std::string NvmePath = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1";
const std::string OpticalPath = "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0/block/sr0";
const std::string BridgeUsb = "pci0000:00/0000:00:14.0/usb2/2-1";
const std::string BridgePath = BridgeUsb + "/2-1:1.0/host7/target7:0:0/7:0:0:0/block/sdc";

// Builds the SCSI side of a disk made by FakeSystem::block. The type is the SCSI peripheral type:
// 0 for a disk, 5 for an optical drive.
void scsiDevice(const FakeSystem& system, const std::string& blockPath, const std::string& vendor,
    const std::string& model, const std::string& revision, int type)
{
    // The SCSI device's folder is what comes before "/block/": for sdb it ends in "6:0:0:0".
    const std::string device = "devices/" + blockPath.substr(0, blockPath.rfind("/block/"));
    system.attribute(device + "/vendor", vendor + "\n");
    system.attribute(device + "/model", model + "\n");
    system.attribute(device + "/rev", revision + "\n");
    system.attribute(device + "/type", std::to_string(type) + "\n");
    // The link is relative to the block device's own folder: from ".../6:0:0:0/block/sdb" two
    // steps up lead to "6:0:0:0", where the texts above were written.
    system.link("devices/" + blockPath + "/device", "../..");
}

// The ids are hexadecimal text without a prefix, as sysfs gives them: "0bda" is read back as
// 0x0bda.
void usbDevice(const FakeSystem& system, const std::string& path, const std::string& vendor, const std::string& product)
{
    system.attribute("devices/" + path + "/idVendor", vendor + "\n");
    system.attribute("devices/" + path + "/idProduct", product + "\n");
}

// A card reader: with a card it holds one FAT partition, without one sysfs gives it no size.
void cardReader(const FakeSystem& system, bool withCard)
{
    usbDevice(system, Usb, "0bda", "0158");
    // Sizes given to block are in 512-byte sectors, while node takes bytes; that is why the calls
    // below multiply by 512.
    system.block(ReaderPath, "8:16", withCard ? 2048 : 0);
    system.attribute("devices/" + ReaderPath + "/removable", "1\n");
    scsiDevice(system, ReaderPath, "Generic-", "SD/MMC          ", "1.00", 0);
    if (withCard) {
        // Partition 1 starts at sector 8 and has 2040 sectors, so it ends exactly at the card's
        // 2048.
        system.block(ReaderPath + "/sdb1", "8:17", 2040, 1, 8);
        // The device nodes exist only with a card; the empty reader has its sysfs entries and
        // nothing to open.
        system.node("sdb", 2048 * 512);
        system.node("sdb1", 2040 * 512);
    }
}

void nvmeDisk(const FakeSystem& system)
{
    const std::string controller = "devices/" + NvmePath.substr(0, NvmePath.rfind('/'));
    // The texts keep the blank padding that NVMe identity fields have, so that the test can show
    // it is trimmed.
    system.attribute(controller + "/model", "KN NVMe 1TB                             \n");
    system.attribute(controller + "/serial", "S5GXNF0R123456      \n");
    system.attribute(controller + "/firmware_rev", "2B2QEXM7\n");
    system.block(NvmePath, "259:0", 8192);
    // From nvme0n1, two steps up lead to the "nvme" folder, and "nvme0" there is the controller. A
    // SCSI disk's link goes "../.." instead.
    system.link("devices/" + NvmePath + "/device", "../../nvme0");
    system.node("nvme0n1", 8192 * 512);
}

void emptyOpticalDrive(const FakeSystem& system)
{
    // Size 0 and no device node: there is no disc in the drive.
    system.block(OpticalPath, "11:0", 0);
    system.attribute("devices/" + OpticalPath + "/removable", "1\n");
    scsiDevice(system, OpticalPath, "HL-DT-ST", "DVDRAM GH24NSD1", "RW00", 5);
}

// A disk behind a USB-SATA bridge: one partition, mounted, and a mapped volume over it.
void bridgeDisk(const FakeSystem& system)
{
    usbDevice(system, BridgeUsb, "174c", "55aa");
    system.block(BridgePath, "8:32", 16384);
    scsiDevice(system, BridgePath, "ASMT", "2115", "0", 0);
    // The attribute is present though it has no content. VPD page 89h is the ATA Information page
    // of a SCSI-to-ATA bridge. The card reader is made without it, and the tests expect IDENTIFY
    // for this disk and none for the reader.
    system.attribute("devices/" + BridgePath.substr(0, BridgePath.rfind("/block/")) + "/vpd_pg89", "");
    // 2048 sectors before the partition and 14336 in it make up the disk's 16384.
    system.block(BridgePath + "/sdc1", "8:33", 14336, 1, 2048);
    system.block("virtual/block/dm-0", "254:1", 14336);
    // Four steps up from "slaves" pass dm-0, block and virtual and reach the devices folder, from
    // which BridgePath is counted. This link is the tie between the mapped volume and the
    // partition under it.
    system.link("devices/virtual/block/dm-0/slaves/sdc1", "../../../../" + BridgePath + "/sdc1");
    system.node("sdc", 16384 * 512);
    system.node("sdc1", 14336 * 512);
    system.node("dm-0", 14336 * 512);
}

// Nodes that are never listed: ram disks, zram and a loop device without a backing file.
void unlistedNodes(const FakeSystem& system)
{
    system.block("virtual/block/ram0", "1:0", 8192);
    system.block("virtual/block/zram0", "252:0", 8192);
    system.block("virtual/block/loop7", "7:7", 0);
}

// Gives the object's dump as one string, so that a test can compare all members and their order at
// once.
template <class T> std::string dumpOf(const T& object)
{
    std::ostringstream text;
    Log::ObjectDumper dumper(text);
    dumper.dumpObject(object);
    return text.str();
}

// Keeps the manager's own order, so a comparison with a list also checks how the devices are
// sorted.
std::vector<std::string> identifiers(const DeviceManager& manager, bool physical)
{
    std::vector<std::string> list;
    const uint32_t count = physical ? manager.getPhysicalDeviceCount() : manager.getLogicalDeviceCount();
    for (uint32_t i = 0; i < count; ++i)
        list.push_back(physical ? manager.getPhysicalDevice(i)->getIdentifier() : manager.getLogicalDevice(i)->getIdentifier());
    return list;
}

// IDENTIFY data with the model, serial and firmware texts in their word order.
std::array<uint8_t, 512> identifyData(const std::string& model, const std::string& serial, const std::string& firmware)
{
    // Words that no text fills stay zero.
    std::array<uint8_t, 512> data {};
    const auto put = [&](size_t word, size_t words, const std::string& text) {
        std::string padded = text;
        // Pads or cuts the text to its field, so the loop below stays within both buffers.
        padded.resize(words * 2, ' ');
        for (size_t i = 0; i < words; ++i) {
            // For the model at word 27, "Sa" puts 'a' in byte 54 and 'S' in byte 55.
            data[2 * (word + i)] = uint8_t(padded[2 * i + 1]); // little-endian words,
            data[2 * (word + i) + 1] = uint8_t(padded[2 * i]); // first character high
        }
    };
    put(10, 10, serial);
    put(23, 4, firmware);
    put(27, 20, model);
    return data;
}

// Records what it is asked and refuses two kinds of device: NVMe disks by their identifier,
// optical drives as a class. It accepts floppies and every volume, so whatever else is left out
// was left out by the manager.
class CountingFilter : public DeviceFilter {
public:
    bool includePhysicalDevice(const char* instanceId) override
    {
        physical.push_back(instanceId);
        return std::string(instanceId).find("nvme") == std::string::npos;
    }
    bool includeLogicalDevice(const char* identifier) override
    {
        logical.push_back(identifier);
        return true;
    }
    bool includeFloppyDrives() override { return true; }
    bool includeOpticalDrives() override
    {
        ++opticalAsked;
        return false;
    }
    std::vector<std::string> physical, logical;
    int opticalAsked = 0;
};

// Refuses everything and counts the questions about volumes, to show that a refusal is settled
// without asking again.
class NothingFilter : public DeviceFilter {
public:
    bool includePhysicalDevice(const char*) override { return false; }
    bool includeLogicalDevice(const char*) override
    {
        ++logicalAsked;
        return false;
    }
    bool includeFloppyDrives() override { return false; }
    bool includeOpticalDrives() override { return false; }
    int logicalAsked = 0;
};

} // namespace

// Follows one card from the sysfs tree to the disk, its partition, the links between the two and
// their dumps.
TEST(DeviceListFakeSysfsTest, CardReaderWithCardListsDiskAndPartition)
{
    FakeSystem system;
    cardReader(system, true);
    Linux::DeviceManagerImpl manager(system.roots());
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    // ASSERT rather than EXPECT, because the devices at index 0 are used below and would not exist
    // if the lists were empty.
    ASSERT_EQ(identifiers(manager, true), std::vector<std::string> { "PD:" + ReaderPath });
    ASSERT_EQ(identifiers(manager, false), std::vector<std::string> { "LD:" + ReaderPath + "/sdb1" });

    const PhysicalDevice* disk = manager.getPhysicalDevice(0);
    EXPECT_EQ(disk->getUniquePath(), system.roots().Dev + "/sdb");
    EXPECT_EQ(disk->getBusType(), btUSB);
    EXPECT_EQ(disk->getDeviceType(), pdtRemovableDisk);
    EXPECT_EQ(disk->getUSBVID(), 0x0bda);
    EXPECT_EQ(disk->getUSBPID(), 0x0158);
    // The port is the last step of "1-2.3", not the hub's port 2 before it.
    EXPECT_EQ(disk->getPortNumber(), 3u);
    EXPECT_STREQ(disk->getHardwareVendor(), "Generic-");
    // The blanks that pad the model in sysfs are gone.
    EXPECT_STREQ(disk->getHardwareModel(), "SD/MMC");
    EXPECT_STREQ(disk->getHardwareRevision(), "1.00");
    EXPECT_TRUE(disk->isReady());
    EXPECT_TRUE(disk->isMediaPresent());
    EXPECT_FALSE(disk->isReadOnly());
    EXPECT_EQ(disk->getBlockSize(), 512u);
    EXPECT_EQ(disk->getBlockCount(), 2048u);
    ASSERT_EQ(disk->getLogicalDeviceCount(), 1u);
    EXPECT_EQ(disk->getLogicalDevice(0), "LD:" + ReaderPath + "/sdb1");
    // An index just past the end answers with a null pointer.
    EXPECT_EQ(disk->getLogicalDevice(1), nullptr);

    const LogicalDevice* volume = manager.getLogicalDevice(0);
    // The partition is removable because its disk is; sdb1 has no such attribute of its own here.
    EXPECT_EQ(volume->getDeviceType(), ldtRemovableDisk);
    EXPECT_TRUE(volume->isReady());
    EXPECT_EQ(volume->getBlockCount(), 2040u);
    EXPECT_FALSE(volume->isFormatted()); // zeros hold no file system
    ASSERT_EQ(volume->getPhysicalDeviceCount(), 1u);
    EXPECT_EQ(volume->getPhysicalDevice(0), "PD:" + ReaderPath);
    EXPECT_EQ(volume->getUniquePath(), system.roots().Dev + "/sdb1");

    // The implementations' own members follow the interface's in the dumps.
    const std::string dev = system.roots().Dev;
    // Numbers are dumped in decimal: USBVID 0x0bda appears as 3034 and USBPID 0x0158 as 344. A new
    // member or a changed order in the dump must be followed here.
    EXPECT_EQ(dumpOf(*disk),
        "[PhysicalDevice: DeviceClass=dcPhysical Identifier=PD:" + ReaderPath + " UniquePath=" + dev
            + "/sdb PropertyIdentifier= ReadAccess=1 WriteAccess=1 ReadOnly=0 Ready=1 BlockSize=512 BlockCount=2048"
              " OptimalBlockCount=0 DeviceType=pdtRemovableDisk HardwareVendor=Generic- HardwareModel=SD/MMC"
              " HardwareSerial= HardwareRevision=1.00 MediaSerial= DevicePresent=1 MediaPresent=1 BusType=btUSB"
              " PortNumber=3 USBVID=3034 USBPID=344 LogicalDevices=[(list:1) LD:"
            + ReaderPath + "/sdb1]]");
    // The aliases are the node's path and the device number "8:17".
    EXPECT_EQ(dumpOf(*volume),
        "[LogicalDevice: DeviceClass=dcLogical Identifier=LD:" + ReaderPath + "/sdb1 UniquePath=" + dev
            + "/sdb1 PropertyIdentifier= ReadAccess=1 WriteAccess=1 ReadOnly=0 Ready=1 BlockSize=512 BlockCount=2040"
              " OptimalBlockCount=0 DeviceType=ldtRemovableDisk VolumeLabel= VolumeSerial= Formatted=0"
              " FreeBlockCount=0 UsedBlockCount=0 FreeReservedBlockCount=0 MountPoints=[(list:0)] Aliases=[(list:2) "
            + dev + "/sdb1 8:17] PhysicalDevices=[(list:1) PD:" + ReaderPath + "]]");
}

// A card reader whose card holds a FAT file system without a partition table; its node.
static std::string readerWithWholeCard(FakeSystem& system)
{
    // The same reader as in cardReader, but with a card of 4096 sectors and no sdb1. The node must
    // exist before mkfs.vfat writes to it, and callers check first that the tool is installed.
    usbDevice(system, Usb, "0bda", "0158");
    system.block(ReaderPath, "8:16", 4096);
    system.attribute("devices/" + ReaderPath + "/removable", "1\n");
    scsiDevice(system, ReaderPath, "Generic-", "SD/MMC", "1.00", 0);
    system.node("sdb", 4096 * 512);
    const std::string node = system.roots().Dev + "/sdb";
    // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(LoopTest::run({ "/sbin/mkfs.vfat", "-i", "1A2B3C4D", "-n", "CARD", node }).status, 0);
    return node;
}

TEST(DeviceListFakeSysfsTest, CardFormattedAsAWholeIsItsOwnVolume)
{
    if (::access("/sbin/mkfs.vfat", X_OK) != 0)
        GTEST_SKIP() << "mkfs.vfat is not installed (package dosfstools)";
    FakeSystem system;
    readerWithWholeCard(system);
    Linux::DeviceManagerImpl manager(system.roots());
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    // With no partition the volume has the disk's own path, and only the prefix tells "LD:" from
    // "PD:".
    ASSERT_EQ(identifiers(manager, false), std::vector<std::string> { "LD:" + ReaderPath });
    const LogicalDevice* volume = manager.getLogicalDevice(0);
    EXPECT_TRUE(volume->isFormatted());
    EXPECT_STREQ(volume->getVolumeLabel(), "CARD");
    // The serial given to mkfs.vfat as 1A2B3C4D is shown as two groups of four digits with a colon
    // between them.
    EXPECT_STREQ(volume->getVolumeSerial(), "1A2B:3C4D");
    EXPECT_EQ(volume->getDeviceType(), ldtRemovableDisk);
    EXPECT_EQ(volume->getBlockCount(), 4096u);
    ASSERT_EQ(volume->getPhysicalDeviceCount(), 1u);
    EXPECT_EQ(volume->getPhysicalDevice(0), "PD:" + ReaderPath);
    // The link holds in both directions: the volume names the disk, and the disk names the volume.
    ASSERT_EQ(manager.getPhysicalDevice(0)->getLogicalDeviceCount(), 1u);
    EXPECT_EQ(manager.getPhysicalDevice(0)->getLogicalDevice(0), "LD:" + ReaderPath);
}

// A run that reads an image file lists no disk or volume: it must not open one either, for a
// device that does not answer (a loop device over a stuck file) would hold it up.
TEST(DeviceListFakeSysfsTest, AFilterThatListsNoVolumeOpensNoDisk)
{
    if (::access("/sbin/mkfs.vfat", X_OK) != 0)
        GTEST_SKIP() << "mkfs.vfat is not installed (package dosfstools)";
    FakeSystem system;
    const std::string node = readerWithWholeCard(system);
    // Without IN_NONBLOCK the read in opened would wait for an event when there is none, and the
    // test would hang in the very case it hopes for.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch starts after the card was formatted, so the opens made by mkfs.vfat are not
    // counted.
    ASSERT_GE(::inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);
    // Empties the queue and tells whether anything was in it, so each call reports the opens since
    // the call before.
    const auto opened = [watch] {
        // The kernel writes inotify_event records into this buffer, hence the alignment; 4096
        // bytes take many of them in one read.
        alignas(inotify_event) char events[4096];
        bool any = false;
        while (::read(watch, events, sizeof events) > 0)
            any = true;
        return any;
    };

    // Declared before the manager that keeps a pointer to it, so it is destroyed after the
    // manager.
    NothingFilter nothing;
    Linux::DeviceManagerImpl manager(system.roots());
    manager.setFilter(&nothing);
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    EXPECT_TRUE(identifiers(manager, true).empty());
    EXPECT_TRUE(identifiers(manager, false).empty());
    EXPECT_FALSE(opened()) << "the disk was opened for a list that holds no volume";
    EXPECT_EQ(nothing.logicalAsked, 1) << "each volume is asked once";

    // Without the filter the same disk is probed and listed as the volume it holds.
    manager.setFilter(nullptr);
    // A changed filter shows in the lists after the next rescan, not at once.
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(identifiers(manager, false), std::vector<std::string> { "LD:" + ReaderPath });
    // This also proves that the watch works; without it, the earlier check for no opens could pass
    // for the wrong reason.
    EXPECT_TRUE(opened());
    ::close(watch);
}

TEST(DeviceListFakeSysfsTest, CardReaderWithoutCardIsListedNotReadyAndSilent)
{
    FakeSystem system;
    cardReader(system, false);
    Linux::DeviceManagerImpl manager(system.roots());
    // Capturing starts before the rescan, and each line must carry "(debug)" at position 13, so a
    // message of a higher level fails the test.
    LogTest::LogCapture capture;
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    // An empty slot is no fault: no warning, no error.
    for (const auto& line : capture.lines())
        EXPECT_EQ(line.find("(debug)"), 13u) << line;
    ASSERT_EQ(manager.getPhysicalDeviceCount(), 1u);
    EXPECT_EQ(manager.getLogicalDeviceCount(), 0u);
    PhysicalDevice* disk = manager.getPhysicalDevice(0);
    // The reader itself is present; only the medium is missing. The two answers must stay apart.
    EXPECT_TRUE(disk->isDevicePresent());
    EXPECT_FALSE(disk->isReady());
    EXPECT_FALSE(disk->isMediaPresent());
    EXPECT_TRUE(disk->isReadOnly());
    EXPECT_EQ(disk->getBlockSize(), 0u);
    EXPECT_EQ(disk->getBlockCount(), 0u);
    EXPECT_EQ(disk->getDeviceType(), pdtRemovableDisk);
    std::unique_ptr<Utils::BlockWriter> writer;
    // A disk without a medium counts as read-only, and writing is refused for that reason, while
    // reading below is refused as not ready.
    EXPECT_EQ(disk->openBlockWriter(writer), ErrorCodes::resReadOnly);
    std::unique_ptr<Utils::BlockReader> reader;
    EXPECT_EQ(disk->openBlockReader(reader), ErrorCodes::resNotReady);
    // A failed open leaves the caller's pointer empty.
    EXPECT_EQ(reader, nullptr);
}

TEST(DeviceListFakeSysfsTest, NvmeDiskTakesItsIdentityFromTheController)
{
    FakeSystem system;
    nvmeDisk(system);
    Linux::DeviceManagerImpl manager(system.roots());
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    ASSERT_EQ(manager.getPhysicalDeviceCount(), 1u);
    const PhysicalDevice* disk = manager.getPhysicalDevice(0);
    EXPECT_EQ(disk->getBusType(), btNVME);
    EXPECT_EQ(disk->getDeviceType(), pdtFixedDisk);
    // The controller folder has no vendor text, and the vendor stays empty instead of being taken
    // from the model.
    EXPECT_STREQ(disk->getHardwareVendor(), "");
    EXPECT_STREQ(disk->getHardwareModel(), "KN NVMe 1TB");
    EXPECT_STREQ(disk->getHardwareSerial(), "S5GXNF0R123456");
    EXPECT_STREQ(disk->getHardwareRevision(), "2B2QEXM7");
    // There is no USB step in the path, so the USB ids are zero.
    EXPECT_EQ(disk->getUSBVID(), 0);
    EXPECT_EQ(disk->getBlockCount(), 8192u);
    // Neither partitions nor a file system: no volume.
    EXPECT_EQ(disk->getLogicalDeviceCount(), 0u);
    EXPECT_EQ(manager.getLogicalDeviceCount(), 0u);
}

TEST(DeviceListFakeSysfsTest, EmptyOpticalDriveIsItsOwnVolumeAndNotReady)
{
    FakeSystem system;
    emptyOpticalDrive(system);
    Linux::DeviceManagerImpl manager(system.roots());
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    ASSERT_EQ(identifiers(manager, true), std::vector<std::string> { "PD:" + OpticalPath });
    // Unlike an empty card reader, an empty optical drive is listed as a volume, under the same
    // path as the drive.
    ASSERT_EQ(identifiers(manager, false), std::vector<std::string> { "LD:" + OpticalPath });
    const PhysicalDevice* drive = manager.getPhysicalDevice(0);
    EXPECT_EQ(drive->getDeviceType(), pdtCDDVD);
    // The path goes through "ata2", and the drive is reported as SATA although its texts come from
    // a SCSI device folder.
    EXPECT_EQ(drive->getBusType(), btSATA);
    EXPECT_TRUE(drive->isDevicePresent());
    EXPECT_FALSE(drive->isReady());
    EXPECT_TRUE(drive->isReadOnly());
    EXPECT_STREQ(drive->getHardwareModel(), "DVDRAM GH24NSD1");
    ASSERT_EQ(drive->getLogicalDeviceCount(), 1u);
    EXPECT_EQ(drive->getLogicalDevice(0), "LD:" + OpticalPath);
    const LogicalDevice* disc = manager.getLogicalDevice(0);
    EXPECT_EQ(disc->getDeviceType(), ldtCDDVD);
    EXPECT_FALSE(disc->isReady());
    EXPECT_TRUE(disc->isReadOnly());
    EXPECT_EQ(disc->getBlockCount(), 0u);

    // Optical drives off: the drive is not listed; its disc is still a volume.
    manager.setIncludeOpticalDrives(false);
    // The switch acts on the physical list alone: the count of drives falls to 0 and the count of
    // volumes stays 1.
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(manager.getPhysicalDeviceCount(), 0u);
    EXPECT_EQ(manager.getLogicalDeviceCount(), 1u);
}

TEST(DeviceListFakeSysfsTest, BridgeDiskIdentifiedThroughTheIdentifySourceWithMountsAndMappedVolume)
{
    FakeSystem system;
    bridgeDisk(system);
    // \040 is a blank; the bind mount of a folder of the same volume is no mount point of it.
    system.mountInfo("27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                     "40 27 8:33 / /media/My\\040Disk rw,relatime - ext4 /dev/sdc1 rw\n"
                     "41 27 8:33 /photos /srv/photos rw,relatime - ext4 /dev/sdc1 rw\n");
    Linux::DeviceManagerImpl manager(system.roots());
    std::vector<std::string> asked;
    // Stands in for sending IDENTIFY to a drive, which a plain file as a node could not answer. It
    // notes each node it is asked about.
    manager.setIdentifySource([&](const std::string& node, std::array<uint8_t, 512>& data) {
        asked.push_back(node);
        data = identifyData("Samsung SSD 860 EVO 500GB", "S3Z1NB0K123456A", "RVT04B6Q");
        return ErrorCodes::resOK;
    });
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    // One question, for the whole disk; neither the partition sdc1 nor the mapped dm-0 is asked
    // about.
    EXPECT_EQ(asked, std::vector<std::string> { system.roots().Dev + "/sdc" });

    ASSERT_EQ(manager.getPhysicalDeviceCount(), 1u);
    const PhysicalDevice* disk = manager.getPhysicalDevice(0);
    EXPECT_EQ(disk->getBusType(), btUSB);
    EXPECT_EQ(disk->getDeviceType(), pdtFixedDisk);
    EXPECT_EQ(disk->getUSBVID(), 0x174c);
    EXPECT_EQ(disk->getPortNumber(), 1u);
    // IDENTIFY has one model text and no vendor, so the bridge's "ASMT" must not be left standing
    // beside the drive's model.
    EXPECT_STREQ(disk->getHardwareVendor(), "");
    EXPECT_STREQ(disk->getHardwareModel(), "Samsung SSD 860 EVO 500GB");
    EXPECT_STREQ(disk->getHardwareSerial(), "S3Z1NB0K123456A");
    EXPECT_STREQ(disk->getHardwareRevision(), "RVT04B6Q");

    const std::string partition = "LD:" + BridgePath + "/sdc1", mapped = "LD:virtual/block/dm-0";
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    ASSERT_EQ(identifiers(manager, false), (std::vector<std::string> { partition, mapped }));
    ASSERT_EQ(disk->getLogicalDeviceCount(), 2u);
    EXPECT_EQ(disk->getLogicalDevice(0), partition);
    // The mapped volume is the disk's too: dm-0 leads through its slave sdc1 to sdc.
    EXPECT_EQ(disk->getLogicalDevice(1), mapped);
    const LogicalDevice* volume = manager.findLogicalDevice(partition.c_str());
    // Three mounts are given and one counts: the first is of device 254:0, which is not in this
    // tree, and the last has the root "/photos" instead of "/".
    ASSERT_EQ(volume->getMountPointCount(), 1u);
    EXPECT_STREQ(volume->getMountPoint(0), "/media/My Disk");
    // The partition number is asked of the Linux class, hence the cast. It is the 1 that
    // bridgeDisk gave for sdc1.
    EXPECT_EQ(static_cast<const Linux::LogicalDeviceImpl*>(volume)->partitionNumber(), 1);
    const LogicalDevice* dm = manager.findLogicalDevice(mapped.c_str());
    ASSERT_EQ(dm->getPhysicalDeviceCount(), 1u);
    // The mapped volume names the whole disk as its physical device, not the partition it lies on.
    EXPECT_EQ(dm->getPhysicalDevice(0), "PD:" + BridgePath);
    EXPECT_EQ(dm->getDeviceType(), ldtFixedDisk);

    // Writing refused while a volume of the disk is mounted.
    std::unique_ptr<Utils::BlockWriter> writer;
    // The mount is on the partition, yet the whole disk is refused as well, since writing to it
    // would reach the mounted volume.
    EXPECT_EQ(manager.getPhysicalDevice(0)->openBlockWriter(writer), ErrorCodes::resLockFailed);
    EXPECT_EQ(manager.findLogicalDevice(partition.c_str())->openBlockWriter(writer), ErrorCodes::resLockFailed);
    EXPECT_EQ(writer, nullptr);

    // Kept IDENTIFY data is asked once per device object; a failing source leaves the
    // descriptor's texts.
    manager.setIdentifySource([](const std::string&, std::array<uint8_t, 512>&) { return ErrorCodes::resTimeout; });
    // The rescan makes the manager ask again. The source now fails, but the rescan still succeeds
    // and the disk stays listed with the bridge's texts from sysfs.
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    EXPECT_STREQ(manager.getPhysicalDevice(0)->getHardwareVendor(), "ASMT");
    EXPECT_STREQ(manager.getPhysicalDevice(0)->getHardwareModel(), "2115");
}

TEST(DeviceListFakeSysfsTest, OnlyDrivesShownToBeAtaAreSentIdentify)
{
    FakeSystem system;
    cardReader(system, true);
    nvmeDisk(system);
    Linux::DeviceManagerImpl manager(system.roots());
    int asked = 0;
    // The source would answer with success, so a count of 0 means that no question was asked, not
    // that one failed.
    manager.setIdentifySource([&](const std::string&, std::array<uint8_t, 512>&) {
        ++asked;
        return ErrorCodes::resOK;
    });
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(manager.getPhysicalDeviceCount(), 2u);
    EXPECT_EQ(asked, 0);
}

TEST(DeviceListFakeSysfsTest, ListsAreSortedAndLeaveOutUnlistedNodesAndFloppiesByDefault)
{
    FakeSystem system;
    cardReader(system, true);
    nvmeDisk(system);
    emptyOpticalDrive(system);
    bridgeDisk(system);
    unlistedNodes(system);
    // The floppy drive has no medium and no node, so listing it must not depend on opening it.
    system.block("platform/floppy.0/block/fd0", "2:0", 0);
    Linux::DeviceManagerImpl manager(system.roots());
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    const auto physical = identifiers(manager, true), logical = identifiers(manager, false);
    EXPECT_TRUE(std::is_sorted(physical.begin(), physical.end()));
    EXPECT_TRUE(std::is_sorted(logical.begin(), logical.end()));
    // sdb, nvme0n1, sr0 and sdc; dm-0 is a volume and no disk of its own.
    EXPECT_EQ(physical.size(), 4u);
    EXPECT_EQ(logical.size(), 4u); // sdb1, sr0, sdc1, dm-0
    for (const auto& list : { physical, logical })
        for (const auto& identifier : list)
            for (const char* left : { "ram0", "zram0", "loop7", "fd0" })
                EXPECT_EQ(identifier.find(left), std::string::npos) << identifier;

    manager.setIncludeFloppyDrives(true);
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    // Looked up by identifier, because its place in the sorted list depends on the other devices.
    const PhysicalDevice* floppy = manager.findPhysicalDevice("PD:platform/floppy.0/block/fd0");
    ASSERT_NE(floppy, nullptr);
    EXPECT_EQ(floppy->getDeviceType(), pdtFloppy);
    EXPECT_EQ(floppy->getBusType(), btFloppy);
    EXPECT_FALSE(floppy->isReady());
    const LogicalDevice* disk = manager.findLogicalDevice("LD:platform/floppy.0/block/fd0");
    // Like the empty optical drive, the empty floppy drive is listed as a volume too.
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getDeviceType(), ldtFloppy);

    // A filter is asked per device and per optical class, and decides.
    CountingFilter filter;
    manager.setFilter(&filter);
    // The filter says yes to floppies, but the manager's own switch is off, and fd0 must stay out:
    // the filter cannot bring back what the switch leaves out.
    manager.setIncludeFloppyDrives(false);
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    EXPECT_EQ(filter.opticalAsked, 2);
    // The filter refused the NVMe disk by its identifier and sr0 as an optical drive, which leaves
    // two of the four.
    EXPECT_EQ(identifiers(manager, true),
        (std::vector<std::string> { "PD:" + ReaderPath, "PD:" + BridgePath }));
    // Four volumes, and the NVMe disk without partitions, asked before it is opened to see
    // whether it holds a file system of its own.
    EXPECT_EQ(filter.logical.size(), 5u) << ::testing::PrintToString(filter.logical);
    // rfind with position 0 looks at the start alone, so this checks that the filter gets the
    // identifier with its prefix.
    EXPECT_EQ(filter.logical.front().rfind("LD:", 0), 0u);
}

TEST(DeviceListFakeSysfsTest, UnreadableSysfsAnswersNotSupportedAndEmptiesTheLists)
{
    FakeSystem system;
    cardReader(system, true);
    Linux::SystemRoots roots = system.roots();
    Linux::DeviceManagerImpl manager(roots);
    // A first rescan that succeeds fills the lists; without it, the empty lists at the end would
    // prove nothing.
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    ASSERT_EQ(manager.getPhysicalDeviceCount(), 1u);
    // Takes away the class folder while the devices tree stays, so the next rescan has devices on
    // disk but no way to list them.
    std::filesystem::remove_all(system.folder() / "sys/class");
    LogTest::LogCapture capture;
    EXPECT_EQ(manager.rescanDevices(), ErrorCodes::resNotSupported);
    // Devices of the earlier rescan are dropped when a rescan fails, so the lists do not show
    // devices that could not be confirmed.
    EXPECT_EQ(manager.getPhysicalDeviceCount(), 0u);
    EXPECT_EQ(manager.getLogicalDeviceCount(), 0u);
    // The failure must leave a trace in the log as well as in the result.
    EXPECT_FALSE(capture.lines().empty());
}

TEST(DeviceListFakeSysfsTest, DeviceMapIsLoggedAsWritten)
{
    FakeSystem system;
    cardReader(system, true);
    emptyOpticalDrive(system);
    // The mount is tied to the partition by its device number 8:17; the map below must show it
    // under the volume in both halves.
    system.mountInfo("40 27 8:17 / /media/card rw - vfat /dev/sdb1 rw\n");
    Linux::DeviceManagerImpl manager(system.roots());
    // The minimum level is shared by the whole process. It is lowered so that the map is logged,
    // and put back after the rescan.
    const int32_t level = Log::minimumLevel;
    Log::minimumLevel = Log::lvDebug;
    LogTest::LogCapture capture;
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    Log::minimumLevel = level;
    std::vector<std::string> messages = capture.messages();
    // Other messages may come before the map, so the comparison starts at its first line.
    const auto begin = std::find(messages.begin(), messages.end(), "==BEGIN PHYSICAL DEVICE MAP==");
    ASSERT_NE(begin, messages.end());
    // Thirteen messages: 7 for the physical map with its two frame lines, and 6 for the logical
    // map from its first line to its last device. What follows is not compared.
    const std::vector<std::string> map(begin, std::min(messages.end(), begin + 13));
    EXPECT_EQ(map,
        (std::vector<std::string> {
            "==BEGIN PHYSICAL DEVICE MAP==",
            "  PD:" + ReaderPath,
            "    LD:" + ReaderPath + "/sdb1",
            "      /media/card",
            "  PD:" + OpticalPath,
            "    LD:" + OpticalPath,
            "==END PHYSICAL DEVICE MAP==",
            "==BEGIN LOGICAL DEVICE MAP==",
            "  LD:" + ReaderPath + "/sdb1",
            "    /media/card",
            "    PD:" + ReaderPath,
            "  LD:" + OpticalPath,
            "    PD:" + OpticalPath,
        }));
}

// A rescan gathered apart (as the program's worker does) leaves the lists and their devices
// as they were until it is adopted; then its devices are the manager's. An image file it was given is listed, a name listed meanwhile is refused, and a rescan
// of another manager is not taken.
TEST(DeviceListFakeSysfsTest, ARescanGatheredApartChangesNothingUntilAdopted)
{
    FakeSystem system;
    cardReader(system, false);
    Linux::DeviceManagerImpl manager(system.roots());
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
    // Kept to compare addresses later: as long as nothing is adopted, the manager must hand out
    // this very object.
    const PhysicalDevice* before = manager.getPhysicalDevice(0);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(manager.getLogicalDeviceCount(), 0u);

    // A card goes in.
    system.attribute("devices/" + ReaderPath + "/size", "2048\n");
    system.block(ReaderPath + "/sdb1", "8:17", 2040, 1, 8);
    system.node("sdb", 2048 * 512);
    system.node("sdb1", 2040 * 512);
    system.mountInfo("40 27 8:17 / /media/card rw - vfat /dev/sdb1 rw\n");
    const std::string image = system.folder() / "card.img";
    // The temporary stream is closed at the end of the statement, so all 4096 bytes, 8 blocks of
    // 512, are in the file before the rescan opens it.
    std::ofstream(image, std::ios::binary) << std::string(4096, 'i');
    const std::string taken = system.folder() / "taken.img";
    std::ofstream(taken, std::ios::binary) << std::string(4096, 't');

    // The order is prepare, add the image files, run, adopt. The run does the gathering, and
    // adoption hands the result to the manager.
    std::unique_ptr<DeviceRescan> rescan = manager.prepareRescan();
    rescan->addImageFile(image, 0, 0, 512);
    rescan->addImageFile(taken, 0, 0, 512);
    ASSERT_EQ(rescan->run(), ErrorCodes::resOK);
    // The manager gets the same file by itself between the run and the adoption, so the rescan's
    // entry for it will collide.
    ASSERT_EQ(manager.addVirtualDevice(taken.c_str(), 0, 0, 512), ErrorCodes::resOK);
    EXPECT_EQ(manager.getPhysicalDevice(0), before) << "the old devices stay until adopted";
    // The old object still tells of the empty slot, although the card is in the tree and the
    // rescan has seen it.
    EXPECT_FALSE(before->isReady());
    EXPECT_EQ(manager.getLogicalDeviceCount(), 0u);
    EXPECT_EQ(manager.findVirtualDevice(image.c_str()), nullptr);

    // It reads the same tree, so the refusal below comes from the rescan being another manager's
    // and not from different devices.
    Linux::DeviceManagerImpl other(system.roots());
    LogTest::LogCapture capture;
    EXPECT_EQ(other.adoptRescan(*rescan), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(other.getPhysicalDeviceCount(), 0u);

    // The refused attempt has not used up the rescan. Adoption also succeeds as a whole although
    // one of its image files is refused. After this the pointer in before is not used again.
    ASSERT_EQ(manager.adoptRescan(*rescan), ErrorCodes::resOK);
    ASSERT_EQ(manager.getPhysicalDeviceCount(), 1u);
    ASSERT_EQ(manager.getLogicalDeviceCount(), 1u);
    const PhysicalDevice* disk = manager.getPhysicalDevice(0);
    const LogicalDevice* volume = manager.getLogicalDevice(0);
    EXPECT_TRUE(disk->isReady());
    // The devices were made apart from the manager, so it matters that they point to it once
    // adopted.
    EXPECT_EQ(disk->getManager(), &manager);
    EXPECT_EQ(volume->getManager(), &manager);
    ASSERT_EQ(volume->getMountPointCount(), 1u);
    EXPECT_STREQ(volume->getMountPoint(0), "/media/card");
    // Results stand in the order in which the files were added: first the image, then the file
    // that was taken meanwhile.
    ASSERT_EQ(rescan->imageFiles().size(), 2u);
    EXPECT_EQ(rescan->imageFiles()[0].FResult, ErrorCodes::resOK);
    EXPECT_EQ(rescan->imageFiles()[1].FResult, ErrorCodes::resInvalidParameter) << "added meanwhile";
    const VirtualDevice* file = manager.findVirtualDevice(image.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getManager(), &manager);
    EXPECT_TRUE(file->isReady());
    // The adopted image and the file added by hand; the refused entry has not made a second device
    // for the same name.
    EXPECT_EQ(manager.getVirtualDeviceCount(), 2u);
    // Ends the rescan while its devices are in use: they belong to the manager now and must not go
    // with it.
    rescan.reset();
    EXPECT_EQ(manager.findVirtualDevice(image.c_str()), file) << "the rescan's end leaves the adopted file";
}
