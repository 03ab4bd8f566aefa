// The Lua state: arguments reaching a host callback, results of one-shot code, the sandbox,
// the instruction and memory limits, and the preamble checked by the stock Lua 5.1 tools.
#include "application/src/LUA/LUAVM.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace LUA;

namespace {

// The instance is registered by address, so it must stay alive as long as the state may call it.
// The test sets FAnswer before a run and reads FArguments after it.
class Recorder : public LUACallback {
public:
    LUAValue call(const std::vector<LUAValue>& arguments) override
    {
        // Each call replaces the list of the one before, so what a test wants to see of a call has
        // to be checked before the next call.
        FArguments = arguments;
        return FAnswer;
    }
    std::vector<LUAValue> FArguments;
    LUAValue FAnswer;
};

// The shell's "command -v" prints where a tool is found and nothing when it is absent, so empty
// output means the tool is missing.
bool toolPresent(const char* tool) { return !ShellTest::runCommand(std::string("command -v ") + tool).empty(); }

} // namespace

// Follows values in both directions: Lua arguments converted for the callback, then the callback's
// answer used inside a Lua expression. At the end the name is removed again.
TEST(LUAVMTest, ArgumentsReachTheCallbackConverted)
{
    LUAVM vm;
    Recorder recorder;
    ASSERT_TRUE(vm.registerFunction(&recorder, "host"));
    // A name that is already taken is refused, even for the same callback object.
    EXPECT_FALSE(vm.registerFunction(&recorder, "host"));
    std::string result;
    // The arguments probe the conversion rules. 2.004 and -1.001 are near enough to a whole number
    // to arrive as the integers 2 and -1, while 2.5 stays real. The text '7' reads as a number and
    // arrives as an integer, 'text' does not. 2^40 is 1,099,511,627,776, too large for an int32.
    ASSERT_TRUE(vm.oneShotFunction("host(2.004, 2.5, -1.001, '7', 'text', true, nil, {}, 2^40)", result));
    ASSERT_EQ(recorder.FArguments.size(), 9u);
    // This is a reference to the recorder's own list, so the checks through it must come before
    // host is called again below.
    const auto& a = recorder.FArguments;
    EXPECT_EQ(a[0].FType, lvtInteger);
    EXPECT_EQ(a[0].FInteger, 2);
    EXPECT_EQ(a[1].FType, lvtReal);
    EXPECT_FLOAT_EQ(a[1].FReal, 2.5f);
    EXPECT_EQ(a[2].FType, lvtInteger);
    EXPECT_EQ(a[2].FInteger, -1);
    EXPECT_EQ(a[3].FType, lvtInteger);
    EXPECT_EQ(a[3].FInteger, 7);
    EXPECT_EQ(a[4].FType, lvtText);
    EXPECT_EQ(a[4].FText, "text");
    // Indexes 5 to 7 are true, nil and the empty table: a boolean and a table have no counterpart
    // here and arrive as nil.
    for (int i : { 5, 6, 7 })
        EXPECT_EQ(a[i].FType, lvtNil) << i;
    // Beyond 32 bits a whole number stays a real instead of overflowing.
    EXPECT_EQ(a[8].FType, lvtReal);

    for (const auto& [answer, text] : { std::pair { LUAValue::text("back"), "back" } }) {
        recorder.FAnswer = answer;
        ASSERT_TRUE(vm.oneShotFunction("return host() .. '!'", result));
        EXPECT_EQ(result, std::string(text) + "!");
    }
    recorder.FAnswer = LUAValue();
    recorder.FAnswer.FType = lvtInteger;
    recorder.FAnswer.FInteger = 41;
    // The integer answer takes part in Lua arithmetic: 41 + 1 comes back as the text "42".
    ASSERT_TRUE(vm.oneShotFunction("return host() + 1", result));
    EXPECT_EQ(result, "42");

    // Removing works once. The second attempt finds no such name and returns false.
    ASSERT_TRUE(vm.unregisterFunction("host"));
    EXPECT_FALSE(vm.unregisterFunction("host"));
    // type() accepts an undefined global and gives "nil" as text, whereas calling the removed
    // function would fail the run.
    ASSERT_TRUE(vm.oneShotFunction("return type(host)", result));
    EXPECT_EQ(result, "nil");
}

// Fixes what the result string holds after success, after a compile error and after a runtime
// error, and shows that globals persist between calls until reset().
TEST(LUAVMTest, OneShotResults)
{
    LogTest::LogCapture capture;
    LUAVM vm;
    std::string result = "before";
    EXPECT_TRUE(vm.oneShotFunction("return 1+1", result));
    EXPECT_EQ(result, "2");
    // A chunk that returns nothing still succeeds, and it empties the result instead of leaving
    // the "2" of the previous run.
    EXPECT_TRUE(vm.oneShotFunction("local x = 1", result));
    EXPECT_EQ(result, "");
    // Only the first returned value is taken. As a double, 0.1 * 3 is slightly more than 0.3; Lua
    // 5.1 prints numbers with 14 significant digits, which gives "0.3".
    EXPECT_TRUE(vm.oneShotFunction("return 0.1 * 3, 'ignored'", result));
    EXPECT_EQ(result, "0.3");

    result = "kept";
    // Code that does not compile leaves the caller's string alone. Code that fails while running,
    // as below, puts the error message there.
    EXPECT_FALSE(vm.oneShotFunction("return (", result));
    EXPECT_EQ(result, "kept");
    EXPECT_FALSE(vm.oneShotFunction("error('boom')", result));
    EXPECT_NE(result.find("boom"), std::string::npos);
    const auto lines = capture.messages();
    ASSERT_GE(lines.size(), 2u);
    // rfind with position 0 only tests whether the line starts with the prefix. The first line
    // belongs to the compile error and the second to the runtime error, whose code 2 is Lua's
    // LUA_ERRRUN.
    EXPECT_EQ(lines[0].rfind("Error loading lua buffer FuncDef=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Lua result Err=2 RetVal=", 0), 0u) << lines[1];

    std::vector<std::string> args { "a", "b" };
    // loadCode runs the chunk, which defines join as a global, and callFunction then finds it by
    // that name. The argument is wrapped in std::string to choose the text overload over the
    // stream one used below.
    ASSERT_TRUE(vm.loadCode(std::string("function join(x, y) return x .. '+' .. y end")));
    EXPECT_TRUE(vm.callFunction("join", args, result));
    EXPECT_EQ(result, "a+b");
    EXPECT_FALSE(vm.callFunction("missing", args, result));

    const std::string chunk = "answer = 42";
    Utils::PointerRandomAccessStream stream(chunk.data(), chunk.size());
    ASSERT_TRUE(vm.loadCode(stream));
    ASSERT_TRUE(vm.oneShotFunction("return answer", result));
    EXPECT_EQ(result, "42");
    EXPECT_FALSE(vm.loadCode(std::string("this is not lua")));

    // reset() drops the globals made so far, so answer is nil again. tostring turns that nil into
    // text the test can compare.
    vm.reset();
    ASSERT_TRUE(vm.oneShotFunction("return tostring(answer)", result));
    EXPECT_EQ(result, "nil");
}

// First the names that must be absent, then a sample of library functions that must still work.
TEST(LUAVMTest, SandboxRefusesFilesProcessesAndLoaders)
{
    LogTest::LogCapture capture;
    LUAVM vm;
    std::string result;
    for (const char* code : { "os.execute('true')", "io.open('/etc/passwd')", "require('os')",
             "loadstring('return 1')", "dofile('/dev/null')", "loadfile('/dev/null')", "load(function() end)",
             "package.loaded.io.open('x')", "debug.getinfo(1)", "os.exit(1)", "os.remove('/tmp/x')",
             "os.getenv('HOME')", "print('x')", "math.randomseed(1)" }) {
        EXPECT_FALSE(vm.oneShotFunction(code, result)) << code;
        // Lua's message for calling or indexing something absent contains "nil". Finding it shows
        // that the name itself is missing, and that the failure did not come from, say, a file
        // that could not be opened.
        EXPECT_NE(result.find("nil"), std::string::npos) << code << ": " << result;
    }
    // %05.1f rounds 3.14159 to 3.1 and pads it with zeros to five characters. The "!" asks os.date
    // for UTC, so time 0 falls in 1970 whatever the machine's time zone is.
    EXPECT_TRUE(vm.oneShotFunction("return string.format('%05.1f|%s', 3.14159, os.date('!%Y', 0))", result));
    EXPECT_EQ(result, "003.1|1970");
    EXPECT_TRUE(vm.oneShotFunction("return type(os.time()) .. type(os.clock()) .. math.floor(7.5)", result));
    EXPECT_EQ(result, "numbernumber7");
    // Doubles stored in tables and upvalues: the state's blocks keep their alignment.
    EXPECT_TRUE(vm.oneShotFunction(
        "local t = {} for i = 1, 1000 do t[i] = i / 3 end local s = 0 for i = 1, #t do s = s + t[i] end "
        "return string.format('%.3f', s)",
        result));
    // The sum of 1 to 1000 is 500,500, and a third of it is 166,833.333.
    EXPECT_EQ(result, "166833.333");
}

// One loop for each limit, both in the same state, so that the second also shows the state
// recovering from the first.
TEST(LUAVMTest, EndlessCodeEndsAtTheLimits)
{
    LogTest::LogCapture capture;
    LUAVM vm;
    std::string result;
    // This loop allocates nothing, so only the instruction count can be named as the reason it
    // ended.
    EXPECT_FALSE(vm.oneShotFunction("while true do end", result));
    EXPECT_NE(result.find("instruction limit"), std::string::npos) << result;
    // Appending #t makes each string different. Lua keeps equal strings only once, so without the
    // suffix the table would hold the same 64 KiB block over and over and memory would grow far
    // more slowly.
    EXPECT_FALSE(vm.oneShotFunction("local t = {} while true do t[#t + 1] = string.rep('x', 65536) .. #t end", result));
    EXPECT_NE(result.find("memory"), std::string::npos) << result;
    // The limit holds for what the state has allocated even right after the failed run, before a
    // collection is asked for.
    EXPECT_LE(vm.memoryInUse(), LUAVM::DefaultMemoryLimit);
    // The state works on after both.
    EXPECT_TRUE(vm.oneShotFunction("collectgarbage() return 'alive'", result));
    EXPECT_EQ(result, "alive");
}

// Checks values passed through yield and resume, the states of a coroutine, errors crossing its
// border, and that its work is counted.
TEST(LUAVMTest, CoroutinesWorkUnderTheMeter)
{
    LogTest::LogCapture capture;
    LUAVM vm;
    std::string result;
    // g(1) yields 1 + 1 = 2, g(5) resumes with b = 5 and yields 10, and the last call lets the
    // function return 'end'. Joined, that is "210end".
    ASSERT_TRUE(vm.oneShotFunction("local g = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) "
                                   "coroutine.yield(b * 2) return 'end' end) return g(1) .. g(5) .. g()",
        result));
    EXPECT_EQ(result, "210end");
    // The first resume gives true and 'v' and leaves the coroutine suspended. The second lets it
    // finish, so the third gives false with Lua's message, and the status read in the return
    // expression is already "dead".
    ASSERT_TRUE(vm.oneShotFunction("local co = coroutine.create(function(x) coroutine.yield(x) end) "
                                   "local a, b = coroutine.resume(co, 'v') local c = coroutine.status(co) "
                                   "coroutine.resume(co) local d, e = coroutine.resume(co) "
                                   "return tostring(a) .. b .. c .. coroutine.status(co) .. tostring(d) .. e",
        result));
    EXPECT_EQ(result, "truevsuspendeddeadfalsecannot resume dead coroutine");
    // An error inside a wrapped coroutine passes on to the caller, where pcall catches it. The run
    // as a whole therefore succeeds and returns the message.
    ASSERT_TRUE(vm.oneShotFunction(
        "local ok, e = pcall(coroutine.wrap(function() error('inner') end)) return tostring(ok) .. e",
        result));
    EXPECT_NE(result.find("false"), std::string::npos) << result;
    EXPECT_NE(result.find("inner"), std::string::npos) << result;
    EXPECT_FALSE(vm.oneShotFunction("coroutine.resume(42)", result));
    EXPECT_NE(result.find("coroutine expected"), std::string::npos) << result;
    // Every coroutine counts: a thousand trivial ones cost at least their instructions.
    ASSERT_TRUE(vm.oneShotFunction("for i = 1, 1000 do coroutine.wrap(function() end)() end", result));
    // 100,000 over 1,000 coroutines is 100 each, far more than an empty body executes, so the
    // count must include more than the instructions of the bodies.
    EXPECT_GE(vm.instructionsRun(), 100'000u);
}

// 30,000 characters of three bytes make 90,000 bytes, which is over the limit. The 65,536 bytes at
// the end are not, and come back whole and without the mark.
TEST(LUAVMTest, LongResultsAreCutAtACharacterAndMarked)
{
    LogTest::LogCapture capture;
    LUAVM vm;
    std::string result;
    // Three bytes a character: the limit falls inside one.
    ASSERT_TRUE(vm.oneShotFunction("return string.rep('\xE2\x82\xAC', 30000)", result));
    const std::string mark = LUAVM::ResultCutMark;
    ASSERT_GT(result.size(), mark.size());
    EXPECT_EQ(result.substr(result.size() - mark.size()), mark);
    const std::string kept = result.substr(0, result.size() - mark.size());
    EXPECT_LE(kept.size(), LUAVM::MaxResultBytes);
    // Together with the check before it this leaves a gap of at most two bytes: only the character
    // that straddles the limit is dropped, nothing more.
    EXPECT_GT(kept.size(), LUAVM::MaxResultBytes - 3);
    // A length divisible by three means that no partial character was kept.
    EXPECT_EQ(kept.size() % 3, 0u);
    EXPECT_EQ(kept.substr(kept.size() - 3), "\xE2\x82\xAC");
    ASSERT_TRUE(vm.oneShotFunction("return string.rep('y', 65536)", result));
    EXPECT_EQ(result, std::string(65536, 'y'));
}

// Compiling is work of the run: a piece too big to compile within the budget ends at the limit,
// and so does a functions script; a failed piece logs a bounded line, a run only its first few.
TEST(LUAVMTest, CompilingCountsAndFailuresLogBoundedLines)
{
    LogTest::LogCapture capture;
    LUAVM vm;
    // The budget lies above the 400,000 instructions that running the piece would take, so
    // reaching it shows that compiling was counted. The source is 200,000 times six bytes, or 1.2
    // million bytes.
    vm.setInstructionLimit(1'000'000);
    std::string body;
    for (int statement = 0; statement < 200'000; ++statement)
        body += "a = 1 ";
    std::string result;
    // Run, it would take 400,000 instructions.
    EXPECT_FALSE(vm.oneShotFunction(body, result));
    EXPECT_EQ(result, "instruction limit exceeded");
    EXPECT_FALSE(vm.loadCode(body));
    // The global is still unset: neither attempt got as far as running a statement.
    ASSERT_TRUE(vm.oneShotFunction("return tostring(a)", result));
    EXPECT_EQ(result, "nil");
    (void)capture.messages();

    // The normal budget returns, so that the pieces below fail by their own faults and not at the
    // limit set above.
    vm.setInstructionLimit(LUAVM::DefaultInstructionLimit);
    const std::string longText(1u << 17, 'x');
    // An unfinished string: the compiler's message quotes it whole.
    const std::string pieces[] = { "return '" + longText, "error('" + longText + "', 0)",
        "local function f() " + longText + " end" };
    // enterRun and leaveRun join the nine calls into one run, which lets the count of logged
    // failures carry across them. Outside the pair each call is a run of its own, as the last
    // check of this test shows.
    vm.enterRun();
    for (int round = 0; round < 3; ++round)
        for (const std::string& piece : pieces)
            EXPECT_FALSE(vm.oneShotFunction(piece, result));
    vm.leaveRun();
    const auto lines = capture.messages();
    // Three rounds of three pieces fail nine times. The first MaxLoggedFailures get a line each,
    // and one closing line counts the rest.
    ASSERT_EQ(lines.size(), LUAVM::MaxLoggedFailures + 1);
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 2 * LUAVM::MaxLoggedTextBytes + 200) << line.substr(0, 300);
        // Each piece carries 131,072 x's in a row. No line may hold an unbroken stretch of even
        // MaxLoggedTextBytes of them, so the quoted text must have been shortened.
        EXPECT_EQ(line.find(std::string(LUAVM::MaxLoggedTextBytes, 'x')), std::string::npos);
    }
    EXPECT_NE(lines[0].find("unfinished string"), std::string::npos) << lines[0].substr(0, 300);
    EXPECT_NE(lines[0].find("bytes left out"), std::string::npos) << lines[0].substr(0, 300);
    EXPECT_NE(lines[1].find("Lua result"), std::string::npos) << lines[1].substr(0, 300);
    EXPECT_EQ(lines.back(), "Further failed Lua pieces of this run, not logged: "
            + std::to_string(3 * std::size(pieces) - LUAVM::MaxLoggedFailures));
    // Each run logs its own first failures.
    EXPECT_FALSE(vm.oneShotFunction(pieces[0], result));
    // messages() hands out only what was logged since it was last called, so the nine failures
    // above do not count here.
    EXPECT_EQ(capture.messages().size(), 1u);
}

// Bytecode must be refused while the same assignment as source text is accepted by the same state.
TEST(LUAVMTest, CompiledChunksAreRefused)
{
    LogTest::LogCapture capture;
    LUAVM vm;
    // The Escape character followed by "Lua" is how stock Lua recognises a precompiled chunk. This
    // made-up chunk serves where luac5.1 is not installed; otherwise a really compiled one
    // replaces it.
    std::string chunk = std::string("\x1bLuaQ") + std::string(16, '\0');
    if (toolPresent("luac5.1")) {
        ScratchFolder folder;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // luac5.1 reads it.
        std::ofstream(folder / "source.lua") << "answer = 42";
        ASSERT_EQ(ShellTest::runCommand("luac5.1 -o '" + folder / "compiled.luac" + "' '"
                      + folder / "source.lua" + "' 2>&1 && echo ok"),
            "ok\n");
        std::ifstream in(folder / "compiled.luac", std::ios::binary);
        chunk.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_FALSE(vm.loadCode(chunk));
    std::string result;
    ASSERT_TRUE(vm.oneShotFunction("return tostring(answer)", result));
    EXPECT_EQ(result, "nil");
    const auto lines = capture.messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error loading lua buffer: Error=compiled chunks are not loaded");
    EXPECT_TRUE(vm.loadCode(std::string("answer = 42")));
    ASSERT_TRUE(vm.oneShotFunction("return answer", result));
    EXPECT_EQ(result, "42");
}

// Memory left over from one run must not make the instruction count of later runs expensive.
TEST(LUAVMTest, GarbageOfEarlierRunsDoesNotSlowTheMeter)
{
    LogTest::LogCapture capture;
    LUAVM vm;
    // The instruction limit ends a loop in a fraction of this, unless the meter itself is slow.
    vm.setTimeLimitNs(1'500'000'000);
    std::string result;
    // Leaves 128 different strings of about 64 KiB, some 8 MiB, which nothing refers to once the
    // run is over.
    ASSERT_TRUE(vm.oneShotFunction(
        "local t = {} for i = 1, 128 do t[i] = string.rep('x', 65536) .. i end return #t", result));
    EXPECT_EQ(result, "128");
    for (int run = 0; run < 3; ++run) {
        EXPECT_FALSE(vm.oneShotFunction("while true do end", result));
        EXPECT_NE(result.find("instruction limit exceeded"), std::string::npos) << result;
    }
}

// The callback starts a run inside a run. Both must draw on the outer budget.
TEST(LUAVMTest, NestedRunsShareOneInstructionBudget)
{
    LogTest::LogCapture capture;
    // A callback that runs code again must not restart the count: the loop below would never end.
    class Reenter : public LUACallback {
    public:
        explicit Reenter(LUAVM& vm)
            : FVM(vm)
        {
        }
        LUAValue call(const std::vector<LUAValue>&) override
        {
            std::string ignored;
            (void)FVM.oneShotFunction("return 1", ignored);
            return {};
        }
        // Refers to the state that calls it, so the state has to be created first.
        LUAVM& FVM;
    };
    LUAVM vm;
    Reenter reenter(vm);
    ASSERT_TRUE(vm.registerFunction(&reenter, "again"));
    vm.setInstructionLimit(200'000);
    std::string result;
    // Each round of the outer loop takes only a few instructions. If the inner run set the count
    // back to zero, 200,000 would never be reached.
    EXPECT_FALSE(vm.oneShotFunction("while true do again() end", result));
    EXPECT_NE(result.find("instruction limit"), std::string::npos) << result;
}

// Writes variables with awkward contents as a Lua preamble and compares the result of this state
// with that of the stock interpreter.
TEST(LUAVMTest, PreambleIsValidLuaForTheStockInterpreter)
{
    if (!toolPresent("luac5.1") || !toolPresent("lua5.1"))
        GTEST_SKIP() << "luac5.1 and lua5.1 (package lua5.1) are not installed";
    Translation::VariableSet vars;
    vars.set("Quote", "say \"hi\"");
    vars.set("Slash", "C:\\dir\\");
    vars.set("Lines", "one\ntwo\r\n");
    // The length 4 is needed because the text contains a zero byte, where a plain literal would
    // end. The "9" after the last control byte tests the escapes: written as \31 and then 9, it
    // would be read as one escape, \319.
    vars.set("Controls", std::string("\x01\x02\0\x1f", 4) + "9");
    // Lua converts the text "0x1F" to 31 in arithmetic, so Number + 1 is 32. "+5" below must keep
    // its sign, which it would lose if it were written as a number.
    vars.set("Number", "0x1F");
    vars.set("Plus", "+5");
    // A name with a blank is no Lua identifier, so the chunk can reach this one only through the
    // Vars table.
    vars.set("odd name", "v");
    std::ostringstream chunk;
    vars.writeLuaPreamble(chunk);
    chunk << "return Quote .. '|' .. Slash .. '|' .. Lines .. '|' .. #Controls .. Controls:byte(3) .. '|' .. "
             "Number "
             "+ 1 .. '|' .. Plus .. '|' .. Vars['odd name']\n";

    ScratchFolder folder;
    {
        // The inner block closes the file before a command reads it, and binary mode keeps the
        // bytes \r\n as they are.
        std::ofstream out(folder / "chunk.lua", std::ios::binary);
        out << chunk.str();
    }
    // With -p luac5.1 only parses. It prints nothing when the syntax is right, which leaves just
    // the echoed "ok".
    EXPECT_EQ(ShellTest::runCommand("luac5.1 -p '" + folder / "chunk.lua" + "' 2>&1 && echo ok"), "ok\n");
    {
        std::ofstream out(folder / "run.lua", std::ios::binary);
        // A chunk's return value is not printed by the interpreter. This second script loads the
        // chunk, calls it and writes the value without adding a line end, so that the texts can be
        // compared exactly.
        out << "local f = assert(loadfile('" << folder / "chunk.lua" << "'))\nio.write(f())\n";
    }
    const std::string expected = ShellTest::runCommand("lua5.1 '" + folder / "run.lua" + "'");

    LUAVM vm;
    std::string result;
    ASSERT_TRUE(vm.oneShotFunction(chunk.str(), result));
    EXPECT_EQ(result, expected);
    // The literal guards against both interpreters agreeing on a wrong text. Its "50" is the
    // length of Controls, 5, followed by its third byte, 0.
    EXPECT_EQ(result, "say \"hi\"|C:\\dir\\|one\ntwo\r\n|50|32|+5|v");
}
