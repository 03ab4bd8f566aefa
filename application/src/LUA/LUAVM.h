// LUA::LUAVM: one Lua 5.1 state for the translation system. The state is a sandbox: texts
// carry variables from outside (file names, volume labels, metadata), so the code they run
// gets no file, process or module access, and every run ends at an instruction and a memory
// limit with an error instead of hanging the program.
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

    LUAVM();
    /// Closes the state; registered callbacks are not deleted.
    ~LUAVM();
    LUAVM(const LUAVM&) = delete;
    LUAVM& operator=(const LUAVM&) = delete;

    /// Runs the whole stream as one chunk. False without a state, or when the chunk does not
    /// compile or fails (logged); true for an empty stream.
    bool loadCode(Utils::RandomAccessStream& stream);
    /// As loadCode, from memory.
    bool loadCode(const std::string& chunk);

    /// Makes the global function `name` call the callback (not owned). False when the name
    /// is registered already.
    bool registerFunction(LUACallback* callback, const std::string& name);
    /// Sets the global to nil and forgets it; false when it was not registered.
    bool unregisterFunction(const std::string& name);

    /// Defines `oneShotFunction` as the code's body and calls it. The result text is the
    /// function's return value as text, or the error message when the call failed; when the
    /// code cannot be compiled or defined it stays as it was. True when the call succeeded.
    bool oneShotFunction(const std::string& code, std::string& result);

    /// Calls the global function with the texts as arguments; the result is its return value
    /// as text (empty when neither a string nor a number). True when the call succeeded.
    bool callFunction(const std::string& name, const std::vector<std::string>& arguments, std::string& result);

    /// A new state; every registration is forgotten.
    void reset();

    bool hasState() const { return FState != nullptr; }
    void setInstructionLimit(uint64_t limit) { FInstructionLimit = limit; }
    void setMemoryLimit(size_t limit) { FMemoryLimit = limit; }
    size_t memoryInUse() const { return FMemoryInUse; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    class RunScope;

    void create();
    void close();
    void openSandboxLibraries();
    void collectAfterFailure();
    static void* allocate(void* user, void* block, size_t oldSize, size_t newSize);
    static int panic(lua_State* state);
    static int callbackThunk(lua_State* state);
    static void countHook(lua_State* state, lua_Debug* debug);

    lua_State* FState = nullptr;
    std::map<std::string, LUACallback*> FCallbacks; // not owned
    uint64_t FInstructionLimit = DefaultInstructionLimit;
    size_t FMemoryLimit = DefaultMemoryLimit;
    size_t FMemoryInUse = 0;
    uint64_t FInstructionsRun = 0;
    int FRunDepth = 0;
    LUAValue FCallbackResult; // kept here so that no Lua error jumps over its destructor
};

} // namespace LUA
