// The device wrappers: the exported variables of a disk and of a volume (every name, value
// texts, names a set holds already), the accessors that answer only for their class, the
// shortest mount point, a disk's volumes through its manager, and a wrapper re-pointed after a
// rescan that made new device objects.
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLPhysicalDevice.h"

#include "application/src/VariableSet.h"
#include "tsl/tests/FakeDevices.h"

#include <gtest/gtest.h>

#include <map>

using namespace TSL;
using Vars = std::map<std::string, std::string>;

namespace {

// Takes the set by value, so names put in beforehand take part in the export while the caller's
// own set stays unchanged. The whole map is returned, which lets a test notice a surplus variable
// as well as a missing one.
Vars exported(const TSLDevice& wrapper, Translation::VariableSet variables = Translation::VariableSet())
{
    wrapper.exportVariables(variables);
    return variables.variables();
}

// What a fake disk and a fake volume both export when a test leaves their defaults alone. A test
// lays its own values over these through with().
const Vars CommonOfDefaults { { "BlockCount", "2048" }, { "BlockSize", "512" }, { "Ready", "true" },
    { "ReadAccess", "true" }, { "WriteAccess", "false" }, { "UniquePath", "/dev/fake" } };

// Entries of the second map win over those of the first and new names are added. The first is a
// copy, so CommonOfDefaults itself never changes.
Vars with(Vars variables, const Vars& more)
{
    for (const auto& [name, value] : more)
        variables[name] = value;
    return variables;
}

} // namespace

TEST(TSLDeviceTest, DiskExportsTheCommonAndTheDiskVariables)
{
    FakeDevices::Disk disk = FakeDevices::disk("PD:usb-Generic_Reader_0001", Devices::pdtRemovableDisk);
    disk.FBus = Devices::btUSB;
    // The hardware texts carry blanks and tabs at either end, which the export trims; the space
    // inside "Card Reader" has to survive.
    disk.FVendor = " \tGeneric  ";
    disk.FModel = "Card Reader\t";
    disk.FSerial = "  0001";
    disk.FRevision = "1.00 ";
    disk.FMediaSerial = " 0a1b "; // not one of the hardware texts: unchanged
    disk.FMediaPresent = false;
    // Only the number of identifiers is exported, so no volume objects need to stand behind them
    // here.
    disk.FVolumes = { "LD:a", "LD:b" };
    disk.FBlockCount = 0x1'0000'0001ull; // more than 32 bits: every digit, no separators
    TSLPhysicalDevice wrapper(&disk);
    // 0x100000001 is 4294967297; a value cut to 32 bits would read "1". Comparing whole maps also
    // fails on a name that is exported but not expected.
    EXPECT_EQ(exported(wrapper),
        with(CommonOfDefaults,
            { { "BlockCount", "4294967297" }, { "Identifier", "PD:usb-Generic_Reader_0001" },
                { "DeviceClass", "dcPhysical" }, { "BusType", "btUSB" }, { "DevicePresent", "true" },
                { "PhysicalDeviceType", "pdtRemovableDisk" }, { "HardwareModel", "Card Reader" },
                { "HardwareRevision", "1.00" }, { "HardwareSerial", "0001" }, { "HardwareVendor", "Generic" },
                { "LogicalDeviceCount", "2" }, { "MediaPresent", "false" }, { "MediaSerial", " 0a1b " } }));
}

TEST(TSLDeviceTest, EnumerationValuesWithoutANameGiveTheEnumerationAndTheNumber)
{
    // The casts make values that have no enumerator. The export must still give a text that shows
    // the number, not an empty one.
    FakeDevices::Disk disk = FakeDevices::disk("PD:x", Devices::EPhysicalDeviceType(9));
    disk.FBus = Devices::EBusType(42);
    const Vars variables = exported(TSLPhysicalDevice(&disk));
    EXPECT_EQ(variables.at("BusType"), "(EBusType)42");
    EXPECT_EQ(variables.at("PhysicalDeviceType"), "(EPhysicalDeviceType)9");
}

TEST(TSLDeviceTest, VolumeMountPointVariables)
{
    struct Case {
        const char* name;
        std::vector<std::string> mountPoints;
        Vars expected; // the mount variables
        std::string shortest;
    };
    // MountPoint0 is exported even without a mount, as an empty text beside a count of 0. The
    // shortest is chosen by length, 6 characters of "/mnt/c" against 16 of "/srv/photos/card", and
    // a later one replaces an earlier only if it is strictly shorter. Empty entries still count
    // and are exported, but are never chosen.
    const std::vector<Case> cases {
        { "none", {}, { { "MountCount", "0" }, { "MountPoint0", "" } }, "" },
        { "one", { "/media/card" }, { { "MountCount", "1" }, { "MountPoint0", "/media/card" } }, "/media/card" },
        { "shorter second", { "/srv/photos/card", "/mnt/c" },
            { { "MountCount", "2" }, { "MountPoint0", "/srv/photos/card" }, { "MountPoint1", "/mnt/c" } }, "/mnt/c" },
        { "equal length: the earlier", { "/mnt/b", "/mnt/a" },
            { { "MountCount", "2" }, { "MountPoint0", "/mnt/b" }, { "MountPoint1", "/mnt/a" } }, "/mnt/b" },
        { "an empty one is skipped", { "/mnt/z", "" },
            { { "MountCount", "2" }, { "MountPoint0", "/mnt/z" }, { "MountPoint1", "" } }, "/mnt/z" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeDevices::Volume volume = FakeDevices::volume("LD:v");
        volume.FMountPoints = test.mountPoints;
        // 2 to the power of 33, or 8589934592: more than 32 bits hold, so a narrowed count would
        // show.
        volume.FUsed = 0x2'0000'0000ull;
        TSLLogicalDevice wrapper(&volume);
        Vars expected = with(CommonOfDefaults,
            { { "Identifier", "LD:v" }, { "DeviceClass", "dcLogical" },
                { "LogicalDeviceType", "ldtFixedDisk" }, { "Formatted", "true" },
                { "FileSystemType", "vfat" }, { "FreeBlockCount", "100" }, { "FreeReservedBlockCount", "0" },
                { "UsedBlockCount", "8589934592" }, { "VolumeLabel", "CARD" },
                { "VolumeSerial", "1A2B-3C4D" } });
        // Laid in three layers: the common defaults, the volume's own variables, then the mount
        // variables of this case.
        EXPECT_EQ(exported(wrapper), with(expected, test.expected));
        EXPECT_EQ(wrapper.getMountPointCount(), test.mountPoints.size());
        EXPECT_EQ(wrapper.getShortestMountPoint(), test.shortest);
    }
}

// A FAT or exFAT serial reads as blkid and mtools write it; other serials stay as they are.
TEST(TSLDeviceTest, VolumeSerialsReadAsTheSystemsToolsShowThem)
{
    // The colon turns into a hyphen only between two groups of four hex digits. "84DC:A2A" is a
    // digit short and "84DC:A2AG" ends in a letter that is not hex, so both keep their colon, as
    // the longer UUID keeps its own form.
    const std::pair<const char*, const char*> cases[] = {
        { "84DC:A2AF", "84DC-A2AF" },
        { "0000:F00D", "0000-F00D" },
        { "1A2B-3C4D", "1A2B-3C4D" },
        { "84DC:A2A", "84DC:A2A" },
        { "84DC:A2AG", "84DC:A2AG" },
        { "2f1c8d4e-8a1b-4b4f-9c4e-0d6f1b2a3c4d", "2f1c8d4e-8a1b-4b4f-9c4e-0d6f1b2a3c4d" },
        { "", "" },
    };
    for (const auto& [serial, shown] : cases) {
        FakeDevices::Volume volume = FakeDevices::volume("LD:v");
        volume.FSerial = serial;
        EXPECT_EQ(exported(TSLLogicalDevice(&volume)).at("VolumeSerial"), shown) << serial;
    }
}

TEST(TSLDeviceTest, NamesTheSetHoldsKeepTheirValues)
{
    FakeDevices::Volume volume = FakeDevices::volume("LD:v");
    Translation::VariableSet variables;
    // Set before the export, which fills in only names that are missing. Identifier and
    // MountPoint0 are names the volume would export itself; OperationName is not a device variable
    // and just has to remain.
    variables.set("Identifier", "chosen before");
    variables.set("MountPoint0", "/kept");
    variables.set("OperationName", "Read test");
    const Vars result = exported(TSLLogicalDevice(&volume), variables);
    EXPECT_EQ(result.at("Identifier"), "chosen before");
    EXPECT_EQ(result.at("MountPoint0"), "/kept");
    EXPECT_EQ(result.at("OperationName"), "Read test");
    EXPECT_EQ(result.at("VolumeLabel"), "CARD");
}

TEST(TSLDeviceTest, AccessorsAnswerOnlyForTheirClass)
{
    FakeDevices::Manager manager;
    FakeDevices::Disk diskState = FakeDevices::disk("PD:d");
    // "LD:gone" has no volume in the manager, and it stands in the middle so that a skipped entry
    // would shift the one after it.
    diskState.FVolumes = { "LD:1", "LD:gone", "LD:2" };
    FakeDevices::Volume volumeState = FakeDevices::volume("LD:1");
    volumeState.FMountPoints = { "/media/one" };
    manager.FNextDisks = { diskState };
    manager.FNextVolumes = { volumeState, FakeDevices::volume("LD:2") };
    // The rescan makes the device objects from the queued states. FDisks[0] and FVolumes[0] below
    // exist only after it, hence the ASSERT.
    ASSERT_EQ(manager.rescanDevices(), ErrorCodes::resOK);

    // The wrappers get plain pointers to objects the manager owns, so the manager has to outlive
    // them and no rescan may come in between.
    TSLPhysicalDevice disk(manager.FDisks[0].get());
    TSLLogicalDevice volume(manager.FVolumes[0].get());
    // Asking a disk for mount points, or a volume for its volumes, gives zero, an empty text or
    // null, so callers need not check the class first.
    EXPECT_EQ(disk.getMountPointCount(), 0u);
    EXPECT_EQ(disk.getMountPoint(0), "");
    EXPECT_EQ(disk.getShortestMountPoint(), "");
    EXPECT_EQ(volume.getLogicalDeviceCount(), 0u);
    EXPECT_EQ(volume.getLogicalDevice(0), nullptr);
    EXPECT_EQ(volume.getMountPoint(0), "/media/one");
    EXPECT_EQ(volume.getMountPoint(1), "");

    // Counts the identifiers the disk lists, not the volumes found: a loop up to this count must
    // expect null within the range.
    ASSERT_EQ(disk.getLogicalDeviceCount(), 3u);
    EXPECT_EQ(disk.getLogicalDevice(0), manager.FVolumes[0].get());
    EXPECT_EQ(disk.getLogicalDevice(1), nullptr); // the manager does not list it
    // Index 2 of the disk's list is "LD:2", which is index 1 of the manager's: the lookup goes by
    // identifier, not by position.
    EXPECT_EQ(disk.getLogicalDevice(2), manager.FVolumes[1].get());
    // An index outside the list, below or above, gives null.
    EXPECT_EQ(disk.getLogicalDevice(-1), nullptr);
    EXPECT_EQ(disk.getLogicalDevice(3), nullptr);
    EXPECT_EQ(disk.getUniquePath(), "/dev/fake");
    EXPECT_EQ(disk.getDeviceClass(), Devices::dcPhysical);
}

TEST(TSLDeviceTest, RepointedWrapperReadsTheNewObjectAndKeepsItsIdentifier)
{
    FakeDevices::Volume first = FakeDevices::volume("LD:v");
    TSLLogicalDevice wrapper(&first);
    FakeDevices::Volume second = FakeDevices::volume("LD:v");
    second.FLabel = "NEW LABEL";
    second.FIdentifier = "LD:v-renamed"; // the device's current identifier is what is exported
    first.FIdentifier = "LD:gone";       // the old object changes under it: not read any more
    // Both identifiers have changed by now, so the checks below can tell where each value is read
    // from.
    wrapper.setDevice(&second);
    // The wrapper's own identifier dates from its construction and outlives the change of device,
    // though neither object bears it any more. The exported Identifier is read from the new device
    // instead, so the two may differ.
    EXPECT_EQ(wrapper.getIdentifier(), "LD:v");
    EXPECT_EQ(wrapper.getDevice(), &second);
    EXPECT_EQ(wrapper.getLogicalDeviceObject(), &second);
    const Vars variables = exported(wrapper);
    EXPECT_EQ(variables.at("VolumeLabel"), "NEW LABEL");
    EXPECT_EQ(variables.at("Identifier"), "LD:v-renamed");
}
