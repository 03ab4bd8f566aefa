// Bytes, numbers, sizes and durations as text; hexadecimal parsing; byte-range tests.
#include "foundation/src/Utils/TextFormat.h"

#include "foundation/src/Utils/Random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {
constexpr uint64_t Max64 = std::numeric_limits<uint64_t>::max();

// The length comes from the view, so zero bytes inside the text are kept.
std::vector<uint8_t> bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }
} // namespace

TEST(TextFormatTest, HexTextOfBytes)
{
    const uint8_t data[] = { 0x0A, 0xFF, 0x00 };
    EXPECT_EQ(Utils::bytesToHex(data, 2), "0AFF");
    EXPECT_EQ(Utils::bytesToHex(data, 2, false), "0aff");
    EXPECT_EQ(Utils::bytesToHex(data, 0), "");

    EXPECT_EQ(Utils::hexDump(data, 3), "0A FF 00");
    // The third argument chooses upper-case digits and the fourth the "0x" in front of each byte.
    // The separator stands only between bytes, and the prefix keeps its small x even with
    // upper-case digits.
    EXPECT_EQ(Utils::hexDump(data, 3, false, true, ','), "0x0a,0xff,0x00");
    EXPECT_EQ(Utils::hexDump(data, 1, true, true, ','), "0x0A");
    EXPECT_EQ(Utils::hexDump(data, 0, true, true, ','), "");
}

// The two functions differ only in the case of the digits here. Both leave 0x7F as a raw byte,
// unlike displayText, which escapes it.
TEST(TextFormatTest, EscapesKeepOnly0x20To0x7F)
{
    const uint8_t data[] = { 0x41, 0x00, 0x7F, 0x80, 0x1F, 0x20, 0xAB };
    EXPECT_EQ(Utils::escapeBytes(data, sizeof data), "A\\x00\x7F\\x80\\x1f \\xab");
    EXPECT_EQ(Utils::escapeNonPrintable(data, sizeof data), "A\\x00\x7F\\x80\\x1F \\xAB");
}

// What a label, model or file name read from a medium looks like in a window: nothing in it
// may break a line, reorder the text or hide a part of it.
TEST(TextFormatTest, DisplayTextMakesMediumTextsVisible)
{
    // clang-format off
    const struct {
        const char* name;
        // A std::string with an explicit length can hold the zero byte of the "tab, DEL, zero"
        // row. Literals such as "a\x80" "b" are split because the b would otherwise be read as a
        // further hexadecimal digit.
        std::string text;
        std::string shown;
    } cases[] = {
        { "clean",              "CANON_DC",                    "CANON_DC" },
        { "ampersand stays",    "Tom & Jerry",                 "Tom & Jerry" },
        { "backslash stays",    "a\\b",                        "a\\b" },
        { "multibyte stays",    "Gr\u00FC\u00DFe \u65E5\u672C \U0001F600", "Gr\u00FC\u00DFe \u65E5\u672C \U0001F600" },
        { "line feed",          "IMG\n0001.JPG",               "IMG\\x0A0001.JPG" },
        { "escape sequence",    "\x1B[2Jcard",                  "\\x1B[2Jcard" },
        { "tab, DEL, zero",     std::string("a\tb\x7F\0c", 6),  "a\\x09b\\x7F\\x00c" },
        { "C1 control",         "a\xC2\x85" "b",                 "a\\xC2\\x85b" },
        { "right-to-left override", "photo\u202Egpj.exe",     "photo\\u202Egpj.exe" },
        { "isolates and marks", "\u2066x\u2069\u200F",         "\\u2066x\\u2069\\u200F" },
        { "invisible",          "a\u200Bb\uFEFFc\u00ADd",       "a\\u200Bb\\uFEFFc\\u00ADd" },
        { "tag character",      "x\U000E0041",                 "x\\U000E0041" },
        { "line separator",     "a\u2028b",                    "a\\u2028b" },
        { "stray continuation", "a\x80" "b",                     "a\\x80b" },
        { "cut-off sequence",   "ab\xE6\x97",                   "ab\\xE6\\x97" },
        { "overlong slash",     "\xC0\xAF" "etc",                "\\xC0\\xAFetc" },
        { "encoded surrogate",  "\xED\xA0\x80",                 "\\xED\\xA0\\x80" },
        { "Latin-1 name",       "caf\xE9.jpg",                  "caf\\xE9.jpg" },
        { "empty",              "",                            "" },
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::displayText(c.text), c.shown) << c.name;
        // This holds because escapes consist of plain ASCII and a backslash is left alone.
        // Escaping the backslash too would make the text grow each time it is passed through.
        EXPECT_EQ(Utils::displayText(c.shown), c.shown) << c.name << ": a shown text shows as it is";
    }
}

TEST(TextFormatTest, ParseHex)
{
    struct Case {
        std::string_view text;
        // Max64 stands for text that is not hexadecimal, while empty text counts as 0. With 17
        // digits the leading 1 is shifted out of the 64 bits and is not an error.
        uint64_t value;
    };
    // clang-format off
    const Case cases[] = {
        { "ff", 255 },
        { "FF", 255 },
        { "", 0 },
        { "0x10", Max64 }, // the x is not a digit
        { " 1", Max64 },
        { "g", Max64 },
        { "DeadBeef", 0xDEADBEEF },
        { "123456789abcdef01", 0x23456789ABCDEF01 }, // 17 digits: the last 16 count
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Utils::parseHex(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextFormatTest, Random64TakesBits8To15OfEachDrawFirstDrawHighest)
{
    Utils::seedRandom(4711);
    uint64_t expected = 0;
    for (int i = 0; i < 8; ++i)
        expected = expected << 8 | ((Utils::randomDraw() >> 8) & 0xFF);
    // Seeding again with the same number restarts the sequence, so random64 sees the same eight
    // draws.
    Utils::seedRandom(4711);
    EXPECT_EQ(Utils::random64(), expected);
}

TEST(TextFormatTest, ByteRangeTests)
{
    const uint8_t zeros[4] = {};
    const uint8_t ffs[] = { 0xFF, 0xFF, 0xFF };
    const uint8_t lastSet[] = { 0, 0, 0, 1 };
    EXPECT_TRUE(Utils::isAllZero(zeros, 4));
    // An empty range passes whatever the bytes or the wanted value are, since no byte contradicts
    // it.
    EXPECT_TRUE(Utils::isAllZero(lastSet, 0));
    // The only set byte is the last one, so a loop that stops one byte early would be caught.
    EXPECT_FALSE(Utils::isAllZero(lastSet, 4));
    EXPECT_TRUE(Utils::isAllByte(ffs, 3, 0xFF));
    EXPECT_FALSE(Utils::isAllByte(ffs, 3, 0xFE));
    EXPECT_TRUE(Utils::isAllByte(ffs, 0, 0x00));
}

TEST(TextFormatTest, PrintableFields)
{
    struct Case {
        // The sv suffix keeps the zero bytes, which a view made from a plain pointer would cut
        // off.
        std::string_view field;
        // Without the flag, the bytes behind the first zero must be zero as well. With it they may
        // have another value if they are all equal: two 0xFF pass, a blank followed by 0xFF does
        // not.
        bool uniformPadding;
        bool printable;
    };
    using namespace std::string_view_literals;
    // clang-format off
    const Case cases[] = {
        { "ABC"sv, false, true }, // no zero byte at all
        { "AB\0\0"sv, false, true },
        { "AB\0 "sv, false, false }, // blank padding needs the flag
        { "AB\0  "sv, true, true },
        { "AB\0 \xFF"sv, true, false }, // padding not uniform
        { "AB\0\xFF\xFF"sv, true, true },
        { "AB\0"sv, true, true }, // zero byte last: no padding to compare
        { "A\x1F\0\0"sv, false, false },
        { "A\x7F"sv, false, true },
        { "A\x80"sv, false, false },
        { ""sv, false, true },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Utils::isPrintableField(c.field.data(), c.field.size(), c.uniformPadding), c.printable)
            << testing::PrintToString(std::string(c.field)) << " uniform=" << c.uniformPadding;
}

TEST(TextFormatTest, FieldTextStopsAtZeroOrEnd)
{
    // The explicit length 7 is needed to get past the zero at index 3.
    const std::vector<uint8_t> data = bytes(std::string_view("abc\0def", 7));
    EXPECT_EQ(Utils::fieldText(data.data(), 0, 7), "abc");
    EXPECT_EQ(Utils::fieldText(data.data(), 4, 7), "def");
    // The second number is an end offset, not a length: bytes 4 and 5 are taken.
    EXPECT_EQ(Utils::fieldText(data.data(), 4, 6), "de");
    EXPECT_EQ(Utils::fieldText(data.data(), 5, 5), "");
    // A start behind the end gives empty text and no huge wrapped length.
    EXPECT_EQ(Utils::fieldText(data.data(), 6, 2), "");
}

TEST(TextFormatTest, WideFieldTextTakesByteOffsets)
{
    // One byte in front: the UTF-16LE text "hé" starts at the odd byte offset 1.
    const uint8_t data[] = { 'x', 'h', 0, 0xE9, 0, 0, 0, 'z', 0 };
    const auto* units = reinterpret_cast<const char16_t*>(data);
    // Both offsets count bytes although the pointer is to 16-bit units. Units are read at bytes 1
    // and 3, and the zero unit at byte 5 ends the text before the z.
    EXPECT_EQ(Utils::fieldText(units, 1, 9), u"h\u00E9");
    // The unit at byte 3 needs bytes 3 and 4, but the range ends before byte 4.
    EXPECT_EQ(Utils::fieldText(units, 1, 4), u"h"); // the second unit only half fits
    EXPECT_EQ(Utils::fieldText(units, 7, 9), u"z");
    EXPECT_EQ(Utils::fieldText(units, 9, 1), u"");
}

TEST(TextFormatTest, NumbersAsText)
{
    EXPECT_EQ(Utils::zeroPad(5, 3), "005");
    // The width is a minimum; longer numbers are never cut.
    EXPECT_EQ(Utils::zeroPad(12345, 3), "12345");
    EXPECT_EQ(Utils::zeroPad(0, 0), "0");
    EXPECT_EQ(Utils::zeroPad(Max64, 22), "0018446744073709551615");
    EXPECT_EQ(Utils::toString(42), "42");
    // No trailing zeros are added, where std::to_string would give "-1.500000".
    EXPECT_EQ(Utils::toString(-1.5), "-1.5");
    EXPECT_EQ(Utils::toString(Max64), "18446744073709551615");
}

struct SizeCase {
    uint64_t size;
    // Sets when to move to the next unit: the value is divided while it has more digits than this.
    // With 3, 999 stays as it is and 1000 becomes "0.97 k" or "1.00 k"; with 4, values up to 9999
    // would stay.
    unsigned integerDigits;
    // Further digits are cut, not rounded: 1536 / 1000 = 1.536 is shown as "1.53 k". A size of 0
    // is shown without decimals.
    unsigned decimals;
    // Steps of 1024 are used here and steps of 1000 in the field below, with the same unit
    // letters.
    const char* binary;
    const char* decimal;
};

// Large rows were computed with Python integers.
// clang-format off
const SizeCase SizeCases[] = {
    { 0, 3, 2, "0", "0" },
    { 0, 0, 0, "0", "0" },
    { 512, 3, 2, "512.00", "512.00" },
    { 1536, 3, 2, "1.50 k", "1.53 k" },
    { 1536, 3, 0, "1. k", "1. k" }, // the point stays
    { 1536, 3, 5, "1.500 k", "1.536 k" }, // at most three decimals
    { 999, 3, 2, "999.00", "999.00" },
    { 1000, 3, 2, "0.97 k", "1.00 k" }, // the threshold is decimal for both
    { 123456789, 4, 2, "117.73 M", "123.45 M" },
    { 1000000000000000, 3, 2, "909.49 T", "1.00 P" },
    { 6047313952768, 1, 5, "5.500 T", "6.047 T" },
    { Max64, 3, 3, "16383.999 P", "18446.744 P" }, // five steps at most
    { Max64, 0, 2, "16383.99 P", "18446.74 P" }, // 0 integer digits count as 1
    { Max64, 19, 1, "18014398509481983.9 k", "18446744073709551.6 k" },
    { Max64, 20, 2, "18446744073709551615.00", "18446744073709551615.00" }, // threshold beyond 64 bits
};
// clang-format on

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.size << ", " << c.integerDigits << ", " << c.decimals;
}

class TextFormatSizeTableTest : public testing::TestWithParam<SizeCase> { };

TEST_P(TextFormatSizeTableTest, FormatsBinaryAndDecimal)
{
    // One row can end in different units: 10^15 is 909.49 T in steps of 1024, below the limit of
    // 1000, but exactly 1000 T in steps of 1000 and so takes one more step to 1.00 P.
    const SizeCase& c = GetParam();
    EXPECT_EQ(Utils::formatBytesBinary(c.size, c.integerDigits, c.decimals), c.binary);
    EXPECT_EQ(Utils::formatBytesDecimal(c.size, c.integerDigits, c.decimals), c.decimal);
}

// The PrintTo overload above makes gtest show a row's inputs; without it the struct would be
// printed as raw bytes. It must stay in the namespace of SizeCase to be found.
INSTANTIATE_TEST_SUITE_P(Sizes, TextFormatSizeTableTest, testing::ValuesIn(SizeCases));

TEST(TextFormatTest, PercentIsExactForLargeSizes)
{
    struct Case {
        uint64_t part;
        uint64_t whole;
        // Not limited to three as for sizes: the row 1 / 3 asks for 20 digits. The last digit is
        // cut, so (Max64 - 1) / Max64 stays at 99.999999. A double could not tell these two
        // numbers apart and would give 100.
        unsigned decimals;
        // A whole of 0 gives "0" instead of a division by zero. A result whose shown digits would
        // be zero is also plain "0", and with 0 decimals the point stays, as in "12.".
        const char* text;
    };
    // Expected texts computed with Python integers: part * 100 * 10**d // whole.
    // clang-format off
    const Case cases[] = {
        { 1, 3, 2, "33.33" },
        { 1, 8, 0, "12." },
        { 1, 1000, 1, "0.1" },
        { 1, 100000, 2, "0" }, // cut value 0
        { 0, 5, 2, "0" },
        { 5, 0, 2, "0" },
        { 3, 2, 2, "150.00" },
        { Max64, Max64, 2, "100.00" },
        { 18000000000000000000u, Max64, 4, "97.5781" },
        { Max64 - 1, Max64, 6, "99.999999" },
        { Max64, 1, 3, "1844674407370955161500.000" },
        { 10000000000000000000u, 3000000000000000007, 5, "333.33333" },
        { 1, 3, 20, "33.33333333333333333333" },
        { uint64_t(1) << 63, Max64, 17, "50.00000000000000000" },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Utils::formatPercent(c.part, c.whole, c.decimals), c.text)
            << c.part << " / " << c.whole << ", " << c.decimals;
}

TEST(TextFormatTest, Durations)
{
    struct Case {
        // The largest unit that divides the value without a remainder is used, so no digit is
        // lost: 1500000 is 1500 us, not 1.5 ms. Seconds are the last unit, hence "60 s", and 0
        // divides evenly by it.
        uint64_t nanoseconds;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        { 0, "0 s" },
        { 1500, "1500 ns" },
        { 3000, "3 us" },
        { 3001, "3001 ns" },
        { 1500000, "1500 us" },
        { 1000000, "1 ms" },
        { 2000000000, "2 s" },
        { 60000000000, "60 s" },
        { Max64, "18446744073709551615 ns" },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Utils::formatNanoseconds(c.nanoseconds), c.text) << c.nanoseconds;
}

TEST(TextFormatTest, ClockTexts)
{
    EXPECT_EQ(Utils::formatMinutesSeconds(0), "00:00");
    EXPECT_EQ(Utils::formatMinutesSeconds(61), "01:01");
    // 3725 is 1 hour, 2 minutes and 5 seconds.
    EXPECT_EQ(Utils::formatMinutesSeconds(3725), "02:05"); // the hour is dropped
    EXPECT_EQ(Utils::formatMinutesSeconds(59.5), "00:59"); // never "00:60"
    EXPECT_EQ(Utils::formatHoursMinutesSeconds(3725), "01:02:05");
    // The fraction is dropped before the split into fields, so it cannot carry over into 100
    // hours.
    EXPECT_EQ(Utils::formatHoursMinutesSeconds(359999.9), "99:59:59");
    // Two digits are the minimum for the hours; the field grows when they need more.
    EXPECT_EQ(Utils::formatHoursMinutesSeconds(360000), "100:00:00");
}
