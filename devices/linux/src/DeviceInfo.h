// Devices::Linux::DeviceInfo: what a rescan learns of one block device from sysfs: its
// instance id (the path below /sys/devices, stable across rescans), its node, bus, driver,
// the interface classes it serves, the disk stretches it covers and its USB parent.
#pragma once

#include "devices/src/DeviceSection.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace Devices::Linux {

/// The interface classes a device is listed by, in the order a rescan takes them.
enum EInterfaceClass : int32_t {
    icDisk = 0,
    icCDROM = 1,
    icWriteOnceDisk = 2,
    icFloppy = 3,
    icVolume = 4,
};

const char* interfaceClassName(EInterfaceClass value);

struct DeviceInfo {
    EInterfaceClass FClass = icDisk; // the class the record is listed under
    std::string FInstanceID;         // below /sys/devices: "pci0000:00/.../block/sda/sda1"
    std::string FName;               // the kernel's name: "sda1"
    std::string FSysPath;            // the resolved sysfs folder of the block device
    std::string FDeviceNumber;       // "major:minor"
    std::string FEnumeratorName;     // the bus: "usb", "ata", "nvme", "scsi", "loop", "mmc" ...
    std::string FDeviceType;         // "disk" or "partition"
    std::string FDriverName;         // the driver bound to the device ("sd", "virtio_blk" ...)
    std::string FModule;             // that driver's module, empty when built in
    std::string FDriverVersion;      // the module's version, empty when it has none
    std::set<std::string> FVolumeDIPaths;
    std::set<std::string> FDiskDIPaths;
    std::set<std::string> FCDROMDIPaths;
    std::set<std::string> FWriteOnceDiskDIPaths;
    std::set<std::string> FFloppyDIPaths;
    std::vector<DeviceSection> FSections;
    uint32_t FParentAddress = 0; // the USB port on the parent hub; 0 without a USB parent
    std::string FParentID;       // the instance id of the nearest USB device, or empty
    uint16_t FUSBVendorID = 0;
    uint16_t FUSBProductID = 0;

    /// The path sets of one class.
    const std::set<std::string>& pathsOf(EInterfaceClass value) const;

    void debugPrint(Log::ObjectDumper& dumper) const;
};

} // namespace Devices::Linux
