// DevOp::ESCSISenseKey: the sense key (0 to 15), with its name table for log lines and dumps.
#pragma once

#include <cstdint>

namespace DevOp {

enum ESCSISenseKey : uint8_t {
    skNoSense = 0,
    skRecoveredError = 1,
    skIllegalRequest = 5,
};

/// The value's name; "<UNKNOWN>" for a value the table does not list.
const char* scsiSenseKeyName(ESCSISenseKey value);

} // namespace DevOp
