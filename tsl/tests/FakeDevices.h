// Devices with every property settable, and a manager that lists them, for the wrappers, the
// icons and the controller's device list: types, texts and mount points the test machines'
// disks cannot be given. A rescan replaces every device object by a copy, as a real rescan
// makes new objects, so that stale pointers show.
#pragma once

#include "devices/src/DeviceManager.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "devices/src/VirtualDevice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace FakeDevices {

// Answers the questions common to disks and volumes from public fields, so that a test sets up a
// device by plain assignment. Base is the device interface to implement. Texts are returned as
// pointers into the fields and hold only until the field is changed or the object is destroyed.
template <class Base> class FakeDevice : public Base {
public:
    Devices::DeviceManager* getManager() const override { return FManager; }
    const char* getIdentifier() const override { return FIdentifier.c_str(); }
    const char* getUniquePath() const override { return FUniquePath.c_str(); }
    const char* getPropertyIdentifier() const override { return ""; }
    bool getReadAccess() const override { return FReadAccess; }
    bool getWriteAccess() const override { return FWriteAccess; }
    // Derived from the write access, so the two answers cannot contradict each other; a device is
    // read-only unless a test sets FWriteAccess.
    bool isReadOnly() const override { return !FWriteAccess; }
    bool isReady() const override { return FReady; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getOptimalBlockCount() const override { return 0; }
    void refresh() override { }
    // Block access is refused and the reader passed in is left untouched, so these devices serve
    // for properties and lists, not for reading data.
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

    // Not owned. It is null on a device made by hand; rescanDevices sets it on the listed copies.
    Devices::DeviceManager* FManager = nullptr;
    std::string FIdentifier;
    std::string FUniquePath = "/dev/fake";
    bool FReadAccess = true;
    bool FWriteAccess = false;
    bool FReady = true;
    uint32_t FBlockSize = 512;
    // With the default block size this makes 2048 * 512 = 1048576 bytes.
    uint64_t FBlockCount = 2048;
};

// Gives null for an index past the end. The pointer goes into the vector's own string, so it is
// lost when that text is changed or removed.
inline const char* textAt(const std::vector<std::string>& texts, uint32_t index)
{
    return index < texts.size() ? texts[index].c_str() : nullptr;
}

// A volume whose mount points and disks are plain lists of text. The counts come from the sizes of
// the lists, so adding an entry is enough to have it reported.
class Volume : public FakeDevice<Devices::LogicalDevice> {
public:
    Devices::EDeviceClass getDeviceClass() const override { return Devices::dcLogical; }
    Devices::ELogicalDeviceType getDeviceType() const override { return FType; }
    uint32_t getAliasCount() const override { return 0; }
    const char* getAlias(uint32_t) const override { return nullptr; }
    uint32_t getMountPointCount() const override { return uint32_t(FMountPoints.size()); }
    const char* getMountPoint(uint32_t index) const override { return textAt(FMountPoints, index); }
    uint32_t getPhysicalDeviceCount() const override { return uint32_t(FDisks.size()); }
    const char* getPhysicalDevice(uint32_t index) const override { return textAt(FDisks, index); }
    const char* getVolumeLabel() const override { return FLabel.c_str(); }
    const char* getVolumeSerial() const override { return FSerial.c_str(); }
    bool isFormatted() const override { return FFormatted; }
    const char* getFileSystemType() const override { return FFileSystemType.c_str(); }
    uint64_t getFreeBlockCount() const override { return FFree; }
    uint64_t getUsedBlockCount() const override { return FUsed; }
    uint64_t getFreeReservedBlockCount() const override { return FReserved; }

    Devices::ELogicalDeviceType FType = Devices::ldtRemovableDisk;
    // FDisks holds texts, not pointers to Disk objects; nothing here checks that a disk of that
    // name exists.
    std::vector<std::string> FMountPoints, FDisks;
    std::string FLabel = "CARD";
    std::string FSerial = "1A2B-3C4D";
    bool FFormatted = true;
    std::string FFileSystemType = "vfat";
    // Free and used blocks add up to the default block count: 100 + 1948 = 2048. A test that
    // changes one of the three should adjust the others if the sums matter to it.
    uint64_t FFree = 100, FUsed = 1948, FReserved = 0;
};

// A physical disk with its texts, bus and volume list open to the test. The device itself is
// always reported as present, while the medium can be taken out through FMediaPresent, as with an
// empty card reader.
class Disk : public FakeDevice<Devices::PhysicalDevice> {
public:
    Devices::EDeviceClass getDeviceClass() const override { return Devices::dcPhysical; }
    Devices::EPhysicalDeviceType getDeviceType() const override { return FType; }
    const char* getHardwareVendor() const override { return FVendor.c_str(); }
    const char* getHardwareModel() const override { return FModel.c_str(); }
    const char* getHardwareSerial() const override { return FSerial.c_str(); }
    const char* getHardwareRevision() const override { return FRevision.c_str(); }
    const char* getMediaSerial() const override { return FMediaSerial.c_str(); }
    bool isDevicePresent() const override { return true; }
    bool isMediaPresent() const override { return FMediaPresent; }
    Devices::EBusType getBusType() const override { return FBus; }
    uint32_t getLogicalDeviceCount() const override { return uint32_t(FVolumes.size()); }
    const char* getLogicalDevice(uint32_t index) const override { return textAt(FVolumes, index); }
    uint32_t getPortNumber() const override { return 0; }
    uint16_t getUSBVID() const override { return 0; }
    uint16_t getUSBPID() const override { return 0; }

    Devices::EPhysicalDeviceType FType = Devices::pdtFixedDisk;
    Devices::EBusType FBus = Devices::btSATA;
    // std::string keeps embedded NULs of padded texts; c_str() then ends at the first one,
    // as a device's text would.
    std::string FVendor = "ATA", FModel = "Disk", FSerial = "S1", FRevision = "1.0", FMediaSerial;
    // Texts naming the volumes on this disk; they are not kept in step with the FDisks list of a
    // Volume.
    std::vector<std::string> FVolumes;
    bool FMediaPresent = true;
};

// Keeps two sets of devices: the templates for the next scan and the objects listed now. A test
// fills FNextDisks and FNextVolumes and calls rescanDevices; until then the manager lists nothing.
// The lookups see only the current objects, which the manager owns.
class Manager : public Devices::DeviceManager {
public:
    // The hook runs before the members are destroyed, so the listed devices still exist while it
    // is called.
    ~Manager() override
    {
        if (FOnDestroy)
            FOnDestroy();
    }
    void setIncludeFloppyDrives(bool) override { }
    void setIncludeOpticalDrives(bool) override { }
    void setFilter(Devices::DeviceFilter*) override { }
    /// Every listed device becomes a new object (a copy of the next state's).
    ErrorCodes::EResult rescanDevices() override
    {
        ++FRescans;
        // The old objects are destroyed here, and every pointer handed out before the rescan
        // becomes invalid, even for a device that is listed again.
        FDisks.clear();
        FVolumes.clear();
        for (const Disk& disk : FNextDisks) {
            FDisks.push_back(std::make_unique<Disk>(disk));
            // The copy brings along the manager pointer of its template, so it has to be set anew
            // for each object.
            FDisks.back()->FManager = this;
        }
        for (const Volume& volume : FNextVolumes) {
            FVolumes.push_back(std::make_unique<Volume>(volume));
            FVolumes.back()->FManager = this;
        }
        return ErrorCodes::resOK;
    }
    uint32_t getPhysicalDeviceCount() const override { return uint32_t(FDisks.size()); }
    // Compares the text, not the pointer, and returns the first match when two disks share an
    // identifier. The identifier must not be null.
    Devices::PhysicalDevice* findPhysicalDevice(const char* identifier) const override
    {
        for (const auto& disk : FDisks)
            if (disk->FIdentifier == identifier)
                return disk.get();
        return nullptr;
    }
    // An index past the end gives null, so a list position kept from before a rescan that found
    // fewer disks is answered without a device.
    Devices::PhysicalDevice* getPhysicalDevice(uint32_t index) const override
    {
        return index < FDisks.size() ? FDisks[index].get() : nullptr;
    }
    uint32_t getLogicalDeviceCount() const override { return uint32_t(FVolumes.size()); }
    Devices::LogicalDevice* findLogicalDevice(const char* identifier) const override
    {
        for (const auto& volume : FVolumes)
            if (volume->FIdentifier == identifier)
                return volume.get();
        return nullptr;
    }
    Devices::LogicalDevice* getLogicalDevice(uint32_t index) const override
    {
        return index < FVolumes.size() ? FVolumes[index].get() : nullptr;
    }
    uint32_t getVirtualDeviceCount() const override { return 0; }
    Devices::VirtualDevice* findVirtualDevice(const char*) const override { return nullptr; }
    Devices::VirtualDevice* getVirtualDevice(uint32_t) const override { return nullptr; }
    ErrorCodes::EResult addVirtualDevice(const char*, uint64_t, uint64_t, uint32_t) override
    {
        return ErrorCodes::resNotImplemented;
    }
    // No virtual device is ever listed, so there is none to be found for removal.
    ErrorCodes::EResult removeVirtualDevice(const char*) override { return ErrorCodes::resNotFound; }
    // The reader is taken by value and so destroyed when the call is over.
    void releaseBlockReader(std::unique_ptr<Utils::BlockReader>) override { }
    void releaseBlockWriter(std::unique_ptr<Utils::BlockWriter>) override { }

    /// What the next rescan lists.
    std::vector<Disk> FNextDisks;
    // Changes to these templates show only after the next rescan.
    std::vector<Volume> FNextVolumes;
    // Held by unique_ptr so that the addresses given out stay the same while the vector grows. A
    // change made directly to a listed object takes effect at once but is gone after the next
    // rescan.
    std::vector<std::unique_ptr<Disk>> FDisks;
    std::vector<std::unique_ptr<Volume>> FVolumes;
    // Goes up with each call, also when the lists are empty, so a test can tell whether a rescan
    // took place.
    int FRescans = 0;
    // May stay empty; the destructor checks it before the call.
    std::function<void()> FOnDestroy;
};

// Returns a disk by value with everything but identifier and type at its default. It belongs to no
// manager until it is put into FNextDisks and a rescan copies it.
inline Disk disk(const std::string& identifier, Devices::EPhysicalDeviceType type = Devices::pdtFixedDisk)
{
    Disk made;
    made.FIdentifier = identifier;
    made.FType = type;
    return made;
}

// The default type here is a fixed disk, whereas a Volume made directly starts as a removable one;
// a test that depends on the type should pass it.
inline Volume volume(const std::string& identifier, Devices::ELogicalDeviceType type = Devices::ldtFixedDisk)
{
    Volume made;
    made.FIdentifier = identifier;
    made.FType = type;
    return made;
}

} // namespace FakeDevices
