#include "tsl/src/TSLLogicalDevice.h"

#include "application/src/VariableSet.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"

#include <algorithm>
#include <cctype>
#include <string>

using namespace TSL;

TSLLogicalDevice::TSLLogicalDevice(Devices::LogicalDevice* device)
    : TSLDevice(device)
    , FLogicalDevice(device)
{
}

void TSLLogicalDevice::setDevice(Devices::LogicalDevice* device)
{
    setBaseDevice(device);
    FLogicalDevice = device;
}

void TSLLogicalDevice::exportVariables(Translation::VariableSet& variables) const
{
    TSLDevice::exportVariables(variables);
    const Devices::LogicalDevice& volume = *FLogicalDevice;
    variables.set("LogicalDeviceType", Devices::toText(volume.getDeviceType()));
    variables.setBool("Formatted", volume.isFormatted());
    variables.set("FileSystemType", volume.getFileSystemType());
    variables.setUInt64("FreeBlockCount", volume.getFreeBlockCount());
    variables.setUInt64("FreeReservedBlockCount", volume.getFreeReservedBlockCount());
    const uint32_t mountPoints = volume.getMountPointCount();
    variables.setUInt("MountCount", mountPoints);
    for (uint32_t i = 0; i < mountPoints; ++i)
        variables.set("MountPoint" + std::to_string(i), volume.getMountPoint(i));
    // Texts name the first mount point whether there is one or not.
    if (mountPoints == 0)
        variables.set("MountPoint0", std::string_view());
    variables.setUInt64("UsedBlockCount", volume.getUsedBlockCount());
    variables.set("VolumeLabel", volume.getVolumeLabel());
    variables.set("VolumeSerial", shownSerial(volume.getVolumeSerial()));
    // Two volumes of one label and serial (a card restored onto another) differ by their disk.
    std::string disk;
    if (volume.getPhysicalDeviceCount() > 0 && volume.getPhysicalDevice(0)) {
        disk = volume.getPhysicalDevice(0);
        if (const Devices::DeviceManager* manager = volume.getManager())
            if (const Devices::PhysicalDevice* found = manager->findPhysicalDevice(disk.c_str());
                found && found->getUniquePath() && *found->getUniquePath())
                disk = found->getUniquePath();
    }
    if (!disk.empty())
        variables.set("DiskName", disk);
}

// The device layer gives a FAT or exFAT serial as "1A2B:3C4D"; the user compares it with what
// blkid, mtools and the desktop show, "1A2B-3C4D".
std::string TSLLogicalDevice::shownSerial(std::string serial)
{
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (serial.size() == 9 && serial[4] == ':' && std::all_of(serial.begin(), serial.begin() + 4, hex)
        && std::all_of(serial.begin() + 5, serial.end(), hex))
        serial[4] = '-';
    return serial;
}
