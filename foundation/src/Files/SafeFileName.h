// Files::safeFileName: turns a name read from a medium (a directory entry, a metadata text)
// into one path component that stays inside the folder it is joined to. Such names are data:
// they may hold separators, control bytes, "..", a leading '-' that a tool would read as an
// option, broken UTF-8 or any length.
#pragma once

#include <string>
#include <string_view>

namespace Files {

/// The name with '/', '\', NUL, every other control byte (below 32 and 127) and every byte
/// that is not part of valid UTF-8 replaced by '_'; a leading '-' becomes '_'; "", "." and
/// ".." become "_", "_" and "__". A result longer than 255 bytes is cut at a character
/// boundary before its extension (the text from the last '.', when that is at most 32 bytes
/// long), so that the extension is kept.
std::string safeFileName(std::string_view name);

} // namespace Files
