// The recovery controller's device list over a hand-made system (two USB card readers, an NVMe
// disk holding "/", a USB-SATA bridge disk, an empty optical drive, an image file): order by
// sort key, equal keys all listed, include switches, "ShowAllDevices", the USB filter, the
// system device, icon rules and the device variables; then over loop disks (root), with lsblk
// and findmnt as oracles for the variables, and an image file with a FAT file system.
#include "recovery/linux/tests/KNControllerTesting.h"

#include "application/src/Configuration/ConfigValue.h"
#include "application/src/OEM/OEMError.h"
#include "application/src/VariableSet.h"
#include "devices/linux/src/DeviceManagerImpl.h"
#include "devices/linux/tests/FakeSystem.h"
#include "devices/linux/tests/LoopDisks.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/KNApp/DeviceIcons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace KNControllerTesting;
using namespace KNApp;

namespace {

// These paths serve twice: below "devices/" they place the folders of the fake tree, and after
// "PD:" or "LD:" they are the identifiers the tests expect. Changing one moves both together.
const std::string Usb1 = "pci0000:00/0000:00:14.0/usb1/1-2";
// Built on Usb1 so that the disk's folder lies below the USB device's own folder, where
// usbDevice() puts the vendor and product numbers that the USB filter tests rely on.
const std::string Reader1 = Usb1 + "/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
const std::string Usb2 = "pci0000:00/0000:00:14.0/usb1/1-3";
const std::string Reader2 = Usb2 + "/1-3:1.0/host8/target8:0:0/8:0:0:0/block/sdc";
const std::string BridgeUsb = "pci0000:00/0000:00:14.0/usb2/2-1";
const std::string Bridge = BridgeUsb + "/2-1:1.0/host7/target7:0:0/7:0:0:0/block/sdd";
const std::string Nvme = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1";
const std::string Optical = "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0/block/sr0";

// Writes what a SCSI disk tells about itself. The attributes belong to the SCSI device, not to the
// block device below it, so the path is cut before "/block/": Reader1 gives the folder ending in
// "6:0:0:0".
void scsiDevice(const FakeSystem& system, const std::string& blockPath, const std::string& vendor,
    const std::string& model, int type)
{
    const std::string device = "devices/" + blockPath.substr(0, blockPath.rfind("/block/"));
    system.attribute(device + "/vendor", vendor + "\n");
    system.attribute(device + "/model", model + "\n");
    system.attribute(device + "/rev", "1.00\n");
    system.attribute(device + "/type", std::to_string(type) + "\n");
    // The target is relative to the block folder: from ".../6:0:0:0/block/sdb" two steps up lead
    // to ".../6:0:0:0", the folder just filled.
    system.link("devices/" + blockPath + "/device", "../..");
}

// The numbers are given as four hex digits without a prefix; the filters in SpecificUSBOnly are
// matched against them.
void usbDevice(const FakeSystem& system, const std::string& path, const std::string& vendor, const std::string& product)
{
    system.attribute("devices/" + path + "/idVendor", vendor + "\n");
    system.attribute("devices/" + path + "/idProduct", product + "\n");
}

// A card reader with a card of one partition; the same model twice gives equal sort keys.
void cardReader(const FakeSystem& system, const std::string& usb, const std::string& path, const std::string& product,
    const std::string& major, const std::string& name)
{
    // Both readers share the vendor number and differ only in the product, so a filter can name
    // one of them or both.
    usbDevice(system, usb, "0bda", product);
    // The major number comes from the caller to keep the device numbers of the two readers apart:
    // 8:0 and 8:1 for sdb, 9:0 and 9:1 for sdc.
    system.block(path, major + ":" + "0", 2048);
    system.attribute("devices/" + path + "/removable", "1\n");
    // The model is padded with spaces to a fixed width; the sort key and HardwareModel are
    // expected to carry just "SD/MMC".
    scsiDevice(system, path, "Generic-", "SD/MMC          ", 0);
    // The partition starts at block 8 and has 2040 blocks, so it ends with the disk: 8 + 2040 =
    // 2048.
    system.block(path + "/" + name + "1", major + ":1", 2040, 1, 8);
    // Nodes are sized in bytes, the tree in blocks of 512: 2048 blocks make a node of 1048576
    // bytes. The two must agree.
    system.node(name, 2048 * 512);
    system.node(name + "1", 2040 * 512);
}

// Builds the whole fake machine. Device numbers, sizes and mount points here are repeated in the
// expected values of the tests, so a change has to be carried over there.
void machine(const FakeSystem& system)
{
    cardReader(system, Usb1, Reader1, "0151", "8", "sdb");
    cardReader(system, Usb2, Reader2, "0152", "9", "sdc");

    // Model, serial and firmware revision belong to the controller folder "nvme0", one level above
    // the disk "nvme0n1", hence the cut at the last slash.
    const std::string controller = "devices/" + Nvme.substr(0, Nvme.rfind('/'));
    system.attribute(controller + "/model", "KN NVMe 1TB                             \n");
    system.attribute(controller + "/serial", "S5GXNF0R123456      \n");
    system.attribute(controller + "/firmware_rev", "2B2QEXM7\n");
    system.block(Nvme, "259:0", 8192);
    system.link("devices/" + Nvme + "/device", "../../nvme0");
    // The partitions lie end to end after the first 2048 blocks: 2048 + 4096 = 6144, where the
    // second starts, and 6144 + 2048 = 8192, the size of the disk.
    system.block(Nvme + "/nvme0n1p1", "259:1", 4096, 1, 2048);
    system.block(Nvme + "/nvme0n1p2", "259:2", 2048, 2, 6144);
    system.node("nvme0n1", 8192 * 512);
    system.node("nvme0n1p1", 4096 * 512);
    system.node("nvme0n1p2", 2048 * 512);

    usbDevice(system, BridgeUsb, "174c", "55aa");
    // No "removable" attribute is written for this disk, and it is expected among the fixed disks
    // although it hangs on USB. Its partition ends with it: 2048 + 14336 = 16384.
    system.block(Bridge, "8:48", 16384);
    scsiDevice(system, Bridge, "ASMT", "2115", 0);
    system.block(Bridge + "/sdd1", "8:49", 14336, 1, 2048);
    system.node("sdd", 16384 * 512);
    system.node("sdd1", 14336 * 512);

    // A drive without a medium: zero blocks and no node. That makes it the device that is not
    // ready, which the tests look for among the hidden ones.
    system.block(Optical, "11:0", 0);
    system.attribute("devices/" + Optical + "/removable", "1\n");
    scsiDevice(system, Optical, "HL-DT-ST", "DVDRAM GH24NSD1", 5);

    // The third field must repeat the numbers given to block() above: 259:1 makes the first NVMe
    // partition the system volume. The readers' partitions are left out, which makes them the
    // unmounted volumes.
    system.mountInfo("27 1 259:1 / / rw,relatime - ext4 /dev/nvme0n1p1 rw\n"
                     "40 27 259:2 / /data rw,relatime - ext4 /dev/nvme0n1p2 rw\n"
                     "41 27 8:49 / /media/usb rw,relatime - vfat /dev/sdd1 rw\n");
}

// The list calls are static and take no controller, so the caller must have a controller whose
// list has been built. Keeps the order of the list, which the first test compares.
std::vector<std::string> identifiers(bool hidden)
{
    std::vector<std::string> list;
    const size_t count = hidden ? KNBaseController::getHiddenDeviceCount() : KNBaseController::getDeviceCount();
    for (size_t i = 0; i < count; ++i)
        list.push_back((hidden ? KNBaseController::getHiddenDevice(i) : KNBaseController::getDevice(i))->getIdentifier());
    return list;
}

// Takes a copy, so the caller's list keeps its order. Comparing sorted lists ignores order but
// still notices a device that is listed twice.
std::vector<std::string> sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// Fixture with the fake machine and an image file. FSystem is declared before FManager and so is
// destroyed after it: the tree outlives the manager that was given its roots. The controllers get
// a plain pointer; the fixture keeps the ownership.
class DeviceListTest : public ControllerTest {
protected:
    FakeSystem FSystem;
    std::unique_ptr<Devices::Linux::DeviceManagerImpl> FManager;
    std::string FImage = FScratch / "card.img";

    void SetUp() override
    {
        // The base goes first, then the tree is completed before the manager gets its roots, so
        // the manager cannot meet a half-built machine.
        ControllerTest::SetUp();
        machine(FSystem);
        FManager = std::make_unique<Devices::Linux::DeviceManagerImpl>(FSystem.roots());
        // 65536 zero bytes are 128 blocks of 512, the BlockCount that DeviceVariables expects. The
        // file holds no file system.
        std::ofstream(FImage, std::ios::binary) << std::string(65536, '\0');
    }
};

// The one test that checks the order itself; the others compare sorted lists.
TEST_F(DeviceListTest, OrderOfTheListAndEqualKeys)
{
    TestController controller(programDir(), FManager.get());
    // There is no rebuildDeviceList() before this: the rescan has to fill the list with the
    // machine's devices as well as add the image file.
    ASSERT_NE(KNBaseController::findDeviceRescan(FImage), nullptr);
    const std::vector<std::string> expected {
        "PD:" + Reader1, "PD:" + Reader2, // removable disks, one model: "0_0_SD/MMC_" twice
        "PD:" + Bridge, // a fixed disk
        "LD:" + Reader1 + "/sdb1", "LD:" + Reader2 + "/sdc1", // unmounted removable volumes: "1_0_ZZZ" twice
        "LD:" + Nvme + "/nvme0n1p2", // "1_3_/data"
        "LD:" + Bridge + "/sdd1", // "1_3_/media/usb"
        FImage, // image files last
    };
    EXPECT_EQ(identifiers(false), expected);
    // The disk holding "/" and its system volume are hidden, so are devices that are not ready.
    EXPECT_EQ(sorted(identifiers(true)),
        sorted({ "PD:" + Nvme, "LD:" + Nvme + "/nvme0n1p1", "PD:" + Optical, "LD:" + Optical }));

    // The indices follow the expected list above. The first number of a key separates disks,
    // volumes and image files; for the volumes the second puts removable (0) before fixed (3), so
    // "1_0_ZZZ" comes before "1_3_/data".
    EXPECT_EQ(KNBaseController::getDeviceSortKey(KNBaseController::getDevice(0)), "0_0_SD/MMC_");
    EXPECT_EQ(KNBaseController::getDeviceSortKey(KNBaseController::getDevice(3)), "1_0_ZZZ");
    EXPECT_EQ(KNBaseController::getDeviceSortKey(KNBaseController::getDevice(5)), "1_3_/data");
    EXPECT_EQ(KNBaseController::getDeviceSortKey(KNBaseController::getDevice(7)), "2_" + FImage);
    // Found among the hidden devices too.
    EXPECT_NE(controller.findDevice("PD:" + Nvme), nullptr);
    EXPECT_NE(controller.findDevice("LD:" + Nvme + "/nvme0n1p1"), nullptr);
    // One character more than a real identifier: the start of a name is not enough for a match.
    EXPECT_EQ(controller.findDevice("PD:" + Reader1 + "x"), nullptr);
    // The list has eight entries, 0 to 7, so 8 is the first index out of range.
    EXPECT_THROW(KNBaseController::getDevice(8), std::out_of_range);

    // The image file opened again is found again; the list does not grow.
    KN::DeviceRef* again = KNBaseController::findDeviceRescan(FImage);
    // Compares pointers, not names: the second call must return the very object that is already in
    // the list.
    EXPECT_EQ(again, KNBaseController::getDevice(7));
    EXPECT_EQ(KNBaseController::getDeviceCount(), 8u);
    EXPECT_TRUE(controller.workDirectoriesInitialized());
}

// Runs the same machine under changed OEM settings. A case names only its differences from the
// usual list: devices that join it and devices that drop out.
TEST_F(DeviceListTest, IncludeSwitchesShowAllAndSystemDrive)
{
    struct Case {
        const char* what;
        // Edits the OEM settings before the controller is made from them. An empty function leaves
        // the product's settings as they are.
        std::function<void(OEM::Group&)> change;
        bool showAll;
        std::vector<std::string> listed; // besides the always listed
        std::vector<std::string> hidden; // of the always listed
        // A message the controller must have logged, or null when the case does not check
        // messages.
        const char* logged;
    };
    const std::string bridgeVolume = "LD:" + Bridge + "/sdd1";
    // A missing key differs from a false one. Without "SystemDriveVisible" the system drive is
    // shown; without "IncludeLogicalFixedDisk" the fixed volumes stay hidden even with show all,
    // and a message is logged. A switch that is present but false is overruled by show all.
    const Case cases[] = {
        { "product OEM", [](OEM::Group&) { }, false, {}, {}, nullptr },
        { "system drive visible without the key",
            [](OEM::Group& root) { root.group("Settings/Devices").removeValue("SystemDriveVisible"); }, false,
            { "PD:" + Nvme, "LD:" + Nvme + "/nvme0n1p1" }, {}, nullptr },
        { "system drive switched on",
            [](OEM::Group& root) { replaceValue(root, "Settings/Devices", "SystemDriveVisible", OEM::Variant(true)); },
            false, { "PD:" + Nvme, "LD:" + Nvme + "/nvme0n1p1" }, {}, nullptr },
        { "fixed disks off",
            [](OEM::Group& root) {
                // Only the bridge disk drops out. Its volume sdd1 stays listed, since volumes have
                // a switch of their own.
                replaceValue(root, "Settings/Devices", "IncludePhysicalFixedDisk", OEM::Variant(false));
            },
            false, {}, { "PD:" + Bridge }, nullptr },
        { "fixed disks off, show all",
            [](OEM::Group& root) {
                replaceValue(root, "Settings/Devices", "IncludePhysicalFixedDisk", OEM::Variant(false));
            },
            true, {}, {}, nullptr },
        { "no switch for fixed volumes, show all",
            [](OEM::Group& root) { root.group("Settings/Devices").removeValue("IncludeLogicalFixedDisk"); }, true,
            {}, { "LD:" + Nvme + "/nvme0n1p2", bridgeVolume }, "Missing OEM Value Settings/Devices/IncludeLogicalFixedDisk" },
        { "devices not ready visible",
            [](OEM::Group& root) { replaceValue(root, "Settings/Devices", "NotReadyVisible", OEM::Variant(true)); },
            false, { "PD:" + Optical, "LD:" + Optical }, {}, nullptr },
    };
    // What the unchanged settings list: seven devices. The image file is not among them because
    // this test does not open it.
    const std::vector<std::string> always { "PD:" + Reader1, "PD:" + Reader2, "PD:" + Bridge, "LD:" + Reader1 + "/sdb1",
        "LD:" + Reader2 + "/sdc1", "LD:" + Nvme + "/nvme0n1p2", bridgeVolume };
    for (const Case& test : cases) {
        // A new controller for every case, so no setting is carried from one to the next.
        TestController controller(changedBase(test.change), FManager.get());
        // Has to come before the rebuild, which is where the list is put together under this
        // setting.
        controller.setShowAllDevices(test.showAll);
        EXPECT_EQ(controller.getShowAllDevices(), test.showAll);
        controller.rebuildDeviceList();
        // The case's additions plus the usual devices less its exceptions: "fixed disks off" gives
        // 0 + 7 - 1 = 6 devices, "devices not ready visible" gives 2 + 7 = 9.
        std::vector<std::string> expected = test.listed;
        for (const std::string& device : always)
            if (std::find(test.hidden.begin(), test.hidden.end(), device) == test.hidden.end())
                expected.push_back(device);
        EXPECT_EQ(sorted(identifiers(false)), sorted(expected)) << test.what;
        if (test.logged) {
            const std::vector<std::string> messages = controller.messages();
            EXPECT_NE(std::find(messages.begin(), messages.end(), test.logged), messages.end()) << test.what;
        }
    }
}

// Unlike the two keys removed in the test above, this one is required: without it the list cannot
// be built. The controller itself is still constructed; the error comes from the rebuild.
TEST_F(DeviceListTest, NotReadyDeviceNeedsItsSwitch)
{
    TestController controller(
        changedBase([](OEM::Group& root) { root.group("Settings/Devices").removeValue("NotReadyVisible"); }), FManager.get());
    EXPECT_THROW(controller.rebuildDeviceList(), OEM::OEMError);
}

// A filter is a list of vendor numbers, each alone or with a product number after a slash. A set
// filter reduces the list to the matching USB disks, without their volumes.
TEST_F(DeviceListTest, SpecificUSBOnly)
{
    struct Case {
        const char* filter;
        std::vector<std::string> listed;
    };
    // Letter case, a leading "0x" and leading zeros do not matter, and comma and semicolon both
    // separate. "174c/55AA, 0bda/151" finds the bridge (174c, 55aa) and the first reader (0bda,
    // 0151) but not the second (0152). "xyz" adds nothing, and an empty filter leaves the usual
    // seven devices.
    const Case cases[] = {
        { "0BDA/0151", { "PD:" + Reader1 } },
        { "0BDA/0152", { "PD:" + Reader2 } },
        { "0BDA/0159", {} },
        { "0BDA", { "PD:" + Reader1, "PD:" + Reader2 } },
        { "174c/55AA, 0bda/151", { "PD:" + Bridge, "PD:" + Reader1 } },
        { "xyz;0x174C/0x55aa", { "PD:" + Bridge } },
        { "", { "PD:" + Reader1, "PD:" + Reader2, "PD:" + Bridge, "LD:" + Reader1 + "/sdb1", "LD:" + Reader2 + "/sdc1",
                  "LD:" + Nvme + "/nvme0n1p2", "LD:" + Bridge + "/sdd1" } },
    };
    for (const Case& test : cases) {
        TestController controller(changedBase([&](OEM::Group& root) {
            replaceValue(root, "Settings/Devices", "SpecificUSBOnly", OEM::Variant(std::string(test.filter)));
        }),
            FManager.get());
        controller.rebuildDeviceList();
        // Every volume, and every disk that is not a listed USB device, is hidden.
        EXPECT_EQ(sorted(identifiers(false)), sorted(test.listed)) << test.filter;
    }
}

// A volume also carries the variables of its first disk and a disk those of its first volume.
// Where both have a variable of the same name, the device's own value holds.
TEST_F(DeviceListTest, DeviceVariables)
{
    TestController controller(programDir(), FManager.get());
    controller.rebuildDeviceList();

    Translation::VariableSet volume;
    // Set before the call to show that filling in the device's variables leaves it as it was.
    volume.set("Identifier", "kept");
    controller.fillInDeviceVars(controller.findDevice("LD:" + Reader1 + "/sdb1"), volume);
    // BlockCount tells whose value holds: 2040 is the partition's, while its disk has 2048.
    const std::pair<const char*, std::string> volumeVars[] = { { "Identifier", "kept" }, { "DeviceClass", "dcLogical" },
        { "BlockCount", "2040" }, { "BlockSize", "512" }, { "Ready", "true" }, { "LogicalDeviceType", "ldtRemovableDisk" },
        { "MountCount", "0" }, { "MountPoint0", "" }, { "PhysicalDeviceCount", "1" }, { "PhysicalDevice0", "PD:" + Reader1 },
        // the variables of its first disk
        { "BusType", "btUSB" }, { "PhysicalDeviceType", "pdtRemovableDisk" }, { "HardwareModel", "SD/MMC" },
        { "HardwareVendor", "Generic-" }, { "LogicalDeviceCount", "1" }, { "UniquePath", FSystem.roots().Dev + "/sdb1" } };
    for (const auto& [name, value] : volumeVars) {
        // MountPoint0 is expected to be empty, so the value alone would not show that the variable
        // was set at all.
        EXPECT_TRUE(volume.has(name)) << name;
        EXPECT_EQ(volume.get(name), value) << name;
    }

    Translation::VariableSet disk;
    controller.fillInDeviceVars(controller.findDevice("PD:" + Nvme), disk);
    // BlockCount is the disk's 8192, not the 4096 of its first volume, but "/" can only come from
    // that volume. Model and serial are expected without the padding written by machine().
    const std::pair<const char*, std::string> diskVars[] = { { "DeviceClass", "dcPhysical" }, { "BlockCount", "8192" },
        { "PhysicalDeviceType", "pdtFixedDisk" }, { "HardwareModel", "KN NVMe 1TB" }, { "HardwareSerial", "S5GXNF0R123456" },
        { "LogicalDeviceCount", "2" },
        // the variables of its first volume
        { "LogicalDeviceType", "ldtFixedDisk" }, { "MountCount", "1" }, { "MountPoint0", "/" } };
    for (const auto& [name, value] : diskVars)
        EXPECT_EQ(disk.get(name), value) << name;

    // The image file is known to the controller only once it has been opened, so this must come
    // before findDevice().
    ASSERT_NE(KNBaseController::findDeviceRescan(FImage), nullptr);
    Translation::VariableSet file;
    controller.fillInDeviceVars(controller.findDevice(FImage), file);
    EXPECT_EQ(file.get("DeviceClass"), "dcVirtual");
    EXPECT_EQ(file.get("FileName"), FImage);
    EXPECT_EQ(file.get("BeginOffset"), "0");
    EXPECT_EQ(file.get("BlockCount"), "128");
    // An image file has no disk behind it to lend it a bus.
    EXPECT_FALSE(file.has("BusType"));
}

// First the product's own icon rules, then a small set made here, whose order shows that the first
// matching group wins.
TEST_F(DeviceListTest, IconRules)
{
    // Finds the rule the way the list does, from the device's variables alone. The result is the
    // position of the matching group.
    const auto indexOf = [](TestController& controller, const std::string& identifier) {
        Translation::VariableSet variables;
        controller.fillInDeviceVars(controller.findDevice(identifier), variables);
        return controller.deviceIcons()->findEntry(variables);
    };
    // Relies on the icon entries being numbered like the groups of the OEM settings. A negative
    // index means no match and must not reach groupAt().
    const auto groupName = [](TestController& controller, int32_t index) {
        return index < 0 ? std::string("none") : controller.getOEM().group("UI/Config/DeviceList/Icons").groupAt(index).name();
    };
    {
        // The product's rules.
        TestController controller(programDir(), FManager.get());
        controller.rebuildDeviceList();
        ASSERT_NE(KNBaseController::findDeviceRescan(FImage), nullptr);
        // The readers are on USB too, yet count as removable; only the bridge, a fixed disk, gets
        // "USB". The optical drive is hidden as not ready and still has its icon.
        const std::pair<std::string, const char*> icons[] = { { "PD:" + Reader1, "Removable" },
            { "LD:" + Reader1 + "/sdb1", "RemovableVolume" }, { "PD:" + Bridge, "USB" }, { "LD:" + Bridge + "/sdd1", "USB" },
            { "PD:" + Nvme, "Disk" }, { "LD:" + Nvme + "/nvme0n1p2", "Disk" }, { "PD:" + Optical, "Optical" },
            { "LD:" + Optical, "OpticalVolume" }, { FImage, "ImageFile" } };
        for (const auto& [device, icon] : icons) {
            EXPECT_EQ(groupName(controller, indexOf(controller, device)), icon) << device;
            // Finding a rule is not enough: its picture must also load.
            EXPECT_TRUE(KNBaseController::getDeviceIcon(controller.findDevice(device)).IsOk()) << device;
        }
        EXPECT_TRUE(controller.getVirtualDeviceIcon().IsOk());
    }

    // One rule "BusType" = btUSB placed first: every USB disk and every volume whose first disk
    // is on USB; a later group without rules takes the rest.
    TestController controller(changedBase([](OEM::Group& root) {
        OEM::Group& icons = root.group("UI/Config/DeviceList/Icons");
        // Takes away the first group until none is left, since a removal moves the others up. The
        // new groups then start at position 0.
        while (icons.groupCount() > 0)
            icons.removeGroup(icons.groupAt(0).name());
        std::string png;
        {
            std::ifstream in(std::string(TEST_SOURCE_ROOT) + "/application/oem/KN5/UI.Config.DeviceList.Icons.USB.Image.png",
                std::ios::binary);
            png.assign(std::istreambuf_iterator<char>(in), {});
        }
        // Makes a new value from the same bytes for each group. The size is passed along because a
        // PNG holds zero bytes and cannot be read as a terminated text.
        const auto picture = [&] { return OEM::Variant(reinterpret_cast<const uint8_t*>(png.data()), uint32_t(png.size())); };
        // The order of the addGroup() calls gives the indices checked below: "Usb" 0, "Virtual" 1,
        // "Any" 2.
        OEM::Group& usb = *icons.addGroup("Usb");
        usb.addValue("BusType", OEM::Variant(std::string("btUSB")));
        usb.addValue("Image", picture());
        OEM::Group& virtualFile = *icons.addGroup("Virtual");
        virtualFile.addValue("DeviceClass", OEM::Variant(std::string("virtual")));
        virtualFile.addValue("Image", picture());
        // Without a rule it matches whatever gets this far, so it has to stay the last one.
        icons.addGroup("Any")->addValue("Image", picture());
    }),
        FManager.get());
    controller.rebuildDeviceList();
    // The volumes sdc1 and sdd1 match "btUSB" through the variables of their first disk. The NVMe
    // devices fail the first two groups, their class being "dcPhysical" or "dcLogical", and fall
    // to index 2.
    const std::pair<std::string, int32_t> matches[] = { { "PD:" + Reader1, 0 }, { "LD:" + Reader2 + "/sdc1", 0 },
        { "PD:" + Bridge, 0 }, { "LD:" + Bridge + "/sdd1", 0 }, { "PD:" + Nvme, 2 }, { "LD:" + Nvme + "/nvme0n1p2", 2 } };
    for (const auto& [device, index] : matches)
        EXPECT_EQ(indexOf(controller, device), index) << device;
    // Without a device: "dcVirtual", which the pattern "virtual" finds in any letter case.
    Translation::VariableSet none;
    none.set("DeviceClass", "dcVirtual");
    // No BusType is set, so "Usb" is passed over, and "Virtual" is met before "Any".
    EXPECT_EQ(controller.deviceIcons()->findEntry(none), 1);
    EXPECT_TRUE(controller.getVirtualDeviceIcon().IsOk());
}

TEST_F(DeviceListTest, SelectionAndTheWorkDirectoriesSetting)
{
    {
        TestController controller(programDir(), FManager.get());
        // Selecting by identifier works here without a rebuild, so this controller ends without
        // ever having built a device list.
        KNBaseController::setSelectedDevice("PD:" + Reader1);
        EXPECT_EQ(controller.FDeviceChanges, 1);
        EXPECT_EQ(controller.getSelectedDeviceName(), "PD:" + Reader1);
        KNBaseController::setSelectedDevice("PD:" + Reader1);
        EXPECT_EQ(controller.FDeviceChanges, 1); // the same device: nobody is told
    }
    // Not written at shutdown before the first device list, written after it.
    const std::string settings = FScratch / "config/Korvane/KN5/settings.xml";
    // Reads the file anew at each call. A file that does not exist reads as empty text.
    const auto settingsText = [&] {
        std::ifstream in(settings);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(settingsText().find("WorkDirectories"), std::string::npos);
    {
        // The inner block matters: the settings are written when the controller is destroyed, so
        // they can be read only after it ends.
        TestController controller(programDir(), FManager.get());
        controller.rebuildDeviceList();
    }
    EXPECT_NE(settingsText().find("WorkDirectories"), std::string::npos);
}

// Loop disks of this machine, as the real device list shows them, against lsblk and findmnt.
TEST_F(DeviceListTest, LoopDisksAgainstLsblkAndFindmnt)
{
    const std::string reason = LoopTest::unavailableReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const std::string image = FScratch / "disk.img";
    // 24 MiB are 49152 sectors. The first partition takes 16384 of them (8 MiB) and ends at 2048 +
    // 16384 = 18432, where the second starts with 28672 (14 MiB). The texts expected at the end of
    // the test show these sizes.
    ASSERT_EQ(LoopTest::run({ "/usr/bin/truncate", "-s", "24M", image }).status, 0);
    const std::string table = FScratch / "table";
    std::ofstream(table) << "label: dos\nstart=2048, size=16384, type=c\nstart=18432, size=28672, type=83\n";
    // The table is written into the image before it is attached, so that the loop disk finds its
    // partitions there.
    ASSERT_EQ(LoopTest::run({ "/sbin/sfdisk", "-q", image }, table).status, 0);
    LoopTest::LoopDisk loop(image, {}, true);
    ASSERT_TRUE(loop.attached() && loop.partitioned());
    // Only the first partition gets a file system and a label. The second stays blank, as the case
    // of a volume that has nothing but its path.
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.ext2", "-q", "-L", "KNCARD", loop.partition(1) }).status, 0);
    const std::string folder = FScratch / "mnt";
    fs::create_directories(folder);
    // Declared after the loop disk and so destroyed before it: the file system is unmounted while
    // its device still exists.
    LoopTest::Mount mount(loop.partition(1), folder, "ext2");
    ASSERT_TRUE(mount.mounted());

    // Made without roots, so it looks at the real machine instead of the fixture's fake one.
    Devices::Linux::DeviceManagerImpl manager;
    TestController controller(programDir(), &manager);
    controller.setShowAllDevices(true);
    controller.rebuildDeviceList();
    // Looks through both lists, since a device under test may be hidden on this machine. A device
    // may have no path, and comparing a string with a null pointer is undefined, hence the check
    // first.
    const auto byPath = [&](const std::string& path) -> KN::DeviceRef* {
        for (bool hidden : { false, true }) {
            const size_t count = hidden ? KNBaseController::getHiddenDeviceCount() : KNBaseController::getDeviceCount();
            for (size_t i = 0; i < count; ++i) {
                KN::DeviceRef* device = hidden ? KNBaseController::getHiddenDevice(i) : KNBaseController::getDevice(i);
                if (device->getUniquePath() && path == device->getUniquePath())
                    return device;
            }
        }
        return nullptr;
    };
    for (const std::string& node : { loop.path(), loop.partition(1), loop.partition(2) }) {
        KN::DeviceRef* device = byPath(node);
        ASSERT_NE(device, nullptr) << node;
        Translation::VariableSet variables;
        controller.fillInDeviceVars(device, variables);
        // Asks for bytes, without a heading and without the devices below. Otherwise the whole
        // disk would bring lines for its partitions too.
        const LoopTest::Outcome size = LoopTest::run({ "/bin/lsblk", "-bdno", "SIZE", node });
        const LoopTest::Outcome sector = LoopTest::run({ "/bin/lsblk", "-bdno", "LOG-SEC", node });
        ASSERT_EQ(size.status, 0);
        const uint64_t blockSize = std::stoull(variables.get("BlockSize"));
        EXPECT_EQ(blockSize, std::stoull(sector.output)) << node;
        // lsblk gives the size in bytes, so the blocks are multiplied first: with blocks of 512
        // the first partition has 16384 * 512 = 8388608.
        EXPECT_EQ(std::stoull(variables.get("BlockCount")) * blockSize, std::stoull(size.output)) << node;
        // Left out for the whole disk, whose MountPoint0 is that of its first volume, while
        // findmnt knows no mount of the disk itself.
        if (node != loop.path()) {
            // The volume's first mount point is the one findmnt names first (none: empty).
            const LoopTest::Outcome target = LoopTest::run({ "/bin/findmnt", "-nfo", "TARGET", "--source", node });
            EXPECT_EQ(variables.get("MountPoint0"), LoopTest::firstLine(target.output)) << node;
        }
    }
    const std::string label
        = LoopTest::firstLine(LoopTest::run({ "/sbin/blkid", "-s", "LABEL", "-o", "value", loop.partition(1) }).output);
    EXPECT_EQ(label, "KNCARD");
    Translation::VariableSet first;
    controller.fillInDeviceVars(byPath(loop.partition(1)), first);
    EXPECT_EQ(first.get("VolumeLabel"), label);
    // Mounted: its key carries the mount point.
    EXPECT_EQ(KNBaseController::getDeviceSortKey(byPath(loop.partition(1))).substr(4), folder);

    // What the device page and the review page say of each: a loop disk tells no maker or
    // model, so it goes by its path; a volume by its label where it has one, its path beside
    // it. Never the program's own identifier.
    const auto said = [&](const std::string& node, const char* id) {
        Translation::VariableSet variables;
        controller.fillInDeviceVars(byPath(node), variables);
        return Utils::toUTF8(controller.translate(id, variables));
    };
    const std::string disk = loop.path(), labelled = loop.partition(1), plain = loop.partition(2);
    // The sizes count 1048576 bytes as one MB. The blank volume's first line ends in a space
    // because the mount point after it is empty, and its second line leaves out the path, which
    // the first already shows.
    const std::tuple<std::string, const char*, std::string> lines[] = {
        { disk, "PageDevice.PhysicalDeviceLine1", disk },
        { disk, "PageDevice.PhysicalDeviceLine2", "24.0 MB" },
        { disk, "PageReview.LabelPhysicalDevice", "Drive " + disk },
        { labelled, "PageDevice.LogicalDeviceLine1", "KNCARD " + folder },
        { labelled, "PageDevice.LogicalDeviceLine2", "8.0 MB, " + labelled },
        { labelled, "PageReview.LabelLogicalDevice", "Volume " + labelled + " (KNCARD)" },
        { plain, "PageDevice.LogicalDeviceLine1", plain + " " },
        { plain, "PageDevice.LogicalDeviceLine2", "14.0 MB" },
        { plain, "PageReview.LabelLogicalDevice", "Volume " + plain },
    };
    for (const auto& [node, id, text] : lines)
        EXPECT_EQ(said(node, id), text) << node << " " << id;
}

// An image file with a FAT file system: opened through findDeviceRescan, selected and
// analysed; the file-system modes become available.
TEST_F(DeviceListTest, ImageFileAnalysis)
{
    // mkfs.vfat creates the file itself and counts in blocks of 1024 bytes, so the image has 4
    // MiB.
    const std::string image = FScratch / "fat.img";
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.vfat", "-C", image, "4096" }).status, 0);
    TestController controller(programDir(), FManager.get());
    KN::DeviceRef* device = KNBaseController::findDeviceRescan(image);
    ASSERT_NE(device, nullptr);
    // An image file's identifier is its path. The selection has to come before the analysis, which
    // takes no device of its own.
    KNBaseController::setSelectedDevice(image);
    controller.analyzeSelectedDevice();
    // Adds both counts, so it does not matter how sure the analysis is of the file system it
    // found.
    EXPECT_GE(controller.confidentFileSystemCount() + controller.otherFileSystemCount(), 1);
    EXPECT_TRUE(controller.isScanModeAvailable(smFileSystemNormal));
    EXPECT_EQ(controller.recommendedScanMode(), smFileSystemNormal);
    // Another selection forgets the counts.
    KNBaseController::setSelectedDevice(FImage);
    // FImage has not been opened in this test and nothing is analysed again: the change of
    // selection alone clears the counts, and with them the file-system mode.
    EXPECT_EQ(controller.confidentFileSystemCount(), 0);
    EXPECT_EQ(controller.otherFileSystemCount(), 0);
    EXPECT_FALSE(controller.isScanModeAvailable(smFileSystemNormal));
}
