// Utils::CaseTable: the Unicode 5.1 case-folding rows that case mapping is built from
// (generated into CaseTable.cpp by foundation/scripts/make_case_table.py).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Utils {

/// The status of a row in the Unicode case-folding data.
enum ECaseRowKind : uint8_t {
    ckCommon, ///< C: the folding shared by the simple and the full folding
    ckFull, ///< F: the last code point of a full folding that expands
    ckSimple, ///< S: the simple folding of a code point that also has a full one
    ckTurkic, ///< T: the Turkic folding
};

struct CaseTableRow {
    char32_t FCodePoint;
    char32_t FFolded;
    ECaseRowKind FKind;
    /// True when FCodePoint is the simple upper-case mapping of FFolded.
    bool FUpperInverse;
};

constexpr size_t CaseTableRows = 1140;

/// The rows in ascending code-point order (a full row before the simple row of the same code
/// point), followed by one row of zeros.
extern const std::array<CaseTableRow, CaseTableRows + 1> CaseTable;

} // namespace Utils
