#include "devop/src/ESCSICommandCode.h"

const char* DevOp::scsiCommandName(ESCSICommandCode value)
{
    switch (uint8_t(value)) {
    // clang-format off
    case 0x03: return "REQUEST SENSE";
    case 0x12: return "INQUIRY";
    case 0x28: return "READ(10)";
    case 0x2A: return "WRITE(10)";
    case 0x85: return "ATA PASS THROUGH 16";
    case 0xA1: return "ATA PASS THROUGH 12";
    case 0xCC: return "PSEUDO ATA PASSTHROUGH";
    case 0xD1: return "PROGRADE CMD56";
    // clang-format on
    }
    return "<UNKNOWN>";
}
