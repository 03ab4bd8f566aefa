// Case mapping by the Unicode table, by ASCII and by the locale; printable-text tests.
#include "foundation/src/Utils/CaseMapping.h"

#include "foundation/src/Utils/UTFConversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <thread>
#include <vector>

using namespace Utils;

namespace {
// The mapping takes strings, so the unit goes in as a string of length one, and index 0 of the
// result is the answer. This needs the UTF-16 mapping to return at least one unit for any input,
// lone surrogates included.
char16_t lowerUnit(char16_t unit) { return toLower(std::u16string(1, unit))[0]; }

char16_t upperUnit(char16_t unit) { return toUpper(std::u16string(1, unit))[0]; }
} // namespace

// Both results are listed for the same input unit, so a row is not a round trip. 0x1E9E lowers to
// 0x00DF, yet the row of 0x00DF expects it to stay 0x00DF in both directions.
TEST(CaseMappingTest, SimpleMappingsOfSingleUnits)
{
    struct Case {
        char16_t unit;
        char16_t lower;
        char16_t upper;
        // Appears in the failure message through SCOPED_TRACE. An empty note marks a row that
        // belongs with the one above it.
        const char* note;
    };
    // clang-format off
    const Case cases[] = {
        { 0x0041, 0x0061, 0x0041, "A" },
        { 0x0061, 0x0061, 0x0041, "a" },
        { 0x0049, 0x0069, 0x0049, "I lowers to i, not to the Turkic dotless i" },
        { 0x0069, 0x0069, 0x0049, "i" },
        { 0x00C4, 0x00E4, 0x00C4, "A with diaeresis" },
        { 0x00E5, 0x00E5, 0x00C5, "a with ring, not the Angstrom sign" },
        { 0x00FF, 0x00FF, 0x0178, "y with diaeresis" },
        { 0x0130, 0x0130, 0x0130, "dotted capital I has only a full folding" },
        { 0x00DF, 0x00DF, 0x00DF, "sharp s: no simple folding, no simple upper case" },
        { 0x1E9E, 0x00DF, 0x1E9E, "capital sharp s folds to sharp s" },
        { 0x0149, 0x0149, 0x0149, "n preceded by apostrophe: full folding only" },
        { 0x0390, 0x0390, 0x0390, "iota with dialytika and tonos: full folding only" },
        { 0x0301, 0x0301, 0x0301, "a combining acute accent has no upper case" },
        { 0x0307, 0x0307, 0x0307, "a combining dot above has no upper case" },
        { 0x03C2, 0x03C3, 0x03C2, "final sigma folds to sigma and has no upper mapping" },
        { 0x03C3, 0x03C3, 0x03A3, "sigma" },
        { 0x212A, 0x006B, 0x212A, "Kelvin sign" },
        { 0x006B, 0x006B, 0x004B, "k upper-cases to K, not to the Kelvin sign" },
        { 0x0073, 0x0073, 0x0053, "s" },
        { 0x017F, 0x0073, 0x017F, "long s" },
        { 0x00B5, 0x03BC, 0x00B5, "micro sign" },
        { 0x03BC, 0x03BC, 0x039C, "mu upper-cases to capital mu, not to the micro sign" },
        { 0x03B9, 0x03B9, 0x0399, "iota upper-cases to capital iota, not to a combining mark" },
        { 0x0345, 0x03B9, 0x0345, "combining ypogegrammeni" },
        { 0x1F88, 0x1F80, 0x1F88, "the simple row of a code point with a full folding" },
        { 0x1F80, 0x1F80, 0x1F88, "" },
        { 0x01C5, 0x01C6, 0x01C5, "title-case DZ with caron" },
        { 0x01C6, 0x01C6, 0x01C4, "dz with caron upper-cases to the capital, not the title case" },
        { 0x10A0, 0x2D00, 0x10A0, "Georgian" },
        { 0x2D00, 0x2D00, 0x10A0, "" },
        { 0xD801, 0xD801, 0xD801, "surrogate units are never keys" },
        { 0xDC00, 0xDC00, 0xDC00, "" },
    };
    // clang-format on
    for (const auto& item : cases) {
        SCOPED_TRACE(item.note);
        // The cast to int prints the unit as a number, so with std::hex a failure at 0x1E9E reads
        // 1e9e.
        EXPECT_EQ(lowerUnit(item.unit), item.lower) << std::hex << int(item.unit);
        EXPECT_EQ(upperUnit(item.unit), item.upper) << std::hex << int(item.unit);
    }
    // Characters beyond U+FFFF stay as they are.
    EXPECT_EQ(toLower(u"\U00010400"), u"\U00010400");
}

// The inverse is asked in one direction: going up and then down must return to the start. Going
// down and then up need not, as 0x212A lowers to 0x006B, whose upper case is 0x004B.
TEST(CaseMappingTest, UpperMapIsAnInverseOfTheLowerMap)
{
    // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and keep the loop from
    // ending.
    for (uint32_t unit = 0; unit < 0x10000; ++unit) {
        const char16_t upper = upperUnit(char16_t(unit));
        // Units that upper-case to themselves are left out, because the checks below do not hold
        // for all of them: 0x212A stays 0x212A here but lowers to 0x006B.
        if (upper != unit) {
            EXPECT_EQ(lowerUnit(upper), unit) << std::hex << unit;
            // An upper-case result must be a fixed point, so mapping a text twice gives the same
            // as mapping it once.
            EXPECT_EQ(upperUnit(upper), upper) << std::hex << unit;
        }
    }
}

TEST(CaseMappingTest, ByteStrings)
{
    // The literals are split before the "e" because a hex escape takes in all hex digits that
    // follow, and \x9Fe would be one escape. The capital sharp s shrinks from three bytes to two,
    // so the result can be shorter than the input.
    EXPECT_EQ(toLower("\xC3\x84\xC3\x96\xC3\x9C \xE1\xBA\x9E Stra\xC3\x9F"
                      "e"),
        "\xC3\xA4\xC3\xB6\xC3\xBC \xC3\x9F stra\xC3\x9F"
        "e");
    EXPECT_EQ(toUpper("stra\xC3\x9F"
                      "e \xCE\xBC"),
        "STRA\xC3\x9F"
        "E \xCE\x9C");
    // Latin-1 text is not UTF-8: everything from the first ill-formed sequence on is lost.
    EXPECT_EQ(toLower("\xC4"
                      "b"),
        "");
    EXPECT_EQ(toLower("ABC\xFF"
                      "DEF"),
        "abc");
    // A valid four-byte sequence passes through unchanged and does not stop the mapping: the x
    // after it still becomes X.
    EXPECT_EQ(toUpper("\xF0\x9F\x98\x80x"), "\xF0\x9F\x98\x80X");

    // The ASCII shortcut gives what the UTF-16 route gives.
    for (int byte = 0; byte < 0x80; ++byte) {
        // The count-and-character constructor gives a string of length one for byte 0 too; built
        // from a C string, that text would be empty.
        const std::string text(1, char(byte));
        EXPECT_EQ(toLower(text), toUTF8(toLower(toUTF16(text)))) << byte;
        EXPECT_EQ(toUpper(text), toUTF8(toUpper(toUTF16(text)))) << byte;
    }

    // The flags say whether the mapping leaves the text as it is, not whether it has letters of
    // that case. Empty text and a lone sharp s therefore count as both lower and upper case.
    struct Case {
        std::string text;
        bool lower;
        bool upper;
    };
    const Case cases[] = {
        { "", true, true }, { "abc 1", true, false }, { "ABC 1", false, true }, { "aBc", false, false },
        { "\xC3\x9F", true, true },
        { "abc\xFF", false, false }, // the tail is dropped, so the mapping differs
    };
    for (const auto& item : cases) {
        EXPECT_EQ(isLowerCase(item.text), item.lower) << testing::PrintToString(item.text);
        EXPECT_EQ(isUpperCase(item.text), item.upper) << testing::PrintToString(item.text);
        // The wide results are compared with the mapping itself and not with the flags of the row,
        // since an ill-formed tail such as \xFF has no UTF-16 form and the flags need not fit what
        // the conversion yields.
        const std::u16string wide = toUTF16(item.text);
        EXPECT_EQ(isLowerCase(wide), toLower(wide) == wide);
        EXPECT_EQ(isUpperCase(wide), toUpper(wide) == wide);
    }
    EXPECT_TRUE(isLowerCase(u""));
    EXPECT_FALSE(isLowerCase(u"\u1E9E"));
}

TEST(CaseMappingTest, MapsBuiltFromSeveralThreadsAtOnce)
{
    // The vector has its full size before a thread starts, so the captured references stay valid,
    // and the threads write to different elements and need no lock.
    std::vector<std::u16string> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result] { result = toUpper(u"stra\u00DFe \u03B9"); });
    // Joining comes before the results are read; without it the reads would race with the writes.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, u"STRA\u00DFE \u0399");
}

TEST(CaseMappingTest, ASCIIAndLocaleMapping)
{
    // '@' and '[' are the neighbours of 'A' and 'Z', as '`' and '{' are of 'a' and 'z' below, so a
    // range that is off by one shows up. Bytes from 0x80 up must stay, whether or not they form
    // UTF-8.
    EXPECT_EQ(toLowerASCII("AbZ@[\xC4\xC3\x84"), "abz@[\xC4\xC3\x84");
    EXPECT_EQ(toUpperASCII("aBz`{\xE4"), "ABZ`{\xE4");

    // A null locale name asks for the current setting without changing it. The answer is copied
    // into a string because later setlocale calls may overwrite the buffer it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    // In the "C" locale just the ASCII letters have case, so \xC4 and \xFF must come back
    // unchanged.
    EXPECT_EQ(toLowerLocale("ABC xyz\xC4\xFF"), "abc xyz\xC4\xFF");
    EXPECT_EQ(toUpperLocale("abc XYZ\xE4\xFF"), "ABC XYZ\xE4\xFF");
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(CaseMappingTest, PrintableText)
{
    struct Case {
        std::string text;
        bool printable;
        bool upper;
        bool lower;
    };
    // The rows set the range: 0x7F counts as printable, while tab, NUL and bytes from 0x80 up do
    // not and make all three answers false. Characters without case do not disturb the case tests,
    // so "HELLO 1" is upper case and "\x7F" is both. The explicit length 3 keeps the NUL and the b
    // after it in the text.
    const Case cases[] = {
        { "", true, true, true },
        { "Hello ~", true, false, false },
        { "HELLO 1", true, true, false },
        { "hello 1", true, false, true },
        { "\x7F", true, true, true },
        { "caf\xC3\xA9", false, false, false },
        { "\xE9", false, false, false },
        { "tab\t", false, false, false },
        { std::string("a\0b", 3), false, false, false },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::PrintToString(item.text));
        EXPECT_EQ(isPrintable(item.text), item.printable);
        EXPECT_EQ(isPrintableUpperASCII(item.text), item.upper);
        EXPECT_EQ(isPrintableLowerASCII(item.text), item.lower);
    }
}
