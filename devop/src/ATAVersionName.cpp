/*
 * Turns the two ATA version words into text, the minor one by exact value and the major one by its
 * highest known bit. Both functions return a text for any word, so callers need no error path.
 */
#include "devop/src/ATAVersionName.h"

#include "foundation/src/Log/LogMacros.h"

#include <iomanip>

std::string DevOp::ATAMinorVersionName(uint16_t word)
{
    // The values do not follow the order of the standards: 0x0014 is an ATA/ATAPI-4 draft between
    // two ATA/ATAPI-5 ones. Each therefore needs its own case, and comparing words does not tell
    // which standard is newer.
    switch (word) {
    // clang-format off
    case 0x0000: case 0xFFFF: return "Minor version is not reported";
    case 0x000D: return "ATA/ATAPI-4 X3T13 1153D version 6";
    case 0x000E: return "ATA/ATAPI-4 T13 1153D version 13";
    case 0x000F: return "ATA/ATAPI-4 X3T13 1153D version 7";
    case 0x0010: return "ATA/ATAPI-4 T13 1153D version 18";
    case 0x0011: return "ATA/ATAPI-4 T13 1153D version 15";
    case 0x0012: return "ATA/ATAPI-4 published, ANSI INCITS 317-1998";
    case 0x0013: return "ATA/ATAPI-5 T13 1321D version 3";
    case 0x0014: return "ATA/ATAPI-4 T13 1153D version 14";
    case 0x0015: return "ATA/ATAPI-5 T13 1321D version 1";
    case 0x0016: return "ATA/ATAPI-5 published, ANSI INCITS 340-2000";
    case 0x0017: return "ATA/ATAPI-4 T13 1153D version 17";
    case 0x0018: return "ATA/ATAPI-6 T13 1410D version 0";
    case 0x0019: return "ATA/ATAPI-6 T13 1410D version 3a";
    case 0x001A: return "ATA/ATAPI-7 T13 1532D version 1";
    case 0x001B: return "ATA/ATAPI-6 T13 1410D version 2";
    case 0x001C: return "ATA/ATAPI-6 T13 1410D version 1";
    case 0x001D: return "ATA/ATAPI-7 published ANSI INCITS 397-2005";
    case 0x001E: return "ATA/ATAPI-7 T13 1532D version 0";
    case 0x0021: return "ATA/ATAPI-7 T13 1532D version 4a";
    case 0x0022: return "ATA/ATAPI-6 published ANSI INCITS 361-2002";
    case 0x0027: return "ATA8-ACS version 3c";
    case 0x0028: return "ATA8-ACS version 6";
    case 0x0029: return "ATA8-ACS version 4";
    case 0x0031: return "ACS-2 revision 2";
    case 0x0033: return "ATA8-ACS version 3e";
    case 0x0039: return "ATA8-ACS version 4c";
    case 0x0042: return "ATA8-ACS version 3f";
    case 0x0052: return "ATA8-ACS version 3b";
    case 0x0107: return "ATA8-ACS version 2d";
    case 0x0110: return "ACS-2 revision 3";
    // clang-format on
    }
    // Zero has already returned above, and the listed revisions begin at 0x000D.
    if (word >= 0x0001 && word <= 0x000C)
        return "Obsolete";
    // The prefix is written by hand and the digits padded to four, so 0x20 is logged as 0x0020.
    LOG_DEBUG_GLOBAL() << "No minor version name data for 0x" << std::noshowbase << std::hex << std::setw(4) << std::setfill('0')
                       << word;
    return "Reserved";
}

std::string DevOp::ATAMajorVersionName(uint16_t word)
{
    static const char* const Names[] = { "Obsolete", "ATA/ATAPI-4", "ATA/ATAPI-5", "ATA/ATAPI-6", "ATA/ATAPI-7",
        "ATA8-ACS" };
    // Going down from bit 8 makes the newest standard win: 0x00F0 has bits 4 to 7 set, stops at
    // bit 7 and gives Names[4], ATA/ATAPI-7. Bits above 8 are ignored, so 0x0200 alone gives
    // "Unknown". The loop bounds and the offset 3 must change together with the table.
    for (int bit = 8; bit >= 3; --bit)
        if (word & (1u << bit))
            return Names[bit - 3];
    return "Unknown";
}
