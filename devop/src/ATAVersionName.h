// DevOp::ATAMinorVersionName, DevOp::ATAMajorVersionName: texts of the ATA version words of
// IDENTIFY DEVICE data (words 81 and 80).
#pragma once

#include <cstdint>
#include <string>

namespace DevOp {

/// The standard revision named by the minor version word; "Reserved" for a value not listed.
std::string ATAMinorVersionName(uint16_t word);

/// The highest standard whose bit (8 down to 3) is set in the major version word; "Unknown"
/// when none is.
std::string ATAMajorVersionName(uint16_t word);

} // namespace DevOp
