// FileInf: the names of TIFF field types and of TIFF, Exif, GPS and interoperability tags, for
// log lines and tools.
#pragma once

#include <cstdint>
#include <string>

namespace FileInf {

/// "BYTE" ... "IFD" for 1 to 13, else "<UNKNOWN>".
std::string tiffFieldTypeName(uint32_t type);
/// "EXIF/" and the Exif 2.2 name, else "<EXIF/UNKNOWN>".
std::string exifTagName(uint16_t id);
/// "GPS/" and the Exif 2.2 GPS name (1 to 30), else "<GPS/UNKNOWN>".
std::string gpsTagName(uint16_t id);
/// "INTEROP/InteroperabilityIndex" for 1, else "<INTEROP/UNKNOWN>".
std::string interopTagName(uint16_t id);
/// The name of a tag in the directory the owning tag points to (34665 Exif, 34853 GPS, 40965
/// interoperability; any other id: the TIFF names), else "<UNKNOWN>".
std::string tiffTagName(uint16_t owningTagId, uint16_t id);

} // namespace FileInf
