// sprintf, trimming, splitting, tokenizing, variable expansion, HTML line breaks, type names.
#include "foundation/src/Utils/StringUtils.h"

#include "foundation/src/Utils/UTFConversion.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>

using namespace std::string_view_literals;

namespace {
using Strings = std::vector<std::string>;
using WideStrings = std::vector<std::u16string>;

// ASCII only: enough to run the byte-string tables through the UTF-16 forms.
std::u16string widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Lets the expected lists of the tables serve both forms. The call inside picks the overload for a
// single text, since a string does not convert to a list.
WideStrings widen(const Strings& list)
{
    WideStrings out;
    for (const std::string& s : list)
        out.push_back(widen(s));
    return out;
}
} // namespace

TEST(StringUtilsTest, SprintfFormatsAnyLength)
{
    EXPECT_EQ(Utils::sprintf("%04i|%02i|%s|%i", 7, 5, "x", -3), "0007|05|x|-3");
    // The ull suffix matters: %llX reads an unsigned long long, and a narrower argument would be
    // undefined behaviour. 16 digits with zero padding turn ABCDEF into ten zeros and six digits.
    EXPECT_EQ(Utils::sprintf("/KN%016llX", 0xABCDEFull), "/KN0000000000ABCDEF");
    const std::string longText(5000, 'q');
    // The result has 5002 characters, so formatting into a small fixed buffer would cut it short.
    EXPECT_EQ(Utils::sprintf("<%s>", longText.c_str()), "<" + longText + ">");
    EXPECT_EQ(Utils::sprintf("%s", ""), "");
}

TEST(StringUtilsTest, Trim)
{
    // The sv suffix keeps the embedded zero in the text; as a plain C string the text would end
    // before it and the zero would go untested.
    EXPECT_EQ(Utils::trim(" \tab\0"sv), "ab");
    EXPECT_EQ(Utils::trim("a b"), "a b");
    EXPECT_EQ(Utils::trim(" \t\0 \0"sv), "");
    EXPECT_EQ(Utils::trim(""), "");
    EXPECT_EQ(Utils::trim("\nab"), "\nab"); // only blank, tab and zero
    // Trimming works from the ends only: the x between a and b stays.
    EXPECT_EQ(Utils::trimChars("xxaxbxx", "x"), "axb");
    EXPECT_EQ(Utils::trimChars("abc", ""), "abc");
    EXPECT_EQ(Utils::trimChars(u"\u00A0a b\u00A0"sv, u"\u00A0"sv), u"a b");
}

// One row for both split forms. A text that is empty or only trimmable gives no pieces at all, yet
// an empty piece beside a separator is kept: "a," gives "a" and "". For ";a;" with ";" as both
// separator and trim character, cutting comes first and gives "", "a" and "".
struct SplitCase {
    const char* name;
    std::string_view text;
    std::string_view separators;
    std::string_view trimSet;
    Strings pieces;
};

// clang-format off
const SplitCase SplitCases[] = {
    { "TrimsEachPiece", " a ; b ", ";", " ", { "a", "b" } },
    { "BlanksOnlyGiveNothing", "   ", ";", " ", {} },
    { "EmptyTextGivesNothing", "", ";", "", {} },
    { "EmptyPieceBetweenSeparators", "a,,b", ",", "", { "a", "", "b" } },
    { "EmptyPieceAfterLastSeparator", "a,", ",", "", { "a", "" } },
    { "AnyOfSeveralSeparators", "1-2T3", "-T", "", { "1", "2", "3" } },
    { "NoSeparatorGivesWholeText", " abc ", ",", " ", { "abc" } },
    // The untrimmed text is cut: separators that are also trimmed still make pieces.
    { "CutsUntrimmedText", ";a;", ";", ";", { "", "a", "" } },
};
// clang-format on

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

// Holds no state; it ties the row type to a suite name for TEST_P.
class StringUtilsSplitTableTest : public testing::TestWithParam<SplitCase> { };

TEST_P(StringUtilsSplitTableTest, BothFormsGiveThePieces)
{
    const SplitCase& c = GetParam();
    // The form with an output list must append, so an entry put in beforehand has to survive in
    // front of the pieces.
    Strings list { "kept" };
    Utils::split(c.text, c.separators, c.trimSet, list);
    Strings expected { "kept" };
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(list, expected);
    // The returning form starts from nothing, so it is compared with the pieces alone.
    EXPECT_EQ(Utils::split(c.text, c.separators, c.trimSet), c.pieces);

    WideStrings wide;
    Utils::split(widen(c.text), widen(c.separators), widen(c.trimSet), wide);
    EXPECT_EQ(wide, widen(c.pieces));
}

// The row name becomes part of the test name, so it must be unique in its table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, StringUtilsSplitTableTest, testing::ValuesIn(SplitCases),
    [](const auto& info) { return std::string(info.param.name); });

// The last field is the expected return value: false when the text ends inside a quote or right
// after an escape. The tokens differ in these cases: an unclosed quote still yields its token, but
// a trailing escape drops the one being built, so "a b\" leaves only "a". With empty tokens kept,
// a closing quote ends its token by itself, so the comma in "a",b adds an empty one between a and
// b.
struct TokenizeCase {
    const char* name;
    std::string_view text;
    std::string_view separators;
    bool keepEmpty;
    Strings tokens;
    bool complete;
};

// Quotes are " and ', the escape is \ in every row.
// clang-format off
const TokenizeCase TokenizeCases[] = {
    { "QuotedKeepsSeparators", R"(one "two three" four)", " ", false, { "one", "two three", "four" }, true },
    { "UnclosedQuoteFails", R"(one "two three four)", " ", false, { "one", "two three four" }, false },
    { "RunsOfSeparatorsDropped", "  a  b ", " ", false, { "a", "b" }, true },
    { "EmptyBetweenSeparators", "a,,b", ",", true, { "a", "", "b" }, true },
    { "LeadingSeparatorNeverEmpty", ",a", ",", true, { "a" }, true },
    { "TrailingSeparatorEmpty", "a,", ",", true, { "a", "" }, true },
    { "SeparatorAfterClosingQuoteEmpty", R"("a",b)", ",", true, { "a", "", "b" }, true },
    { "EmptyTextNoTokens", "", ",", true, {}, true },
    { "EscapedSeparator", R"(a\,b,c)", ",", false, { "a,b", "c" }, true },
    { "EscapeStartsToken", R"(\"x y)", " ", false, { "\"x", "y" }, true },
    { "EscapeInsideQuotes", R"("a\"b")", " ", false, { "a\"b" }, true },
    { "QuoteInsideUnquotedToken", R"(ab"c d)", " ", false, { "ab\"c", "d" }, true },
    { "AnyQuoteCloses", R"("a' b)", " ", false, { "a", "b" }, true },
    { "EscapeAtEndFails", R"(a b\)", " ", false, { "a" }, false },
    { "EscapeAloneAtEndFails", R"(a \)", " ", false, { "a" }, false },
};
// clang-format on

void PrintTo(const TokenizeCase& c, std::ostream* out) { *out << c.name; }

class StringUtilsTokenizeTableTest : public testing::TestWithParam<TokenizeCase> { };

TEST_P(StringUtilsTokenizeTableTest, BothFormsGiveTheTokens)
{
    const TokenizeCase& c = GetParam();
    Strings list;
    // Each character of the quote set opens and closes quotes, with no pairing: a token opened by
    // a double quote may be closed by a single one.
    EXPECT_EQ(Utils::tokenize(c.text, list, c.separators, "\"'", "\\", c.keepEmpty), c.complete);
    EXPECT_EQ(list, c.tokens);

    WideStrings wide;
    EXPECT_EQ(
        Utils::tokenize(widen(c.text), wide, widen(c.separators), u"\"'", u"\\", c.keepEmpty), c.complete);
    EXPECT_EQ(wide, widen(c.tokens));
}

// Row names must also be unique here, but may repeat those of the split table, as the suites
// differ.
INSTANTIATE_TEST_SUITE_P(Texts, StringUtilsTokenizeTableTest, testing::ValuesIn(TokenizeCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringUtilsTest, WideTokenizeAgreesWithTokenizingTheUTF8Form)
{
    // With ASCII separators, quotes and escapes, walking the UTF-16 units gives what
    // tokenizing the UTF-8 form and converting each token back gives.
    const std::u16string texts[] = {
        u"\u00E9t\u00E9 \"\u20AC 1\" \U0001F600,x",
        u"a,,\u00FC\\,b,\"c",
        u",\u4E2D\u6587, \"\u00E9\\\"\",",
    };
    // The two routes agree because an ASCII byte never occurs inside a multi-byte UTF-8 sequence,
    // so walking bytes cannot cut a character. The texts include a surrogate pair, an escaped
    // comma, an unclosed quote and separators at both ends.
    for (const std::u16string& text : texts) {
        for (bool keepEmpty : { false, true }) {
            WideStrings direct;
            const bool directComplete = Utils::tokenize(text, direct, u" ,", u"\"", u"\\", keepEmpty);
            Strings narrow;
            const bool narrowComplete
                = Utils::tokenize(Utils::toUTF8(text), narrow, " ,", "\"", "\\", keepEmpty);
            WideStrings converted;
            for (const std::string& token : narrow)
                converted.push_back(Utils::toUTF16(token));
            EXPECT_EQ(direct, converted) << Utils::toUTF8(text) << " keepEmpty=" << keepEmpty;
            EXPECT_EQ(directComplete, narrowComplete) << Utils::toUTF8(text);
        }
    }
}

TEST(StringUtilsTest, WideTokenizeMatchesWholeCharacters)
{
    // U+00A9 is C2 A9 in UTF-8 and U+00E9 is C3 A9: matched byte by byte, the separator
    // would cut every e-acute apart.
    WideStrings tokens;
    // With no quotes and no escapes only the separator acts. The text splits at U+00A9 into the
    // three characters before it and the one after.
    EXPECT_TRUE(Utils::tokenize(u"\u00E9t\u00E9\u00A9\u0100", tokens, u"\u00A9", u"", u"", false));
    EXPECT_EQ(tokens, (WideStrings { u"\u00E9t\u00E9", u"\u0100" }));

    // An unpaired surrogate is kept as it stands.
    tokens.clear();
    const std::u16string lone { char16_t(0xD800), u'x', u',', u'y' };
    EXPECT_TRUE(Utils::tokenize(lone, tokens, u",", u"", u"", false));
    EXPECT_EQ(tokens, (WideStrings { lone.substr(0, 2), u"y" }));
}

TEST(StringUtilsTest, ExpandVariables)
{
    // "aB" and "aBc" are the names that arise when the value of b is inserted into an outer
    // reference. The value of v looks like a reference itself, to show that results are not
    // scanned again.
    const std::map<std::string, std::string> values {
        { "a", "1" },
        { "b", "B" },
        { "aBc", "nested" },
        { "aB", "open" },
        { "v", "$(a)" },
        { "a]b", "odd" },
    };
    // An empty result marks the name as unknown, which the expansion shows as <UNDEF:name>.
    const Utils::VariableLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
    // The kinds are bits: 1 enables $(), 2 enables $[] and 4 enables ${}. So 6 leaves $(a) as
    // text, and 3 lets a square reference stand inside a round one. In "$(a$(b)c)" b becomes B
    // first, which makes the name aBc and the result "nested".
    struct Case {
        std::string_view text;
        unsigned kinds;
        std::string_view expanded;
    };
    // clang-format off
    const Case cases[] = {
        { "x$(a)y", 1, "x1y" },
        { "x$(z)y", 1, "x<UNDEF:z>y" },
        { "$(a$(b)c)", 1, "nested" }, // the inner value becomes part of the name
        { "x$(a", 1, "x1" }, // unclosed: runs to the end
        { "$(a$(b", 1, "open" }, // both unclosed: inner first
        { "$[a]${a}$(a)", 1, "$[a]${a}1" }, // only enabled kinds
        { "$[a]${a}$(a)", 6, "11$(a)" },
        { "$(a$[b]c)", 3, "nested" },
        { "$(a]b)", 1, "odd" }, // another kind's closing bracket is part of the name
        { "$$(a)$", 1, "$1$" },
        { "$(v)", 1, "$(a)" }, // values are not expanded again
        { "", 1, "" },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Utils::expandVariables(c.text, lookup, c.kinds), c.expanded)
            << c.text << " kinds " << c.kinds;
}

// One call level for each open reference would need 200000 nested frames here, so the expansion
// has to keep its pending references off the call stack.
TEST(StringUtilsTest, DeeplyNestedReferencesDoNotExhaustTheStack)
{
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "$(";
    int lookups = 0;
    const auto lookup = [&](const std::string&) -> std::optional<std::string> {
        ++lookups;
        return "v";
    };
    // All references are unclosed and end together at the end of the text. The innermost has an
    // empty name and gives "v"; the one around it then looks up "v" and gives "v" again, and so on
    // outwards, one lookup for each opening.
    EXPECT_EQ(Utils::expandVariables(text, lookup), "v");
    EXPECT_EQ(lookups, 200000);
}

TEST(StringUtilsTest, LineBreaksToHTML)
{
    // A carriage return and line feed make one break, not two, and a carriage return with no line
    // feed after it disappears without a break.
    EXPECT_EQ(Utils::lineBreaksToHTML("a\r\nb\nc\r"), "a<BR>b<BR>c");
    EXPECT_EQ(Utils::lineBreaksToHTML(u"a\r\nb\n\u00E9"sv), u"a<BR>b<BR>\u00E9");
}

namespace {
template <typename T> std::string demangledName()
{
    // __cxa_demangle allocates its result with malloc, so it has to be released with free, not
    // delete. On failure it returns null, which becomes an empty string. The text is copied into
    // the returned string before the pointer lets go of it.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, nullptr), &std::free);
    return name ? name.get() : "";
}

// Being in an unnamed namespace, its demangled name carries a qualifier that is not a plain
// identifier; tidying must remove that too.
enum class Colour { red };
} // namespace

TEST(StringUtilsTest, TidyTypeName)
{
    // The rows spell the type names out, so they check the same input on every compiler: keywords
    // such as class, struct and enum go, as do the qualifiers, while "unsigned int" keeps its
    // blank. A null name gives an empty text.
    struct Case {
        const char* name;
        const char* tidy;
    };
    // clang-format off
    const Case cases[] = {
        { nullptr, "" },
        { "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >",
          "string" },
        { "class std::basic_string<wchar_t,struct std::char_traits<wchar_t>,class std::allocator<wchar_t> >",
          "wstring" },
        { "struct Utils::Extent", "Extent" },
        { "enum ErrorCodes::EResult", "EResult" },
        { "unsigned int", "unsigned int" },
        // A qualified name after a comma takes the comma with it.
        { "class std::vector<int,class std::allocator<int> >", "vector<allocator<int> >" },
        { "class std::vector<int>", "vector<int>" },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Utils::tidyTypeName(c.name), c.tidy) << (c.name ? c.name : "null");

    // Names as this compiler's runtime writes them.
    EXPECT_EQ(Utils::tidyTypeName(demangledName<std::string>().c_str()), "string");
    // The runtime's spelling of the string types depends on the standard library and may include
    // an inline namespace and the template arguments; the short name has to come out all the same.
    EXPECT_EQ(Utils::tidyTypeName(demangledName<std::wstring>().c_str()), "wstring");
    EXPECT_EQ(Utils::tidyTypeName(demangledName<Colour>().c_str()), "Colour");
}
