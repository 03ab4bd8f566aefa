/*
 * Extends the common device dump with the image's file name and the byte range it presents.
 */
#include "devices/src/VirtualDevice.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace Devices;

void VirtualDevice::debugPrint(Log::ObjectDumper& dumper) const
{
    Device::debugPrint(dumper);
    dumper.member("FileName", getFileName())
        .member("BeginOffset", getBeginOffset())
        .member("EndOffset", getEndOffset());
}
