// LUA::LUAVM: one Lua 5.1 state for the translation system. The state is a sandbox: texts
// carry variables from outside (file names, volume labels, metadata), so the code they run
// gets no file, process or module access (LUA/SandboxFunctions.h), each text runs in an
// environment of its own, and every run ends at an instruction, a memory and a processor-time
// limit with an error instead of hanging the program. The instruction count includes the work
// of the library functions that can take long (patterns, sorting), of allocation and of
// compiling. A failed piece logs a line of bounded length, and a run logs only its first few.
#pragma once

#include "application/src/LUA/LUACallback.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct lua_State;
struct lua_Debug;

namespace Utils {
class RandomAccessStream;
}

namespace Log {
class ObjectDumper;
}

namespace LUA {

class LUAVM {
public:
    /// Lua instructions one outermost run may take (nested runs share it).
    static constexpr uint64_t DefaultInstructionLimit = 20'000'000;
    /// Bytes the state may hold at once.
    static constexpr size_t DefaultMemoryLimit = 64u << 20;
    /// Processor time of the calling thread one outermost run may take. A backstop for work no
    /// count sees (each instruction may copy a string as long as the memory limit allows);
    /// the instruction limit ends ordinary runaway code long before.
    static constexpr uint64_t DefaultTimeLimitNs = 3'000'000'000;
    /// Bytes of one result (or error message) handed out; a longer one is cut and marked.
    static constexpr size_t MaxResultBytes = 64u << 10;
    static constexpr const char* ResultCutMark = "[TEXT TOO LONG]";
    /// Failed pieces one outermost run logs; the rest are counted in one line at its end.
    static constexpr uint32_t MaxLoggedFailures = 4;
    /// Bytes of a piece's code or message that a log line holds.
    static constexpr size_t MaxLoggedTextBytes = 256;

    LUAVM();
    /// Closes the state; registered callbacks are not deleted.
    ~LUAVM();
    LUAVM(const LUAVM&) = delete;
    LUAVM& operator=(const LUAVM&) = delete;

    /// Runs the whole stream as one chunk of source text, in the environment the state's
    /// functions share (what it changes there never reaches the sandbox's functions). False
    /// without a state, for a compiled chunk, or when the chunk does not compile or fails
    /// (logged); true for an empty stream.
    bool loadCode(Utils::RandomAccessStream& stream);
    /// As loadCode, from memory.
    bool loadCode(const std::string& chunk);

    /// Makes the global function `name` call the callback (not owned). False when the name
    /// is registered already.
    bool registerFunction(LUACallback* callback, const std::string& name);
    /// Sets the global to nil and forgets it; false when it was not registered.
    bool unregisterFunction(const std::string& name);

    /// Defines `oneShotFunction` as the code's body and calls it, in a fresh environment whose
    /// misses read the globals: what the code defines or changes is gone afterwards. The result
    /// text is the function's return value as text (empty for nil), or the error message when
    /// the call failed; a result of another type (a table, a boolean) fails with an error text,
    /// and so does an error object that is no text. Results and messages beyond MaxResultBytes
    /// are cut and marked. When the code cannot be compiled or defined the result stays as it
    /// was. True when the call succeeded. No Lua error leaves this, nor any other operation.
    bool oneShotFunction(const std::string& code, std::string& result);

    /// Calls the function (one that loaded code defined, else a global) with the texts as arguments; the
    /// result is its return value as text (empty when neither a string nor a number). True when the call
    /// succeeded.
    bool callFunction(
        const std::string& name, const std::vector<std::string>& arguments, std::string& result);

    /// A new state; every registration is forgotten.
    void reset();

    /// Opens a run that every run inside it joins: until the matching leaveRun, all code run
    /// shares one instruction, time and memory budget (one request of a text, with the texts it
    /// refers to). Once a limit is passed, every further run inside it fails at once with the
    /// limit's message. Runs nest; the outermost leaveRun reclaims the garbage.
    void enterRun();
    void leaveRun();

    bool hasState() const { return FState != nullptr; }
    void setInstructionLimit(uint64_t limit) { FInstructionLimit = limit; }
    void setMemoryLimit(size_t limit) { FMemoryLimit = limit; }
    void setTimeLimitNs(uint64_t limit) { FTimeLimitNs = limit; }
    size_t memoryLimit() const { return FMemoryLimit; }
    size_t memoryInUse() const { return FMemoryInUse; }
    /// Instructions (and their equivalents) the current or last outermost run took.
    uint64_t instructionsRun() const { return FInstructionsRun; }
    /// True (with the message as the result) when the enclosing run has passed a limit: every
    /// further run inside it fails at once.
    bool breached(std::string& result) const;

    /// The VM that owns a state (or one of its coroutines).
    static LUAVM& fromState(lua_State* state);
    /// Adds work done outside the interpreter to the run's count; raises the limit error in
    /// the state when a limit is passed. Only from functions that Lua calls.
    static void chargeSteps(lua_State* state, uint64_t steps);
    /// Meters a coroutine from its next instruction on; charges the instructions it might run
    /// unseen to the caller's run. Before every resume.
    static void meterThread(lua_State* caller, lua_State* thread);
    /// Compiles source text as luaL_loadbuffer does (no chunk name), its work charged to the
    /// run: a run that passes a limit while compiling stops it. The status is luaL_loadbuffer's,
    /// or LUA_ERRRUN with the limit's message on the stack when a limit was passed.
    static int loadSource(lua_State* state, const std::string& source);

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    class RunScope;

    void create();
    void close();
    /// Runs the function with the data under a protected call; the stack is as before.
    bool protectedCall(int (*function)(lua_State*), void* data);
    /// A full collection, with the memory limit lifted while it runs.
    void collectGarbage();
    /// Before a run: a state near its limit is collected first.
    void collectBeforeRun();
    /// After a failed run: near the limit at once (a memory error leaves the state full),
    /// otherwise when the outermost run ends.
    void collectAfterFailure();
    /// Notes a passed limit without raising it; true when one is passed.
    bool passLimits();
    /// Raises the limit error when a limit is passed (from now on at every instruction).
    void checkLimits(lua_State* state);
    /// True when the failure of a piece is to be logged; counts the others.
    bool logsFailure();
    static const char* readSource(lua_State* state, void* data, size_t* size);
    static void* allocate(void* user, void* block, size_t oldSize, size_t newSize);
    static int panic(lua_State* state);
    static int callbackThunk(lua_State* state);
    static void countHook(lua_State* state, lua_Debug* debug);

    lua_State* FState = nullptr;
    std::map<std::string, LUACallback*> FCallbacks; // not owned
    uint64_t FInstructionLimit = DefaultInstructionLimit;
    size_t FMemoryLimit = DefaultMemoryLimit;
    size_t FMemoryInUse = 0;
    uint64_t FTimeLimitNs = DefaultTimeLimitNs;
    uint64_t FInstructionsRun = 0;
    uint64_t FRunStartNs = 0;
    size_t FRunBaseMemory = 0; // in use when the outermost run started
    size_t FCollectedMemory = 0; // in use after the last full collection
    bool FLimitLifted = false; // while collecting
    bool FRunFailed = false; // a run inside the outermost one failed
    const char* FBreach = nullptr; // the limit passed in this run, if any
    int FRunDepth = 0;
    uint64_t FFailuresInRun = 0; // failed pieces of the outermost run
    LUAValue FCallbackResult; // kept here so that no Lua error jumps over its destructor
};

} // namespace LUA
