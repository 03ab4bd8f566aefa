// FileInf::MXFUUID: a 16-byte SMPTE universal label, the key of an MXF packet.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace FileInf {

class MXFUUID {
public:
    /// The 16 bytes at bytes.
    explicit MXFUUID(const uint8_t* bytes);

    const std::array<uint8_t, 16>& bytes() const { return FBytes; }
    /// True when the label starts with the SMPTE prefix 06 0E 2B 34.
    bool hasSMPTEPrefix() const;
    /// "{06,0E,2B,34,...}": the 16 bytes in order as upper-case hexadecimal pairs.
    std::string text() const;

private:
    std::array<uint8_t, 16> FBytes {};
};

} // namespace FileInf
