/*
 * Extends the common device dump with what is particular to a volume.
 */
#include "devices/src/LogicalDevice.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace Devices;

void LogicalDevice::debugPrint(Log::ObjectDumper& dumper) const
{
    // The qualified call runs the base body; unqualified, it would call this override again
    // without end.
    Device::debugPrint(dumper);
    dumper.member("DeviceType", toText(getDeviceType()))
        .member("VolumeLabel", getVolumeLabel())
        .member("VolumeSerial", getVolumeSerial())
        .member("Formatted", isFormatted())
        .member("FreeBlockCount", getFreeBlockCount())
        .member("UsedBlockCount", getUsedBlockCount())
        .member("FreeReservedBlockCount", getFreeReservedBlockCount());
}
