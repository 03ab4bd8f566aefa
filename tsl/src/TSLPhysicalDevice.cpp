/*
 * Wraps a disk and turns its properties into named variables. The base class's variables go in
 * first and the disk's after them, read from the device at the moment of the call. The device
 * pointer is held both here and in the base, so setDevice has to change the two together.
 */
#include "tsl/src/TSLPhysicalDevice.h"

#include "application/src/VariableSet.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/src/Utils/StringUtils.h"

using namespace TSL;

namespace {

// A null text becomes an empty one, because building a std::string from a null pointer is
// undefined.
std::string trimmed(const char* text) { return text ? Utils::trim(text) : std::string(); }

} // namespace

TSLPhysicalDevice::TSLPhysicalDevice(Devices::PhysicalDevice* device)
    : TSLDevice(device)
    , FPhysicalDevice(device)
{
}

void TSLPhysicalDevice::setDevice(Devices::PhysicalDevice* device)
{
    setBaseDevice(device);
    FPhysicalDevice = device;
}

void TSLPhysicalDevice::exportVariables(Translation::VariableSet& variables) const
{
    TSLDevice::exportVariables(variables);
    const Devices::PhysicalDevice& disk = *FPhysicalDevice;
    variables.set("BusType", Devices::toText(disk.getBusType()));
    variables.setBool("DevicePresent", disk.isDevicePresent());
    variables.set("PhysicalDeviceType", Devices::toText(disk.getDeviceType()));
    variables.set("HardwareModel", trimmed(disk.getHardwareModel()));
    variables.set("HardwareRevision", trimmed(disk.getHardwareRevision()));
    variables.set("HardwareSerial", trimmed(disk.getHardwareSerial()));
    variables.set("HardwareVendor", trimmed(disk.getHardwareVendor()));
    variables.setUInt("LogicalDeviceCount", disk.getLogicalDeviceCount());
    variables.setBool("MediaPresent", disk.isMediaPresent());
    variables.set("MediaSerial", disk.getMediaSerial());
}
