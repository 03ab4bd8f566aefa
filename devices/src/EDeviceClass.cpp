/*
 * Names device classes for dumps; Device::debugPrint prints the class through this text.
 */
#include "devices/src/EDeviceClass.h"

#include <ostream>

using namespace Devices;

std::string Devices::toText(EDeviceClass value)
{
    switch (value) {
    case dcUnknown:
        return "dcUnknown";
    case dcPhysical:
        return "dcPhysical";
    case dcLogical:
        return "dcLogical";
    case dcVirtual:
        return "dcVirtual";
    }
    // A number cast from outside the enumeration lands here: 7 gives "(EDeviceClass)7".
    return "(EDeviceClass)" + std::to_string(int32_t(value));
}

std::ostream& Devices::operator<<(std::ostream& out, EDeviceClass value) { return out << toText(value); }
