// Utils: UTF conversions, validity tests and locale multibyte conversions.
#include "foundation/src/Utils/UTFConversion.h"

#include <algorithm>
#include <cwchar>
#include <tuple>

using namespace Utils;

namespace {

constexpr char32_t HighSurrogateFirst = 0xD800;
constexpr char32_t HighSurrogateLast = 0xDBFF;
constexpr char32_t LowSurrogateFirst = 0xDC00;
constexpr char32_t LowSurrogateLast = 0xDFFF;
constexpr char32_t MaxCodePoint = 0x10FFFF;
constexpr char32_t ReplacementCharacter = 0xFFFD;

constexpr bool isHighSurrogate(char32_t ch) { return ch >= HighSurrogateFirst && ch <= HighSurrogateLast; }
constexpr bool isLowSurrogate(char32_t ch) { return ch >= LowSurrogateFirst && ch <= LowSurrogateLast; }
// One range is enough because the low surrogates start right after the high ones.
constexpr bool isSurrogate(char32_t ch) { return ch >= HighSurrogateFirst && ch <= LowSurrogateLast; }

/// The length a lead byte announces; 0xF8 and above announce the obsolete five- and six-byte
/// forms, which are never well-formed but still count for the cut-off test.
constexpr size_t sequenceLength(uint8_t lead)
{
    // Stray continuation bytes (0x80-0xBF) also get length 1. They therefore never count as cut
    // off, and isWellFormedUTF8 refuses them as single bytes.
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    return 6;
}

/// The Unicode Standard's table of well-formed byte sequences: no overlong forms, no encoded
/// surrogates, nothing above U+10FFFF.
bool isWellFormedUTF8(const uint8_t* s, size_t length)
{
    // The length must come from sequenceLength for the same lead byte, and that many bytes must be
    // readable. The cases rely on the lead byte's range and test only what it leaves open.
    switch (length) {
    case 1:
        return s[0] < 0x80;
    case 2:
        // 0xC0 and 0xC1 could only encode values below 0x80, such as 0xC1 0xBF for 0x7F, which
        // belong in one byte.
        return s[0] >= 0xC2 && (s[1] & 0xC0) == 0x80;
    case 3: {
        if ((s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80)
            return false;
        // A smaller second byte would be overlong: 0xE0 0x9F 0xBF is only U+07FF, which fits in
        // two bytes.
        if (s[0] == 0xE0)
            return s[1] >= 0xA0;
        // From 0xED 0xA0 0x80 on, the value would be U+D800 or above, a surrogate.
        if (s[0] == 0xED)
            return s[1] <= 0x9F;
        return true;
    }
    case 4: {
        if ((s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80 || (s[3] & 0xC0) != 0x80)
            return false;
        // 0xF0 0x8F 0xBF 0xBF would be U+FFFF, which fits in three bytes.
        if (s[0] == 0xF0)
            return s[1] >= 0x90;
        // 0xF4 0x90 0x80 0x80 would be U+110000, one past the last code point; the line after this
        // case refuses the leads 0xF5-0xF7.
        if (s[0] == 0xF4)
            return s[1] <= 0x8F;
        return s[0] < 0xF4;
    }
    default:
        return false;
    }
}

// Joins the payload bits without any check, so the sequence must have passed isWellFormedUTF8.
// Length 1 has no case here and would read four bytes; callers take single bytes directly.
// Example: 0xE2 0x82 0xAC gives 0x2000 | 0x80 | 0x2C = U+20AC.
char32_t decodeUTF8(const uint8_t* s, size_t length)
{
    switch (length) {
    case 2:
        return char32_t(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
    case 3:
        return char32_t(s[0] & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
    default:
        return char32_t(s[0] & 0x07) << 18 | char32_t(s[1] & 0x3F) << 12 | char32_t(s[2] & 0x3F) << 6
            | (s[3] & 0x3F);
    }
}

constexpr size_t utf8Length(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

/// Writes a code point of at most U+10FFFF (surrogates included) in utf8Length(ch) bytes.
char* encodeUTF8(char32_t ch, char* out)
{
    // There is no bounds check here: both callers compare utf8Length(ch) with the room left before
    // they call. The same function picks the case, so the check and the bytes written agree.
    switch (utf8Length(ch)) {
    case 1:
        *out++ = char(ch);
        break;
    case 2:
        *out++ = char(0xC0 | ch >> 6);
        *out++ = char(0x80 | (ch & 0x3F));
        break;
    case 3:
        *out++ = char(0xE0 | ch >> 12);
        *out++ = char(0x80 | (ch >> 6 & 0x3F));
        *out++ = char(0x80 | (ch & 0x3F));
        break;
    default:
        *out++ = char(0xF0 | ch >> 18);
        *out++ = char(0x80 | (ch >> 12 & 0x3F));
        *out++ = char(0x80 | (ch >> 6 & 0x3F));
        *out++ = char(0x80 | (ch & 0x3F));
        break;
    }
    return out;
}

/// UTF-8 into UTF-16 or UTF-32 units. Every stop leaves `src` at the lead byte of the
/// character that was not converted.
template <typename Unit>
EConversionResult fromUTF8(const uint8_t*& src, const uint8_t* srcEnd, Unit*& dst, Unit* dstEnd)
{
    while (src < srcEnd) {
        const uint8_t lead = *src;
        if (lead < 0x80) {
            // Room is tested only when a character is waiting, so a target that is filled exactly
            // by the last character still ends with crOK.
            if (dst == dstEnd)
                return crTargetExhausted;
            *dst++ = Unit(lead);
            ++src;
            continue;
        }
        // The cut-off test comes first: a truncated sequence reports exhaustion even when the
        // bytes present are already ill-formed.
        const size_t length = sequenceLength(lead);
        // This also keeps the next test from reading past srcEnd: 0xE2 0x82 at the end announces 3
        // bytes with 2 present.
        if (length > size_t(srcEnd - src))
            return crSourceExhausted;
        if (!isWellFormedUTF8(src, length))
            return crSourceIllegal;
        const char32_t ch = decodeUTF8(src, length);
        if constexpr (sizeof(Unit) == 2) {
            if (ch > 0xFFFF) {
                // A pair is written whole or not at all. U+1F600 gives 0xD800 + (0xF600 >> 10) =
                // 0xD83D and 0xDC00 + 0x200 = 0xDE00. The low half needs no subtraction, since
                // 0x10000 has its low ten bits clear.
                if (dstEnd - dst < 2)
                    return crTargetExhausted;
                *dst++ = Unit(HighSurrogateFirst + ((ch - 0x10000) >> 10));
                *dst++ = Unit(LowSurrogateFirst + (ch & 0x3FF));
                src += length;
                continue;
            }
        }
        if (dst == dstEnd)
            return crTargetExhausted;
        *dst++ = Unit(ch);
        src += length;
    }
    return crOK;
}

/// Reads one character of UTF-16 at `src`; on success advances `src` past it. A stop leaves
/// `src` where it was.
EConversionResult readUTF16(const char16_t*& src, const char16_t* srcEnd, EConversionMode mode, char32_t& ch)
{
    // Needs at least one unit; the callers test src < srcEnd first.
    ch = src[0];
    if (isHighSurrogate(ch)) {
        // A high surrogate as the last unit stops the lenient mode too, because its other half may
        // simply not have arrived.
        if (srcEnd - src < 2)
            return crSourceExhausted;
        const char32_t low = src[1];
        if (isLowSurrogate(low)) {
            // Reverses the split into a pair: 0xD83D 0xDE00 gives 0xF400 + 0x200 + 0x10000 =
            // U+1F600.
            ch = ((ch - HighSurrogateFirst) << 10) + (low - LowSurrogateFirst) + 0x10000;
            src += 2;
            return crOK;
        }
        if (mode == cmStrict)
            return crSourceIllegal;
    } else if (mode == cmStrict && isLowSurrogate(ch)) {
        return crSourceIllegal;
    }
    // One unit is consumed, also for an unpaired surrogate in lenient mode, whose value is handed
    // on as ch. The unit after it is then read as a character of its own.
    ++src;
    return crOK;
}

EConversionResult encodeUTF16AsUTF8(
    const char16_t*& src, const char16_t* srcEnd, char*& dst, char* dstEnd, EConversionMode mode)
{
    while (src < srcEnd) {
        // ASCII skips the general path; no surrogate lies below 0x80, so the mode does not matter
        // here.
        if (*src < 0x80) {
            if (dst == dstEnd)
                return crTargetExhausted;
            *dst++ = char(*src++);
            continue;
        }
        const char16_t* start = src;
        char32_t ch = 0;
        if (const EConversionResult result = readUTF16(src, srcEnd, mode, ch); result != crOK)
            return result;
        if (size_t(dstEnd - dst) < utf8Length(ch)) {
            // readUTF16 has already moved past the character, so src is put back to keep it at the
            // first character not written.
            src = start;
            return crTargetExhausted;
        }
        dst = encodeUTF8(ch, dst);
    }
    return crOK;
}

/// The exact number of bytes a lenient UTF-16 to UTF-8 conversion writes.
size_t lenientUTF8Size(std::u16string_view text)
{
    // Must follow encodeUTF16AsUTF8 in lenient mode case by case. appendUTF8 ignores the
    // conversion result, so a count that is too small would silently cut the text. Example: "a",
    // U+00E9 and U+1F600 need 1 + 2 + 4 = 7 bytes.
    size_t size = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            size += 1;
        } else if (unit < 0x800) {
            size += 2;
        } else if (isHighSurrogate(unit)) {
            if (i + 1 == text.size())
                break; // a cut-off pair ends the conversion
            if (isLowSurrogate(text[i + 1])) {
                size += 4;
                // Skips the low half, which would otherwise be counted again as 3 bytes.
                ++i;
            } else {
                size += 3;
            }
        } else {
            // Unpaired low surrogates land here too and take three bytes like any other unit from
            // 0x800 up.
            size += 3;
        }
    }
    return size;
}

std::u16string_view upToZero(std::u16string_view text)
{
    // find answers npos, the largest size_t, when there is no zero; min then keeps the whole text.
    return text.substr(0, std::min(text.find(u'\0'), text.size()));
}

// Searches from the given index only. Callers pass the length before their append, so zeros
// already in the target do not cut it.
template <typename String> void cutAtZero(String& target, size_t from)
{
    const size_t zero = target.find(typename String::value_type(0), from);
    if (zero != String::npos)
        target.resize(zero);
}

} // namespace

// ---- Buffer forms.

EConversionResult Utils::convertUTF8ToUTF16(
    const char* source, size_t sourceLength, char16_t* target, size_t targetCapacity, size_t& written)
{
    const auto* src = reinterpret_cast<const uint8_t*>(source);
    char16_t* dst = target;
    const EConversionResult result = fromUTF8(src, src + sourceLength, dst, target + targetCapacity);
    // Set after a failed conversion as well, so the caller can keep the part before the stop. How
    // far the source was read is not reported.
    written = size_t(dst - target);
    return result;
}

EConversionResult Utils::convertUTF16ToUTF8(
    const char16_t* source, size_t sourceLength, char* target, size_t targetCapacity, size_t& written)
{
    char* dst = target;
    // This form has no mode parameter and is fixed to lenient; utf16ToUTF8Strict therefore calls
    // the encoder directly.
    const EConversionResult result
        = encodeUTF16AsUTF8(source, source + sourceLength, dst, target + targetCapacity, cmLenient);
    written = size_t(dst - target);
    return result;
}

EConversionResult Utils::convertUTF8ToUTF32(const char* source, size_t sourceLength, char32_t* target,
    size_t targetCapacity, size_t& written, EConversionMode)
{
    // The well-formedness test already refuses surrogates and values above U+10FFFF, so both
    // modes convert alike.
    const auto* src = reinterpret_cast<const uint8_t*>(source);
    char32_t* dst = target;
    const EConversionResult result = fromUTF8(src, src + sourceLength, dst, target + targetCapacity);
    written = size_t(dst - target);
    return result;
}

EConversionResult Utils::convertUTF16ToUTF32(const char16_t* source, size_t sourceLength, char32_t* target,
    size_t targetCapacity, size_t& written, EConversionMode mode)
{
    const char16_t* src = source;
    const char16_t* srcEnd = source + sourceLength;
    char32_t* dst = target;
    char32_t* dstEnd = target + targetCapacity;
    EConversionResult result = crOK;
    while (src < srcEnd) {
        // Each character takes at least one source unit and gives one target unit, so a capacity
        // of sourceLength never runs out.
        if (dst == dstEnd) {
            result = crTargetExhausted;
            break;
        }
        char32_t ch = 0;
        result = readUTF16(src, srcEnd, mode, ch);
        if (result != crOK)
            break;
        *dst++ = ch;
    }
    written = size_t(dst - target);
    return result;
}

EConversionResult Utils::convertUTF32ToUTF8(const char32_t* source, size_t sourceLength, char* target,
    size_t targetCapacity, size_t& written, EConversionMode mode)
{
    char* dst = target;
    char* dstEnd = target + targetCapacity;
    EConversionResult result = crOK;
    for (size_t i = 0; i < sourceLength; ++i) {
        char32_t ch = source[i];
        if (mode == cmStrict && isSurrogate(ch)) {
            result = crSourceIllegal;
            break;
        }
        if (ch > MaxCodePoint) {
            ch = ReplacementCharacter;
            // The result stays set while the loop goes on, so crSourceIllegal can mean that the
            // whole text was converted with replacements. Only a later stop for a full target
            // overwrites it.
            result = crSourceIllegal;
        }
        // Tested after the replacement, so an out-of-range value needs the three bytes of U+FFFD.
        if (size_t(dstEnd - dst) < utf8Length(ch)) {
            result = crTargetExhausted;
            break;
        }
        dst = encodeUTF8(ch, dst);
    }
    written = size_t(dst - target);
    return result;
}

EConversionResult Utils::convertUTF32ToUTF16(const char32_t* source, size_t sourceLength, char16_t* target,
    size_t targetCapacity, size_t& written, EConversionMode mode)
{
    char16_t* dst = target;
    char16_t* dstEnd = target + targetCapacity;
    EConversionResult result = crOK;
    for (size_t i = 0; i < sourceLength; ++i) {
        const char32_t ch = source[i];
        // Must come before the pair branch, whose arithmetic holds only up to U+10FFFF.
        if (ch > MaxCodePoint) {
            result = crSourceIllegal;
            if (mode == cmStrict)
                continue;
            if (dst == dstEnd) {
                result = crTargetExhausted;
                break;
            }
            *dst++ = char16_t(ReplacementCharacter);
            continue;
        }
        if (ch > 0xFFFF) {
            // Breaking out before the first half is written keeps a lone high surrogate out of the
            // target.
            if (dstEnd - dst < 2) {
                result = crTargetExhausted;
                break;
            }
            *dst++ = char16_t(HighSurrogateFirst + ((ch - 0x10000) >> 10));
            *dst++ = char16_t(LowSurrogateFirst + (ch & 0x3FF));
            continue;
        }
        if (isSurrogate(ch) && mode == cmStrict) {
            result = crSourceIllegal;
            break;
        }
        if (dst == dstEnd) {
            result = crTargetExhausted;
            break;
        }
        *dst++ = isSurrogate(ch) ? char16_t(ReplacementCharacter) : char16_t(ch);
    }
    written = size_t(dst - target);
    return result;
}

// ---- Length-based family.

void Utils::appendUTF8(std::string& target, std::u16string_view text)
{
    const size_t old = target.size();
    // Grows the string to the exact size first, so the converter can write straight behind the old
    // contents without a second buffer.
    target.resize(old + lenientUTF8Size(text));
    size_t written = 0;
    // The result is dropped on purpose of the lenient contract: a high surrogate at the end stops
    // the conversion, and what was written before it is kept.
    std::ignore
        = convertUTF16ToUTF8(text.data(), text.size(), target.data() + old, target.size() - old, written);
    target.resize(old + written);
}

void Utils::appendUTF8(std::string& target, const char16_t* text)
{
    // A string_view must not be built from a null pointer; null appends nothing.
    if (text)
        appendUTF8(target, std::u16string_view(text));
}

std::string Utils::toUTF8(std::u16string_view text)
{
    std::string result;
    appendUTF8(result, text);
    return result;
}

std::string Utils::toUTF8(const char16_t* text)
{
    std::string result;
    appendUTF8(result, text);
    return result;
}

void Utils::appendUTF16(std::u16string& target, std::string_view text)
{
    // One unit per byte is always enough.
    const size_t old = target.size();
    target.resize(old + text.size());
    size_t written = 0;
    std::ignore = convertUTF8ToUTF16(text.data(), text.size(), target.data() + old, text.size(), written);
    // Drops the unused tail: 0xE2 0x82 0xAC reserves three units and fills one. After ill-formed
    // input it also removes the room for the unconverted rest.
    target.resize(old + written);
}

void Utils::appendUTF16(std::u16string& target, const char* text)
{
    if (text)
        appendUTF16(target, std::string_view(text));
}

std::u16string Utils::toUTF16(std::string_view text)
{
    std::u16string result;
    appendUTF16(result, text);
    return result;
}

std::u16string Utils::toUTF16(const char* text)
{
    std::u16string result;
    appendUTF16(result, text);
    return result;
}

std::string Utils::utf16ToUTF8Strict(std::u16string_view text)
{
    // The lenient size is an upper bound, as the strict conversion never gets further. For "a",
    // 0xD800, "b" it is 1 + 3 + 1 = 5, of which one byte is used.
    std::string result(lenientUTF8Size(text), '\0');
    const char16_t* src = text.data();
    char* dst = result.data();
    std::ignore = encodeUTF16AsUTF8(src, src + text.size(), dst, dst + result.size(), cmStrict);
    result.resize(size_t(dst - result.data()));
    return result;
}

// ---- Appending converters.

void Utils::wideToUTF8(std::u16string_view wide, std::string& target) { appendUTF8(target, upToZero(wide)); }

void Utils::utf8ToWide(std::string_view text, std::u16string& target)
{
    const size_t old = target.size();
    appendUTF16(target, text);
    cutAtZero(target, old);
}

void Utils::utf16ToUTF8(std::u16string_view text, std::string& target) { appendUTF8(target, text); }

void Utils::utf32ToUTF8(std::u32string_view text, std::string& target)
{
    const size_t old = target.size();
    // Four bytes is the longest form of a code point, and the replacement for an out-of-range
    // value takes three, so the target cannot run out.
    target.resize(old + 4 * text.size());
    size_t written = 0;
    std::ignore = convertUTF32ToUTF8(
        text.data(), text.size(), target.data() + old, target.size() - old, written, cmLenient);
    target.resize(old + written);
}

void Utils::utf8ToUTF16(std::string_view text, std::u16string& target) { appendUTF16(target, text); }

void Utils::utf8ToUTF32(std::string_view text, std::u32string& target)
{
    const size_t old = target.size();
    // Each code point uses at least one byte of the text, so one unit per byte is enough.
    target.resize(old + text.size());
    size_t written = 0;
    std::ignore
        = convertUTF8ToUTF32(text.data(), text.size(), target.data() + old, text.size(), written, cmLenient);
    target.resize(old + written);
}

void Utils::utf32ToUTF16(std::u32string_view text, std::u16string& target)
{
    // The first step writes surrogates as three bytes, which the second refuses as ill-formed.
    // Values above U+10FFFF have become U+FFFD by then and pass: "A", 0x110000, 0xD800, "B"
    // appends "A" and U+FFFD.
    std::string utf8;
    utf32ToUTF8(text, utf8);
    appendUTF16(target, utf8);
}

void Utils::utf16ToUTF32(std::u16string_view text, std::u32string& target)
{
    std::string utf8;
    appendUTF8(utf8, text);
    utf8ToUTF32(utf8, target);
}

void Utils::wideToUTF32(std::u16string_view wide, std::u32string& target)
{
    utf16ToUTF32(upToZero(wide), target);
}

void Utils::utf32ToWide(std::u32string_view text, std::u16string& target)
{
    const size_t old = target.size();
    utf32ToUTF16(text, target);
    cutAtZero(target, old);
}

// ---- Validity.

bool Utils::isValidUTF16(std::u16string_view text)
{
    const char16_t* src = text.data();
    const char16_t* srcEnd = src + text.size();
    while (src < srcEnd) {
        char32_t ch = 0;
        // A high surrogate at the end reports crSourceExhausted and counts as invalid too. Each
        // crOK has moved src on by one or two units, so the loop ends.
        if (readUTF16(src, srcEnd, cmStrict, ch) != crOK)
            return false;
    }
    return true;
}

bool Utils::isValidUTF32(std::u32string_view text)
{
    return std::none_of(
        text.begin(), text.end(), [](char32_t ch) { return isSurrogate(ch) || ch > MaxCodePoint; });
}

bool Utils::isValidUTF8Start(std::string_view text)
{
    if (text.empty())
        return false;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t length = sequenceLength(s[0]);
    // The length test must stay first, since isWellFormedUTF8 reads every announced byte.
    return length <= text.size() && isWellFormedUTF8(s, length);
}

size_t Utils::decodeUTF8At(std::string_view text, size_t at, char32_t& codePoint)
{
    if (at >= text.size())
        return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data()) + at;
    const size_t length = sequenceLength(s[0]);
    // The subtraction cannot wrap, as at is below the size here. On a return of 0 codePoint is
    // left unchanged, and a caller walking through the text must choose its own step.
    if (length > text.size() - at || !isWellFormedUTF8(s, length))
        return 0;
    codePoint = length == 1 ? s[0] : decodeUTF8(s, length);
    return length;
}

// ---- Locale conversions.

void Utils::wideToMultiByte(const std::wstring& wide, std::string& target)
{
    // Reentrant forms with their own state: the plain ones share one hidden state.
    std::mbstate_t state {};
    const wchar_t* src = wide.c_str();
    // A null destination only measures: the answer is the number of bytes without the terminating
    // zero, or size_t(-1) for a character the locale cannot express.
    const size_t needed = std::wcsrtombs(nullptr, &src, 0, &state);
    if (needed == size_t(-1) || needed == 0) {
        target.clear();
        return;
    }
    const size_t old = target.size();
    target.resize(old + needed);
    // The second pass must start from the same initial state and the same first character as the
    // measurement, or the two counts could differ.
    state = {};
    src = wide.c_str();
    const size_t converted = std::wcsrtombs(target.data() + old, &src, needed, &state);
    target.resize(converted == size_t(-1) ? 0 : old + converted);
}

void Utils::multiByteToWide(const std::string& text, std::wstring& target)
{
    std::mbstate_t state {};
    const char* src = text.c_str();
    // Counts wide characters, not bytes, so the target grows by the number of characters the text
    // yields.
    const size_t needed = std::mbsrtowcs(nullptr, &src, 0, &state);
    if (needed == size_t(-1) || needed == 0) {
        target.clear();
        return;
    }
    const size_t old = target.size();
    target.resize(old + needed);
    state = {};
    src = text.c_str();
    const size_t converted = std::mbsrtowcs(target.data() + old, &src, needed, &state);
    // A failure here also discards what the target held before the call.
    target.resize(converted == size_t(-1) ? 0 : old + converted);
}
