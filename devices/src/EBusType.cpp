/*
 * Turns bus values into their enumerator names for dumps, with streaming built on the same text.
 */
#include "devices/src/EBusType.h"

#include <ostream>

using namespace Devices;

std::string Devices::toText(EBusType value)
{
    // Having no default label lets a compiler warn when a new enumerator lacks its case.
    switch (value) {
    case btUnknown:
        return "btUnknown";
    case btATAPI:
        return "btATAPI";
    case btUSB:
        return "btUSB";
    case btFireWire:
        return "btFireWire";
    case btSCSI:
        return "btSCSI";
    case btSATA:
        return "btSATA";
    case btNVME:
        return "btNVME";
    case btOFANVME:
        return "btOFANVME";
    case btFloppy:
        return "btFloppy";
    case btLoopback:
        return "btLoopback";
    case btOther:
        return "btOther";
    }
    // Reached by values outside the enumeration: 42 gives "(EBusType)42".
    return "(EBusType)" + std::to_string(int32_t(value));
}

std::ostream& Devices::operator<<(std::ostream& out, EBusType value) { return out << toText(value); }
