/*
 * Tests whether one stretch of a disk encloses another, and dumps a stretch.
 */
#include "devices/src/DeviceSection.h"

#include "foundation/src/Log/ObjectDumper.h"

using namespace Devices;

bool DeviceSection::contains(const DeviceSection& other) const
{
    if (other.DiskNumber != DiskNumber || other.Offset < Offset)
        return false;
    // Ends compared without forming sums that could wrap.
    const uint64_t into = other.Offset - Offset;
    // For 100+50 against 120+30, into is 20 and 30 <= 30 holds.
    return into <= Length && other.Length <= Length - into;
}

void DeviceSection::debugPrint(Log::ObjectDumper& dumper) const
{
    dumper.member("DiskNumber", DiskNumber).member("Offset", Offset).member("Length", Length);
}
