// DevOp::EATACommandCode: an ATA command opcode, with its name table for log lines and dumps.
#pragma once

#include <cstdint>

namespace DevOp {

enum EATACommandCode : uint8_t {
    accDeviceReset = 0x08,
    accSMART = 0xB0,
    accIdentifyDevice = 0xEC,
};

/// The value's name; "<UNKNOWN>" for a value the table does not list.
const char* ataCommandName(EATACommandCode value);

} // namespace DevOp
