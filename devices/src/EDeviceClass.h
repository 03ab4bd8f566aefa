// Devices::EDeviceClass: the kind of a device (disk, volume, image file), with its text for dumps.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Devices {

enum EDeviceClass : int32_t {
    dcUnknown = 0,
    dcPhysical = 1,
    dcLogical = 2,
    dcVirtual = 3,
};

/// The value's name; any other value as "(EDeviceClass)" and the number in decimal.
std::string toText(EDeviceClass value);

/// Writes exactly toText(value).
std::ostream& operator<<(std::ostream& out, EDeviceClass value);

} // namespace Devices
