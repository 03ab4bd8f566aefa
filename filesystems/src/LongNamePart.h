// FileSystems::longNamePart: the characters of one FAT long-name entry.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace FileSystems {

/// The entry's 13 UTF-16 characters up to the first 0x0000, in UTF-8. The caller joins the parts
/// of one name; `ended`, where given, says whether a 0x0000 ended the name in this part.
std::string longNamePart(std::span<const uint8_t, 32> entry, bool* ended = nullptr);

} // namespace FileSystems
