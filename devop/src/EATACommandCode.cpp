/*
 * Maps an ATA command code to a readable name, which ATACommand uses in its dumps and
 * descriptions. The names are string literals, so the pointer stays valid for the whole run and
 * must not be freed.
 */
#include "devop/src/EATACommandCode.h"

const char* DevOp::ataCommandName(EATACommandCode value)
{
    // Switching on the raw byte allows cases for codes whether or not the enum names them. Only
    // the command code counts, so 0xB0 gives "SMART" whatever the features register holds.
    switch (uint8_t(value)) {
    // clang-format off
    case 0x06: return "DATA SET MANAGEMENT";
    case 0x08: return "DEVICE RESET";
    case 0x20: return "READ SECTORS";
    case 0x24: return "READ SECTORS EXT";
    case 0x25: return "READ DMA EXT";
    case 0x29: return "READ MULTIPLE EXT";
    case 0x2F: return "READ LOG EXT";
    case 0x30: return "WRITE SECTORS";
    case 0x31: return "PHISON ENABLE AUTO PREFORMAT";
    case 0x34: return "WRITE SECTORS EXT";
    case 0x35: return "WRITE DMA EXT";
    case 0x39: return "WRITE MULTIPLE EXT";
    case 0x47: return "READ LOG DMA EXT";
    case 0x84: return "DATA SET MANAGEMENT (INTEL)";
    case 0x90: return "EXECUTE DEVICE DIAGNOSTIC";
    case 0x92: return "DOWNLOAD MICROCODE";
    case 0x93: return "DOWNLOAD MICROCODE DMA";
    case 0xA1: return "IDENTIFY PACKET DEVICE";
    case 0xB0: return "SMART";
    case 0xB4: return "SANITIZE";
    case 0xC3: return "WRITE MULTIPLE";
    case 0xC4: return "READ MULTIPLE";
    case 0xC8: return "READ DMA";
    case 0xCA: return "WRITE DMA";
    case 0xD6: return "SMART WRITE LOG";
    case 0xE0: return "PHISON VENDOR ENABLE";
    case 0xEC: return "IDENTIFY DEVICE";
    case 0xF3: return "SECURITY ERASE PREPARE";
    case 0xF4: return "SECURITY ERASE UNIT";
    // clang-format on
    }
    // Never null, so ATACommand::debugPrint can build a std::string from it directly.
    return "<UNKNOWN>";
}
