#include "devop/src/ESCSIStatus.h"

const char* DevOp::scsiStatusName(ESCSIStatus value)
{
    switch (uint8_t(value)) {
    // clang-format off
    case 0x00: return "OK";
    case 0x02: return "CHECK CONDITION";
    case 0x04: return "CONDITION MET";
    case 0x08: return "BUSY";
    case 0x10: return "INTERMEDIATE";
    case 0x14: return "INTERMEDIATE CONDITION MET";
    case 0x18: return "RESERVATION CONFLICT";
    case 0x22: return "COMMAND TERMINATED";
    case 0x28: return "QUEUE FULL";
    case 0x30: return "ACA ACTIVE";
    case 0x40: return "TASK ABORTED";
    // clang-format on
    }
    return "<UNKNOWN>";
}
