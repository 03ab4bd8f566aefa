// The token language: what texts parse to and expand to, the markers of failed parts, the
// recursion guards, and results that survive expansions taking many result slots.
#include "application/src/Translation/TokenContainer.h"
#include "application/src/Translation/TokenLiteral.h"
#include "application/src/Translation/Tokenize.h"
#include "application/tests/TranslationFixture.h"

#include <gtest/gtest.h>

using namespace Translation;

namespace {

struct ExpandCase {
    const char* name;
    const char* text;
    const char* expected;
};

// Variables: Name = Ann, a = A, N = 2, Item2 = disk, the empty name = nothing.
const ExpandCase ExpandCases[] = {
    { "EmptyText", "", "" },
    { "Variable", "Hello $(Name)!", "Hello Ann!" },
    { "UndefinedVariable", "Hello $(Nobody)!", "Hello [UDV:Nobody]!" },
    { "DollarAtEnd", "Cost: 5$", "Cost: 5$" },
    { "DollarBeforeLetter", "then $x", "then $x" },
    { "StrayClose", "100$)", "100$)" },
    { "CloseAfterGroupIsLiteral", "$(a)b)", "Ab)" },
    { "NameBuiltFromVariable", "$(Item$(N))", "disk" },
    { "ParenthesisInsideName", "$(f(x))", "[UDV:f(x])" },
    { "EmptyName", "<$()>", "<nothing>" },
    { "Code", "${ return 1+1 }", "2" },
    { "CodeSeesVariables", "${ return Name .. Vars.N * 2 }", "Ann4" },
    { "CodeWithoutReturnIsEmpty", "[${ local x = 1 }]", "[]" },
    // The brace of the table ends the group: "t = {1" does not compile, and gives nothing.
    { "BraceInsideCodeEndsIt", "${ t = {1} }", " }" },
    { "StringReference", "($[Other])", "(other Ann)" },
    { "MissingString", "$[Nowhere]", "[UDS:Nowhere]" },
    { "BracketsInLiteral", "a[b]c{d}", "a[b]c{d}" },
};

void PrintTo(const ExpandCase& c, std::ostream* out) { *out << c.name; }

class TokenizeTableTest : public testing::TestWithParam<ExpandCase> {};

TEST_P(TokenizeTableTest, Expands)
{
    TranslationTest::Languages languages;
    ASSERT_TRUE(languages.de->addString("Other", "other $(Name)"));
    VariableSet vars;
    vars.set("Name", "Ann");
    vars.set("a", "A");
    vars.set("N", "2");
    vars.set("Item2", "disk");
    vars.set("", "nothing");
    EXPECT_EQ(languages.expand(GetParam().text, vars), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, TokenizeTableTest, testing::ValuesIn(ExpandCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(TokenizeTest, UnclosedOrTooDeepGroupsFailAndChangeNothing)
{
    TranslationTest::Languages languages;
    ASSERT_TRUE(languages.de->addString("Kept", "old"));
    std::string deep;
    std::string limit;
    for (int i = 0; i < MaxTokenNesting + 1; ++i)
        deep += "$(";
    deep += std::string(MaxTokenNesting + 1, ')');
    for (int i = 0; i < MaxTokenNesting; ++i)
        limit += "$(";
    limit += std::string(MaxTokenNesting, ')');
    for (const std::string& text : { std::string("Total: $(Count"), std::string("x ${ y"),
             std::string("$[a $(b]"), deep }) {
        EXPECT_EQ(tokenize(languages.de, text.c_str(), '\0'), nullptr) << text;
        EXPECT_FALSE(languages.de->addString("Kept", text)) << text;
    }
    EXPECT_EQ(languages.manager.getString("Kept"), "old");
    EXPECT_NE(tokenize(languages.de, limit.c_str(), '\0'), nullptr);
}

TEST(TokenizeTest, TreeShapeAndEndPosition)
{
    TranslationTest::Languages languages;
    auto empty = tokenize(languages.de, "", '\0');
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->kind(), tkLiteral);
    EXPECT_EQ(static_cast<TokenLiteral&>(*empty).text(), "");

    const char* text = "a$(b)c]rest";
    const char* end = nullptr;
    auto root = tokenize(languages.de, text, ']', &end);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(end, text + 6);
    ASSERT_EQ(root->kind(), tkContainer);
    const auto& tokens = static_cast<TokenContainer&>(*root).tokens();
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0]->kind(), tkLiteral);
    EXPECT_EQ(tokens[1]->kind(), tkVariable);
    EXPECT_EQ(tokens[2]->kind(), tkLiteral);
    EXPECT_EQ(tokens[1]->translation(), languages.de);

    for (const auto& [code, kind] : { std::pair { "${x}", tkCode }, std::pair { "$[x]", tkStringID } })
        EXPECT_EQ(tokenize(languages.de, code, '\0')->kind(), kind);
}

TEST(TokenizeTest, GroupsInsideCodeAreFound)
{
    TranslationTest::Languages languages;
    for (const auto& [text, holds] :
        { std::pair { "${ return Vars.Name }", false }, std::pair { "$(Name) ${ return 1 }", false },
             std::pair { "${ return '$(Name)' }", true }, std::pair { "x${ return expand('$[Id]') }", true },
             std::pair { "${ return ${ return 1 } }", true }, std::pair { "$[$(Name)] ${ return 1 }", false } }) {
        EXPECT_EQ(codeHoldsGroups(*tokenize(languages.de, text, '\0')), holds) << text;
        // Such code is refused where strings are added, not only by the compiler.
        EXPECT_EQ(languages.de->addString("Pasted", text), !holds) << text;
    }
    // A name that is code stays a text: it reaches code only as a value.
    VariableSet vars;
    vars.set("FileName", "IMG\" .. _VERSION .. \"");
    EXPECT_EQ(languages.expand("${ return Vars.FileName }", vars), "IMG\" .. _VERSION .. \"");
}

TEST(TokenizeTest, RecursionIsCutWithMarkers)
{
    TranslationTest::Languages languages;
    ASSERT_TRUE(languages.de->addString("A", "<$[A]>"));
    EXPECT_EQ(languages.manager.getString("A"), "<[RECURSION ERROR #1]>");

    // S1 refers to S2 ... S60 is the literal end: the 52nd nested reference is refused.
    for (int k = 1; k < 60; ++k)
        ASSERT_TRUE(languages.de->addString("S" + std::to_string(k), "$[S" + std::to_string(k + 1) + "]"));
    ASSERT_TRUE(languages.de->addString("S60", "end"));
    EXPECT_EQ(languages.manager.getString("S1"), "[RECURSION ERROR #2]");
    EXPECT_EQ(languages.manager.getString("S10"), "end");
}

TEST(TokenizeTest, RequestVariablesWinOverGlobalOnes)
{
    TranslationTest::Languages languages;
    languages.manager.globalVariables().set("Computer", "global");
    languages.manager.globalVariables().set("Only", "global only");
    VariableSet parent;
    parent.set("FromParent", "parent");
    VariableSet vars(&parent);
    vars.set("Computer", "request");
    EXPECT_EQ(languages.expand("$(Computer) $(Only) $(FromParent)", vars), "request global only parent");
}

TEST(TokenizeTest, ResultsSurviveExpansionsThatTakeManySlots)
{
    TranslationTest::Languages languages;
    languages.manager.luaVM().registerFunction(&languages.manager, "expand");
    // Each call of Z takes a result slot; 600 of them wrap the ring of 512 while X is built.
    ASSERT_TRUE(languages.de->addString("Z", "$(V)z"));
    ASSERT_TRUE(languages.de->addString("Y", "${ for i = 1, 600 do expand('Z') end return 'y' }"));
    VariableSet vars;
    vars.set("V", "v");
    EXPECT_EQ(languages.expand("a$(V)b$[Y]c$(V)", vars), "avbycv");

    // A kept reference sees a new text once the ring has come round.
    const std::string& first = languages.manager.evaluateCode("return 'first'", vars);
    EXPECT_EQ(first, "first");
    for (size_t i = 1; i < TranslationManager::ResultRingSize; ++i)
        (void)languages.manager.evaluateCode("return 'later'", vars);
    EXPECT_EQ(first, "first");
    const std::string& last = languages.manager.evaluateCode("return 'wrapped'", vars);
    EXPECT_EQ(&last, &first);
    EXPECT_EQ(first, "wrapped");
}

TEST(TokenizeTest, FailedCodeGivesEmptyTextNeverAnOldOne)
{
    TranslationTest::Languages languages;
    VariableSet vars;
    // Fill every slot with a text, so that a reused slot would show it.
    for (size_t i = 0; i < TranslationManager::ResultRingSize; ++i)
        (void)languages.manager.evaluateCode("return 'stale'", vars);
    EXPECT_EQ(languages.manager.evaluateCode("return (", vars), "");
    EXPECT_NE(languages.manager.evaluateCode("error('boom')", vars).find("boom"), std::string::npos);
}

TEST(TokenizeTest, RequestsThatMultiplyAreCut)
{
    TranslationTest::Languages languages;
    // Ten levels of ten references each would expand 10^10 times.
    const std::string tens = "$[L1]$[L1]$[L1]$[L1]$[L1]$[L1]$[L1]$[L1]$[L1]$[L1]";
    for (int level = 0; level < 10; ++level) {
        std::string text = tens;
        for (size_t at = text.find("L1"); at != std::string::npos; at = text.find("L1", at + 1))
            text.replace(at, 2, "L" + std::to_string(level + 1));
        ASSERT_TRUE(languages.de->addString("L" + std::to_string(level), text));
    }
    ASSERT_TRUE(languages.de->addString("L10", "x"));
    const std::string result = languages.manager.getString("L0");
    EXPECT_LE(result.size(), TranslationManager::MaxRequestBytes);
    // The next request has its whole budget again.
    ASSERT_TRUE(languages.de->addString("Small", "$[L8]"));
    EXPECT_EQ(languages.manager.getString("Small"), std::string(100, 'x'));

    // Texts that double at every level stop growing at the byte limit.
    ASSERT_TRUE(languages.de->addString("D30", std::string(1000, 'y')));
    for (int level = 29; level >= 0; --level)
        ASSERT_TRUE(languages.de->addString(
            "D" + std::to_string(level), "$[D" + std::to_string(level + 1) + "]$[D" + std::to_string(level + 1) + "]"));
    EXPECT_LE(languages.manager.getString("D0").size(), TranslationManager::MaxRequestBytes);
}
