// Devices::Linux::DeviceManagerImpl: the device lists of one program. Image files are added
// and removed by name and survive rescans; listing the machine's disks and volumes is not
// there yet, so a rescan answers resNotImplemented and leaves those lists empty.
#pragma once

#include "devices/src/DeviceManager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Devices::Linux {

class DeviceManagerImpl : public DeviceManager {
public:
    /// Logs the system's version.
    DeviceManagerImpl();
    ~DeviceManagerImpl() override;
    DeviceManagerImpl(const DeviceManagerImpl&) = delete;
    DeviceManagerImpl& operator=(const DeviceManagerImpl&) = delete;

    void setIncludeFloppyDrives(bool include) override { FIncludeFloppyDrives = include; }
    void setIncludeOpticalDrives(bool include) override { FIncludeOpticalDrives = include; }
    void setFilter(DeviceFilter* filter) override { FFilter = filter; }
    ErrorCodes::EResult rescanDevices() override;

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

private:
    DeviceFilter* FFilter = nullptr; // not owned
    bool FIncludeOpticalDrives = true;
    bool FIncludeFloppyDrives = false;
    std::vector<std::unique_ptr<PhysicalDevice>> FPhysicalDevices;
    std::vector<std::unique_ptr<LogicalDevice>> FLogicalDevices;
    std::vector<std::unique_ptr<VirtualDevice>> FVirtualDevices; // in order of addition
    std::multimap<std::string, std::string> FMountPoints; // volume → mount points, per rescan
};

} // namespace Devices::Linux
