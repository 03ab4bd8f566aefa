// Devices::LogicalDevice: a volume, with its mount points, the disks it lies on and its file
// system's label, serial and free space.
#pragma once

#include "devices/src/Device.h"
#include "devices/src/ELogicalDeviceType.h"

#include <cstdint>

namespace Devices {

class LogicalDevice : public Device {
public:
    virtual ELogicalDeviceType getDeviceType() const = 0;
    virtual uint32_t getAliasCount() const = 0;
    /// Null when the index is not below the count; likewise for the other indexed texts.
    virtual const char* getAlias(uint32_t index) const = 0;
    virtual uint32_t getMountPointCount() const = 0;
    virtual const char* getMountPoint(uint32_t index) const = 0;
    virtual uint32_t getPhysicalDeviceCount() const = 0;
    /// The identifier ("PD:" ...) of a disk the volume lies on.
    virtual const char* getPhysicalDevice(uint32_t index) const = 0;
    /// Empty when the volume has none or it cannot be read.
    virtual const char* getVolumeLabel() const = 0;
    /// "XXXX:XXXX" (upper-case hexadecimal); empty when it cannot be read.
    virtual const char* getVolumeSerial() const = 0;
    virtual bool isFormatted() const = 0;
    /// The file system's type as the system names it ("vfat", "exfat", "ext4"; "swap" for a
    /// swap area, which is none); empty when nothing known was found or it cannot be read.
    virtual const char* getFileSystemType() const { return ""; }
    virtual uint64_t getFreeBlockCount() const = 0;
    virtual uint64_t getUsedBlockCount() const = 0;
    /// Free blocks the calling user may not use.
    virtual uint64_t getFreeReservedBlockCount() const = 0;

    void debugPrint(Log::ObjectDumper& dumper) const override;
};

} // namespace Devices
