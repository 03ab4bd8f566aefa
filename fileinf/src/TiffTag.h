// FileInf::TiffTag: one entry of an image file directory, with the reads of its value.
#pragma once

#include "fileinf/src/TiffNode.h"

#include <array>
#include <cstdint>
#include <string>

namespace Utils {
class DataView;
}

namespace FileInf {

enum ETiffFieldType : uint16_t {
    tftByte = 1,
    tftASCII = 2,
    tftShort = 3,
    tftLong = 4,
    tftRational = 5,
    tftSByte = 6,
    tftUndefined = 7,
    tftSShort = 8,
    tftSLong = 9,
    tftSRational = 10,
    tftFloat = 11,
    tftDouble = 12,
    tftIFD = 13,
};

class TiffTag : public TiffNode {
public:
    /// Decodes a 12-byte directory entry in the byte order.
    TiffTag(EByteOrder byteOrder, TiffNode* parent, const uint8_t* entry);

    /// Bytes per element of a field type; 1 for any type outside 1 to 13.
    static uint32_t elementSize(uint16_t dataType);

    /// Count × element size.
    uint64_t dataSize() const { return uint64_t(FCount) * elementSize(FDataType); }
    /// Bytes [offset, offset + length) of the value, read through the top-level reader for an
    /// out-of-line value; null when the view cannot supply them. Throws
    /// Utils::DataAccessError when the range passes the value's end.
    const uint8_t* data(Utils::DataView& reader, uint64_t offset, uint32_t length) const;
    /// The value of a byte or text type as text up to its first zero byte, at most
    /// maximumLength bytes; false for the numeric types or unreadable data.
    bool readString(Utils::DataView& reader, uint32_t maximumLength, std::string& text) const;
    /// The first element of a BYTE, SBYTE, SHORT, SSHORT, LONG or SLONG value, without sign
    /// extension; false for other types or unreadable data.
    bool readUnsigned(Utils::DataView& reader, uint32_t& value) const;
    /// Element `index` of a BYTE, SHORT or LONG type (or their signed forms).
    bool readUnsigned(Utils::DataView& reader, uint32_t index, uint32_t& value) const;
    /// The first element's halves of a RATIONAL or SRATIONAL value.
    bool readRational(Utils::DataView& reader, uint32_t& numerator, uint32_t& denominator) const;
    /// An in-line value as a whole: 16 bits for SHORT and SSHORT, 32 bits for LONG, SLONG,
    /// FLOAT and IFD, the first byte for every other type; false for an out-of-line value.
    bool readInlineValue(uint32_t& value) const;

    uint64_t absoluteValueOffset() const { return FValueOffset + baseOffset(); }
    /// Type at most 13 and count from 1 to 134217727.
    bool isValid() const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

    uint16_t FTagId = 0;
    uint16_t FDataType = 0;
    uint32_t FCount = 0;
    bool FOutOfLine = false;
    uint32_t FValueOffset = 0;
    std::array<uint8_t, 4> FRawValue {};
};

} // namespace FileInf
