// The QuickTime atom-type vocabulary.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomTypes.h"

#include "foundation/src/Utils/TextFormat.h"

#include <algorithm>
#include <array>

using namespace ContentRecognition::QuickTime;

namespace {

// Sorts 32-bit atom type codes into fixed sets and judges whether a header read from raw bytes is
// plausible. Codes are big-endian integers that fourCC builds at compile time, so a lookup
// compares numbers and not strings. isValidAtomType looks only at the characters, while
// isKnownTopLevelAtom wants a listed type and an end within the limit.
constexpr std::array<uint32_t, 10> TopLevelAtomTypes = { fourCC("moov"), fourCC("mdat"), fourCC("wide"),
    fourCC("pnot"), fourCC("moof"), fourCC("free"), fourCC("skip"), fourCC("ftyp"), fourCC("meta"), fourCC("uuid") };
constexpr std::array<uint32_t, 2> FileStartAtomTypes = { fourCC("moov"), fourCC("ftyp") };
// AtomInformation::parseChildren descends into the types listed here, so a type added to this set
// has its whole body behind the header read as atoms.
constexpr std::array<uint32_t, 10> ContainerAtomTypes = { fourCC("moov"), fourCC("moof"), fourCC("trak"),
    fourCC("mdia"), fourCC("minf"), fourCC("cmov"), fourCC("udta"), fourCC("stbl"), fourCC("cnth"), fourCC("cnop") };

template <size_t N> bool contains(const std::array<uint32_t, N>& set, uint32_t type)
{
    return std::find(set.begin(), set.end(), type) != set.end();
}

} // namespace

// Goes from the first character to the last. "url " passes, "a b " fails at the b behind the
// blank, and four blanks pass.
bool ContentRecognition::QuickTime::isValidAtomType(uint32_t type)
{
    bool blankSeen = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t c = uint8_t(type >> shift);
        if (blankSeen) {
            if (c != ' ')
                return false;
            continue;
        }
        if (c == ' ') {
            blankSeen = true;
            continue;
        }
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != 0xA9)
            return false;
    }
    return true;
}

bool ContentRecognition::QuickTime::isTopLevelAtomType(uint32_t type) { return contains(TopLevelAtomTypes, type); }

bool ContentRecognition::QuickTime::isFileStartAtomType(uint32_t type) { return contains(FileStartAtomTypes, type); }

bool ContentRecognition::QuickTime::isContainerAtomType(uint32_t type) { return contains(ContainerAtomTypes, type); }

bool ContentRecognition::QuickTime::isKnownTopLevelAtom(const Atom64& header, uint64_t position, uint64_t limit)
{
    const uint64_t size = header.atomSize();
    // position <= limit is tested before the subtraction, which would wrap otherwise. With
    // position 900 and limit 1000 a size of 100 passes and 101 fails. A size of 0 passes too, so a
    // caller that advances by the size must also compare it with the header length.
    return isTopLevelAtomType(header.FType) && position <= limit && size <= limit - position;
}

std::string ContentRecognition::QuickTime::atomTypeText(uint32_t type)
{
    const uint8_t bytes[4] = { uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type) };
    return Utils::escapeNonPrintable(bytes, 4);
}
