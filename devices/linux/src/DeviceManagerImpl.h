// Devices::Linux::DeviceManagerImpl: the device lists of one program. A rescan lists the
// machine's disks and drives and their volumes from sysfs and the mount table; image files
// are added and removed by name and survive rescans.
#pragma once

#include "devices/linux/src/MountTable.h"
#include "devices/linux/src/PhysicalDeviceImpl.h"
#include "devices/linux/src/SystemRoots.h"
#include "devices/src/DeviceManager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Devices::Linux {

class DeviceManagerImpl : public DeviceManager {
public:
    /// Logs the system's version. The roots tell where sysfs, the device nodes and the
    /// mount table are read.
    explicit DeviceManagerImpl(SystemRoots roots = {});
    ~DeviceManagerImpl() override;
    DeviceManagerImpl(const DeviceManagerImpl&) = delete;
    DeviceManagerImpl& operator=(const DeviceManagerImpl&) = delete;

    void setIncludeFloppyDrives(bool include) override { FIncludeFloppyDrives = include; }
    void setIncludeOpticalDrives(bool include) override { FIncludeOpticalDrives = include; }
    void setFilter(DeviceFilter* filter) override { FFilter = filter; }
    /// resNotSupported (lists empty) when sysfs's block devices cannot be read at all;
    /// otherwise resOK, with devices that cannot be examined listed as not ready.
    ErrorCodes::EResult rescanDevices() override;
    /// Gathers into a manager of its own with this one's settings (DeviceRescanImpl).
    std::unique_ptr<DeviceRescan> prepareRescan() override;
    /// Takes over the gathered disks, volumes and mount table, and the image files it
    /// opened unless one of their names was added here meanwhile. Without a run the lists
    /// become empty, as after a rescan that cannot read sysfs.
    ErrorCodes::EResult adoptRescan(DeviceRescan& rescan) override;

    uint32_t getPhysicalDeviceCount() const override { return uint32_t(FPhysicalDevices.size()); }
    PhysicalDevice* findPhysicalDevice(const char* identifier) const override;
    PhysicalDevice* getPhysicalDevice(uint32_t index) const override;
    uint32_t getLogicalDeviceCount() const override { return uint32_t(FLogicalDevices.size()); }
    LogicalDevice* findLogicalDevice(const char* identifier) const override;
    LogicalDevice* getLogicalDevice(uint32_t index) const override;
    uint32_t getVirtualDeviceCount() const override { return uint32_t(FVirtualDevices.size()); }
    VirtualDevice* findVirtualDevice(const char* identifier) const override;
    VirtualDevice* getVirtualDevice(uint32_t index) const override;

    ErrorCodes::EResult addVirtualDevice(
        const char* fileName, uint64_t beginOffset, uint64_t endOffset, uint32_t blockSize) override;
    ErrorCodes::EResult removeVirtualDevice(const char* fileName) override;
    void releaseBlockReader(std::unique_ptr<Utils::BlockReader> reader) override;
    void releaseBlockWriter(std::unique_ptr<Utils::BlockWriter> writer) override;

    bool includeFloppyDrives() const { return FIncludeFloppyDrives; }
    bool includeOpticalDrives() const { return FIncludeOpticalDrives; }
    DeviceFilter* filter() const { return FFilter; }

    /// Where IDENTIFY commands for ATA drives are sent from the next rescan on; none by
    /// default.
    void setIdentifySource(IdentifySource identify) { FIdentify = std::move(identify); }
    const SystemRoots& roots() const { return FRoots; }
    /// The mount table as the last rescan read it.
    const MountTable& mountTable() const { return FMounts; }
    /// The mount points of a volume's device number ("major:minor") in table order.
    void getMountPoints(const std::string& deviceNumber, std::vector<std::string>& mountPoints) const;

private:
    struct Quiet { };
    /// A manager to gather a rescan into: no version line.
    DeviceManagerImpl(SystemRoots roots, Quiet);

    DeviceFilter* FFilter = nullptr; // not owned
    bool FIncludeOpticalDrives = true;
    bool FIncludeFloppyDrives = false;
    std::vector<std::unique_ptr<PhysicalDevice>> FPhysicalDevices;
    std::vector<std::unique_ptr<LogicalDevice>> FLogicalDevices;
    std::vector<std::unique_ptr<VirtualDevice>> FVirtualDevices; // in order of addition
    MountTable FMounts; // per rescan
    SystemRoots FRoots;
    IdentifySource FIdentify;
};

} // namespace Devices::Linux
