// Utils: bytes, numbers, sizes and durations as text.
#include "foundation/src/Utils/TextFormat.h"

#include "foundation/src/Utils/Random.h"
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr char UpperDigits[] = "0123456789ABCDEF";
constexpr char LowerDigits[] = "0123456789abcdef";

const uint8_t* asBytes(const void* bytes) { return static_cast<const uint8_t*>(bytes); }

void appendHexByte(std::string& out, uint8_t byte, const char* digits)
{
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Bytes 0x20 to 0x7F are copied as they are, including the backslash and 0x7F; others become \x
// and two digits. With LowerDigits, "A" and a line feed give "A\x0a".
std::string escape(const void* bytes, size_t count, const char* digits)
{
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = asBytes(bytes)[i];
        if (byte >= 0x20 && byte <= 0x7F) {
            out += char(byte);
        } else {
            out += "\\x";
            appendHexByte(out, byte, digits);
        }
    }
    return out;
}

// Divides by 1024 or 1000 until the size drops below 10^integerDigits or five steps are done, then
// appends up to three decimals, cut and not rounded. 1536 in binary with 3 integer digits and 2
// decimals gives "1.50 k"; with 4 integer digits it stays "1536.00".
std::string formatBytes(uint64_t size, unsigned integerDigits, unsigned decimals, bool binary)
{
    if (size == 0)
        return "0";

    // 10^20 and more exceed every 64-bit size: such a threshold is never reached.
    uint64_t threshold = 1;
    bool reachable = true;
    // Zero integer digits count as one; otherwise the threshold would be 1 and even a size of 1
    // would be divided down to 0.
    for (unsigned i = 0; i < std::max(integerDigits, 1u); ++i) {
        if (threshold > std::numeric_limits<uint64_t>::max() / 10) {
            reachable = false;
            break;
        }
        threshold *= 10;
    }

    unsigned steps = 0;
    uint64_t remainder = 0;
    // Only the remainder of the last step is kept, since what earlier steps left over is below a
    // thousandth of the final unit. Five steps is the limit because the suffix string ends there.
    while (reachable && size >= threshold && steps < 5) {
        if (binary) {
            remainder = size & 0x3FF;
            size >>= 10;
        } else {
            remainder = size % 1000;
            size /= 1000;
        }
        ++steps;
    }

    // Scales a binary remainder of 0 to 1023 to thousandths, at most 999, so it fits three digits.
    // The padding then keeps the place value: 1050 in decimal steps becomes "1.050", not "1.50".
    const uint64_t fraction = steps == 0 ? 0 : binary ? remainder * 1000 / 1024 : remainder;
    std::string out = std::to_string(size) + ".";
    out += Utils::zeroPad(fraction, 3).substr(0, decimals);
    if (steps > 0) {
        out += ' ';
        out += " kMGTP"[steps];
    }
    return out;
}
} // namespace

std::string Utils::bytesToHex(const void* bytes, size_t count, bool upperCase)
{
    const char* digits = upperCase ? UpperDigits : LowerDigits;
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i)
        appendHexByte(out, asBytes(bytes)[i], digits);
    return out;
}

std::string Utils::hexDump(const void* bytes, size_t count, bool upperCase, bool withPrefix, char separator)
{
    const char* digits = upperCase ? UpperDigits : LowerDigits;
    std::string out;
    // Five characters per byte are the prefix, two digits and a separator; three without the
    // prefix.
    out.reserve(count * (withPrefix ? 5 : 3));
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += separator;
        if (withPrefix)
            out += "0x";
        appendHexByte(out, asBytes(bytes)[i], digits);
    }
    return out;
}

std::string Utils::escapeBytes(const void* bytes, size_t count) { return escape(bytes, count, LowerDigits); }

std::string Utils::escapeNonPrintable(const void* bytes, size_t count)
{
    return escape(bytes, count, UpperDigits);
}

namespace {

// Characters that draw nothing or reorder what follows: shown, a name could pass for another
// one ("gpj.exe" written backwards by U+202E) or hide a part of itself.
bool isHiddenFormatCharacter(char32_t c)
{
    return c == 0x00AD // soft hyphen
        || c == 0x034F // combining grapheme joiner
        || c == 0x061C // Arabic letter mark
        || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 // Hangul fillers
        || c == 0x17B4 || c == 0x17B5 // Khmer inherent vowels
        || c == 0x180E // Mongolian vowel separator
        || (c >= 0x200B && c <= 0x200F) // zero widths, left-to-right and right-to-left marks
        || (c >= 0x2028 && c <= 0x202E) // line and paragraph separators, embeddings, overrides
        || (c >= 0x2060 && c <= 0x206F) // word joiner, invisible operators, isolates
        || c == 0xFEFF // zero-width no-break space
        || (c >= 0xFFF9 && c <= 0xFFFB) // interlinear annotation
        || (c >= 0x1BCA0 && c <= 0x1BCA3) // shorthand format controls
        || (c >= 0x1D173 && c <= 0x1D17A) // musical format controls
        || (c >= 0xE0000 && c <= 0xE007F); // tags
}

} // namespace

// Makes text showable by decoding one character at a time. Undecodable bytes and control
// characters are escaped bytewise, hidden format characters by code point, and the rest is copied
// unchanged.
std::string Utils::displayText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const size_t length = decodeUTF8At(text, at, c);
        // Only one byte is consumed here, even when a control character was decoded from several,
        // so decoding starts afresh at the next byte. Unlike in escape, 0x7F is escaped.
        if (length == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            out += "\\x";
            appendHexByte(out, uint8_t(text[at]), UpperDigits);
            ++at;
            continue;
        }
        if (isHiddenFormatCharacter(c)) {
            out += c > 0xFFFF ? "\\U" : "\\u";
            for (int shift = c > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4)
                out += UpperDigits[(c >> shift) & 0x0F];
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

// Shifts in four bits per digit: "1f" gives 1, then 1 × 16 + 15 = 31. An empty text gives 0. A
// character that is no hex digit gives the largest 64-bit value, which sixteen F digits also
// yield.
uint64_t Utils::parseHex(std::string_view text)
{
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return std::numeric_limits<uint64_t>::max();
        value = value << 4 | digit;
    }
    return value;
}

uint64_t Utils::random64()
{
    uint64_t value = 0;
    // Takes bits 8 to 15 of each of eight draws; the first draw ends up in the top byte.
    for (int i = 0; i < 8; ++i)
        value = value << 8 | ((randomDraw() >> 8) & 0xFF);
    return value;
}

bool Utils::isAllZero(const void* bytes, size_t count) { return isAllByte(bytes, count, 0); }

// A count of 0 gives true without reading bytes.
bool Utils::isAllByte(const void* bytes, size_t count, uint8_t value)
{
    const uint8_t* p = asBytes(bytes);
    for (size_t i = 0; i < count; ++i)
        if (p[i] != value)
            return false;
    return true;
}

// Accepts bytes 0x20 to 0x7F up to the first zero, then checks what follows it. With
// uniformPadding the rest may repeat any single value, otherwise it must be zeros: "AB", a zero
// and two 0xFF bytes pass only with uniformPadding.
bool Utils::isPrintableField(const void* bytes, size_t count, bool uniformPadding)
{
    const uint8_t* p = asBytes(bytes);
    size_t i = 0;
    for (; i < count && p[i] != 0; ++i)
        if (p[i] < 0x20 || p[i] > 0x7F)
            return false;
    // Covers a field without a zero and one whose zero is the last byte; in both, p[i + 1] would
    // lie outside the field.
    if (i + 1 >= count)
        return true;
    const uint8_t padding = uniformPadding ? p[i + 1] : 0;
    return isAllByte(p + i + 1, count - i - 1, padding);
}

std::string Utils::fieldText(const void* bytes, size_t begin, size_t end)
{
    if (begin >= end)
        return {};
    const char* p = static_cast<const char*>(bytes) + begin;
    // The search is bounded by end, so a field that fills its space without a closing zero is
    // returned whole.
    const void* zero = std::memchr(p, 0, end - begin);
    return std::string(p, zero ? static_cast<const char*>(zero) : p + (end - begin));
}

// begin and end count bytes, not units. The text stops at the first zero unit, and an odd byte
// left at the end is ignored.
std::u16string Utils::fieldText(const char16_t* units, size_t begin, size_t end)
{
    std::u16string out;
    const uint8_t* p = asBytes(units);
    // Byte offsets need not be even: read each unit without assuming alignment.
    for (size_t at = begin; at < end && end - at >= 2; at += 2) {
        char16_t unit;
        std::memcpy(&unit, p + at, 2);
        if (unit == 0)
            break;
        out += unit;
    }
    return out;
}

std::string Utils::zeroPad(uint64_t value, size_t width)
{
    std::string digits = std::to_string(value);
    // Only ever lengthens: 7 at width 3 gives "007", while 1234 stays "1234".
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::string Utils::formatBytesBinary(uint64_t size, unsigned integerDigits, unsigned decimals)
{
    return formatBytes(size, integerDigits, decimals, true);
}

std::string Utils::formatBytesDecimal(uint64_t size, unsigned integerDigits, unsigned decimals)
{
    return formatBytes(size, integerDigits, decimals, false);
}

// Digits are cut, not rounded: 2 of 3 with two decimals gives 200 / 3 = 66, remainder 2, then
// twice 20 / 3 = 6, so "66.66". A part larger than the whole gives more than 100.
std::string Utils::formatPercent(uint64_t part, uint64_t whole, unsigned decimals)
{
    if (whole == 0)
        return "0";
    // part × 100 × 10^decimals overflows 64 bits for sizes of a few hundred terabytes:
    // long division instead, with the integer part in 128 bits, one digit per decimal.
    // Each remainder is below whole, so remainder × 10 fits in 128 bits.
    const unsigned __int128 scaled = (unsigned __int128)part * 100;
    unsigned __int128 integer = scaled / whole;
    unsigned __int128 remainder = scaled % whole;

    std::string fraction;
    fraction.reserve(decimals);
    bool zero = integer == 0;
    for (unsigned i = 0; i < decimals; ++i) {
        remainder *= 10;
        const unsigned digit = unsigned(remainder / whole);
        remainder %= whole;
        fraction += char('0' + digit);
        zero = zero && digit == 0;
    }
    // A share too small for the requested decimals prints as plain "0": 1 of 1,000,000 with two
    // decimals would otherwise be "0.00".
    if (zero)
        return "0";

    std::string integerText;
    // The digits are built by hand because std::to_string has no 128-bit form. The loop runs at
    // least once, so an integer part of 0 still prints, as in "0.50".
    do {
        integerText.insert(integerText.begin(), char('0' + unsigned(integer % 10)));
        integer /= 10;
    } while (integer != 0);
    return integerText + "." + fraction;
}

// Uses the largest unit that leaves no remainder, so nothing is rounded: 1,500,000 gives "1500 us"
// and 2,000,000 gives "2 ms". Whole seconds are not split further: 90 seconds give "90 s".
std::string Utils::formatNanoseconds(uint64_t nanoseconds)
{
    if (nanoseconds == 0)
        return "0 s";
    for (const char* unit : { "ns", "us", "ms" }) {
        if (nanoseconds % 1000 != 0)
            return std::to_string(nanoseconds) + " " + unit;
        nanoseconds /= 1000;
    }
    return std::to_string(nanoseconds) + " s";
}

// The seconds are cut to whole seconds before printing: "%02.0f" alone rounds 59.5 up and
// would show the impossible "00:60".
std::string Utils::formatMinutesSeconds(double seconds)
{
    // Whole hours are dropped: 3725 seconds leave 125 within the hour, shown as "02:05".
    return sprintf(
        "%02.0f:%02.0f", std::floor(std::fmod(seconds, 3600) / 60), std::floor(std::fmod(seconds, 60)));
}

std::string Utils::formatHoursMinutesSeconds(double seconds)
{
    // The hours are not wrapped at a day, and two digits are only the minimum width: 3725 seconds
    // give "01:02:05" and 360000 give "100:00:00".
    return sprintf("%02.0f:%02.0f:%02.0f", std::floor(seconds / 3600),
        std::floor(std::fmod(seconds, 3600) / 60), std::floor(std::fmod(seconds, 60)));
}
