#include "tsl/src/TSLLogicalDevice.h"

#include "application/src/VariableSet.h"
#include "devices/src/LogicalDevice.h"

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
    variables.set("VolumeSerial", volume.getVolumeSerial());
}
