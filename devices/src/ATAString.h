// Devices::ataStringToText: the text of an ATA IDENTIFY string field (model, serial,
// firmware), whose words hold their first character in the high byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Devices {

/// The high then the low byte of each word, up to the first zero byte, trimmed of blanks,
/// tabs and zero bytes at both ends.
std::string ataStringToText(const uint16_t* words, size_t count);

} // namespace Devices
