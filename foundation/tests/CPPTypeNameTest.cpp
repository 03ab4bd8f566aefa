// Type-name reduction: the Windows compiler's spellings, the names g++ really produces
// (demangled from typeid, so the test follows the compiler), and names that do not parse.
#include "foundation/src/Utils/CPPTypeName.h"

#include "foundation/src/Utils/DemangledName.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace TypeNameProbe {
// Checks the shortening of C++ type names: keywords, qualifiers and default template arguments go,
// and some standard types get their short names. The empty types here exist only to be named;
// their typeid names, demangled, supply the g++ spellings, while the Windows ones are written out
// as text. Tables pair inputs with expected results. Names that do not parse must come back
// unchanged, and a log capture checks the error lines they leave.
struct Extent { };
class Outer {
public:
    // An enclosing class is dropped just as a namespace is, so this reduces to "Inner".
    struct Inner { };
};
// Nested stands behind an argument list, and such a qualifier is kept: the result is
// "Holder<int>::Nested", with only the namespace in front removed.
template <class T> struct Holder {
    struct Nested { };
};
namespace {
    // Puts the anonymous namespace behind a named one, whereas TopHidden has it at the very front.
    struct Hidden { };
} // namespace
} // namespace TypeNameProbe

namespace {

struct TopHidden { };

// The input is a std::string because gnuName builds its names at run time; the expected text is
// always a literal.
struct ReductionCase {
    std::string input;
    const char* expected;
};

// typeid ignores references and top-level const, so a name ending in "&" cannot be produced here
// and the g++ table spells that one out by hand. The const in "const char*" belongs to the pointee
// and survives.
template <class T> std::string gnuName() { return Utils::demangledName(typeid(T)); }

// For basic_string<char,...> the default traits and allocator go first, and what is left has the
// short form "string". basic_ostringstream loses the same defaults but keeps its long name. Blanks
// matter in the expected texts: the one before "*" is removed, the one before "&" stays.
TEST(CPPTypeNameTest, WindowsSpellingsReduce)
{
    // clang-format off
    const ReductionCase cases[] = {
        { "class Utils::ExtentSet", "ExtentSet" },
        { "class Utils::`anonymous namespace'::CPPTypeName", "CPPTypeName" },
        { "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >", "string" },
        { "class std::basic_string<wchar_t,struct std::char_traits<wchar_t>,class std::allocator<wchar_t> >", "wstring" },
        { "class std::basic_stringstream<char,struct std::char_traits<char>,class std::allocator<char> >", "stringstream" },
        { "class std::vector<class Utils::Extent,class std::allocator<class Utils::Extent> >", "vector<Extent>" },
        { "class std::map<int,int,struct std::less<int>,class std::allocator<struct std::pair<int const ,int> > >", "map<int,int>" },
        // default arguments go, but the name has no short form
        { "class std::basic_ostringstream<char,struct std::char_traits<char>,class std::allocator<char> >", "basic_ostringstream<char>" },
        { "A<int>::B", "A<int>::B" },                  // a qualifier after an argument list stays
        { "unsigned __int64", "unsigned __int64" },
        { "char const *", "char const*" },
        { "int &", "int &" },
        { "void (__cdecl*)(int)", "void(*)(int)" },
        { "enum ErrorCodes::EResult", "EResult" },
        { "struct std::pair<int const ,int>", "pair<int const,int>" },
        { "class `anonymous namespace'::`anonymous namespace'::X", "X" },
    };
    // clang-format on
    for (const ReductionCase& reduction : cases)
        EXPECT_EQ(Utils::reduceTypeName(reduction.input), reduction.expected) << reduction.input;
}

// Defaults must go at every nesting level: the map from string to vector<wstring> carries a
// comparator and allocators, and the strings inside carry their own. Blanks between arguments and
// closing brackets go too, but the one inside "unsigned long" stays.
TEST(CPPTypeNameTest, GnuSpellingsReduceLikeTheWindowsOnes)
{
    // clang-format off
    const ReductionCase cases[] = {
        { gnuName<TypeNameProbe::Extent>(), "Extent" },
        { gnuName<TypeNameProbe::Outer::Inner>(), "Inner" },
        { gnuName<TypeNameProbe::Hidden>(), "Hidden" },                      // TypeNameProbe::(anonymous namespace)::Hidden
        { gnuName<TopHidden>(), "TopHidden" },                       // (anonymous namespace)::TopHidden
        { gnuName<std::string>(), "string" },                        // std::__cxx11::basic_string<char, ...>
        { gnuName<std::wstring>(), "wstring" },
        { gnuName<std::stringstream>(), "stringstream" },
        { gnuName<std::wstringstream>(), "wstringstream" },
        { gnuName<std::ostringstream>(), "basic_ostringstream<char>" },
        { gnuName<std::vector<TypeNameProbe::Extent>>(), "vector<Extent>" },
        { gnuName<std::vector<TypeNameProbe::Hidden>>(), "vector<Hidden>" },
        { gnuName<std::map<int, int>>(), "map<int,int>" },
        { gnuName<std::set<unsigned long>>(), "set<unsigned long>" },
        { gnuName<std::list<std::string>>(), "list<string>" },
        { gnuName<std::map<std::string, std::vector<std::wstring>>>(), "map<string,vector<wstring>>" },
        { gnuName<std::vector<std::vector<std::string>>>(), "vector<vector<string>>" },
        { gnuName<std::shared_ptr<TypeNameProbe::Extent>>(), "shared_ptr<Extent>" },
        { gnuName<TypeNameProbe::Holder<int>::Nested>(), "Holder<int>::Nested" },
        { gnuName<const char*>(), "char const*" },
        { "std::pair<int const, int>&", "pair<int const,int>&" },
        { "Utils::(anonymous namespace)::CPPTypeName", "CPPTypeName" },
    };
    // clang-format on
    for (const ReductionCase& reduction : cases)
        EXPECT_EQ(Utils::reduceTypeName(reduction.input), reduction.expected) << reduction.input;
}

TEST(CPPTypeNameTest, NamesThatDoNotParseComeBackUnchangedWithAnErrorLine)
{
    // Errors found while the name is split into tokens: stray colons and quotes. The expected
    // prefix has a zero time and thread, so the comparison does not depend on the run.
    const std::string tokenSite = "00:00:00.000 (error) (T:0) CPPTypeName.cpp:L "
                                  "[Utils::`anonymous-namespace'::CPPTypeName::buildTokenList] ";
    // Bracket errors come from the later stage, which nests the tokens into a tree.
    const std::string treeSite = "00:00:00.000 (error) (T:0) CPPTypeName.cpp:L "
                                 "[Utils::`anonymous-namespace'::CPPTypeName::recursiveBuildParseNode] ";
    // This message comes from a free function, so it shows "Global:" where the others dump the
    // object.
    const std::string matchSite
        = "00:00:00.000 (error) (T:0) CPPTypeName.cpp:L [Utils::isMatchedOpenClose] this=[Global:]: ";
    // The lines are compared in order and in full. "a>b" needs two: the root has an empty opening
    // token, so the bracket check complains first, with nothing before " is not an open token",
    // and then the tree builder does. Positions count from 0, so the colon in "x y:z" is at 3. In
    // "vector<map<int,int>" the single ">" closes map, which leaves the outer "<" open.
    struct FailureCase {
        const char* input;
        std::vector<std::string> lines;
    };
    // clang-format off
    const FailureCase cases[] = {
        { "a:b", { tokenSite + "this=[CPPTypeName: OriginalName=a:b CurrentTokenValue= ReducedName=]: Single colon at 1" } },
        { "x y:z", { tokenSite + "this=[CPPTypeName: OriginalName='x y:z' CurrentTokenValue= ReducedName=]: Single colon at 3" } },
        { "a:", { tokenSite + "this=[CPPTypeName: OriginalName=a: CurrentTokenValue= ReducedName=]: Ends with single colon" } },
        // the token read so far is in the dump
        { "ab'c", { tokenSite + "this=[CPPTypeName: OriginalName=ab\\'c CurrentTokenValue=ab ReducedName=]: Unexpected quote close at 2" } },
        { "a<b)", { treeSite + "this=[CPPTypeName: OriginalName=a<b) CurrentTokenValue= ReducedName=]: Unexpected close ) for open <" } },
        // a stray closing bracket: the root opens nothing
        { "a>b", { matchSite + " is not an open token",
                   treeSite + "this=[CPPTypeName: OriginalName=a>b CurrentTokenValue= ReducedName=]: Unexpected close > for open " } },
        // never closed: must end, and keep the name
        { "a<b", { treeSite + "this=[CPPTypeName: OriginalName=a<b CurrentTokenValue= ReducedName=]: Missing close for open <" } },
        { "vector<map<int,int>", { treeSite + "this=[CPPTypeName: OriginalName=vector<map<int,int> CurrentTokenValue= ReducedName=]: Missing close for open <" } },
    };
    // clang-format on
    for (const FailureCase& failure : cases) {
        // A new capture for each case keeps the lines of earlier inputs out of the comparison.
        LogTest::LogCapture capture;
        EXPECT_EQ(Utils::reduceTypeName(failure.input), failure.input);
        EXPECT_EQ(capture.lines(), failure.lines) << failure.input;
    }
}

// Unlike the malformed names, these odd quotes are accepted without an error line. That includes
// the unfinished quote in "x `open", which is dropped, so the result is shorter than the input.
TEST(CPPTypeNameTest, QuotedNamesAndTheirEdges)
{
    LogTest::LogCapture capture;
    // nested quotes are one token; the inner quote characters are not kept
    EXPECT_EQ(Utils::reduceTypeName("`a`b'c'::X"), "X");
    // With no "::" after it the quoted text is the name itself, so it is kept with its quotes and
    // inner blank.
    EXPECT_EQ(Utils::reduceTypeName("`a b'"), "`a b'");
    // a back quote inside a word belongs to the word
    EXPECT_EQ(Utils::reduceTypeName("a`b"), "a`b");
    // a quoted name still open at the end makes no token
    EXPECT_EQ(Utils::reduceTypeName("x `open"), "x");
    EXPECT_TRUE(capture.lines().empty());
}

TEST(CPPTypeNameTest, MatchedBrackets)
{
    LogTest::LogCapture capture;
    EXPECT_TRUE(Utils::isMatchedOpenClose("(", ")"));
    EXPECT_TRUE(Utils::isMatchedOpenClose("<", ">"));
    EXPECT_TRUE(Utils::isMatchedOpenClose("[", "]"));
    EXPECT_TRUE(Utils::isMatchedOpenClose("`", "'"));
    EXPECT_FALSE(Utils::isMatchedOpenClose("(", ">"));
    EXPECT_FALSE(Utils::isMatchedOpenClose("<", ")"));
    // Two real brackets that do not match give false without logging. This check has to come
    // before the next call, which does log.
    EXPECT_TRUE(capture.lines().empty());
    // "x" opens nothing, so the answer is false and a message names the token. messages gives the
    // bare text, without the time and site prefix that lines includes.
    EXPECT_FALSE(Utils::isMatchedOpenClose("x", ")"));
    EXPECT_EQ(capture.messages(), std::vector<std::string> { "x is not an open token" });
}

} // namespace
