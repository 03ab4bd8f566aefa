// Devices::DeviceFilter: asked by a rescan which devices and device classes to list. The
// manager does not own it; neither program installs one.
#pragma once

namespace Devices {

class DeviceFilter {
public:
    virtual ~DeviceFilter() = default;

    /// For each disk or drive before it is listed, with its bare instance id (no "PD:").
    virtual bool includePhysicalDevice(const char* instanceId) = 0;
    /// For each volume before it is listed, with its full identifier ("LD:" ...); for a disk
    /// without partitions also before it is opened to see whether it holds a file system.
    virtual bool includeLogicalDevice(const char* identifier) = 0;
    /// Once per rescan, only when floppy drives are included.
    virtual bool includeFloppyDrives() = 0;
    /// Once per rescan and optical class, only when optical drives are included.
    virtual bool includeOpticalDrives() = 0;
};

} // namespace Devices
