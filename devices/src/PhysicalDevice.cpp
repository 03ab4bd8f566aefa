/*
 * Extends the common device dump with a drive's hardware identity, presence, bus and USB ids.
 */
#include "devices/src/PhysicalDevice.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace Devices;

void PhysicalDevice::debugPrint(Log::ObjectDumper& dumper) const
{
    Device::debugPrint(dumper);
    // The type and bus are dumped as names, the 16-bit USB ids widened to uint32_t. The volumes on
    // the drive are not dumped.
    dumper.member("DeviceType", toText(getDeviceType()))
        .member("HardwareVendor", getHardwareVendor())
        .member("HardwareModel", getHardwareModel())
        .member("HardwareSerial", getHardwareSerial())
        .member("HardwareRevision", getHardwareRevision())
        .member("MediaSerial", getMediaSerial())
        .member("DevicePresent", isDevicePresent())
        .member("MediaPresent", isMediaPresent())
        .member("BusType", toText(getBusType()))
        .member("PortNumber", getPortNumber())
        .member("USBVID", uint32_t(getUSBVID()))
        .member("USBPID", uint32_t(getUSBPID()));
}
