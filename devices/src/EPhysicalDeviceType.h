// Devices::EPhysicalDeviceType: the kind of a disk or drive, with its text for dumps.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Devices {

enum EPhysicalDeviceType : int32_t {
    pdtUnknown = 0,
    pdtFixedDisk = 1,
    pdtRemovableDisk = 2,
    pdtCDDVD = 3,
    pdtFloppy = 4,
    pdtOther = 5,
};

/// The value's name; any other value as "(EPhysicalDeviceType)" and the number in decimal.
std::string toText(EPhysicalDeviceType value);

/// Writes exactly toText(value).
std::ostream& operator<<(std::ostream& out, EPhysicalDeviceType value);

} // namespace Devices
