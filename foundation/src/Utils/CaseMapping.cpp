// Utils: case mapping and printable-text tests.
#include "foundation/src/Utils/CaseMapping.h"

#include "foundation/src/Utils/CaseTable.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>

using namespace Utils;

namespace {

/// One entry per UTF-16 unit: the unit itself where the table has no mapping.
using UnitMap = std::array<char16_t, 0x10000>;

struct CaseMaps {
    UnitMap FLower;
    UnitMap FUpper;

    CaseMaps()
    {
        std::bitset<0x10000> lowerSet;
        std::bitset<0x10000> upperSet;
        for (size_t unit = 0; unit < 0x10000; ++unit)
            FLower[unit] = FUpper[unit] = char16_t(unit);
        // Only the simple foldings: the last code point of a full folding (U+00DF -> U+0073,
        // U+0130 -> U+0307) is not the lower case of anything, and a Turkic row would make
        // the mapping depend on the language.
        for (const CaseTableRow& row : CaseTable) {
            if (row.FCodePoint == 0)
                break;
            if (row.FKind != ckCommon && row.FKind != ckSimple)
                continue;
            if (row.FCodePoint < 0x10000 && !lowerSet[row.FCodePoint]) {
                lowerSet[row.FCodePoint] = true;
                FLower[row.FCodePoint] = char16_t(row.FFolded);
            }
            // Several code points fold to one value (U+0345, U+0399 and U+1FBE to U+03B9);
            // the upper map takes the one that is its upper case.
            if (row.FUpperInverse && row.FFolded < 0x10000 && !upperSet[row.FFolded]) {
                upperSet[row.FFolded] = true;
                FUpper[row.FFolded] = char16_t(row.FCodePoint);
            }
        }
    }
};

const CaseMaps& caseMaps()
{
    static const CaseMaps maps; // built once, safely also when two threads come first together
    return maps;
}

bool isASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u16string mapUnits(std::u16string_view text, const UnitMap& map)
{
    std::u16string result(text.size(), u'\0');
    std::transform(text.begin(), text.end(), result.begin(), [&map](char16_t unit) { return map[unit]; });
    return result;
}

std::string mapUTF8(std::string_view text, const UnitMap& map)
{
    if (isASCII(text)) {
        std::string result(text.size(), '\0');
        std::transform(text.begin(), text.end(), result.begin(),
            [&map](char c) { return char(map[static_cast<unsigned char>(c)]); });
        return result;
    }
    std::u16string units = toUTF16(text);
    for (char16_t& unit : units)
        unit = map[unit];
    return toUTF8(units);
}

template <typename Function> std::string mapBytes(std::string_view text, Function function)
{
    std::string result(text.size(), '\0');
    std::transform(text.begin(), text.end(), result.begin(),
        [&function](char c) { return char(function(static_cast<unsigned char>(c))); });
    return result;
}

} // namespace

std::u16string Utils::toLower(std::u16string_view text) { return mapUnits(text, caseMaps().FLower); }

std::u16string Utils::toUpper(std::u16string_view text) { return mapUnits(text, caseMaps().FUpper); }

std::string Utils::toLower(std::string_view text) { return mapUTF8(text, caseMaps().FLower); }

std::string Utils::toUpper(std::string_view text) { return mapUTF8(text, caseMaps().FUpper); }

bool Utils::isLowerCase(std::string_view text) { return toLower(text) == text; }

bool Utils::isLowerCase(std::u16string_view text)
{
    const UnitMap& map = caseMaps().FLower;
    return std::all_of(text.begin(), text.end(), [&map](char16_t unit) { return map[unit] == unit; });
}

bool Utils::isUpperCase(std::string_view text) { return toUpper(text) == text; }

bool Utils::isUpperCase(std::u16string_view text)
{
    const UnitMap& map = caseMaps().FUpper;
    return std::all_of(text.begin(), text.end(), [&map](char16_t unit) { return map[unit] == unit; });
}

std::string Utils::toLowerASCII(std::string_view text)
{
    return mapBytes(text, [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
}

std::string Utils::toUpperASCII(std::string_view text)
{
    return mapBytes(text, [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; });
}

std::string Utils::toLowerLocale(std::string_view text)
{
    // The byte goes in as unsigned char: a negative char is outside tolower's domain.
    return mapBytes(text, [](unsigned char c) { return std::tolower(c); });
}

std::string Utils::toUpperLocale(std::string_view text)
{
    return mapBytes(text, [](unsigned char c) { return std::toupper(c); });
}

bool Utils::isPrintable(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte <= 0x7F;
    });
}

bool Utils::isPrintableUpperASCII(std::string_view text)
{
    return isPrintable(text)
        && std::none_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool Utils::isPrintableLowerASCII(std::string_view text)
{
    return isPrintable(text)
        && std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}
