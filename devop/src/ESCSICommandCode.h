// DevOp::ESCSICommandCode: a SCSI operation code, with its name table for log lines and dumps.
#pragma once

#include <cstdint>

namespace DevOp {

enum ESCSICommandCode : uint8_t {
    sccRequestSense = 0x03,
    sccInquiry = 0x12,
    sccRead10 = 0x28,
    sccATAPassThrough16 = 0x85,
    sccATAPassThrough12 = 0xA1,
    sccPseudoATAPassThrough = 0xCC,
};

/// The value's name; "<UNKNOWN>" for a value the table does not list.
const char* scsiCommandName(ESCSICommandCode value);

} // namespace DevOp
