/*
 * Names the kinds of volume for dumps; LogicalDevice::debugPrint uses the text for its DeviceType
 * member.
 */
#include "devices/src/ELogicalDeviceType.h"

#include <ostream>

using namespace Devices;

std::string Devices::toText(ELogicalDeviceType value)
{
    switch (value) {
    case ldtUnknown:
        return "ldtUnknown";
    case ldtFixedDisk:
        return "ldtFixedDisk";
    case ldtRemovableDisk:
        return "ldtRemovableDisk";
    case ldtCDDVD:
        return "ldtCDDVD";
    case ldtFloppy:
        return "ldtFloppy";
    case ldtOther:
        return "ldtOther";
    }
    // Every enumerator returned above, so only foreign numbers arrive: 9 gives
    // "(ELogicalDeviceType)9".
    return "(ELogicalDeviceType)" + std::to_string(int32_t(value));
}

std::ostream& Devices::operator<<(std::ostream& out, ELogicalDeviceType value)
{
    return out << toText(value);
}
