// DiscRec::holdsFileSystem: whether the start of a medium carries an ISO 9660 or UDF file
// system, from its sectors 16 and 256 (2048 bytes each).
#pragma once

#include <cstdint>
#include <span>

namespace DiscRec {

/// True for an ISO 9660 volume descriptor ("CD001") or the start of a UDF volume recognition
/// sequence ("BEA01") in sector 16, or a UDF anchor volume descriptor (tag 2 with a valid
/// tag checksum) in sector 256. An empty span stands for a sector that could not be read.
bool holdsFileSystem(std::span<const uint8_t> sector16, std::span<const uint8_t> sector256);

} // namespace DiscRec
