// Utils: conversions between UTF-8, UTF-16 and UTF-32 after the Unicode reference converter,
// validity tests, and the locale's multibyte conversions.
//
// Ill-formed UTF-8 is never repaired: a conversion stops at the first ill-formed or cut-off
// sequence and keeps what it produced before it. UTF-16 input is converted leniently unless a
// form says strict: an unpaired surrogate is then encoded as it stands (0xED 0xA0..0xBF ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Utils {

/// How a buffer conversion ended. The order differs from the reference converter's.
enum EConversionResult : uint8_t {
    crOK = 0,
    crSourceExhausted = 1, ///< the source ends inside a character
    crSourceIllegal = 2, ///< an ill-formed sequence, or a surrogate code point in strict mode
    crTargetExhausted = 3, ///< the caller's buffer is full
};

enum EConversionMode : uint8_t {
    cmStrict,
    cmLenient,
};

// ---- Length-based family: the whole text, embedded zeros included, lenient; the output ends
// where the conversion stopped.

std::string toUTF8(std::u16string_view text);
/// Zero-terminated text; null gives the empty text.
std::string toUTF8(const char16_t* text);
void appendUTF8(std::string& target, std::u16string_view text);
void appendUTF8(std::string& target, const char16_t* text);

std::u16string toUTF16(std::string_view text);
/// Zero-terminated text; null gives the empty text.
std::u16string toUTF16(const char* text);
void appendUTF16(std::u16string& target, std::string_view text);
void appendUTF16(std::u16string& target, const char* text);

/// UTF-16 to UTF-8 through the strict converter: the output ends before the first unpaired
/// surrogate (and before a high surrogate that ends the text).
std::string utf16ToUTF8Strict(std::u16string_view text);

// ---- Buffer forms: `written` receives the number of target units written in every case.

EConversionResult convertUTF8ToUTF16(
    const char* source, size_t sourceLength, char16_t* target, size_t targetCapacity, size_t& written);
EConversionResult convertUTF16ToUTF8(
    const char16_t* source, size_t sourceLength, char* target, size_t targetCapacity, size_t& written);
EConversionResult convertUTF8ToUTF32(const char* source, size_t sourceLength, char32_t* target,
    size_t targetCapacity, size_t& written, EConversionMode mode);
EConversionResult convertUTF16ToUTF32(const char16_t* source, size_t sourceLength, char32_t* target,
    size_t targetCapacity, size_t& written, EConversionMode mode);
/// A value above U+10FFFF becomes U+FFFD and the result is crSourceIllegal; the conversion
/// goes on. A surrogate value stops a strict conversion and is written as it stands in a
/// lenient one.
EConversionResult convertUTF32ToUTF8(const char32_t* source, size_t sourceLength, char* target,
    size_t targetCapacity, size_t& written, EConversionMode mode);
/// A value above U+10FFFF becomes U+FFFD (lenient) or is skipped (strict), with the result
/// crSourceIllegal; the conversion goes on. A surrogate value stops a strict conversion and
/// becomes U+FFFD in a lenient one.
EConversionResult convertUTF32ToUTF16(const char32_t* source, size_t sourceLength, char16_t* target,
    size_t targetCapacity, size_t& written, EConversionMode mode);

// ---- Appending converters that need no target size.

/// The wide text up to its first zero character, leniently to UTF-8.
void wideToUTF8(std::u16string_view wide, std::string& target);
/// UTF-8 to UTF-16; the appended part is cut at its first zero character.
void utf8ToWide(std::string_view text, std::u16string& target);
void utf16ToUTF8(std::u16string_view text, std::string& target);
void utf32ToUTF8(std::u32string_view text, std::string& target);
void utf8ToUTF16(std::string_view text, std::u16string& target);
void utf8ToUTF32(std::string_view text, std::u32string& target);
/// Through UTF-8: a surrogate value ends the conversion there.
void utf32ToUTF16(std::u32string_view text, std::u16string& target);
/// Through UTF-8: an unpaired surrogate ends the conversion there.
void utf16ToUTF32(std::u16string_view text, std::u32string& target);
/// The wide text up to its first zero character, through UTF-8.
void wideToUTF32(std::u16string_view wide, std::u32string& target);
/// Through UTF-8 and UTF-16; the appended part is cut at its first zero character.
void utf32ToWide(std::u32string_view text, std::u16string& target);

// ---- Validity.

/// True when a strict conversion of the whole text to UTF-8 ends with crOK.
bool isValidUTF16(std::u16string_view text);
bool isValidUTF32(std::u32string_view text);
/// True when the text begins with a complete, well-formed UTF-8 sequence.
bool isValidUTF8Start(std::string_view text);
/// The length (1 to 4) of the well-formed UTF-8 sequence at text[at], with its code point;
/// 0 when the bytes there form none (a stray continuation byte, a cut-off or overlong
/// sequence, an encoded surrogate, a value above U+10FFFF) or at is past the end.
size_t decodeUTF8At(std::string_view text, size_t at, char32_t& codePoint);

// ---- The current locale's multibyte text (setlocale).

/// Appends the wide text (up to its first zero) as the locale's multibyte text. When a
/// character cannot be converted or nothing is converted, `target` is emptied instead.
void wideToMultiByte(const std::wstring& wide, std::string& target);
/// Appends the locale's multibyte text (up to its first zero byte) as wide text. When a
/// sequence cannot be converted or nothing is converted, `target` is emptied instead.
void multiByteToWide(const std::string& text, std::wstring& target);

} // namespace Utils
