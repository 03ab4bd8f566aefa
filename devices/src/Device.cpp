/*
 * Dumps the properties common to disks, volumes and image files through the virtual getters, so
 * one body serves each kind.
 */
#include "devices/src/Device.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace Devices;

void Device::debugPrint(Log::ObjectDumper& dumper) const
{
    // The derived kinds call this before adding their own members, which puts these eleven first
    // in their dumps.
    dumper.member("DeviceClass", toText(getDeviceClass()))
        .member("Identifier", getIdentifier())
        .member("UniquePath", getUniquePath())
        .member("PropertyIdentifier", getPropertyIdentifier())
        .member("ReadAccess", getReadAccess())
        .member("WriteAccess", getWriteAccess())
        .member("ReadOnly", isReadOnly())
        .member("Ready", isReady())
        .member("BlockSize", getBlockSize())
        .member("BlockCount", getBlockCount())
        .member("OptimalBlockCount", getOptimalBlockCount());
}
