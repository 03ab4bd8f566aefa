#include "application/src/LUA/SandboxFunctions.h"

#include "application/src/LUA/LUAVM.h"
#include "application/src/LUA/PatternFunctions.h"

#include <lua.hpp>

#include <cstdint>
#include <cstring>

// Lua errors leave these functions by longjmp: nothing here may own a resource or have a
// destructor.

namespace LUA {

namespace {

    // Registry keys: addresses only.
    char EnvironmentMetatableKey;
    char EnvironmentRunnerKey;
    char FunctionsEnvironmentKey;

    // Runs a library opener the way Lua 5.1 wants it: as a called function.
    void openLibrary(lua_State* state, lua_CFunction opener, const char* name)
    {
        lua_pushcfunction(state, opener);
        lua_pushstring(state, name);
        lua_call(state, 1, 0);
    }

    // ---- replacements of library functions ----

    // string.rep within the memory limit; the stock one also loops n times over an empty text.
    int rep(lua_State* state)
    {
        size_t length = 0;
        luaL_checklstring(state, 1, &length);
        const lua_Integer count = luaL_checkinteger(state, 2);
        if (count <= 0 || length == 0) {
            lua_pushliteral(state, "");
            return 1;
        }
        if (uint64_t(count) > LUAVM::fromState(state).memoryLimit() / length)
            return luaL_error(state, "resulting string too large");
        // The stock rep appends byte by byte through buffers it merges: paid before it runs.
        LUAVM::chargeSteps(state, uint64_t(count) * length / 16);
        lua_settop(state, 2);
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_insert(state, 1);
        lua_call(state, 2, 1);
        return 1;
    }

    // Whether an integer conversion of the stock string.format cannot hold the value: NaN,
    // infinite or beyond 64 bits (32 for %c) come out as the smallest integer or undefined.
    bool outOfIntegerRange(char conversion, double value)
    {
        if (value != value)
            return true;
        if (conversion == 'c')
            return value < double(INT32_MIN) || value > double(INT32_MAX);
        return value < -9223372036854775808.0 || value >= 9223372036854775808.0;
    }

    // string.format that shows a value out of an integer conversion's range as the number
    // written out ("%d" of 1e300 gives 1e+300); everything else goes to the stock one.
    int format(lua_State* state)
    {
        size_t length = 0;
        const char* at = luaL_checklstring(state, 1, &length);
        const char* const end = at + length;
        const int top = lua_gettop(state);
        luaL_Buffer rewritten;
        luaL_buffinit(state, &rewritten);
        int argument = 1;
        while (at < end) {
            const char* percent = static_cast<const char*>(std::memchr(at, '%', size_t(end - at)));
            if (!percent) {
                luaL_addlstring(&rewritten, at, size_t(end - at));
                break;
            }
            luaL_addlstring(&rewritten, at, size_t(percent - at));
            const char* spec = percent + 1;
            if (spec < end && *spec == '%') {
                luaL_addlstring(&rewritten, percent, 2);
                at = spec + 1;
                continue;
            }
            while (spec < end && std::strchr("-+ #0", *spec) && *spec != '\0')
                ++spec;
            while (spec < end && *spec >= '0' && *spec <= '9')
                ++spec;
            if (spec < end && *spec == '.')
                ++spec;
            while (spec < end && *spec >= '0' && *spec <= '9')
                ++spec;
            if (spec == end) {
                luaL_addlstring(&rewritten, percent, size_t(end - percent));
                break;
            }
            const char conversion = *spec;
            ++argument;
            const bool integer = std::strchr("cdiouxX", conversion) && conversion != '\0';
            if (integer && argument <= top && lua_isnumber(state, argument)
                && outOfIntegerRange(conversion, lua_tonumber(state, argument))) {
                // A number becomes its text in place; a text that reads as one stays as written.
                (void)lua_tostring(state, argument);
                luaL_addlstring(&rewritten, "%s", 2);
            } else {
                luaL_addlstring(&rewritten, percent, size_t(spec + 1 - percent));
            }
            at = spec + 1;
        }
        luaL_pushresult(&rewritten);
        lua_replace(state, 1);
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_insert(state, 1);
        lua_call(state, top, 1);
        return 1;
    }

    // Table functions that shift or walk the whole array part pay for its length first.
    int chargedByLength(lua_State* state)
    {
        if (lua_type(state, 1) == LUA_TTABLE)
            LUAVM::chargeSteps(state, uint64_t(lua_objlen(state, 1)));
        const int count = lua_gettop(state);
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_insert(state, 1);
        lua_call(state, count, LUA_MULTRET);
        return lua_gettop(state);
    }

    // collectgarbage without the options that change the collector for every later text.
    int collectGarbage(lua_State* state)
    {
        const char* option = luaL_optstring(state, 1, "collect");
        bool allowed = false;
        for (const char* name : { "collect", "count", "step", "restart" })
            allowed = allowed || std::strcmp(option, name) == 0;
        if (!allowed)
            return luaL_error(state, "collectgarbage option '%s' is not available", option);
        const int count = lua_gettop(state);
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_insert(state, 1);
        lua_call(state, count, LUA_MULTRET);
        return lua_gettop(state);
    }

    // xpcall whose handler runs after the failed call has unwound, as ordinary metered code.
    // The stock one runs it where the error is raised, which for the limits is the count hook,
    // where hooks are off: a looping handler there never ends.
    int xpcall(lua_State* state)
    {
        luaL_checkany(state, 2);
        lua_settop(state, 2);
        lua_pushvalue(state, 1);
        const int status = lua_pcall(state, 0, LUA_MULTRET, 0);
        if (status == 0) {
            lua_pushboolean(state, 1);
            lua_replace(state, 2);
            return lua_gettop(state) - 1;
        }
        // As in Lua, a memory error does not call the handler.
        if (status != LUA_ERRMEM) {
            lua_pushvalue(state, 2);
            lua_insert(state, -2);
            if (lua_pcall(state, 1, 1, 0) != 0) {
                lua_pop(state, 1);
                lua_pushliteral(state, "error in error handling");
            }
        }
        lua_pushboolean(state, 0);
        lua_replace(state, 2);
        return 2;
    }

    // Whether element a sorts before element b (both on the stack, given as absolute indexes).
    bool sortsBefore(lua_State* state, int a, int b, bool comparator)
    {
        uint64_t steps = 1;
        if (!comparator && lua_type(state, a) == LUA_TSTRING && lua_type(state, b) == LUA_TSTRING)
            steps += (lua_objlen(state, a) + lua_objlen(state, b)) / 32;
        LUAVM::chargeSteps(state, steps);
        if (!comparator)
            return lua_lessthan(state, a, b) != 0;
        lua_pushvalue(state, 2);
        lua_pushvalue(state, a);
        lua_pushvalue(state, b);
        lua_call(state, 2, 1);
        const bool before = lua_toboolean(state, -1) != 0;
        lua_pop(state, 1);
        return before;
    }

    // Element i of the table sorts before element j.
    bool elementBefore(lua_State* state, int i, int j, bool comparator)
    {
        lua_rawgeti(state, 1, i);
        lua_rawgeti(state, 1, j);
        const int top = lua_gettop(state);
        const bool before = sortsBefore(state, top - 1, top, comparator);
        lua_pop(state, 2);
        return before;
    }

    void swapElements(lua_State* state, int i, int j)
    {
        lua_rawgeti(state, 1, i);
        lua_rawgeti(state, 1, j);
        lua_rawseti(state, 1, i);
        lua_rawseti(state, 1, j);
    }

    void siftDown(lua_State* state, int root, int end, bool comparator)
    {
        while (2 * root <= end) {
            int child = 2 * root;
            if (child < end && elementBefore(state, child, child + 1, comparator))
                child++;
            if (!elementBefore(state, root, child, comparator))
                return;
            swapElements(state, root, child);
            root = child;
        }
    }

    // table.sort as a heap sort: n log n comparisons whatever the input.
    int sort(lua_State* state)
    {
        luaL_checktype(state, 1, LUA_TTABLE);
        const int count = luaL_getn(state, 1);
        luaL_checkstack(state, 40, "");
        const bool comparator = !lua_isnoneornil(state, 2);
        if (comparator)
            luaL_checktype(state, 2, LUA_TFUNCTION);
        lua_settop(state, 2);
        for (int start = count / 2; start >= 1; --start)
            siftDown(state, start, count, comparator);
        for (int end = count; end > 1; --end) {
            swapElements(state, 1, end);
            siftDown(state, 1, end - 1, comparator);
        }
        return 0;
    }

    // ---- coroutines ----

    // coroutine.resume that meters the coroutine from its first instruction (a count hook
    // that a short coroutine never reaches would leave its work uncounted) and ends the
    // resumer too when the coroutine passed a limit.
    int resume(lua_State* state)
    {
        lua_State* thread = lua_tothread(state, 1);
        luaL_argcheck(state, thread, 1, "coroutine expected");
        LUAVM::meterThread(state, thread);
        const int count = lua_gettop(state);
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_insert(state, 1);
        lua_call(state, count, LUA_MULTRET);
        LUAVM::chargeSteps(state, 0);
        return lua_gettop(state);
    }

    // The function coroutine.wrap answers: resumes its coroutine through the metered resume and
    // raises its errors, as the stock one does.
    int wrappedCall(lua_State* state)
    {
        const int count = lua_gettop(state);
        lua_pushvalue(state, lua_upvalueindex(2));
        lua_insert(state, 1);
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_insert(state, 2);
        lua_call(state, count + 1, LUA_MULTRET);
        if (!lua_toboolean(state, 1)) {
            if (lua_isstring(state, -1)) {
                luaL_where(state, 1);
                lua_insert(state, -2);
                lua_concat(state, 2);
            }
            return lua_error(state);
        }
        lua_remove(state, 1);
        return lua_gettop(state);
    }

    // coroutine.wrap over coroutine.create (upvalue 1) and the metered resume (upvalue 2).
    int wrapCoroutine(lua_State* state)
    {
        luaL_checktype(state, 1, LUA_TFUNCTION);
        lua_settop(state, 1);
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_insert(state, 1);
        lua_call(state, 1, 1);
        lua_pushvalue(state, lua_upvalueindex(2));
        lua_pushcclosure(state, &wrappedCall, 2);
        return 1;
    }

    // ---- the environment of one text ----

    // Replaces the value on top by its copy when it is a table: the copy of a table met before
    // (seen maps originals to copies), or a new empty one queued for filling.
    void mapTop(lua_State* state, int seen, int queue, int& queued)
    {
        if (!lua_istable(state, -1))
            return;
        lua_pushvalue(state, -1);
        lua_rawget(state, seen);
        if (!lua_isnil(state, -1)) {
            lua_replace(state, -2);
            return;
        }
        lua_pop(state, 1);
        lua_newtable(state);
        lua_pushvalue(state, -2);
        lua_pushvalue(state, -2);
        lua_rawset(state, seen);
        lua_pushvalue(state, -2);
        lua_rawseti(state, queue, ++queued);
        lua_replace(state, -2);
    }

    // Pushes a deep copy of the table at the index, metatables included, shared and cyclic
    // parts kept as they are. Iterative: a deeply nested table cannot exhaust the C stack.
    void pushCopy(lua_State* state, int source)
    {
        luaL_checkstack(state, 12, "");
        lua_newtable(state);
        const int seen = lua_gettop(state);
        lua_newtable(state);
        const int queue = lua_gettop(state);
        int queued = 0;
        lua_pushvalue(state, source);
        mapTop(state, seen, queue, queued); // the root's copy, the result
        for (int next = 1; next <= queued; ++next) {
            lua_rawgeti(state, queue, next);
            const int original = lua_gettop(state);
            lua_pushvalue(state, original);
            lua_rawget(state, seen);
            const int copy = lua_gettop(state);
            lua_pushnil(state);
            while (lua_next(state, original) != 0) {
                LUAVM::chargeSteps(state, 1);
                mapTop(state, seen, queue, queued);
                lua_pushvalue(state, -2);
                mapTop(state, seen, queue, queued);
                lua_insert(state, -2);
                lua_rawset(state, copy);
            }
            if (lua_getmetatable(state, original)) {
                mapTop(state, seen, queue, queued);
                lua_setmetatable(state, copy);
            }
            lua_settop(state, original - 1);
        }
        lua_replace(state, seen);
        lua_settop(state, seen);
    }

    // __index of an environment: a global of the sandbox, else (for a text) one that functions.lua
    // defined; tables are copied into the environment on first use. The sandbox's own come first,
    // so that no helper script can replace what texts call.
    int environmentIndex(lua_State* state)
    {
        lua_settop(state, 2);
        lua_pushvalue(state, 2);
        lua_rawget(state, lua_upvalueindex(1));
        if (lua_isnil(state, 3) && lua_istable(state, lua_upvalueindex(2))) {
            lua_pop(state, 1);
            lua_pushvalue(state, 2);
            lua_rawget(state, lua_upvalueindex(2));
        }
        if (lua_istable(state, 3)) {
            pushCopy(state, 3);
            lua_replace(state, 3);
        }
        if (!lua_isnil(state, 3)) {
            lua_pushvalue(state, 2);
            lua_pushvalue(state, 3);
            lua_rawset(state, 1);
        }
        return 1;
    }

    int runInFreshEnvironment(lua_State* state)
    {
        luaL_checktype(state, 1, LUA_TFUNCTION);
        lua_settop(state, 1);
        lua_newtable(state);
        lua_pushlightuserdata(state, &EnvironmentMetatableKey);
        lua_rawget(state, LUA_REGISTRYINDEX);
        lua_setmetatable(state, 2);
        lua_pushvalue(state, 2);
        lua_setfield(state, 2, "_G");
        lua_pushvalue(state, 2);
        lua_setfenv(state, 1);
        lua_pushvalue(state, 1);
        lua_call(state, 0, 0);
        return 1;
    }

    // Replaces table[name] by a closure of the function over the old value.
    void wrap(lua_State* state, int table, const char* name, lua_CFunction function)
    {
        lua_getfield(state, table, name);
        lua_pushcclosure(state, function, 1);
        lua_setfield(state, table, name);
    }

    void setFunction(lua_State* state, int table, const char* name, lua_CFunction function)
    {
        lua_pushcfunction(state, function);
        lua_setfield(state, table, name);
    }

} // namespace

void openSandboxLibraries(lua_State* state)
{
    openLibrary(state, luaopen_base, "");
    openLibrary(state, luaopen_table, LUA_TABLIBNAME);
    openLibrary(state, luaopen_string, LUA_STRLIBNAME);
    openLibrary(state, luaopen_math, LUA_MATHLIBNAME);
    openLibrary(state, luaopen_os, LUA_OSLIBNAME);

    // Files, processes, loaders and the debug library could escape the meter or the sandbox;
    // newproxy's __gc and setfenv on a shared function could break every later text.
    // print writes to standard output without a meter and blocks on a full pipe.
    for (const char* name : { "dofile", "loadfile", "load", "loadstring", "require", "module", "package",
             "io", "debug", "newproxy", "setfenv", "getfenv", "print" }) {
        lua_pushnil(state);
        lua_setfield(state, LUA_GLOBALSINDEX, name);
    }
    wrap(state, LUA_GLOBALSINDEX, "collectgarbage", &collectGarbage);
    setFunction(state, LUA_GLOBALSINDEX, "xpcall", &xpcall);

    // os keeps only what reads the clock.
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_OSLIBNAME);
    lua_newtable(state);
    for (const char* name : { "date", "time", "clock" }) {
        lua_getfield(state, -2, name);
        lua_setfield(state, -2, name);
    }
    lua_setfield(state, LUA_GLOBALSINDEX, LUA_OSLIBNAME);
    lua_pop(state, 1);

    // The seed is the process's (srand): one text would choose the numbers of the next.
    lua_getfield(state, LUA_GLOBALSINDEX, LUA_MATHLIBNAME);
    lua_pushnil(state);
    lua_setfield(state, -2, "randomseed");
    lua_pop(state, 1);

    lua_getfield(state, LUA_GLOBALSINDEX, LUA_COLIBNAME);
    const int coroutines = lua_gettop(state);
    lua_getfield(state, coroutines, "create");
    wrap(state, coroutines, "resume", &resume);
    lua_getfield(state, coroutines, "resume");
    lua_pushcclosure(state, &wrapCoroutine, 2);
    lua_setfield(state, coroutines, "wrap");
    lua_pop(state, 1);

    lua_getfield(state, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    const int strings = lua_gettop(state);
    registerPatternFunctions(state, strings);
    // The old name of gmatch, which the stock library keeps with the stock matcher.
    lua_getfield(state, strings, "gmatch");
    lua_setfield(state, strings, "gfind");
    wrap(state, strings, "rep", &rep);
    wrap(state, strings, "format", &format);
    lua_pushnil(state);
    lua_setfield(state, strings, "dump");
    // The strings' metatable leads to the shared string table: hidden from getmetatable.
    lua_pushliteral(state, "");
    if (lua_getmetatable(state, -1)) {
        lua_pushboolean(state, 0);
        lua_setfield(state, -2, "__metatable");
        lua_pop(state, 1);
    }
    lua_pop(state, 2);

    lua_getfield(state, LUA_GLOBALSINDEX, LUA_TABLIBNAME);
    const int tables = lua_gettop(state);
    setFunction(state, tables, "sort", &sort);
    for (const char* name : { "insert", "remove", "concat", "maxn" })
        wrap(state, tables, name, &chargedByLength);
    lua_pop(state, 1);

    // The environment of functions.lua: what it defines or changes stays there. Its misses
    // read the globals, and its metatable cannot be reached.
    lua_newtable(state);
    const int functions = lua_gettop(state);
    lua_newtable(state);
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    lua_pushnil(state);
    lua_pushcclosure(state, &environmentIndex, 2);
    lua_setfield(state, -2, "__index");
    lua_pushboolean(state, 0);
    lua_setfield(state, -2, "__metatable");
    lua_setmetatable(state, functions);
    lua_pushvalue(state, functions);
    lua_setfield(state, functions, "_G");
    lua_pushlightuserdata(state, &FunctionsEnvironmentKey);
    lua_pushvalue(state, functions);
    lua_rawset(state, LUA_REGISTRYINDEX);

    // The texts' environments' metatable: misses read the globals, then what functions.lua
    // defined.
    lua_pushlightuserdata(state, &EnvironmentMetatableKey);
    lua_newtable(state);
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    lua_pushvalue(state, functions);
    lua_pushcclosure(state, &environmentIndex, 2);
    lua_setfield(state, -2, "__index");
    lua_pushboolean(state, 0);
    lua_setfield(state, -2, "__metatable");
    lua_rawset(state, LUA_REGISTRYINDEX);
    lua_pop(state, 1);

    lua_pushlightuserdata(state, &EnvironmentRunnerKey);
    lua_pushcfunction(state, &runInFreshEnvironment);
    lua_rawset(state, LUA_REGISTRYINDEX);
}

void pushFunctionsEnvironment(lua_State* state)
{
    lua_pushlightuserdata(state, &FunctionsEnvironmentKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
}

void pushEnvironmentRunner(lua_State* state)
{
    lua_pushlightuserdata(state, &EnvironmentRunnerKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
}

} // namespace LUA
