// DevOp::ESCSIStatus: the SCSI status byte of a request, with its name table for log lines and dumps.
#pragma once

#include <cstdint>

namespace DevOp {

enum ESCSIStatus : uint8_t {
    ssGood = 0x00,
    ssCheckCondition = 0x02,
};

/// The value's name; "<UNKNOWN>" for a value the table does not list.
const char* scsiStatusName(ESCSIStatus value);

} // namespace DevOp
