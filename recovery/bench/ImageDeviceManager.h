// ImageDeviceManager: the platform's device manager as the engine tests use it. It forwards
// everything and may list extra virtual devices (not owned) after the manager's own, such as
// the tests' fault-injecting images.
#pragma once

#include "devices/src/DeviceManager.h"
#include "devices/src/VirtualDevice.h"

#include <memory>
#include <vector>

// Wraps the manager that Devices::DeviceManager::create() returns, so that it can stand wherever a
// DeviceManager is expected. Most calls go straight to FInner; the rescan and the count, index and
// search of virtual devices add work of their own. Because the extras sit behind the inner
// devices, their indices shift whenever the inner list changes, and the last index belongs to an
// extra once one has been added.
class ImageDeviceManager : public Devices::DeviceManager {
public:
    ImageDeviceManager();
    ~ImageDeviceManager() override;

    void setIncludeFloppyDrives(bool include) override { FInner->setIncludeFloppyDrives(include); }
    void setIncludeOpticalDrives(bool include) override { FInner->setIncludeOpticalDrives(include); }
    // The filter reaches the inner manager alone: extra devices are listed whatever it says.
    void setFilter(Devices::DeviceFilter* filter) override { FInner->setFilter(filter); }
    ErrorCodes::EResult rescanDevices() override;

    uint32_t getPhysicalDeviceCount() const override { return FInner->getPhysicalDeviceCount(); }
    Devices::PhysicalDevice* findPhysicalDevice(const char* identifier) const override
    {
        return FInner->findPhysicalDevice(identifier);
    }
    Devices::PhysicalDevice* getPhysicalDevice(uint32_t index) const override
    {
        return FInner->getPhysicalDevice(index);
    }
    uint32_t getLogicalDeviceCount() const override { return FInner->getLogicalDeviceCount(); }
    Devices::LogicalDevice* findLogicalDevice(const char* identifier) const override
    {
        return FInner->findLogicalDevice(identifier);
    }
    Devices::LogicalDevice* getLogicalDevice(uint32_t index) const override
    {
        return FInner->getLogicalDevice(index);
    }
    uint32_t getVirtualDeviceCount() const override;
    Devices::VirtualDevice* findVirtualDevice(const char* identifier) const override;
    Devices::VirtualDevice* getVirtualDevice(uint32_t index) const override;

    ErrorCodes::EResult addVirtualDevice(
        const char* fileName, uint64_t beginOffset, uint64_t endOffset, uint32_t blockSize) override
    {
        return FInner->addVirtualDevice(fileName, beginOffset, endOffset, blockSize);
    }
    // Leaves FExtra alone: an extra device stays listed as long as this object lives.
    ErrorCodes::EResult removeVirtualDevice(const char* fileName) override
    {
        return FInner->removeVirtualDevice(fileName);
    }
    // Ownership moves on to the inner manager, and the caller's pointer is left empty.
    void releaseBlockReader(std::unique_ptr<Utils::BlockReader> reader) override
    {
        FInner->releaseBlockReader(std::move(reader));
    }
    void releaseBlockWriter(std::unique_ptr<Utils::BlockWriter> writer) override
    {
        FInner->releaseBlockWriter(std::move(writer));
    }

    /// Lists the device (not owned) after the image files; for tests.
    void addExtraVirtualDevice(Devices::VirtualDevice* device) { FExtra.push_back(device); }

private:
    std::unique_ptr<Devices::DeviceManager> FInner;
    // These devices must outlive their use through this manager and must not be null, since
    // findVirtualDevice calls getIdentifier() on them.
    std::vector<Devices::VirtualDevice*> FExtra;
};
