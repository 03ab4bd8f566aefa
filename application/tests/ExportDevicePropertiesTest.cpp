// A device's properties as text variables: the eleven common ones of an image, a volume's
// mount points and disks, a disk's volumes as its manager knows them.
#include "application/src/ExportDeviceProperties.h"
#include "application/src/VariableSet.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "devices/src/VirtualDevice.h"

#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

using namespace Devices;

namespace {

// Runs exportDeviceProperties() on an image file opened by the real manager and on hand-made
// devices, then compares the complete variable map, so a surplus variable fails a test just as a
// missing one does. FakeDevice holds the answers that volume and disk share, and the derived fakes
// add their own; FakeManager resolves the volume identifiers that a disk lists. On the expected
// side, Common mirrors FakeDevice's fixed answers and with() lays the particular ones over it, so
// a change to an answer in FakeDevice needs the same change in Common.
template <class Base> class FakeDevice : public Base {
public:
    DeviceManager* getManager() const override { return FManager; }
    // The pointer refers to the text inside FIdentifier and holds until that string is changed or
    // destroyed.
    const char* getIdentifier() const override { return FIdentifier.c_str(); }
    const char* getUniquePath() const override { return "/dev/sdz"; }
    const char* getPropertyIdentifier() const override { return ""; }
    bool getReadAccess() const override { return true; }
    bool getWriteAccess() const override { return false; }
    bool isReadOnly() const override { return true; }
    bool isReady() const override { return true; }
    uint32_t getBlockSize() const override { return 512; }
    // Larger than 2^32, which is 4294967296, so a cut to 32 bits on the way to the text would
    // show.
    uint64_t getBlockCount() const override { return 5000000000ull; }
    uint32_t getOptimalBlockCount() const override { return 0; }
    void refresh() override { }
    ErrorCodes::EResult openBlockReader(std::unique_ptr<Utils::BlockReader>&) override
    {
        return ErrorCodes::resNotImplemented;
    }
    ErrorCodes::EResult openBlockWriter(std::unique_ptr<Utils::BlockWriter>&) override
    {
        return ErrorCodes::resNotImplemented;
    }
    bool isHardwareDevice() const override { return true; }
    bool containsPath(const char*) const override { return false; }

    // Not owned. The volume test leaves it null; the disk test sets it, because the mount points
    // of a disk's volumes are found through the manager.
    DeviceManager* FManager = nullptr;
    std::string FIdentifier;
};

// Returns null behind the end instead of reading past the vector. A returned pointer belongs to
// the vector's string and holds until the vector or that string changes.
const char* at(const std::vector<std::string>& texts, uint32_t index)
{
    return index < texts.size() ? texts[index].c_str() : nullptr;
}

class FakeVolume : public FakeDevice<LogicalDevice> {
public:
    EDeviceClass getDeviceClass() const override { return dcLogical; }
    ELogicalDeviceType getDeviceType() const override { return ldtRemovableDisk; }
    uint32_t getAliasCount() const override { return 0; }
    const char* getAlias(uint32_t) const override { return nullptr; }
    // Count and lookup read the same vector, so a test that fills the list cannot make the two
    // disagree.
    uint32_t getMountPointCount() const override { return uint32_t(FMountPoints.size()); }
    const char* getMountPoint(uint32_t index) const override { return at(FMountPoints, index); }
    uint32_t getPhysicalDeviceCount() const override { return uint32_t(FDisks.size()); }
    const char* getPhysicalDevice(uint32_t index) const override { return at(FDisks, index); }
    const char* getVolumeLabel() const override { return "NO NAME"; }
    const char* getVolumeSerial() const override { return "1A2B:3C4D"; }
    bool isFormatted() const override { return true; }
    uint64_t getFreeBlockCount() const override { return 10; }
    // Together with the 10 free blocks this gives the block count of 5000000000. The used count is
    // also beyond 32 bits.
    uint64_t getUsedBlockCount() const override { return 4999999990ull; }
    uint64_t getFreeReservedBlockCount() const override { return 2; }

    std::vector<std::string> FMountPoints, FDisks;
};

class FakeDisk : public FakeDevice<PhysicalDevice> {
public:
    EDeviceClass getDeviceClass() const override { return dcPhysical; }
    EPhysicalDeviceType getDeviceType() const override { return pdtRemovableDisk; }
    // The tab here and the blanks around the model and revision are there to be trimmed: the disk
    // test expects "Generic", "Card Reader" and "1.00". The blank inside "Card Reader" has to
    // survive.
    const char* getHardwareVendor() const override { return "Generic\t"; }
    const char* getHardwareModel() const override { return "  Card Reader  "; }
    // The leading zeros must reach the variable, so the serial has to be handled as text and not
    // as a number.
    const char* getHardwareSerial() const override { return "0001"; }
    const char* getHardwareRevision() const override { return "1.00 "; }
    const char* getMediaSerial() const override { return "0a1b"; }
    bool isDevicePresent() const override { return true; }
    bool isMediaPresent() const override { return false; }
    EBusType getBusType() const override { return btUSB; }
    uint32_t getLogicalDeviceCount() const override { return uint32_t(FVolumes.size()); }
    const char* getLogicalDevice(uint32_t index) const override { return at(FVolumes, index); }
    uint32_t getPortNumber() const override { return 3; }
    // Neither USB ID appears among the expected variables, although both are non-zero here. The
    // full map comparison thus also pins down that they are left out.
    uint16_t getUSBVID() const override { return 0x0781; }
    uint16_t getUSBPID() const override { return 0x5567; }

    // Identifiers, not devices: a disk may list a volume that its manager does not know.
    std::vector<std::string> FVolumes;
};

// A manager that knows a fixed set of volumes.
class FakeManager : public DeviceManager {
public:
    void setIncludeFloppyDrives(bool) override { }
    void setIncludeOpticalDrives(bool) override { }
    void setFilter(DeviceFilter*) override { }
    ErrorCodes::EResult rescanDevices() override { return ErrorCodes::resOK; }
    uint32_t getPhysicalDeviceCount() const override { return 0; }
    PhysicalDevice* findPhysicalDevice(const char*) const override { return nullptr; }
    PhysicalDevice* getPhysicalDevice(uint32_t) const override { return nullptr; }
    uint32_t getLogicalDeviceCount() const override { return uint32_t(FVolumes.size()); }
    // Compares by content, so the identifier must not be null. An unknown identifier gives null,
    // which is the answer the disk test needs for its second volume.
    LogicalDevice* findLogicalDevice(const char* identifier) const override
    {
        for (auto* volume : FVolumes)
            if (volume->FIdentifier == identifier)
                return volume;
        return nullptr;
    }
    LogicalDevice* getLogicalDevice(uint32_t index) const override
    {
        return index < FVolumes.size() ? FVolumes[index] : nullptr;
    }
    uint32_t getVirtualDeviceCount() const override { return 0; }
    VirtualDevice* findVirtualDevice(const char*) const override { return nullptr; }
    VirtualDevice* getVirtualDevice(uint32_t) const override { return nullptr; }
    ErrorCodes::EResult addVirtualDevice(const char*, uint64_t, uint64_t, uint32_t) override
    {
        return ErrorCodes::resNotImplemented;
    }
    ErrorCodes::EResult removeVirtualDevice(const char*) override { return ErrorCodes::resNotFound; }
    void releaseBlockReader(std::unique_ptr<Utils::BlockReader>) override { }
    void releaseBlockWriter(std::unique_ptr<Utils::BlockWriter>) override { }

    // Points to volumes owned by the test, which must stay alive while the manager is asked for
    // them.
    std::vector<FakeVolume*> FVolumes;
};

// Holds nine of the eleven common variables. Identifier and DeviceClass are missing because they
// differ between volume and disk, and the tests add them.
const std::map<std::string, std::string> Common {
    { "BlockCount", "5000000000" }, { "BlockSize", "512" }, { "OptimalBlockCount", "0" },
    { "PropertyIdentifier", "" }, { "ReadOnly", "true" }, { "Ready", "true" }, { "ReadAccess", "true" },
    { "WriteAccess", "false" }, { "UniquePath", "/dev/sdz" },
};

// Takes the first map by value, so Common stays unchanged for the next test. Where both maps hold
// a name, the value from the second one wins.
std::map<std::string, std::string> with(
    std::map<std::string, std::string> variables, const std::map<std::string, std::string>& more)
{
    for (const auto& [name, value] : more)
        variables[name] = value;
    return variables;
}

} // namespace

TEST(ExportDevicePropertiesTest, AnImageGivesTheElevenCommonVariables)
{
    ScratchFolder folder;
    const std::string image = folder / "card.img";
    // 1000000 bytes are 1953.125 blocks of 512, and the started block counts, hence the 1954
    // below. The temporary stream is closed at the end of this statement, so the file is complete
    // before the manager opens it.
    std::ofstream(image, std::ios::binary) << std::string(1000000, 'x');
    const auto manager = DeviceManager::create();
    // Has to stop the test on failure, since the next step dereferences the first virtual device.
    ASSERT_EQ(manager->addVirtualDevice(image.c_str(), 0, 0, 512), ErrorCodes::resOK);
    Translation::VariableSet variables;
    exportDeviceProperties(*manager->getVirtualDevice(0), variables);
    // An image has no identifier of its own besides its path, so the path appears three times. No
    // DeviceType is expected, unlike for volumes and disks.
    const std::map<std::string, std::string> expected {
        { "BlockCount", "1954" }, { "BlockSize", "512" }, { "Identifier", image }, { "DeviceClass", "dcVirtual" },
        { "OptimalBlockCount", "512" }, { "PropertyIdentifier", image }, { "ReadOnly", "true" }, { "Ready", "true" },
        { "ReadAccess", "true" }, { "WriteAccess", "false" }, { "UniquePath", image },
    };
    EXPECT_EQ(variables.variables(), expected);
}

TEST(ExportDevicePropertiesTest, AVolumeWithTwoMountPointsAndItsDisks)
{
    FakeVolume volume;
    volume.FIdentifier = "LD:usb-1-part1";
    // The second path contains a blank on purpose. The joined MountPoints text separates paths by
    // a blank without quoting, so the numbered variables are what tells where a path ends.
    volume.FMountPoints = { "/media/card", "/srv/My Card" };
    volume.FDisks = { "PD:usb-1", "PD:usb-2" };
    Translation::VariableSet variables;
    exportDeviceProperties(volume, variables);
    EXPECT_EQ(variables.variables(),
        with(Common,
            { { "Identifier", "LD:usb-1-part1" }, { "DeviceClass", "dcLogical" }, { "DeviceType", "ldtRemovableDisk" },
                { "Formatted", "true" }, { "FreeBlockCount", "10" }, { "FreeReservedBlockCount", "2" },
                { "MountCount", "2" }, { "MountPoint0", "/media/card" }, { "MountPoint1", "/srv/My Card" },
                { "MountPoints", "/media/card /srv/My Card" }, { "PhysicalDeviceCount", "2" },
                { "PhysicalDevice0", "PD:usb-1" }, { "PhysicalDevice1", "PD:usb-2" },
                { "UsedBlockCount", "4999999990" }, { "VolumeLabel", "NO NAME" }, { "VolumeSerial", "1A2B:3C4D" } }));
}

TEST(ExportDevicePropertiesTest, ADiskListsTheVolumesItsManagerKnows)
{
    FakeManager manager;
    FakeVolume first, third;
    first.FIdentifier = "LD:usb-1-part1";
    first.FMountPoints = { "/media/a" };
    third.FIdentifier = "LD:usb-1-part3";
    third.FMountPoints = { "/media/c", "/media/d" };
    // The middle volume of the disk is left out here, so that looking it up gives null.
    manager.FVolumes = { &first, &third };
    FakeDisk disk;
    disk.FManager = &manager;
    disk.FIdentifier = "PD:usb-1";
    disk.FVolumes = { "LD:usb-1-part1", "LD:usb-1-part2", "LD:usb-1-part3" };
    Translation::VariableSet variables;
    exportDeviceProperties(disk, variables);
    // Both disks below answer alike except for their volumes, so the shared part is written once
    // and the caller passes what differs.
    const auto diskVariables = [](std::map<std::string, std::string> more) {
        return with(with(Common,
                        { { "Identifier", "PD:usb-1" }, { "DeviceClass", "dcPhysical" }, { "BusType", "btUSB" },
                            { "DevicePresent", "true" }, { "DeviceType", "pdtRemovableDisk" },
                            { "HardwareModel", "Card Reader" }, { "HardwareRevision", "1.00" },
                            { "HardwareSerial", "0001" }, { "HardwareVendor", "Generic" }, { "PortNumber", "3" },
                            { "MediaPresent", "false" }, { "MediaSerial", "0a1b" } }),
            more);
    };
    // The count stays 3, as the disk reports it, though one volume is unknown. LogicalDevice1 is
    // absent and the third volume keeps its index 2 instead of moving up, so readers of these
    // variables must expect gaps. The mount points of the two known volumes are joined in the
    // order of the disk's list.
    EXPECT_EQ(variables.variables(),
        diskVariables({ { "LogicalDeviceCount", "3" }, { "LogicalDevice0", "LD:usb-1-part1" },
            { "LogicalDevice2", "LD:usb-1-part3" }, { "MountPoints", "/media/a /media/c /media/d" } }));

    FakeDisk empty;
    empty.FManager = &manager;
    empty.FIdentifier = "PD:usb-1";
    // A new set is needed here, because the numbered entries of the first disk would otherwise
    // still be in the map.
    Translation::VariableSet none;
    exportDeviceProperties(empty, none);
    // Without volumes, MountPoints is still set, to an empty text, so a text that uses it finds
    // the variable. No numbered entry is expected.
    EXPECT_EQ(none.variables(), diskVariables({ { "LogicalDeviceCount", "0" }, { "MountPoints", "" } }));
}
