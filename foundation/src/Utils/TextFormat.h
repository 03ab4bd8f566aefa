// Utils: bytes, numbers, sizes and durations as text; hexadecimal parsing; byte-range
// tests; 64-bit random numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace Utils {

/// Two hexadecimal digits per byte, high nibble first, no separators.
std::string bytesToHex(const void* bytes, size_t count, bool upperCase = true);

/// Per byte: the separator before every byte but the first, "0x" when withPrefix is set,
/// then two hexadecimal digits ("%02hhX" or "%02hhx").
std::string hexDump(
    const void* bytes, size_t count, bool upperCase = true, bool withPrefix = false, char separator = ' ');

/// Bytes 0x20-0x7F as they are, every other byte as "\x" and two lower-case hexadecimal digits.
std::string escapeBytes(const void* bytes, size_t count);

/// Bytes 0x20-0x7F as they are, every other byte as "\x" and two upper-case hexadecimal digits.
std::string escapeNonPrintable(const void* bytes, size_t count);

/// A text read from a medium or a device (a label, a model, a name, a metadata value) made
/// safe to show in a window or to hand to a translation: control characters (C0, DEL, C1)
/// and bytes that are not valid UTF-8 become "\x" and two upper-case hexadecimal digits, as
/// in log lines; bidirectional controls, line and paragraph separators and invisible format
/// characters become "\u" and four digits ("\U" and eight above U+FFFF). Everything else,
/// "&" and "\" among it, stays as it is, so a clean text comes back unchanged.
std::string displayText(std::string_view text);

/// The value of a text of hexadecimal digits (no prefix, no blanks); 0 for the empty text,
/// all bits set when any other character occurs. Of more than 16 digits the last 16 count.
uint64_t parseHex(std::string_view text);

/// Eight draws of the calling thread's generator (randomDraw); bits 8-15 of each draw form
/// the next byte, the first draw the most significant one.
uint64_t random64();

/// True when every byte is 0 (also for count 0).
bool isAllZero(const void* bytes, size_t count);

/// True when every byte equals value (also for count 0).
bool isAllByte(const void* bytes, size_t count, uint8_t value);

/// True when the bytes before the first 0x00 are all 0x20-0x7F and the rest is padding:
/// all 0x00, or, with uniformPadding, all equal to the byte right after the first 0x00.
bool isPrintableField(const void* bytes, size_t count, bool uniformPadding);

/// The bytes from offset begin up to the first 0x00 or offset end, whichever comes first;
/// empty when begin >= end.
std::string fieldText(const void* bytes, size_t begin, size_t end);

/// UTF-16 form: begin and end are byte offsets from units; the text stops at the first
/// zero unit, and a last unit that only half fits before end is not taken.
std::u16string fieldText(const char16_t* units, size_t begin, size_t end);

/// The value written through a text stream with default formatting.
template <typename T> std::string toString(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

/// The decimal digits of value with leading "0" characters up to width.
std::string zeroPad(uint64_t value, size_t width);

/// The size with the largest of the units 1, k (1024), M, G, T, P that leaves at most
/// integerDigits digits before the point (1536, 3, 2 gives "1.50 k"); decimals (at most
/// three) are cut, not rounded. "0" for size 0.
std::string formatBytesBinary(uint64_t size, unsigned integerDigits, unsigned decimals);

/// As formatBytesBinary with units of 1000 (1536, 3, 2 gives "1.53 k").
std::string formatBytesDecimal(uint64_t size, unsigned integerDigits, unsigned decimals);

/// part × 100 / whole with the given number of decimals, cut, not rounded ("12.50", "12."
/// with 0 decimals); "0" when whole or the cut value is 0. Exact for every 64-bit part and
/// whole and any number of decimals.
std::string formatPercent(uint64_t part, uint64_t whole, unsigned decimals);

/// The duration in the largest of ns, us, ms, s that shows it exactly ("1500 ns", "3 us",
/// "60 s"); "0 s" for 0.
std::string formatNanoseconds(uint64_t nanoseconds);

/// "mm:ss": the whole minutes within the hour (hours are dropped) and the whole seconds
/// within the minute.
std::string formatMinutesSeconds(double seconds);

/// "hh:mm:ss" of the whole hours, the minutes within the hour and the whole seconds within
/// the minute.
std::string formatHoursMinutesSeconds(double seconds);

} // namespace Utils
