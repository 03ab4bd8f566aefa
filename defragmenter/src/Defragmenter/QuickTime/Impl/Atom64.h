// ContentRecognition::QuickTime::Atom64: an atom header as read from 16 source bytes: the
// 32-bit size, the type and, when the 32-bit size is 1, the 64-bit size after them.
#pragma once

#include <cstdint>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace ContentRecognition::QuickTime {

struct Atom64 {
    /// Bytes read for every header, also for an 8-byte one.
    static constexpr uint32_t ReadLength = 16;

    uint32_t FSize32 = 0;
    uint32_t FType = 0;
    uint64_t FSize64 = 0;

    /// The header of the 16 big-endian bytes.
    static Atom64 fromBytes(const uint8_t* bytes);

    bool isExtended() const { return FSize32 == 1; }
    uint64_t atomSize() const { return isExtended() ? FSize64 : FSize32; }
    uint32_t headerLength() const { return isExtended() ? 16 : 8; }
    /// The four type characters, non-printable bytes escaped.
    std::string typeText() const;

    /// "Size32", "ID" and, for an extended header, "Size64".
    void dumpMembers(Log::ObjectDumper& dumper) const;
};

} // namespace ContentRecognition::QuickTime
