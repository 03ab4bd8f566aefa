// DevOp identity texts: ATA strings of IDENTIFY data and serial numbers stored as hexadecimal
// text, as the drive-number decision compares them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace DevOp {

/// Words [firstWord, lastWord] of a 512-byte IDENTIFY block as an ATA string: each word's high
/// byte then its low byte, zero bytes read as blanks, the result trimmed.
std::string ataIdentifyString(const uint8_t* block, size_t firstWord, size_t lastWord);

/// A serial number stored as hexadecimal text: each whole group of four digits gives two
/// characters, the second digit pair's first (the words are byte-swapped). Leading blanks,
/// zero characters and one to three digits left over at the end are dropped; a text of fewer
/// than four characters gives an empty serial; the result is trimmed.
std::string decodeHexSerial(std::string_view text);

} // namespace DevOp
