// LUA sandbox: the libraries that code in translated texts may use, and the fresh environment
// each text runs in.
//
// Texts carry names from outside (file names, volume labels, metadata), so their code gets no
// file, process, module or debug access. Everything it can call either counts its work against
// the run's budget (patterns, sorting, table shifts, allocation) or is linear in memory that
// the memory limit bounds (table.sort is a heap sort: the stock quicksort is quadratic on
// crafted input); the message handler of xpcall runs after the error, under the same
// meter, instead of inside the count hook where no meter runs. Nothing a text does reaches the
// next text: each runs in a table of its own whose misses read the shared globals, then what
// functions.lua defined, and a shared table (string, math, the tables of functions.lua) is
// copied into it on first use. functions.lua runs in an environment of its own, so that what it
// changes never replaces the sandbox's functions; every coroutine is metered like the main one.
#pragma once

struct lua_State;

namespace LUA {

/// Opens the sandboxed libraries into the state's globals.
void openSandboxLibraries(lua_State* state);

/// Pushes the environment functions.lua runs in (and its functions keep).
void pushFunctionsEnvironment(lua_State* state);

/// Pushes the C function that gives a chunk (its one argument) a fresh environment, runs it,
/// and answers the environment. It is kept in the registry, so pushing it allocates nothing.
void pushEnvironmentRunner(lua_State* state);

} // namespace LUA
