// KN::DeviceRef: the engine's entry for one volume, disk or image file of its device manager.
// Entries live until the next successful rescan of the engine (or the removal of their image
// file); every operation forwards to the held device and answers a fixed value without one.
#pragma once

#include "devices/src/EDeviceClass.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/BlockReader.h"

#include <cstdint>
#include <memory>

namespace Devices {
class Device;
class LogicalDevice;
class PhysicalDevice;
class VirtualDevice;
}

namespace Log {
class ObjectDumper;
}

namespace KN {

class KorvaneImpl;

class DeviceRef {
public:
    DeviceRef(KorvaneImpl* owner, Devices::LogicalDevice* device);
    DeviceRef(KorvaneImpl* owner, Devices::PhysicalDevice* device);
    DeviceRef(KorvaneImpl* owner, Devices::VirtualDevice* device);
    DeviceRef(const DeviceRef&) = delete;
    DeviceRef& operator=(const DeviceRef&) = delete;

    Devices::EDeviceClass getDeviceClass() const;
    /// Null without a device.
    const char* getIdentifier() const;
    const char* getUniquePath() const;
    const char* getPropertyIdentifier() const;
    /// True without a device.
    bool isReadOnly() const;
    bool isReady() const;
    bool getReadAccess() const;
    bool getWriteAccess() const;
    uint32_t getBlockSize() const;
    uint64_t getBlockCount() const;
    /// An image file, not a disk or volume.
    bool isVirtual() const;
    /// Whether the file or folder lies on this device.
    bool containsPath(const char* path) const;

    KorvaneImpl* getOwner() const { return FOwner; }
    Devices::LogicalDevice* getLogicalDevice() const { return FLogicalDevice; }
    Devices::PhysicalDevice* getPhysicalDevice() const { return FPhysicalDevice; }
    Devices::VirtualDevice* getVirtualDevice() const { return FVirtualDevice; }
    /// The held device, whichever kind; null without one.
    Devices::Device* device() const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    KorvaneImpl* FOwner = nullptr; // not owned
    Devices::LogicalDevice* FLogicalDevice = nullptr; // not owned
    Devices::PhysicalDevice* FPhysicalDevice = nullptr; // not owned
    Devices::VirtualDevice* FVirtualDevice = nullptr; // not owned
};

} // namespace KN
