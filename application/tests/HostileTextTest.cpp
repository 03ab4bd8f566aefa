// Translated texts whose code tries to hang, exhaust or crash the program, or to change what
// later texts see: each expansion ends within the run's budget with an error text, and the
// next text expands as if nothing had happened.
#include "application/src/LUA/LUAVM.h"
#include "application/tests/TranslationFixture.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

using namespace Translation;

namespace {

struct HostileCase {
    const char* name;
    const char* code;
    const char* expected; // a part of the expansion; "a|b": one of them
};

bool holdsOneOf(const std::string& text, const std::string& parts)
{
    for (size_t begin = 0;;) {
        const size_t end = parts.find('|', begin);
        if (text.find(parts.substr(begin, end - begin)) != std::string::npos)
            return true;
        if (end == std::string::npos)
            return false;
        begin = end + 1;
    }
}

const HostileCase HostileCases[] = {
    { "Loop", "while true do end", "instruction limit exceeded" },
    { "LoopInsidePcall", "while true do pcall(function() while true do end end) end",
        "instruction limit exceeded" },
    { "LoopingMessageHandler",
        "return xpcall(function() while true do end end, function() while true do end end)",
        "instruction limit exceeded" },
    { "HandlerOfAnOrdinaryError",
        "local ok, e = xpcall(function() error('x', 0) end, function(m) return m .. 'h' end) "
        "return tostring(ok) .. e",
        "falsexh" },
    { "LoopInACoroutine", "coroutine.wrap(function() while true do end end)()",
        "instruction limit exceeded" },
    { "ResumedForever",
        "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
        "instruction limit exceeded" },
    { "DeepRecursion", "local function f(n) return f(n + 1) + 1 end return f(1)", "stack overflow" },
    { "RecursionThroughMetamethods",
        "local t = setmetatable(new(), new('__index', function(t, k) return t[k] end)) return t.x",
        "stack overflow" },
    { "RecursionThroughPatterns", "local function f(s) return (s:gsub('.', f)) end return f('ab')",
        "stack overflow" },
    { "BacktrackingPattern", "return string.find(string.rep('a', 17), string.rep('a*', 17) .. 'b')",
        "instruction limit exceeded" },
    { "BacktrackingGsub", "return (string.gsub(string.rep('a', 40), string.rep('a-', 12) .. 'b', ''))",
        "instruction limit exceeded" },
    { "PatternDeeperThanTheStack", "return string.find(string.rep('a', 300000), string.rep('a?', 300000))",
        "pattern too complex" },
    { "PlainSearchOfALongNeedle",
        "local s = string.rep('a', 2000000) return string.find(s, string.rep('a', 1000000) .. 'b', 1, true)",
        "instruction limit exceeded" },
    { "HugeRep", "return string.rep('x', 2^40)", "resulting string too large" },
    { "EmptyRepManyTimes", "return #string.rep('', 1e15)", "0" },
    { "RepUntilMemoryRunsOut", "local t = new() while true do t[#t + 1] = string.rep('x', 2^20) end",
        "limit exceeded" },
    // Under the sanitizers the processor time of mapping big blocks may come first.
    { "DoublingConcatenation", "local s = 'x' while true do s = s .. s end",
        "not enough memory|time limit exceeded" },
    { "RepeatedBigAllocations", "while true do local s = string.rep('x', 2^22) end", "limit exceeded" },
    // Concatenating into a text that exists already copies it without allocating anything:
    // only the processor-time limit sees that work.
    { "ConcatenationIntoAnExistingText",
        "local s = 'x' for i = 1, 24 do s = s .. s end local c = s .. 'y' while true do local t = s .. 'y' "
        "end",
        "time limit exceeded" },
    { "ShiftingABigTable",
        "local t = new() for i = 1, 2^18 do t[i] = i end while true do table.insert(t, 1, 0) table.remove(t, "
        "1) end",
        "instruction limit exceeded" },
    { "SortWithALoopingComparator",
        "local t = new() for i = 1, 100 do t[i] = i end table.sort(t, function() while true do end end)",
        "instruction limit exceeded" },
    { "LoopingToString",
        "return tostring(setmetatable(new(), new('__tostring', function() while true do end end)))",
        "instruction limit exceeded" },
    { "ExpandWithinALoop", "while true do expand('Normal') end", "instruction limit exceeded" },
    { "StoppedCollector", "collectgarbage('stop')", "not available" },
    { "FinalizerObject", "local p = newproxy(true)", "newproxy" },
    { "ThreadEnvironment", "setfenv(0, new())", "setfenv" },
    { "SharedStringTable", "getmetatable('').__index.upper = nil", "index" },
    { "RedefinedHelper", "function twice() return 'broken' end string.rep = nil plural = nil _G.Vars = nil",
        "" },
    { "ChangedHelperTable", "Units.big = 'broken' table.insert(Units, 'broken') math.floor = nil", "" },
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileTextTest : public testing::TestWithParam<HostileCase> { };

} // namespace

TEST_P(HostileTextTest, EndsWithAnErrorTextAndTheNextTextExpands)
{
    LogTest::LogCapture capture;
    TranslationTest::Languages languages;
    LUA::LUAVM& vm = languages.manager.luaVM();
    // Smaller limits than the programs' keep the table quick; the shapes of the runs are the same.
    constexpr uint64_t InstructionLimit = 2'000'000;
    vm.setInstructionLimit(InstructionLimit);
    vm.setTimeLimitNs(500'000'000);
    ASSERT_TRUE(vm.loadCode(
        std::string("function twice(x) return x .. x end\n"
                    "function plural(n, one, many) if n == 1 then return one end return many end\n"
                    "Units = { big = 'GB', 'KB', 'MB' }\n"
                    // A "}" ends a text's code: texts make tables through a helper.
                    "function new(k, v) local t = {} if k then t[k] = v end return t end\n")));
    ASSERT_TRUE(vm.registerFunction(&languages.manager, "expand"));
    ASSERT_TRUE(languages.de->addString("Normal", "n"));
    const std::string normal = "${ return twice('a') .. plural(2, 'x', 'ys') .. string.rep('-', 2) .. "
                               "Units.big .. #Units .. math.floor(2.5) .. ('up'):upper() .. Vars.N + 1 }";
    VariableSet vars;
    vars.setInt("N", 1);
    EXPECT_EQ(languages.expand(normal, vars), "aays--GB22UP2");

    const HostileCase& hostile = GetParam();
    const std::string text = languages.expand(std::string("${ ") + hostile.code + " }", vars);
    EXPECT_TRUE(holdsOneOf(text, hostile.expected)) << text.substr(0, 200);
    // Counted work stays within the budget, give or take the last hook step and allocation.
    EXPECT_LE(vm.instructionsRun(), InstructionLimit + (LUA::LUAVM::DefaultMemoryLimit >> 6) + 1000);
    EXPECT_LE(vm.memoryInUse(), LUA::LUAVM::DefaultMemoryLimit);

    EXPECT_EQ(languages.expand(normal, vars), "aays--GB22UP2");
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileTextTest, testing::ValuesIn(HostileCases),
    [](const auto& info) { return std::string(info.param.name); });
