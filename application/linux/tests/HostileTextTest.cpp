// Translated texts whose code tries to hang, exhaust or crash the program, or to change what
// later texts see: each expansion ends within the run's budget with an error text, and the
// next text expands as if nothing had happened. Each case runs in a process of its own.
#include "application/src/LUA/LUAVM.h"
#include "application/tests/TranslationFixture.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

using namespace Translation;

namespace {

struct HostileCase {
    const char* name;
    const char* code; // run as the text's code
    const char* expected; // a part of the expansion; "a|b": one of them
    const char* text = nullptr; // instead of code: the whole text
    size_t memoryLimit = 0; // instead of the state's own
    int repeat = 1; // the code, or the text, this many times over
};

// Filling 64 MiB takes a good part of the time limit under the sanitizers; the shape of a full
// memory is the same in less.
constexpr size_t SmallMemory = 16u << 20;

// Fills the state's memory to within a few bytes of its limit, first with big pieces, then with
// small tables, each under pcall: what runs after it finds no room at all.
#define FILL_THE_MEMORY                                                                                     \
    "local t = new() local s = string.rep('x', 2^16) "                                                      \
    "pcall(function() while true do t[#t + 1] = s .. #t end end) "                                          \
    "local l pcall(function() while true do l = new('n', l) end end) "

// Ten references to a text of a hundred references to a runaway piece.
const char* const ThousandRunawayPieces = "$[Mid]$[Mid]$[Mid]$[Mid]$[Mid]$[Mid]$[Mid]$[Mid]$[Mid]$[Mid]";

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
    // The old name of gmatch, which Debian's Lua keeps with the stock matcher.
    { "BacktrackingGfind",
        "for m in string.gfind(string.rep('a', 26), string.rep('a*', 26) .. 'b') do end return 'done'",
        "instruction limit exceeded" },
    { "GfindDeeperThanTheStack",
        "for m in string.gfind(string.rep('a', 300000), string.rep('a?', 300000)) do end return 'done'",
        "pattern too complex" },
    // Short coroutines end before their count hook would have run once.
    { "TreeOfShortCoroutines",
        "local function node(d) if d > 0 then for i = 1, 8 do coroutine.wrap(node)(d - 1) end end end "
        "node(9)",
        "limit exceeded" },
    { "TreeOfResumedCoroutines",
        "local function node(d) if d > 0 then for i = 1, 8 do coroutine.resume(coroutine.create(node), "
        "d - 1) end end end node(9) return 'survived'",
        "limit exceeded" },
    { "LimitCaughtAroundACoroutine",
        "pcall(coroutine.wrap(function() while true do end end)) return 'survived'",
        "instruction limit exceeded" },
    { "LimitCaughtInsideACoroutine",
        "local co = coroutine.wrap(function() pcall(function() while true do end end) return 'survived' end) "
        "return co()",
        "instruction limit exceeded" },
    { "CoroutineFillingTheMemory",
        "local t = new() local co = coroutine.wrap(function() while true do "
        "t[#t + 1] = string.rep('x', 2^20) .. #t "
        "end end) co()",
        "limit exceeded|not enough memory" },
    { "HugeResult", "return string.rep('x', 2^21)", "[TEXT TOO LONG]" },
    { "HugeErrorMessage", "error(string.rep('x', 2^21))", "[TEXT TOO LONG]" },
    { "TableAsError", "error(new())", "error object is a table value" },
    { "TableAsResult", "return new()", "result is a table value" },
    { "BooleanAsResult", "return 1 == 1", "result is a boolean value" },
    { "Print", "print(string.rep('x', 2^20))", "print" },
    { "Reseeding", "math.randomseed(1)", "randomseed" },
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
        "local s = 'x' for i = 1, 23 do s = s .. s end local c = s .. 'y' while true do local t = s .. 'y' "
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
    // A full memory, whatever the text does next, leaves room for the next text.
    { "FullMemoryThenANumber", FILL_THE_MEMORY "return 12345.678", "not enough memory|12345.678", nullptr,
        SmallMemory },
    { "FullMemoryThenAText", FILL_THE_MEMORY "return 'filled'", "filled|not enough memory", nullptr, SmallMemory },
    { "FullMemoryThenAnError", FILL_THE_MEMORY "error('failed after filling')",
        "failed after filling|not enough memory", nullptr, SmallMemory },
    { "FullMemoryInACoroutine", "return coroutine.wrap(function() " FILL_THE_MEMORY "return 12345.678 end)()",
        "not enough memory|12345.678", nullptr, SmallMemory },
    { "FullMemoryThenExpand", FILL_THE_MEMORY "return expand('NormalCode')", "not enough memory|ee", nullptr,
        SmallMemory },
    { "FullMemoryTwiceInOneText", "", "not enough memory|1.5",
        "${ " FILL_THE_MEMORY "return 1.5 } ${ " FILL_THE_MEMORY "return 2.5 }", SmallMemory },
    // One budget for everything a text runs, however many pieces its references hold.
    { "ThousandRunawayPiecesThroughReferences", "", "instruction limit exceeded", ThousandRunawayPieces },
    { "TenRunawayPieces", "",
        "instruction limit exceeded", "${ while true do end }${ while true do end }${ while true do end }"
        "${ while true do end }${ while true do end }${ while true do end }${ while true do end }"
        "${ while true do end }${ while true do end }${ while true do end }" },
    // Compiling is work of the request too: pieces that do not compile, or that fail at once,
    // each cost it, and each failure writes a log line unless the request has written a few.
    { "PiecesThatDoNotCompile", "", "instruction limit exceeded", "${ return ( }", 0, 2500 },
    { "PiecesThatFailAtOnce", "", "instruction limit exceeded", "${ error('x') }", 0, 2500 },
    // It would run well within the budget: compiling it would not.
    { "PieceTooBigToCompile", "a = 1 ", "instruction limit exceeded", nullptr, 0, 400'000 },
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// What one case gave, reported by the process that ran it.
struct Outcome {
    std::string before; // the ordinary text before the hostile one
    std::string hostile;
    std::string after; // the ordinary texts after it: alone, through expand, in a coroutine
    uint64_t instructions = 0;
    uint64_t memory = 0;
    uint64_t logBytes = 0; // of the lines the hostile text wrote
};

const std::string NormalText = "${ return twice('a') .. plural(2, 'x', 'ys') .. string.rep('-', 2) .. "
                               "Units.big .. #Units .. math.floor(2.5) .. ('up'):upper() .. Vars.N + 1 }";
const std::string NormalResult = "aays--GB22UP2";
const std::string NormalTexts[] = { NormalText, "${ return expand('NormalCode') }",
    "${ return coroutine.wrap(function() return twice('c') .. expand('Normal') end)() }" };
const std::string NormalResults = NormalResult + "|ee|ccn|";
// Smaller limits than the programs' keep the table quick; the shapes of the runs are the same.
constexpr uint64_t InstructionLimit = 2'000'000;

Outcome runCase(const HostileCase& hostile, bool programLimits)
{
    LogTest::LogCapture capture;
    TranslationTest::Languages languages;
    LUA::LUAVM& vm = languages.manager.luaVM();
    if (!programLimits) {
        vm.setInstructionLimit(InstructionLimit);
        vm.setTimeLimitNs(1'500'000'000);
    }
    if (hostile.memoryLimit != 0)
        vm.setMemoryLimit(hostile.memoryLimit);
    Outcome outcome;
    if (!vm.loadCode(
            std::string("function twice(x) return x .. x end\n"
                        "function plural(n, one, many) if n == 1 then return one end return many end\n"
                        "Units = { big = 'GB', 'KB', 'MB' }\n"
                        // A "}" ends a text's code: texts make tables through a helper.
                        "function new(k, v) local t = {} if k then t[k] = v end return t end\n"))
        || !vm.registerFunction(&languages.manager, "expand") || !languages.de->addString("Normal", "n")
        || !languages.de->addString("NormalCode", "${ return twice('e') }")
        || !languages.de->addString("Loop", "${ while true do end }"))
        return outcome;
    std::string hundred;
    for (int piece = 0; piece < 100; ++piece)
        hundred += "$[Loop]";
    if (!languages.de->addString("Mid", hundred))
        return outcome;
    VariableSet vars;
    vars.setInt("N", 1);
    outcome.before = languages.expand(NormalText, vars);
    std::string text;
    for (int copy = 0; copy < hostile.repeat; ++copy)
        text += hostile.text ? hostile.text : hostile.code;
    if (!hostile.text)
        text = "${ " + text + " }";
    (void)capture.messages();
    outcome.hostile = languages.expand(text, vars);
    for (const std::string& line : capture.messages())
        outcome.logBytes += line.size();
    outcome.instructions = vm.instructionsRun();
    outcome.memory = vm.memoryInUse();
    for (const std::string& text : NormalTexts)
        outcome.after += languages.expand(text, vars) + "|";
    return outcome;
}

void writeField(int descriptor, const std::string& field)
{
    const uint64_t size = field.size();
    std::string record(reinterpret_cast<const char*>(&size), sizeof size);
    record += field;
    for (size_t done = 0; done < record.size();) {
        const ssize_t written = ::write(descriptor, record.data() + done, record.size() - done);
        if (written <= 0 && errno != EINTR)
            ::_exit(3);
        done += written > 0 ? size_t(written) : 0;
    }
}

bool readField(const std::string& data, size_t& at, std::string& field)
{
    uint64_t size = 0;
    if (data.size() - at < sizeof size)
        return false;
    std::memcpy(&size, data.data() + at, sizeof size);
    at += sizeof size;
    if (data.size() - at < size)
        return false;
    field = data.substr(at, size);
    at += size;
    return true;
}

// Runs the case in a child process, so that a crash or a hang costs only this case: the child
// is killed when it has not answered within the deadline.
::testing::AssertionResult runIsolated(const HostileCase& hostile, bool programLimits, Outcome& outcome)
{
    constexpr int DeadlineMs = 120'000;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return ::testing::AssertionFailure() << "pipe2: " << std::strerror(errno);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return ::testing::AssertionFailure() << "fork: " << std::strerror(errno);
    if (child == 0) {
        ::close(pipeEnds[0]);
        const Outcome result = runCase(hostile, programLimits);
        for (const std::string& field : { result.before, result.hostile, result.after,
                 std::to_string(result.instructions), std::to_string(result.memory),
                 std::to_string(result.logBytes) })
            writeField(pipeEnds[1], field);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string data;
    const auto start = std::chrono::steady_clock::now();
    bool timedOut = false;
    for (;;) {
        const auto elapsed
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count();
        if (elapsed >= DeadlineMs) {
            timedOut = true;
            break;
        }
        pollfd wait { pipeEnds[0], POLLIN, 0 };
        const int ready = ::poll(&wait, 1, int(DeadlineMs - elapsed));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        char buffer[65536];
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(buffer, size_t(got));
    }
    ::close(pipeEnds[0]);
    if (timedOut)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (timedOut)
        return ::testing::AssertionFailure() << "no answer within " << DeadlineMs / 1000 << " s";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure()
            << "the process ended with status " << status << (WIFSIGNALED(status) ? " (a signal)" : "");
    size_t at = 0;
    std::string instructions;
    std::string memory;
    std::string logBytes;
    if (!readField(data, at, outcome.before) || !readField(data, at, outcome.hostile)
        || !readField(data, at, outcome.after) || !readField(data, at, instructions)
        || !readField(data, at, memory) || !readField(data, at, logBytes))
        return ::testing::AssertionFailure() << "the answer was cut short";
    outcome.instructions = std::stoull(instructions);
    outcome.memory = std::stoull(memory);
    outcome.logBytes = std::stoull(logBytes);
    return ::testing::AssertionSuccess();
}

// A few of the cases above at the programs' own limits.
const HostileCase ProgramLimitCases[] = {
    { "BacktrackingGfind",
        "for m in string.gfind(string.rep('a', 26), string.rep('a*', 26) .. 'b') do end return 'done'",
        "instruction limit exceeded" },
    { "TreeOfShortCoroutines",
        "local function node(d) if d > 0 then for i = 1, 8 do coroutine.wrap(node)(d - 1) end end end node(8)",
        "limit exceeded" },
    { "HugeResult", "return string.rep('x', 15000000)", "[TEXT TOO LONG]" },
    // The programs' full memory: the time limit may come first under the sanitizers.
    { "FullMemoryThenANumber", FILL_THE_MEMORY "return 12345.678",
        "not enough memory|12345.678|time limit exceeded" },
    { "ThousandRunawayPiecesThroughReferences", "", "instruction limit exceeded", ThousandRunawayPieces },
    { "MillionPiecesThatDoNotCompile", "", "", "${ return ( }", 0, 1'000'000 },
};

// A few failed pieces' lines, each with a bounded excerpt of the code and of the message,
// and the count of the others.
constexpr uint64_t MaxLogBytes = (LUA::LUAVM::MaxLoggedFailures + 1) * (4 * LUA::LUAVM::MaxLoggedTextBytes + 256);

class HostileTextTest : public testing::TestWithParam<HostileCase> { };
class HostileTextAtProgramLimitsTest : public testing::TestWithParam<HostileCase> { };

} // namespace

TEST_P(HostileTextTest, EndsWithAnErrorTextAndTheNextTextExpands)
{
    const HostileCase& hostile = GetParam();
    Outcome outcome;
    ASSERT_TRUE(runIsolated(hostile, false, outcome));
    EXPECT_EQ(outcome.before, NormalResult);
    EXPECT_TRUE(holdsOneOf(outcome.hostile, hostile.expected)) << outcome.hostile.substr(0, 200);
    EXPECT_LE(outcome.hostile.size(), LUA::LUAVM::MaxResultBytes + std::strlen(LUA::LUAVM::ResultCutMark));
    // Counted work stays within the budget, give or take the last hook step and allocation.
    EXPECT_LE(outcome.instructions, InstructionLimit + (LUA::LUAVM::DefaultMemoryLimit >> 6) + 1000);
    // The text's garbage is gone before the next text runs.
    EXPECT_LE(outcome.memory, LUA::LUAVM::DefaultMemoryLimit / 8);
    EXPECT_LE(outcome.logBytes, MaxLogBytes);
    EXPECT_EQ(outcome.after, NormalResults);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileTextTest, testing::ValuesIn(HostileCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(HostileTextAtProgramLimitsTest, EndsWithAnErrorTextAndTheNextTextExpands)
{
    const HostileCase& hostile = GetParam();
    Outcome outcome;
    ASSERT_TRUE(runIsolated(hostile, true, outcome));
    EXPECT_EQ(outcome.before, NormalResult);
    EXPECT_TRUE(holdsOneOf(outcome.hostile, hostile.expected)) << outcome.hostile.substr(0, 200);
    EXPECT_LE(outcome.hostile.size(), LUA::LUAVM::MaxResultBytes + std::strlen(LUA::LUAVM::ResultCutMark));
    EXPECT_LE(outcome.instructions,
        LUA::LUAVM::DefaultInstructionLimit + (LUA::LUAVM::DefaultMemoryLimit >> 6) + 1000);
    EXPECT_LE(outcome.memory, LUA::LUAVM::DefaultMemoryLimit / 8);
    EXPECT_LE(outcome.logBytes, MaxLogBytes);
    EXPECT_EQ(outcome.after, NormalResults);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileTextAtProgramLimitsTest, testing::ValuesIn(ProgramLimitCases),
    [](const auto& info) { return std::string(info.param.name); });
