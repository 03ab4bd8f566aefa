// Devices::Linux::LogicalDeviceImpl: one volume of the machine (a partition, a mapped or md
// device, a drive's disc, a whole disk holding a file system), examined through sysfs, its
// node (opened read-only only) and libblkid. Its type comes from sysfs whether it is mounted
// or not; label, serial and whether it is formatted come from the file system's superblock,
// free space from the mounted file system, or from an unmounted FAT or exFAT volume's own
// allocation tables.
#pragma once

#include "devices/linux/src/DeviceInfo.h"
#include "devices/src/LogicalDevice.h"

#include <string>
#include <vector>

namespace Devices::Linux {

class DeviceManagerImpl;

class LogicalDeviceImpl : public LogicalDevice {
public:
    LogicalDeviceImpl(DeviceManagerImpl* manager, const DeviceInfo& info, std::vector<std::string> physicalDevices);

    /// The manager that lists it now (a rescan gathered apart hands its devices over).
    void setManager(DeviceManagerImpl* manager) { FManager = manager; }
    DeviceManager* getManager() const override;
    EDeviceClass getDeviceClass() const override { return FDeviceClass; }
    const char* getIdentifier() const override { return FIdentifier.c_str(); }
    const char* getUniquePath() const override { return FUniquePath.c_str(); }
    const char* getPropertyIdentifier() const override { return FPropertyIdentifier.c_str(); }
    bool getReadAccess() const override { return FReadAccess; }
    bool getWriteAccess() const override { return FWriteAccess; }
    bool isReadOnly() const override { return FReadOnly; }
    bool isReady() const override { return FReady; }
    uint32_t getBlockSize() const override { return FBlockSize; }
    uint64_t getBlockCount() const override { return FBlockCount; }
    uint32_t getOptimalBlockCount() const override { return FOptimalBlockCount; }
    void refresh() override;
    ErrorCodes::EResult openBlockReader(std::unique_ptr<Utils::BlockReader>& reader) override;
    /// resReadOnly when read-only, resLockFailed while the volume is mounted; otherwise an
    /// exclusive open, which the system refuses while anything else holds the volume.
    ErrorCodes::EResult openBlockWriter(std::unique_ptr<Utils::BlockWriter>& writer) override;
    bool isHardwareDevice() const override { return true; }
    /// True when the path's file system is this volume (the same device number).
    bool containsPath(const char* path) const override;

    ELogicalDeviceType getDeviceType() const override { return FDeviceType; }
    uint32_t getAliasCount() const override { return uint32_t(FAliases.size()); }
    const char* getAlias(uint32_t index) const override;
    uint32_t getMountPointCount() const override { return uint32_t(FMountPoints.size()); }
    const char* getMountPoint(uint32_t index) const override;
    uint32_t getPhysicalDeviceCount() const override { return uint32_t(FPhysicalDevices.size()); }
    const char* getPhysicalDevice(uint32_t index) const override;
    const char* getVolumeLabel() const override { return FVolumeLabel.c_str(); }
    const char* getVolumeSerial() const override { return FVolumeSerial.c_str(); }
    bool isFormatted() const override { return FFormatted; }
    const char* getFileSystemType() const override { return FFileSystemType.c_str(); }
    uint64_t getFreeBlockCount() const override { return FFreeBlockCount; }
    uint64_t getUsedBlockCount() const override { return FUsedBlockCount; }
    uint64_t getFreeReservedBlockCount() const override { return FFreeReservedBlockCount; }

    /// "major:minor" of the volume's node.
    const std::string& deviceNumber() const { return FDeviceNumber; }
    int32_t partitionNumber() const { return FPartitionNumber; }

    void debugPrint(Log::ObjectDumper& dumper) const override;

private:
    bool getDeviceTypeAndPartNumber();
    void refreshMountPoints();
    bool refreshSizes();

    DeviceManagerImpl* FManager = nullptr; // not owned
    EDeviceClass FDeviceClass = dcLogical;
    std::string FIdentifier;
    std::string FUniquePath;
    std::string FPropertyIdentifier;
    bool FReadOnly = true;
    bool FReady = false;
    bool FReadAccess = false;
    bool FWriteAccess = false;
    uint32_t FBlockSize = 0;
    uint32_t FOptimalBlockCount = 0;
    uint64_t FBlockCount = 0;
    std::string FDevicePath; // the node the volume is opened by; empty when it has none
    ELogicalDeviceType FDeviceType = ldtUnknown;
    std::vector<std::string> FMountPoints;
    std::vector<std::string> FAliases; // the node, then the device number
    std::vector<std::string> FPhysicalDevices;
    std::string FVolumeLabel;
    std::string FVolumeSerial;
    bool FFormatted = false;
    std::string FFileSystemType;
    uint64_t FFreeBlockCount = 0;
    uint64_t FUsedBlockCount = 0;
    uint64_t FFreeReservedBlockCount = 0;
    int32_t FPartitionNumber = -1;
    bool FRefreshed = false;
    bool FDeviceReadOnly = false;
    bool FOptical = false;
    bool FFloppy = false;
    std::string FDeviceNumber;
    std::string FSysPath;
    std::string FDiskSysPath; // the whole disk's folder for a partition, else FSysPath
};

} // namespace Devices::Linux
