// The atom-type vocabulary of the QuickTime reassembly: type codes, the fixed type sets and the
// validity tests of atom headers.
#pragma once

#include "defragmenter/src/Defragmenter/QuickTime/Impl/Atom64.h"

#include <cstdint>
#include <string>

namespace ContentRecognition::QuickTime {

/// The type code of four characters, read big-endian.
constexpr uint32_t fourCC(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8
        | uint32_t(uint8_t(text[3]));
}

inline constexpr uint32_t TypeMoov = fourCC("moov");
inline constexpr uint32_t TypeMdat = fourCC("mdat");
inline constexpr uint32_t TypeMoof = fourCC("moof");
inline constexpr uint32_t TypeFtyp = fourCC("ftyp");
inline constexpr uint32_t TypeTrak = fourCC("trak");

/// Letters, digits and 0xA9; after a blank only blanks.
bool isValidAtomType(uint32_t type);
/// moov, mdat, wide, pnot, moof, free, skip, ftyp, meta, uuid.
bool isTopLevelAtomType(uint32_t type);
/// moov and ftyp: one of each per file.
bool isFileStartAtomType(uint32_t type);
/// The atoms whose children are read: moov, moof, trak, mdia, minf, cmov, udta, stbl, cnth, cnop.
bool isContainerAtomType(uint32_t type);
/// A top-level type whose atom, starting at position, ends at or before limit.
bool isKnownTopLevelAtom(const Atom64& header, uint64_t position, uint64_t limit);
inline bool isKnownTopLevelAtom(const Atom64& header, uint64_t limit) { return isKnownTopLevelAtom(header, 0, limit); }
/// The four characters of a type; bytes outside 0x20-0x7E escaped, since they come from the data.
std::string atomTypeText(uint32_t type);

} // namespace ContentRecognition::QuickTime
