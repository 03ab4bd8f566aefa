// Devices::EBusType: the bus a disk or drive is attached by, with its text for dumps.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Devices {

enum EBusType : int32_t {
    btUnknown = 0,
    btATAPI = 1,
    btUSB = 2,
    btFireWire = 3,
    btSCSI = 4,
    btSATA = 5,
    btNVME = 6,
    btOFANVME = 7,
    btFloppy = 8,
    btLoopback = 9,
    btOther = 10,
};

/// The value's name; any other value as "(EBusType)" and the number in decimal.
std::string toText(EBusType value);

/// Writes exactly toText(value).
std::ostream& operator<<(std::ostream& out, EBusType value);

} // namespace Devices
