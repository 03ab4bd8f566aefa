// ContentRecognition::QuickTime::Atom64: an atom header as read from 16 source bytes: the
// 32-bit size, the type and, when the 32-bit size is 1, the 64-bit size after them.
#pragma once

#include <cstdint>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace Utils {
class DataView;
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
    /// The header at a view position. Bytes past the view's end read as 0, so that an atom
    /// that ends the view (an 8-byte header within its last 16 bytes) is read, and at the end
    /// itself there is no atom (size and type 0). Bytes inside the view that cannot be read
    /// throw as requireData does.
    static Atom64 read(Utils::DataView& view, uint64_t position);

    bool isExtended() const { return FSize32 == 1; }
    uint64_t atomSize() const { return isExtended() ? FSize64 : FSize32; }
    uint32_t headerLength() const { return isExtended() ? 16 : 8; }
    /// The four type characters, non-printable bytes escaped.
    std::string typeText() const;

    /// "Size32", "ID" and, for an extended header, "Size64".
    void dumpMembers(Log::ObjectDumper& dumper) const;
};

} // namespace ContentRecognition::QuickTime
