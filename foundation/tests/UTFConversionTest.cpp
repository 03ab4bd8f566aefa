// UTF conversions: checked against python's codecs (tests/data/utf_cases.txt) and against the
// reference converter's result codes.
#include "foundation/src/Utils/UTFConversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>
#include <vector>

using namespace Utils;

namespace {

// Two hex digits make one byte, so "C3A9" becomes the two bytes of "é". An empty text is written
// as "-", because the fields of the data file are separated by white space and an empty field
// could not be read.
std::string bytesFromHex(const std::string& hex)
{
    std::string bytes;
    if (hex == "-")
        return bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(char(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Here the units are separated by commas, so "D83D,DE00" gives two UTF-16 units. The string type
// decides the unit width, which lets one function serve UTF-16 and UTF-32; "-" again means empty.
template <typename String> String unitsFromHex(const std::string& list)
{
    String units;
    if (list == "-")
        return units;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        units.push_back(typename String::value_type(std::stoul(item, nullptr, 16)));
    return units;
}

// The kind decides how the other two fields are read: as hex bytes, as a list of units, or, for
// the validity kinds, with "1" as the expected answer for valid text.
struct OracleCase {
    std::string kind;
    std::string input;
    std::string expected;
};

std::vector<OracleCase> loadOracleCases()
{
    std::vector<OracleCase> cases;
    std::ifstream file(std::string(TEST_DATA_DIR) + "/utf_cases.txt");
    OracleCase item;
    // Stops at the end of the file or at an incomplete group of three. A file that cannot be
    // opened yields an empty list and no error here.
    while (file >> item.kind >> item.input >> item.expected)
        cases.push_back(item);
    return cases;
}

} // namespace

TEST(UTFConversionTest, AgreesWithPythonCodecs)
{
    const auto cases = loadOracleCases();
    // Without this a missing data file would give no cases, and the loop would pass without
    // testing anything.
    ASSERT_GT(cases.size(), 900u) << "tests/data/utf_cases.txt missing or short";
    for (const auto& item : cases) {
        SCOPED_TRACE(item.kind + " " + item.input);
        if (item.kind == "u8to16") {
            const std::string input = bytesFromHex(item.input);
            const auto expected = unitsFromHex<std::u16string>(item.expected);
            EXPECT_EQ(toUTF16(input), expected);
            // Begins with text in the target to show that the append form keeps it and adds the
            // same result as toUTF16.
            std::u16string appended = u"x";
            appendUTF16(appended, input);
            EXPECT_EQ(appended, u"x" + expected);
            // What survives is always a prefix of the input, reproduced byte for byte.
            EXPECT_TRUE(input.starts_with(toUTF8(expected)));
        } else if (item.kind == "u16to8") {
            const auto input = unitsFromHex<std::u16string>(item.input);
            // The lenient form, in which lone surrogates can be encoded; the kind ending in "s"
            // goes through the strict form.
            EXPECT_EQ(toUTF8(input), bytesFromHex(item.expected));
        } else if (item.kind == "u16to8s") {
            EXPECT_EQ(
                utf16ToUTF8Strict(unitsFromHex<std::u16string>(item.input)), bytesFromHex(item.expected));
        } else if (item.kind == "valid16") {
            EXPECT_EQ(isValidUTF16(unitsFromHex<std::u16string>(item.input)), item.expected == "1");
        } else if (item.kind == "u32to8s") {
            const auto input = unitsFromHex<std::u32string>(item.input);
            // UTF-8 needs at most four bytes for a value, so the target cannot fill up and the
            // outcome depends on the source alone.
            std::string target(4 * input.size(), '\0');
            size_t written = 0;
            // The data file lists the expected text and no result code, so the code is dropped on
            // purpose. The text written before a stop still counts.
            std::ignore = convertUTF32ToUTF8(
                input.data(), input.size(), target.data(), target.size(), written, cmStrict);
            target.resize(written);
            EXPECT_EQ(target, bytesFromHex(item.expected));
        } else if (item.kind == "valid32") {
            EXPECT_EQ(isValidUTF32(unitsFromHex<std::u32string>(item.input)), item.expected == "1");
        } else {
            // A new or misspelt kind in the data file has to fail; otherwise its cases would be
            // passed over silently.
            ADD_FAILURE() << "unknown kind";
        }
    }
}

TEST(UTFConversionTest, LengthBasedFamily)
{
    // Lenient: a lone surrogate is encoded as it stands.
    EXPECT_EQ(toUTF8(std::u16string { 0xD800, 0x41 }),
        "\xED\xA0\x80"
        "A");
    EXPECT_FALSE(isValidUTF16(std::u16string { 0xD800, 0x41 }));
    // A high surrogate that ends the text is cut off.
    EXPECT_EQ(toUTF8(std::u16string { 0x41, 0xD83D }), "A");
    // C3 announces one continuation byte, but 28 is not one. Conversion ends there and does not
    // resume, so the valid 42 after it is lost.
    EXPECT_EQ(toUTF16("\x41\xC3\x28\x42"), u"A");
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, added to 0xD800 give D83D, and its
    // lower ten bits, 0x200, added to 0xDC00 give DE00.
    EXPECT_EQ(toUTF16("\xF0\x9F\x98\x80"), (std::u16string { 0xD83D, 0xDE00 }));
    // These are the very bytes that toUTF8 produces for a lone surrogate, yet the way back refuses
    // them. Lenient output therefore need not survive a round trip.
    EXPECT_EQ(toUTF16("\xED\xA0\x80"), u"");
    // Embedded zeros are converted like any other character.
    EXPECT_EQ(toUTF8(std::u16string_view(u"a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(toUTF16(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
    // The zero-terminated forms.
    EXPECT_EQ(toUTF8(u"\u00E9t\u00E9"), "\xC3\xA9t\xC3\xA9");
    // A null pointer counts as empty text. The cast is needed to give nullptr a definite character
    // type.
    EXPECT_EQ(toUTF8(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(toUTF16(static_cast<const char*>(nullptr)), u"");
    std::string utf8 = "x";
    appendUTF8(utf8, u"\U0001F600");
    EXPECT_EQ(utf8, "x\xF0\x9F\x98\x80");
    std::u16string utf16 = u"x";
    appendUTF16(utf16, "\xE2\x82\xAC");
    EXPECT_EQ(utf16, u"x\u20AC");
}

TEST(UTFConversionTest, StrictConversionStopsAtUnpairedSurrogate)
{
    // A high surrogate without its partner and a low one on its own both end the text; what
    // follows is not converted, so the "B" is missing in both results.
    EXPECT_EQ(utf16ToUTF8Strict(std::u16string { 0x41, 0xD800, 0x42 }), "A");
    EXPECT_EQ(utf16ToUTF8Strict(std::u16string { 0x41, 0xDC00, 0x42 }), "A");
    EXPECT_EQ(utf16ToUTF8Strict(std::u16string { 0x41, 0xD83D, 0xDE00 }), "A\xF0\x9F\x98\x80");
    // Empty text is valid UTF-16, and so is text with a zero unit inside.
    EXPECT_TRUE(isValidUTF16(u""));
    EXPECT_TRUE(isValidUTF16(std::u16string(u"a\0b", 3)));
}

TEST(UTFConversionTest, BufferFormsReportWhereTheyStopped)
{
    // Exhausted means that more input or more room could help, illegal that it could not. E0 80 is
    // short of its third byte, and that is reported before the bad second byte is noticed. In the
    // last case "A" takes one of two units, the pair needs two more, and so no half pair is
    // written.
    struct Case {
        const char* note;
        std::string source;
        size_t capacity;
        EConversionResult result;
        std::u16string expected;
    };
    // clang-format off
    const Case utf8Cases[] = {
        { "complete",                     "A\xC3\xA9",        8, crOK,              u"A\u00E9" },
        { "cut inside a character",       "A\xC3",            8, crSourceExhausted, u"A" },
        { "cut-off test before the form", "A\xE0\x80",        8, crSourceExhausted, u"A" },
        { "missing continuation",         "A\xC3\x28",        8, crSourceIllegal,   u"A" },
        { "overlong",                     "A\xC0\x80",        8, crSourceIllegal,   u"A" },
        { "above U+10FFFF",               "\xF4\x90\x80\x80", 8, crSourceIllegal,   u"" },
        { "five-byte form",               "\xF8\x88\x80\x80\x80", 8, crSourceIllegal, u"" },
        { "target full",                  "AB",               1, crTargetExhausted, u"A" },
        { "no room for a pair",           "A\xF0\x9F\x98\x80", 2, crTargetExhausted, u"A" },
    };
    // clang-format on
    for (const auto& item : utf8Cases) {
        SCOPED_TRACE(item.note);
        std::u16string target(item.capacity, u'\0');
        // A value no case expects, so a converter that fails to set the count is noticed.
        size_t written = 99;
        EXPECT_EQ(
            convertUTF8ToUTF16(item.source.data(), item.source.size(), target.data(), item.capacity, written),
            item.result);
        target.resize(written);
        EXPECT_EQ(target, item.expected);
    }

    char bytes[8] = {};
    size_t written = 99;
    const char16_t pairAtEnd[] = { u'A', 0xD83D };
    // A high surrogate at the very end is reported as exhausted, not illegal, because the next
    // unit could still complete the pair. The count covers just the "A".
    EXPECT_EQ(convertUTF16ToUTF8(pairAtEnd, 2, bytes, 8, written), crSourceExhausted);
    EXPECT_EQ(written, 1u);
    const char16_t accent[] = { u'A', 0xE9 };
    // "é" needs two bytes and one is left after "A". The character is not split, so one byte
    // counts as written.
    EXPECT_EQ(convertUTF16ToUTF8(accent, 2, bytes, 2, written), crTargetExhausted);
    EXPECT_EQ(written, 1u);
    const char16_t loneHigh[] = { 0xD800, u'A' };
    // Called without a mode, this converter encodes the lone surrogate and reports success.
    EXPECT_EQ(convertUTF16ToUTF8(loneHigh, 2, bytes, 8, written), crOK);
    EXPECT_EQ(std::string(bytes, written),
        "\xED\xA0\x80"
        "A");

    char32_t values[4] = {};
    EXPECT_EQ(convertUTF8ToUTF32("\xF0\x9F\x98\x80", 4, values, 4, written, cmStrict), crOK);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(values[0], U'\U0001F600');
    // The same input stops at once in strict mode and passes in lenient mode, where the surrogate
    // value is copied into the UTF-32 text.
    EXPECT_EQ(convertUTF16ToUTF32(loneHigh, 2, values, 4, written, cmStrict), crSourceIllegal);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(convertUTF16ToUTF32(loneHigh, 2, values, 4, written, cmLenient), crOK);
    EXPECT_EQ(std::u32string(values, written), (std::u32string { 0xD800, U'A' }));
    // Lenient mode does not pass a high surrogate at the end of the source: it may be half of a
    // pair, so it is left out and reported.
    EXPECT_EQ(convertUTF16ToUTF32(pairAtEnd, 2, values, 4, written, cmLenient), crSourceExhausted);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(convertUTF16ToUTF32(accent, 2, values, 1, written, cmLenient), crTargetExhausted);
    EXPECT_EQ(written, 1u);
}

TEST(UTFConversionTest, UTF32ValuesOutOfRange)
{
    const std::u32string tooLarge = { U'A', 0x110000, U'B' };
    const std::u32string surrogate = { U'A', 0xD800, U'B' };
    struct Case {
        const char* note;
        const std::u32string* source;
        EConversionMode mode;
        EConversionResult result;
        std::string utf8;
    };
    // clang-format off
    const Case toUTF8Cases[] = {
        { "too large, lenient", &tooLarge,  cmLenient, crSourceIllegal, "A\xEF\xBF\xBD" "B" },
        { "too large, strict",  &tooLarge,  cmStrict,  crSourceIllegal, "A\xEF\xBF\xBD" "B" },
        { "surrogate, lenient", &surrogate, cmLenient, crOK,            "A\xED\xA0\x80" "B" },
        { "surrogate, strict",  &surrogate, cmStrict,  crSourceIllegal, "A" },
    };
    // clang-format on
    for (const auto& item : toUTF8Cases) {
        SCOPED_TRACE(item.note);
        char bytes[16] = {};
        size_t written = 99;
        EXPECT_EQ(convertUTF32ToUTF8(item.source->data(), item.source->size(), bytes, 16, written, item.mode),
            item.result);
        EXPECT_EQ(std::string(bytes, written), item.utf8);
    }

    struct Case16 {
        const char* note;
        const std::u32string* source;
        EConversionMode mode;
        EConversionResult result;
        std::u16string utf16;
    };
    // UTF-16 output differs from UTF-8 output in two rows: strict mode drops the too large value
    // without a replacement, and lenient mode turns a surrogate into U+FFFD, yet reports success.
    const Case16 toUTF16Cases[] = {
        { "too large, lenient", &tooLarge, cmLenient, crSourceIllegal, u"A\uFFFDB" },
        { "too large, strict: skipped", &tooLarge, cmStrict, crSourceIllegal, u"AB" },
        { "surrogate, lenient", &surrogate, cmLenient, crOK, u"A\uFFFDB" },
        { "surrogate, strict", &surrogate, cmStrict, crSourceIllegal, u"A" },
    };
    for (const auto& item : toUTF16Cases) {
        SCOPED_TRACE(item.note);
        char16_t units[8] = {};
        size_t written = 99;
        EXPECT_EQ(convertUTF32ToUTF16(item.source->data(), item.source->size(), units, 8, written, item.mode),
            item.result);
        EXPECT_EQ(std::u16string(units, written), item.utf16);
    }

    // Running out of room after an out-of-range value reports the full target.
    char bytes[3] = {};
    size_t written = 0;
    // After "A" two of the three bytes are left, too few for the three-byte replacement, so one
    // byte is written and the full target outweighs the illegal value in the result.
    EXPECT_EQ(convertUTF32ToUTF8(tooLarge.data(), 3, bytes, 3, written, cmLenient), crTargetExhausted);
    EXPECT_EQ(written, 1u);
    char16_t units[1] = {};
    const char32_t emoji[] = { 0x1F600 };
    // The value needs a surrogate pair; with room for one unit nothing is written.
    EXPECT_EQ(convertUTF32ToUTF16(emoji, 1, units, 1, written, cmLenient), crTargetExhausted);
    EXPECT_EQ(written, 0u);
}

TEST(UTFConversionTest, AppendingConverters)
{
    std::string utf8 = ">";
    // The wide forms end at the first zero even though the view is five units long. utf16ToUTF8
    // below converts the zero and goes on.
    wideToUTF8(std::u16string_view(u"ab\0cd", 5), utf8);
    EXPECT_EQ(utf8, ">ab");
    std::u16string wide = u">";
    utf8ToWide(std::string_view("ab\0cd", 5), wide);
    EXPECT_EQ(wide, u">ab");

    // These converters append, so the target has to be emptied between checks.
    utf8.clear();
    utf16ToUTF8(std::u16string_view(u"a\0\u00E9", 3), utf8);
    EXPECT_EQ(utf8, std::string("a\0\xC3\xA9", 4));
    utf8.clear();
    utf32ToUTF8(std::u32string { U'a', 0x110000 }, utf8);
    EXPECT_EQ(utf8, "a\xEF\xBF\xBD");

    std::u16string utf16;
    utf8ToUTF16("\xF0\x9F\x98\x80", utf16);
    EXPECT_EQ(utf16, (std::u16string { 0xD83D, 0xDE00 }));
    std::u32string utf32 = U">";
    // FF cannot occur in UTF-8. The text before it is kept and added to the ">" already in the
    // target.
    utf8ToUTF32("a\xC3\xA9\xFF", utf32);
    EXPECT_EQ(utf32, U">a\u00E9");

    // The UTF-16/UTF-32 pairs go through UTF-8, where a surrogate value ends the text.
    utf16.clear();
    // The pair for U+1F600 is written, then D800 ends the text, so the "b" is not reached. The
    // reverse direction below ends in the same way at the lone DC00.
    utf32ToUTF16(std::u32string { U'a', U'\U0001F600', 0xD800, U'b' }, utf16);
    EXPECT_EQ(utf16, (std::u16string { u'a', 0xD83D, 0xDE00 }));
    utf32.clear();
    utf16ToUTF32(std::u16string { u'a', 0xD83D, 0xDE00, 0xDC00, u'b' }, utf32);
    EXPECT_EQ(utf32, U"a\U0001F600");

    utf32.clear();
    wideToUTF32(std::u16string_view(u"a\0b", 3), utf32);
    EXPECT_EQ(utf32, U"a");
    wide.clear();
    utf32ToWide(std::u32string_view(U"a\0b", 3), wide);
    EXPECT_EQ(wide, u"a");
}

TEST(UTFConversionTest, ValidityTests)
{
    struct Case {
        std::string text;
        bool valid;
    };
    // Empty text does not count as a valid start. C1 BF is an overlong form of 7F, ED A0 80
    // encodes a surrogate, and F4 90 80 80 is one past the last code point, F4 8F BF BF. EF BF BF,
    // U+FFFF, is accepted although it is a noncharacter.
    const Case starts[] = {
        { "", false },
        { "A", true },
        { "\xC3\xA9x", true },
        { "\xC3", false },
        { "\x80", false },
        { "\xC1\xBF", false },
        { "\xED\xA0\x80", false },
        { "\xEF\xBF\xBF", true },
        { "\xF4\x8F\xBF\xBF", true },
        { "\xF4\x90\x80\x80", false },
        { "\xFF", false },
    };
    for (const auto& item : starts)
        EXPECT_EQ(isValidUTF8Start(item.text), item.valid) << testing::PrintToString(item.text);

    EXPECT_TRUE(isValidUTF32(U"a\U0010FFFF"));
    EXPECT_FALSE(isValidUTF32(std::u32string { 0xDFFF }));
    EXPECT_FALSE(isValidUTF32(std::u32string { 0x110000 }));
}

namespace {
/// Switches the process locale for one test and puts the previous one back.
class LocaleScope {
public:
    // setlocale with a null name merely asks for the current locale. The answer is copied into a
    // string because the following call may overwrite it.
    explicit LocaleScope(const char* name)
        : FPrevious(std::setlocale(LC_ALL, nullptr))
        , FActive(std::setlocale(LC_ALL, name) != nullptr)
    {
    }
    // Runs after a failed switch too; the locale is then unchanged, and setting it again makes no
    // difference.
    ~LocaleScope() { std::setlocale(LC_ALL, FPrevious.c_str()); }
    bool active() const { return FActive; }

private:
    // Must stay declared before FActive: members are initialised in this order, and the old locale
    // has to be read before the switch.
    std::string FPrevious;
    bool FActive;
};
} // namespace

TEST(UTFConversionTest, LocaleConversions)
{
    LocaleScope locale("C.UTF-8");
    if (!locale.active())
        GTEST_SKIP() << "locale C.UTF-8 not available";

    std::string bytes = ">";
    // A wchar_t on Linux has 32 bits, so the emoji is one unit here and becomes four bytes.
    wideToMultiByte(L"a\u00E9\U0001F600", bytes);
    EXPECT_EQ(bytes, ">a\xC3\xA9\xF0\x9F\x98\x80");
    std::wstring wide = L">";
    multiByteToWide("a\xC3\xA9", wide);
    EXPECT_EQ(wide, L">a\u00E9");

    // Nothing converted, or a character the locale cannot take: the target is emptied.
    bytes = "keep";
    // Unlike the append behaviour above, an empty source clears the target, so "keep" is lost.
    wideToMultiByte(L"", bytes);
    EXPECT_EQ(bytes, "");
    wide = L"keep";
    // The valid "a" before the bad byte is dropped as well, whereas utf8ToUTF32 keeps what came
    // before it.
    multiByteToWide("a\xFF", wide);
    EXPECT_EQ(wide, L"");
    bytes = "keep";
    wideToMultiByte(std::wstring { L'a', wchar_t(0xD800) }, bytes);
    EXPECT_EQ(bytes, "");
}
