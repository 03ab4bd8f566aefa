#include "devop/src/ESCSISenseKey.h"

const char* DevOp::scsiSenseKeyName(ESCSISenseKey value)
{
    switch (uint8_t(value)) {
    // clang-format off
    case 0: return "NO SENSE";
    case 1: return "RECOVERED ERROR";
    case 2: return "NOT READY";
    case 3: return "MEDIUM ERROR";
    case 4: return "HARDWARE ERROR";
    case 5: return "ILLEGAL REQUEST";
    case 6: return "UNIT ATTENTION";
    case 7: return "DATA PROTECT";
    case 8: return "BLANK CHECK";
    case 9: return "VENDOR SPECIFIC";
    case 10: return "COPY ABORTED";
    case 11: return "ABORTED COMMAND";
    case 13: return "VOLUME OVERFLOW";
    case 14: return "MISCOMPARE";
    // clang-format on
    }
    return "<UNKNOWN>";
}
