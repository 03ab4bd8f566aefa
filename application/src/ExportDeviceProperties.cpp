/*
 * Copies what a device reports into a set of named variables, with enumerations turned into text
 * by toText. The exported function first sets the properties that any device has, then hands a
 * volume or a disk to its own helper, which adds to the same set. Lists come out as a count and
 * one space-separated text, and volumes and volume identifiers also as variables numbered from 0.
 * A disk holds only the identifiers of its volumes, so its mount points are found by looking each
 * volume up through the disk's manager.
 */
#include "application/src/ExportDeviceProperties.h"

#include "application/src/VariableSet.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/src/Utils/StringUtils.h"

#include <string>
#include <vector>

using namespace Devices;

namespace {

// The separator depends on the text built so far, not on the position: "/" and "/home" give "/
// /home", while an empty item at the front leaves no blank. Items are not quoted, so a mount point
// that contains a space cannot be told from two.
std::string joined(const std::vector<std::string>& texts)
{
    std::string text;
    for (const auto& item : texts) {
        if (!text.empty())
            text += ' ';
        text += item;
    }
    return text;
}

// Building a std::string from a null pointer is undefined, so null becomes an empty text here.
std::string textOf(const char* text) { return text ? text : ""; }

void exportVolume(const LogicalDevice& volume, Translation::VariableSet& variables)
{
    variables.set("DeviceType", toText(volume.getDeviceType()));
    variables.setBool("Formatted", volume.isFormatted());
    variables.setUInt64("FreeBlockCount", volume.getFreeBlockCount());
    variables.setUInt64("FreeReservedBlockCount", volume.getFreeReservedBlockCount());
    variables.setUInt("MountCount", volume.getMountPointCount());
    std::vector<std::string> mountPoints;
    for (uint32_t i = 0; i < volume.getMountPointCount(); ++i) {
        // A null mount point still takes its number and is set as an empty text, so the numbers
        // run without gaps up to MountCount.
        mountPoints.push_back(textOf(volume.getMountPoint(i)));
        variables.set("MountPoint" + std::to_string(i), mountPoints.back());
    }
    variables.set("MountPoints", joined(mountPoints));
    variables.setUInt("PhysicalDeviceCount", volume.getPhysicalDeviceCount());
    for (uint32_t i = 0; i < volume.getPhysicalDeviceCount(); ++i)
        variables.set("PhysicalDevice" + std::to_string(i), volume.getPhysicalDevice(i));
    variables.setUInt64("UsedBlockCount", volume.getUsedBlockCount());
    variables.set("VolumeLabel", volume.getVolumeLabel());
    variables.set("VolumeSerial", volume.getVolumeSerial());
}

void exportDisk(const PhysicalDevice& disk, Translation::VariableSet& variables)
{
    variables.set("BusType", toText(disk.getBusType()));
    variables.setBool("DevicePresent", disk.isDevicePresent());
    variables.set("DeviceType", toText(disk.getDeviceType()));
    variables.set("HardwareModel", Utils::trim(textOf(disk.getHardwareModel())));
    variables.set("HardwareRevision", Utils::trim(textOf(disk.getHardwareRevision())));
    variables.set("HardwareSerial", Utils::trim(textOf(disk.getHardwareSerial())));
    variables.set("HardwareVendor", Utils::trim(textOf(disk.getHardwareVendor())));
    // This counts unresolved volumes too. With three identifiers of which the second is unknown to
    // the manager, the count is 3 and only LogicalDevice0 and LogicalDevice2 are set.
    variables.setUInt("LogicalDeviceCount", disk.getLogicalDeviceCount());
    variables.setInt("PortNumber", int32_t(disk.getPortNumber()));
    std::vector<std::string> mountPoints;
    const DeviceManager* manager = disk.getManager();
    for (uint32_t i = 0; i < disk.getLogicalDeviceCount(); ++i) {
        const char* identifier = disk.getLogicalDevice(i);
        // Without a manager no volume resolves, and MountPoints below becomes an empty text.
        const LogicalDevice* volume = manager && identifier ? manager->findLogicalDevice(identifier) : nullptr;
        if (!volume)
            continue; // its number is not given to the next one
        variables.set("LogicalDevice" + std::to_string(i), identifier);
        for (uint32_t m = 0; m < volume->getMountPointCount(); ++m)
            mountPoints.push_back(textOf(volume->getMountPoint(m)));
    }
    variables.set("MountPoints", joined(mountPoints));
    variables.setBool("MediaPresent", disk.isMediaPresent());
    variables.set("MediaSerial", disk.getMediaSerial());
}

} // namespace

void Devices::exportDeviceProperties(const Device& device, Translation::VariableSet& variables)
{
    variables.setUInt64("BlockCount", device.getBlockCount());
    variables.setUInt("BlockSize", device.getBlockSize());
    variables.set("Identifier", device.getIdentifier());
    variables.set("DeviceClass", toText(device.getDeviceClass()));
    variables.setUInt("OptimalBlockCount", device.getOptimalBlockCount());
    variables.set("PropertyIdentifier", device.getPropertyIdentifier());
    variables.setBool("ReadOnly", device.isReadOnly());
    variables.setBool("Ready", device.isReady());
    variables.setBool("ReadAccess", device.getReadAccess());
    variables.setBool("WriteAccess", device.getWriteAccess());
    variables.set("UniquePath", device.getUniquePath());
    const auto* volume = dynamic_cast<const LogicalDevice*>(&device);
    const auto* disk = dynamic_cast<const PhysicalDevice*>(&device);
    // The reported class and the actual type must agree; otherwise the device keeps just the
    // common variables. The pointer casts give null on a mismatch instead of throwing.
    if (device.getDeviceClass() == dcLogical && volume)
        exportVolume(*volume, variables);
    else if (device.getDeviceClass() == dcPhysical && disk)
        exportDisk(*disk, variables);
}
