// FileInf::TiffTag: one directory entry and the reads of its value.
#include "fileinf/src/TiffTag.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <cstring>

using namespace FileInf;

namespace {
// Decodes one 12-byte directory entry and hands out its value as bytes, text, integers or a
// rational. The constructor settles once whether the value sits in the entry's last four bytes or
// elsewhere in the data. The typed reads go through data(), which checks the range and picks the
// source; they turn its DataAccessError or a null result into false and leave the output arguments
// untouched. readInlineValue works on the four raw bytes alone and needs no reader.
constexpr uint32_t MaxElementCount = 0x7FFFFFF;
}

TiffTag::TiffTag(EByteOrder byteOrder, TiffNode* parent, const uint8_t* entry)
    : TiffNode(nkTag, byteOrder, parent)
{
    FTagId = readU16(entry);
    FDataType = readU16(entry + 2);
    FCount = readU32(entry + 4);
    // Kept in file order, undecoded, because the width to decode depends on the type: a big-endian
    // SHORT 5 is stored as 00 05 00 00, which read as 32 bits would give 327680.
    std::memcpy(FRawValue.data(), entry + 8, 4);
    // Needs FDataType and FCount from above: three SHORTs make 6 bytes and lie out of line, two
    // make 4 and stay in the entry.
    FOutOfLine = dataSize() > 4;
    if (FOutOfLine)
        FValueOffset = readU32(entry + 8);
}

uint32_t TiffTag::elementSize(uint16_t dataType)
{
    switch (dataType) {
    case tftShort:
    case tftSShort:
        return 2;
    case tftLong:
    case tftSLong:
    case tftFloat:
    case tftIFD:
        return 4;
    case tftRational:
    case tftSRational:
    case tftDouble:
        return 8;
    default:
        return 1;
    }
}

const uint8_t* TiffTag::data(Utils::DataView& reader, uint64_t offset, uint32_t length) const
{
    // Testing the offset first keeps the subtraction from wrapping. For a 6-byte value, offset 4
    // with length 2 passes and offset 6 with length 2 throws.
    if (offset > dataSize() || length > dataSize() - offset)
        throw Utils::DataAccessError(absoluteValueOffset() + offset, length);
    if (!FOutOfLine)
        return FRawValue.data() + offset;
    return reader.data(absoluteValueOffset() + offset, length);
}

bool TiffTag::readString(Utils::DataView& reader, uint32_t maximumLength, std::string& text) const
{
    switch (FDataType) {
    case tftShort:
    case tftLong:
    case tftRational:
    case tftSShort:
    case tftSLong:
    case tftSRational:
    case tftFloat:
    case tftDouble:
    case tftIFD:
        return false;
    default:
        break;
    }
    const auto length = uint32_t(std::min<uint64_t>(dataSize(), maximumLength));
    if (length == 0) {
        text.clear();
        return true;
    }
    try {
        const uint8_t* bytes = data(reader, 0, length);
        if (!bytes)
            return false;
        // A value without a zero byte is taken at its full clipped length, so no terminator is
        // required.
        const auto* end = static_cast<const uint8_t*>(std::memchr(bytes, 0, length));
        text.assign(reinterpret_cast<const char*>(bytes), end ? size_t(end - bytes) : length);
        return true;
    } catch (const Utils::DataAccessError&) {
        return false;
    }
}

bool TiffTag::readUnsigned(Utils::DataView& reader, uint32_t& value) const
{
    return readUnsigned(reader, 0, value);
}

bool TiffTag::readUnsigned(Utils::DataView& reader, uint32_t index, uint32_t& value) const
{
    switch (FDataType) {
    case tftByte:
    case tftSByte:
    case tftShort:
    case tftSShort:
    case tftLong:
    case tftSLong:
        break;
    default:
        return false;
    }
    const uint32_t size = elementSize(FDataType);
    try {
        // The product is formed in 64 bits; index 0x40000000 of a LONG would otherwise wrap to
        // byte 0. An index past the count throws in data() and ends as false.
        const uint8_t* bytes = data(reader, uint64_t(index) * size, size);
        if (!bytes)
            return false;
        value = size == 1 ? bytes[0] : size == 2 ? readU16(bytes) : readU32(bytes);
        return true;
    } catch (const Utils::DataAccessError&) {
        return false;
    }
}

bool TiffTag::readRational(Utils::DataView& reader, uint32_t& numerator, uint32_t& denominator) const
{
    if (FDataType != tftRational && FDataType != tftSRational)
        return false;
    try {
        const uint8_t* bytes = data(reader, 0, 8);
        if (!bytes)
            return false;
        numerator = readU32(bytes);
        denominator = readU32(bytes + 4);
        return true;
    } catch (const Utils::DataAccessError&) {
        return false;
    }
}

bool TiffTag::readInlineValue(uint32_t& value) const
{
    if (FOutOfLine)
        return false;
    switch (FDataType) {
    case tftShort:
    case tftSShort:
        value = readU16(FRawValue.data());
        break;
    case tftLong:
    case tftSLong:
    case tftFloat:
    case tftIFD:
        value = readU32(FRawValue.data());
        break;
    default:
        // The 8-byte types fit the entry only with a count of 0; their first byte is all
        // there is.
        value = FRawValue[0];
        break;
    }
    return true;
}

// At 8 bytes per element the largest accepted count gives 1073741816 bytes, which still fits in 32
// bits. The reads above do not call this check.
bool TiffTag::isValid() const { return FDataType <= tftIFD && FCount >= 1 && FCount <= MaxElementCount; }

void TiffTag::dumpMembers(Log::ObjectDumper& dumper) const
{
    TiffNode::dumpMembers(dumper);
    dumper.member("FTagId", FTagId);
    dumper.member("FDataType", FDataType);
    dumper.member("FCount", FCount);
    dumper.member("FOutOfLine", FOutOfLine);
    dumper.member("FValueOffset", FValueOffset);
}
