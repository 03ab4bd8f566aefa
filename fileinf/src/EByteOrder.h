// FileInf::EByteOrder: the byte order of a file's data.
#pragma once

#include <cstdint>

namespace FileInf {

enum EByteOrder : uint32_t {
    boUnknown = 0,
    boLSB = 1, // little-endian
    boMSB = 2, // big-endian
};

/// "Unknown", "LSB", "MSB"; "Undefined" for any other value.
const char* byteOrderName(EByteOrder byteOrder);

} // namespace FileInf
