// Utils: case mapping (Unicode by the built-in case table, plain ASCII, the runtime's locale)
// and tests for printable ASCII text.
#pragma once

#include <string>
#include <string_view>

namespace Utils {

/// Each UTF-16 unit through the simple case folding of Unicode 5.1 (U+00DF and U+0130 stay as
/// they are). Units outside the table, surrogates among them, are kept, so characters beyond
/// U+FFFF are unchanged.
std::u16string toLower(std::u16string_view text);
/// Each UTF-16 unit through the inverse of the simple case folding, restricted to real
/// upper-case partners: U+03B9 gives U+0399, U+00DF stays.
std::u16string toUpper(std::u16string_view text);
/// Through UTF-16 and back; everything from the first ill-formed UTF-8 sequence on is dropped.
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

/// True when toLower (toUpper) gives the text back unchanged; true for the empty text.
bool isLowerCase(std::string_view text);
bool isLowerCase(std::u16string_view text);
bool isUpperCase(std::string_view text);
bool isUpperCase(std::u16string_view text);

/// A-Z to a-z (a-z to A-Z); every other byte unchanged.
std::string toLowerASCII(std::string_view text);
std::string toUpperASCII(std::string_view text);

/// Every byte through the runtime's tolower (toupper) of the current locale.
std::string toLowerLocale(std::string_view text);
std::string toUpperLocale(std::string_view text);

/// True when no byte is below 0x20 or above 0x7F (0x7F itself passes); true for the empty text.
bool isPrintable(std::string_view text);
/// isPrintable and no byte a-z.
bool isPrintableUpperASCII(std::string_view text);
/// isPrintable and no byte A-Z.
bool isPrintableLowerASCII(std::string_view text);

} // namespace Utils
