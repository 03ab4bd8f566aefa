// DevOp::ESCSISenseResponse: the sense response code (first sense byte without bit 7), with its name table for log lines and dumps.
#pragma once

#include <cstdint>

namespace DevOp {

enum ESCSISenseResponse : uint8_t {
    srCurrentFixed = 0x70,
    srDeferredFixed = 0x71,
    srCurrentDescriptor = 0x72,
    srDeferredDescriptor = 0x73,
    srVendorSpecific = 0x7F,
};

/// The value's name; "<UNKNOWN>" for a value the table does not list.
const char* scsiSenseResponseName(ESCSISenseResponse value);

} // namespace DevOp
