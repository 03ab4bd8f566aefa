/*
 * Names the kinds of disk and drive for dumps; PhysicalDevice::debugPrint uses the text for its
 * DeviceType member.
 */
#include "devices/src/EPhysicalDeviceType.h"

#include <ostream>

using namespace Devices;

std::string Devices::toText(EPhysicalDeviceType value)
{
    switch (value) {
    case pdtUnknown:
        return "pdtUnknown";
    case pdtFixedDisk:
        return "pdtFixedDisk";
    case pdtRemovableDisk:
        return "pdtRemovableDisk";
    case pdtCDDVD:
        return "pdtCDDVD";
    case pdtFloppy:
        return "pdtFloppy";
    case pdtOther:
        return "pdtOther";
    }
    // The signed cast keeps negative numbers readable: -1 gives "(EPhysicalDeviceType)-1".
    return "(EPhysicalDeviceType)" + std::to_string(int32_t(value));
}

std::ostream& Devices::operator<<(std::ostream& out, EPhysicalDeviceType value)
{
    return out << toText(value);
}
