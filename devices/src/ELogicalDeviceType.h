// Devices::ELogicalDeviceType: the kind of a volume, with its text for dumps.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Devices {

enum ELogicalDeviceType : int32_t {
    ldtUnknown = 0,
    ldtFixedDisk = 1,
    ldtRemovableDisk = 2,
    ldtCDDVD = 3,
    ldtFloppy = 4,
    ldtOther = 5,
};

/// The value's name; any other value as "(ELogicalDeviceType)" and the number in decimal.
std::string toText(ELogicalDeviceType value);

/// Writes exactly toText(value).
std::ostream& operator<<(std::ostream& out, ELogicalDeviceType value);

} // namespace Devices
