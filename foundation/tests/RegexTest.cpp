// Regular expressions: searches agree with pcregrep (table in data/regex_cases.inc, made by
// data/make_regex_cases.py), plus error keeping, copies and the limits of the captures.
#include "foundation/src/Utils/Regex.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row: the pattern with its two options, what compiling must report, the subject, and what
// matching must give. Rows whose pattern does not compile carry the error's offset and text.
struct RegexCase {
    const char* name;
    std::string pattern;
    std::string subject;
    bool caseSensitive;
    bool utf8;
    bool compiles;
    int32_t errorOffset;
    std::string errorText;
    bool matched;
    std::vector<std::string> captures;
};

const RegexCase PcregrepCases[] = {
#include "foundation/tests/data/regex_cases.inc"
};

// Prints the row's name in a failure, in place of the bytes of the struct.
void PrintTo(const RegexCase& c, std::ostream* out) { *out << c.name; }

class RegexPcregrepTest : public testing::TestWithParam<RegexCase> { };

} // namespace

TEST_P(RegexPcregrepTest, AgreesWithPcregrep)
{
    const RegexCase& c = GetParam();
    Utils::Regex regex;
    // Rows that must not compile go on through all the checks below, so matching with a failed
    // pattern is tested too.
    ASSERT_EQ(regex.compile(c.pattern, c.caseSensitive, c.utf8), c.compiles);
    EXPECT_EQ(regex.isCompiled(), c.compiles);
    EXPECT_EQ(regex.errorOffset(), c.errorOffset);
    EXPECT_EQ(regex.errorText(), c.errorText);
    EXPECT_EQ(regex.errorCode() != 0, !c.compiles);

    Utils::RegexMatch result;
    EXPECT_EQ(regex.match(c.subject, result), c.matched);
    EXPECT_EQ(result.FMatched, c.matched);
    EXPECT_EQ(result.FError, 0);
    EXPECT_EQ(result.FCaptures, c.captures);

    // The old entry must vanish even when nothing matches, so a caller never sees captures of an
    // earlier search.
    std::vector<std::string> captures { "stale" };
    EXPECT_EQ(regex.match(c.subject, captures), c.matched);
    EXPECT_EQ(captures, c.captures);
    EXPECT_EQ(regex.match(c.subject), c.matched);
}

INSTANTIATE_TEST_SUITE_P(Table, RegexPcregrepTest, testing::ValuesIn(PcregrepCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegexTest, ConstructorsCompileCaseInsensitively)
{
    Utils::Regex empty;
    EXPECT_TRUE(empty.isCompiled());
    EXPECT_EQ(empty.pattern(), "");
    EXPECT_FALSE(empty.caseSensitive());
    EXPECT_FALSE(empty.utf8());
    std::vector<std::string> captures;
    // The empty pattern matches the empty subject, and the whole match is then one empty capture,
    // not an empty list.
    EXPECT_TRUE(empty.match("", captures));
    EXPECT_EQ(captures, std::vector<std::string> { "" });

    Utils::Regex names("^[a-z0-9_]+[.]lng$");
    EXPECT_FALSE(names.caseSensitive());
    EXPECT_FALSE(names.utf8());
    // Matches only because case is ignored by default: the pattern has small letters alone.
    EXPECT_TRUE(names.match("DE.LNG"));

    Utils::Regex letters("^\xC3\xA9$", true);
    EXPECT_TRUE(letters.utf8());
    // The two subjects are the UTF-8 forms of a small and a capital e with acute accent. Ignoring
    // case works here only if the two bytes are taken as one character.
    EXPECT_TRUE(letters.match("\xC3\x89"));
}

TEST(RegexTest, FailedCompileKeepsItsMessageUntilTheNextFailure)
{
    Utils::Regex regex;
    EXPECT_FALSE(regex.compile("(", false, false));
    EXPECT_EQ(regex.errorText(), "missing )");
    // The offset points behind the single character, where the closing bracket was expected.
    EXPECT_EQ(regex.errorOffset(), 1);
    EXPECT_EQ(regex.pattern(), "(");
    EXPECT_FALSE(regex.match("("));

    EXPECT_TRUE(regex.compile("a", false, false));
    // A successful compile resets the code and the offset but keeps the old text, so the text
    // alone does not tell whether the last compile failed.
    EXPECT_EQ(regex.errorText(), "missing )");
    EXPECT_EQ(regex.errorOffset(), 0);
    EXPECT_EQ(regex.errorCode(), 0);
    EXPECT_TRUE(regex.match("A"));

    EXPECT_FALSE(regex.compile("[a", false, false));
    EXPECT_EQ(regex.errorText(), "missing terminating ] for character class");
}

TEST(RegexTest, CopiesCompileTheirOwnPattern)
{
    Utils::Regex original;
    ASSERT_TRUE(original.compile("ab+", true, false));
    Utils::Regex copy(original);
    Utils::Regex assigned;
    assigned = original;
    // The original gets a new pattern and new options after the copying, so a copy that shared its
    // compiled form would now match "xyz".
    ASSERT_TRUE(original.compile("xyz", false, false));
    for (const Utils::Regex* regex : { &copy, &assigned }) {
        EXPECT_EQ(regex->pattern(), "ab+");
        EXPECT_TRUE(regex->caseSensitive());
        EXPECT_TRUE(regex->match("abbb"));
        EXPECT_FALSE(regex->match("ABBB"));
        EXPECT_FALSE(regex->match("xyz"));
    }
    Utils::Regex moved(std::move(assigned));
    EXPECT_TRUE(moved.match("ab"));
}

TEST(RegexTest, InvalidUTF8SubjectIsAnExecutionError)
{
    Utils::Regex regex("a", true);
    Utils::RegexMatch result;
    LogTest::LogCapture capture;
    // The byte C3 opens a sequence of two bytes, but the bracket cannot be its second, so PCRE
    // rejects the subject before searching.
    EXPECT_FALSE(regex.match("a\xC3(", result));
    // PCRE's code for a bad UTF-8 subject. The match answers false, as for no match, and only
    // FError and the log tell the two apart.
    EXPECT_EQ(result.FError, -10);
    EXPECT_EQ(
        capture.messages(), std::vector<std::string> { "pcre_exec failed with -10 on a subject of 3 bytes" });
    EXPECT_FALSE(result.FMatched);
    EXPECT_TRUE(result.FCaptures.empty());
    // Without UTF-8 the same bytes are just bytes.
    Utils::Regex bytes("a", false);
    // The same result object is used again, so the old error must be cleared.
    EXPECT_TRUE(bytes.match("a\xC3(", result));
    EXPECT_EQ(result.FError, 0);
}

TEST(RegexTest, CapturesStopAtTheWholeMatchAnd99Groups)
{
    // The limit counts the whole match as one entry: 99 groups fill it exactly, and with 100 or
    // 150 the rest are dropped while the match still succeeds.
    for (int groups : { 99, 100, 150 }) {
        std::string pattern;
        std::string subject;
        for (int i = 0; i < groups; ++i) {
            pattern += "(" + std::to_string(i % 10) + ")";
            subject += std::to_string(i % 10);
        }
        Utils::Regex regex(pattern);
        Utils::RegexMatch result;
        ASSERT_TRUE(regex.match("x" + subject + "y", result)) << groups;
        EXPECT_TRUE(result.FMatched);
        ASSERT_EQ(result.FCaptures.size(), Utils::RegexMaxCaptures);
        // Entry 0 still spans all groups, even the dropped ones, and leaves out the x and y around
        // them.
        EXPECT_EQ(result.FCaptures[0], subject.substr(0, size_t(groups)));
        // Entry i is group i - 1 counted from 0, so entry 12 holds "1".
        for (size_t i = 1; i < Utils::RegexMaxCaptures; ++i)
            EXPECT_EQ(result.FCaptures[i], std::to_string((i - 1) % 10));
    }
}

TEST(RegexTest, SubjectBytesAfterAZeroByteTakePart)
{
    Utils::Regex regex("b(c)$");
    std::vector<std::string> captures;
    // The length is given because a plain literal would end at the zero byte, leaving only "a",
    // which does not match.
    EXPECT_TRUE(regex.match(std::string("a\0bc", 4), captures));
    EXPECT_EQ(captures, (std::vector<std::string> { "bc", "c" }));
}

TEST(RegexTest, DumpsShowPatternErrorAndCaptures)
{
    Utils::Regex regex;
    // Fails on purpose, so the dump below shows the kept error text beside the offset and code
    // that the second compile reset.
    EXPECT_FALSE(regex.compile("(", false, false));
    EXPECT_TRUE(regex.compile("(b)c", true, true));
    Utils::RegexMatch result;
    EXPECT_TRUE(regex.match("abc", result));
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.dumpObject(regex);
    dumper.dumpObject(result);
    // The captures are dumped with their count first: "bc" is the whole match and "b" the group.
    EXPECT_EQ(out.str(),
        "[Regex: ErrorText='missing )' ErrorOffset=0 ErrorCode=0 Pattern=(b)c CaseSensitive=1 UTF8=1 "
        "Compiled=1]"
        "[RegexMatch: Captures=[(list:2) bc b] Matched=1 Error=0]");
}
