// FileInf::QTAtom64: a QuickTime / ISO media atom header as stored: a 32-bit size, four type
// characters and, when the 32-bit size is 1, a 64-bit size after them.
#pragma once

#include <cstdint>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace FileInf {

/// The big-endian value of four type characters ("moov" → 0x6D6F6F76).
constexpr uint32_t fourCC(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16
        | uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

/// The four characters of a type code, byte for byte.
std::string fourCCText(uint32_t type);

class QTAtom64 {
public:
    QTAtom64() = default;
    /// From the first 8 bytes of a header; the 64-bit size is 0 until setExtendedSize.
    explicit QTAtom64(const uint8_t* header);

    void setExtendedSize(uint64_t size) { FSize64 = size; }
    /// A 32-bit size of 1 announces the 64-bit size after the type.
    bool hasExtendedSize() const { return FSize32 == 1; }

    uint32_t size32() const { return FSize32; }
    /// The atom's size with its header: the 32-bit size, or the 64-bit one when it is 1.
    uint64_t size() const { return hasExtendedSize() ? FSize64 : FSize32; }
    /// The type as a big-endian four-character code.
    uint32_t type() const { return FType; }

    /// "ID" (the four type characters) and "Size32".
    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    uint32_t FSize32 = 0;
    uint32_t FType = 0;
    uint64_t FSize64 = 0;
};

} // namespace FileInf
