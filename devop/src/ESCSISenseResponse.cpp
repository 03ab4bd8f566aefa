#include "devop/src/ESCSISenseResponse.h"

const char* DevOp::scsiSenseResponseName(ESCSISenseResponse value)
{
    switch (uint8_t(value)) {
    // clang-format off
    case 0x70: return "CURRENT FIXED";
    case 0x71: return "DEFERRED FIXED";
    case 0x72: return "CURRENT DESCRIPTOR";
    case 0x73: return "DEFERRED DESCRIPTOR";
    case 0x7F: return "VENDOR SPECIFIC";
    // clang-format on
    }
    return "<UNKNOWN>";
}
