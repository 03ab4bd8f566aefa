// Devices::DeviceManager: owns every device of a program in three lists (disks, volumes,
// image files), rebuilds the first two on a rescan, adds and removes image files, and takes
// back the readers and writers its devices opened. Not thread-safe: one thread at a time,
// and no rescan while another thread uses its devices.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/BlockReader.h"
#include "foundation/src/Utils/BlockWriter.h"

#include <cstdint>
#include <memory>

namespace Log {
class ObjectDumper;
}

namespace Devices {

class DeviceFilter;
class DeviceRescan;
class LogicalDevice;
class PhysicalDevice;
class VirtualDevice;

class DeviceManager {
public:
    /// The platform's manager; its lists stay empty until the first rescan.
    static std::unique_ptr<DeviceManager> create();

    /// Deletes all physical, then all logical, then all virtual devices.
    virtual ~DeviceManager() = default;

    /// Whether the next rescan lists floppy drives; default false.
    virtual void setIncludeFloppyDrives(bool include) = 0;
    /// Whether the next rescan lists CD-ROM and write-once drives; default true.
    virtual void setIncludeOpticalDrives(bool include) = 0;
    /// Installs a filter (not owned) or removes it (null).
    virtual void setFilter(DeviceFilter* filter) = 0;
    /// Rebuilds the physical and logical lists; every pointer to such a device becomes
    /// invalid. Virtual devices are not touched.
    virtual ErrorCodes::EResult rescanDevices() = 0;
    /// The next rescan, to be run apart (any thread) and then adopted here. The filter must
    /// outlive its run.
    virtual std::unique_ptr<DeviceRescan> prepareRescan();
    /// Lists what a rescan prepared here and run found, in place of the physical and logical lists
    /// (every pointer to such a device becomes invalid), and adds its image files, each with
    /// its own answer; answers what rescanDevices would. resInvalidParameter for a rescan that
    /// another manager prepared. This base rescans and adds the files now.
    virtual ErrorCodes::EResult adoptRescan(DeviceRescan& rescan);

    /// Index operations answer null for an index not below the count; find operations the
    /// first device whose identifier equals the text byte for byte, null when none does.
    virtual uint32_t getPhysicalDeviceCount() const = 0;
    virtual PhysicalDevice* findPhysicalDevice(const char* identifier) const = 0;
    virtual PhysicalDevice* getPhysicalDevice(uint32_t index) const = 0;
    virtual uint32_t getLogicalDeviceCount() const = 0;
    virtual LogicalDevice* findLogicalDevice(const char* identifier) const = 0;
    virtual LogicalDevice* getLogicalDevice(uint32_t index) const = 0;
    virtual uint32_t getVirtualDeviceCount() const = 0;
    virtual VirtualDevice* findVirtualDevice(const char* identifier) const = 0;
    virtual VirtualDevice* getVirtualDevice(uint32_t index) const = 0;

    /// Adds the byte range [begin, end) of an image file (begin == end: from begin to the
    /// file's end) as a virtual device with the block size. resInvalidParameter when a
    /// virtual device of that name exists, for an empty name, a block size of 0 or a range
    /// that ends before it begins; resOK otherwise, also when the file cannot be opened (the
    /// device is then not ready).
    virtual ErrorCodes::EResult addVirtualDevice(
        const char* fileName, uint64_t beginOffset, uint64_t endOffset, uint32_t blockSize)
        = 0;
    /// Deletes the virtual device of that name; resNotFound when there is none.
    virtual ErrorCodes::EResult removeVirtualDevice(const char* fileName) = 0;
    /// Deletes a reader or writer opened by one of its devices; null is ignored.
    virtual void releaseBlockReader(std::unique_ptr<Utils::BlockReader> reader) = 0;
    virtual void releaseBlockWriter(std::unique_ptr<Utils::BlockWriter> writer) = 0;

    /// Writes nothing: a manager dumps as its type name.
    virtual void debugPrint(Log::ObjectDumper&) const { }
};

} // namespace Devices
