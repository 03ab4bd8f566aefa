// The wrappers of a real disk and its volumes: a loop disk with two partitions made known by
// partx, an ext4 volume mounted on the first. The controller lists them through the system's
// device manager, and every exported variable that lsblk -J -b also reports (size, sector size,
// hardware texts, volume count, mount points) must equal lsblk's; labels are blkid's (lsblk
// takes them from udev, which a test machine may lack), and so is the serial of a FAT volume on
// the second. The free-space line fits what each volume is (no file system, active swap, FAT,
// ext4), and a disk and volume this user may not open keep the size sysfs gives everyone.
#include "tsl/src/TSLController.h"

#include "application/src/Translation/TranslationManager.h"
#include "application/src/VariableSet.h"
#include "devices/linux/src/DeviceManagerImpl.h"
#include "devices/linux/tests/LoopDisks.h"
#include "devices/src/LogicalDevice.h"
#include "foundation/linux/tests/Unprivileged.h"
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "foundation/tests/ScopedEnvironment.h"
#include "foundation/tests/ScratchFolder.h"
#include "gui/wxutils/tests/WXTesting.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationStatus.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLPhysicalDevice.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace TSL;
using LoopTest::run;

namespace {

std::string programDir() { return fs::path(TSL_OEM_FILE).parent_path().string() + "/"; }

using Environment = ScopedEnvironment;

// lsblk's JSON of a disk, flattened by Python into "device field value" lines: name -> field ->
// value, where a missing value (null) is the empty text, MOUNTPOINTS gives the first mount
// point and MOUNTCOUNT their number, CHILDREN the number of partitions.
const char* const Flatten = R"(
import json, sys
def walk(device):
    points = [p for p in (device.get("mountpoints") or []) if p]
    fields = {k: ("" if v is None else str(v)) for k, v in device.items() if k not in ("mountpoints", "children")}
    fields["mountpoint0"] = points[0] if points else ""
    fields["mountcount"] = str(len(points))
    fields["childcount"] = str(len(device.get("children") or []))
    for k, v in fields.items():
        print(device["name"] + "\t" + k + "\t" + v)
    for child in device.get("children") or []:
        walk(child)
for device in json.load(sys.stdin)["blockdevices"]:
    walk(device)
)";

std::map<std::string, std::map<std::string, std::string>> lsblk(const ScratchFolder& scratch, const std::string& disk)
{
    const LoopTest::Outcome listed = run({ "/usr/bin/lsblk", "-J", "-b", "-o",
        "NAME,SIZE,LOG-SEC,VENDOR,MODEL,SERIAL,REV,MOUNTPOINTS,TYPE", disk });
    EXPECT_EQ(listed.status, 0);
    const std::string json = scratch / "lsblk.json";
    std::ofstream(json) << listed.output;
    const LoopTest::Outcome flat = run({ "/usr/bin/python3", "-c", Flatten }, json);
    EXPECT_EQ(flat.status, 0) << listed.output;
    std::map<std::string, std::map<std::string, std::string>> table;
    std::istringstream lines(flat.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        if (tab1 != std::string::npos && tab2 != std::string::npos)
            table[line.substr(0, tab1)][line.substr(tab1 + 1, tab2 - tab1 - 1)] = line.substr(tab2 + 1);
    }
    return table;
}

uint64_t number(const std::string& text) { return std::stoull(text.empty() ? "0" : text); }

class TSLDeviceLoopTest : public WXTesting::WXTest {
protected:
    ScratchFolder FScratch;
    Environment FHome { "HOME", FScratch / "home" };
    Environment FConfig { "XDG_CONFIG_HOME", FScratch / "config" };
    Environment FData { "XDG_DATA_HOME", FScratch / "data" };
    Environment FRuntime { "XDG_RUNTIME_DIR", FScratch / "run" };
};

} // namespace

TEST_F(TSLDeviceLoopTest, ExportedVariablesEqualLsblk)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    for (const char* tool : { "/sbin/sfdisk", "/sbin/mkfs.ext4", "/usr/bin/partx", "/usr/bin/lsblk", "/sbin/blkid", "/usr/bin/python3" })
        if (::access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is missing (packages fdisk, e2fsprogs, util-linux, python3)";
    fs::create_directories(FScratch / "run");
    fs::permissions(FScratch / "run", fs::perms::owner_all, fs::perm_options::replace);
    const std::string image = FScratch / "disk.img";
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, 64ull << 20);
    const std::string table = FScratch / "table.txt";
    std::ofstream(table) << "label: dos\nstart=2048, size=40960, type=83\nstart=43008, type=83\n";
    ASSERT_EQ(run({ "/sbin/sfdisk", "-q", image }, table).status, 0);

    LoopTest::LoopDisk loop(image, {}, true);
    ASSERT_TRUE(loop.attached());
    ASSERT_TRUE(loop.partitioned());
    ASSERT_EQ(run({ "/sbin/mkfs.ext4", "-q", "-L", "TSLTEST", loop.partition(1) }).status, 0);
    const bool fat = ::access("/sbin/mkfs.fat", X_OK) == 0;
    if (fat)
        ASSERT_EQ(run({ "/sbin/mkfs.fat", "-F", "16", "-i", "84DCA2AF", loop.partition(2) }).status, 0);
    const std::string folder = FScratch / "mnt";
    fs::create_directories(folder);
    LoopTest::Mount mount(loop.partition(1), folder, "ext4");
    ASSERT_TRUE(mount.mounted());

    TSLController controller(programDir());
    controller.updateDevices();
    const auto expected = lsblk(FScratch, loop.path());
    ASSERT_EQ(expected.count(loop.name()), 1u);

    TSLPhysicalDevice* disk = nullptr;
    for (int32_t i = 0; i < controller.getPhysicalDeviceCount(); ++i)
        if (controller.getPhysicalDevice(i)->getUniquePath() == loop.path())
            disk = controller.getPhysicalDevice(i);
    ASSERT_NE(disk, nullptr) << "the loop disk is not listed";
    {
        const auto& fields = expected.at(loop.name());
        Translation::VariableSet variables;
        disk->exportVariables(variables);
        EXPECT_EQ(number(variables.get("BlockCount")) * number(variables.get("BlockSize")), number(fields.at("size")));
        EXPECT_EQ(variables.get("BlockSize"), fields.at("log-sec"));
        EXPECT_EQ(variables.get("DeviceClass"), "dcPhysical");
        EXPECT_EQ(variables.get("HardwareVendor"), Utils::trim(fields.at("vendor")));
        EXPECT_EQ(variables.get("HardwareModel"), Utils::trim(fields.at("model")));
        EXPECT_EQ(variables.get("HardwareSerial"), Utils::trim(fields.at("serial")));
        EXPECT_EQ(variables.get("HardwareRevision"), Utils::trim(fields.at("rev")));
        EXPECT_EQ(variables.get("LogicalDeviceCount"), fields.at("childcount"));
        EXPECT_EQ(fields.at("childcount"), "2");
        EXPECT_TRUE(controller.getDeviceIconPath(disk).ends_with("/Icons/ZDisk/Image"));
    }

    for (int number = 1; number <= 2; ++number) {
        const std::string node = loop.partition(number);
        SCOPED_TRACE(node);
        const auto& fields = expected.at(node.substr(5));
        TSLDevice* volume = nullptr;
        for (int32_t i = 0; i < controller.getLogicalDeviceCount(); ++i)
            if (controller.getLogicalDevice(i)->getUniquePath() == node)
                volume = controller.getLogicalDevice(i);
        ASSERT_NE(volume, nullptr) << "the partition is not listed";
        bool onDisk = false;
        for (int32_t i = 0; i < int32_t(disk->getLogicalDeviceCount()); ++i)
            onDisk |= disk->getLogicalDevice(i) == volume->getDevice();
        EXPECT_TRUE(onDisk);

        Translation::VariableSet variables;
        volume->exportVariables(variables);
        EXPECT_EQ(::number(variables.get("BlockCount")) * ::number(variables.get("BlockSize")), ::number(fields.at("size")));
        EXPECT_EQ(variables.get("DeviceClass"), "dcLogical");
        EXPECT_EQ(variables.get("VolumeLabel"),
            LoopTest::firstLine(run({ "/sbin/blkid", "-p", "-o", "value", "-s", "LABEL", node }).output));
        // The FAT serial as blkid shows it (its UUID), not the device layer's "84DC:A2AF".
        if (fat && number == 2) {
            EXPECT_EQ(variables.get("VolumeSerial"),
                LoopTest::firstLine(run({ "/sbin/blkid", "-p", "-o", "value", "-s", "UUID", node }).output));
            EXPECT_EQ(variables.get("VolumeSerial"), "84DC-A2AF");
        }
        EXPECT_EQ(variables.get("MountCount"), fields.at("mountcount"));
        EXPECT_EQ(variables.get("MountPoint0"), fields.at("mountpoint0"));
        EXPECT_TRUE(variables.has("MountPoint0"));
        EXPECT_EQ(volume->getShortestMountPoint(), fields.at("mountpoint0"));
        EXPECT_TRUE(controller.getDeviceIconPath(volume).ends_with("/Icons/Volume/Image"));
    }
    EXPECT_EQ(expected.at(loop.name() + "p1").at("mountpoint0"), folder);
    EXPECT_EQ(LoopTest::firstLine(run({ "/sbin/blkid", "-p", "-o", "value", "-s", "LABEL", loop.partition(1) }).output),
        "TSLTEST");

    // Every text that names a device of an operation (wizard, operation list, the question
    // before Start, the report) names it as the device list does: a loop disk, which tells no
    // model, and a volume without a label by their path; never by the program's identifier.
    const std::map<std::string, std::string> names
        = { { loop.path(), loop.path() }, { loop.partition(1), "TSLTEST" }, { loop.partition(2), loop.partition(2) } };
    for (const auto& [node, name] : names) {
        TSLDevice* device = nullptr;
        for (int32_t i = 0; i < controller.getPhysicalDeviceCount(); ++i)
            if (controller.getPhysicalDevice(i)->getUniquePath() == node)
                device = controller.getPhysicalDevice(i);
        for (int32_t i = 0; i < controller.getLogicalDeviceCount(); ++i)
            if (controller.getLogicalDevice(i)->getUniquePath() == node)
                device = controller.getLogicalDevice(i);
        ASSERT_NE(device, nullptr) << node;
        OperationBackup operation(device->getIdentifier(), DeviceIdentity {});
        Translation::VariableSet variables;
        device->exportVariables(variables);
        operation.describe(variables);
        operation.getStatus().exportVariables(variables);
        const std::string listed = Utils::toUTF8(controller.translate(
            node == loop.path() ? "WindowMain.PhysicalDeviceLine1" : "WindowMain.LogicalDeviceLine1", variables));
        EXPECT_EQ(listed.substr(0, name.size()), name) << node;
        for (const char* id : { "SelectOperationPage.Title", "SelectOperationPage.Header", "OperationPage.PageTitle",
                 "OperationPage.WizardFooter", "OperationList.Header", "WindowMain.ConfirmWriteLine",
                 "WindowMain.RefusedLine", "WindowReport.ReportSelectionList.Line1", "WindowReport.HTMLReportEntry" }) {
            const std::string text = Utils::toUTF8(controller.translate(id, variables));
            EXPECT_NE(text.find(name), std::string::npos) << id << ": " << text;
            for (const char* internal : { "PD:", "LD:" })
                EXPECT_EQ(text.find(internal), std::string::npos) << id << ": " << text;
        }
    }
}

namespace {

// A 64 MiB image with four 15 MiB partitions, attached with them.
std::unique_ptr<LoopTest::LoopDisk> fourPartitions(const ScratchFolder& scratch)
{
    const std::string image = scratch / "disk.img";
    std::ofstream(image, std::ios::binary).close();
    fs::resize_file(image, 64ull << 20);
    // A swap area others may read is what swapon warns of.
    fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    std::ofstream(scratch / "table.txt") << "label: dos\n1MiB,15MiB\n,15MiB\n,15MiB\n,15MiB\n";
    EXPECT_EQ(run({ "/sbin/sfdisk", "-q", image }, scratch / "table.txt").status, 0);
    return std::make_unique<LoopTest::LoopDisk>(image, std::vector<std::string> {}, true);
}

uint64_t sysfsBytes(const std::string& node)
{
    std::ifstream in("/sys/class/block/" + node.substr(5) + "/size");
    uint64_t sectors = 0;
    in >> sectors;
    return sectors * 512;
}

} // namespace

// Only a file system can be mounted to tell its free space: an empty partition and active swap
// say what they are, an unmounted FAT volume counts its own, an unmounted ext4 waits for a mount.
TEST_F(TSLDeviceLoopTest, TheFreeLineFitsWhatTheVolumeHolds)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    for (const char* tool : { "/sbin/sfdisk", "/usr/bin/partx", "/sbin/mkswap", "/sbin/swapon",
             "/sbin/swapoff", "/sbin/mkfs.fat", "/sbin/mkfs.ext4", "/sbin/blkid" })
        if (::access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is missing (packages fdisk, util-linux, dosfstools, e2fsprogs)";
    fs::create_directories(FScratch / "run");
    fs::permissions(FScratch / "run", fs::perms::owner_all, fs::perm_options::replace);
    const auto loop = fourPartitions(FScratch);
    ASSERT_TRUE(loop->partitioned());
    ASSERT_EQ(run({ "/sbin/mkswap", loop->partition(2) }).status, 0);
    ASSERT_EQ(run({ "/sbin/mkfs.fat", loop->partition(3) }).status, 0);
    ASSERT_EQ(run({ "/sbin/mkfs.ext4", "-q", loop->partition(4) }).status, 0);
    ASSERT_EQ(run({ "/sbin/swapon", loop->partition(2) }).status, 0);
    struct SwapOff {
        std::string FNode;
        ~SwapOff() { run({ "/sbin/swapoff", FNode }); }
    } swapOff { loop->partition(2) };

    TSLController controller(programDir());
    controller.updateDevices();
    const struct {
        int FPartition;
        const char* FType; // as blkid names it
        std::string FLine;
    } cases[] = {
        { 1, "", "Free: no file system" },
        { 2, "swap", "Free: swap space, not a file system" },
        { 3, "vfat", "" }, // its own count, checked against fsck elsewhere
        { 4, "ext4", "Free: known once mounted" },
    };
    for (const auto& each : cases) {
        const std::string node = loop->partition(each.FPartition);
        SCOPED_TRACE(node);
        TSLDevice* volume = nullptr;
        for (int32_t i = 0; i < controller.getLogicalDeviceCount(); ++i)
            if (controller.getLogicalDevice(i)->getUniquePath() == node)
                volume = controller.getLogicalDevice(i);
        ASSERT_NE(volume, nullptr) << "the partition is not listed";
        EXPECT_EQ(LoopTest::firstLine(run({ "/sbin/blkid", "-p", "-o", "value", "-s", "TYPE", node }).output),
            each.FType);
        Translation::VariableSet variables;
        volume->exportVariables(variables);
        EXPECT_EQ(variables.get("FileSystemType"), each.FType);
        const std::string line
            = Utils::toUTF8(controller.translate("WindowMain.LogicalDeviceInfoLine4", variables));
        if (each.FLine.empty()) {
            EXPECT_EQ(line.find("mounted"), std::string::npos) << line;
            EXPECT_EQ(line.rfind("Free: ", 0), 0u) << line;
        } else {
            EXPECT_EQ(line, each.FLine);
        }
    }
}

// Started by a user without the rights to open the disk, its list still shows the disk and its
// volume at the size the kernel gives everyone, never "0 bytes", and says the volume's free
// space is unknown rather than that it holds no file system.
TEST_F(TSLDeviceLoopTest, DevicesThisUserCannotOpenShowTheSizeSysfsGives)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    for (const char* tool : { "/sbin/sfdisk", "/usr/bin/partx", "/sbin/mkfs.fat" })
        if (::access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is missing (packages fdisk, util-linux, dosfstools)";
    const auto loop = fourPartitions(FScratch);
    ASSERT_TRUE(loop->partitioned());
    ASSERT_EQ(run({ "/sbin/mkfs.fat", "-n", "LOCKED", loop->partition(1) }).status, 0);
    const std::string nodes[] = { loop->path(), loop->partition(1) };
    for (const std::string& node : nodes)
        ASSERT_EQ(::access(node.c_str(), R_OK), 0) << node; // root's to open
    fs::create_directories(FScratch / "child");
    LinuxTest::runUnprivileged(FScratch / "child", [&] {
        for (const std::string& node : nodes)
            if (::access(node.c_str(), R_OK) == 0)
                GTEST_SKIP() << node << " is open to every user here";
        Translation::TranslationManager translations;
        ASSERT_TRUE(translations.startup(TSL_LNG_DIR, false));
        ASSERT_TRUE(translations.setLanguage("en"));
        Devices::Linux::DeviceManagerImpl manager;
        ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);
        const struct {
            std::string FNode;
            const char* FSizeLine;
            std::string FSize;
        } cases[] = {
            { loop->path(), "WindowMain.PhysicalDeviceLine2", "64.0 MB" },
            { loop->partition(1), "WindowMain.LogicalDeviceLine2", "15.0 MB" },
        };
        for (const auto& each : cases) {
            SCOPED_TRACE(each.FNode);
            Translation::VariableSet variables;
            Devices::Device* device = nullptr;
            for (uint32_t i = 0; i < manager.getPhysicalDeviceCount(); ++i)
                if (manager.getPhysicalDevice(i)->getUniquePath() == each.FNode) {
                    device = manager.getPhysicalDevice(i);
                    TSLPhysicalDevice(manager.getPhysicalDevice(i)).exportVariables(variables);
                }
            for (uint32_t i = 0; i < manager.getLogicalDeviceCount(); ++i)
                if (manager.getLogicalDevice(i)->getUniquePath() == each.FNode) {
                    device = manager.getLogicalDevice(i);
                    TSLLogicalDevice(manager.getLogicalDevice(i)).exportVariables(variables);
                }
            ASSERT_NE(device, nullptr) << "not listed";
            EXPECT_FALSE(device->isReady());
            EXPECT_EQ(device->getBlockCount() * device->getBlockSize(), sysfsBytes(each.FNode));
            const std::string line = translations.getString(each.FSizeLine, variables);
            EXPECT_EQ(line.rfind(each.FSize + " - not ready", 0), 0u) << line;
            if (device->getDeviceClass() == Devices::dcLogical) {
                EXPECT_EQ(translations.getString("WindowMain.LogicalDeviceInfoLine2", variables),
                    "Size: " + each.FSize);
                EXPECT_EQ(translations.getString("WindowMain.LogicalDeviceInfoLine4", variables),
                    "Free: unknown, the volume cannot be read");
            }
        }
    });
}
