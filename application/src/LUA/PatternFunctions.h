// LUA::registerPatternFunctions: string.find, string.match, string.gmatch and string.gsub with
// Lua 5.1's pattern language and results, but metered. The stock matcher backtracks without
// bound (a few dozen "a*" items take minutes) and recurses once per optional item (a long run
// of "a?" overflows the C stack); these count every matching step against the run's budget
// and refuse patterns that would recurse too deep, so a pattern ends in an error text instead.
#pragma once

struct lua_State;

namespace LUA {

/// Recursion of one match beyond this depth fails with "pattern too complex".
constexpr int MaxPatternDepth = 200;

/// Replaces the four functions in the table at the given stack index (the string library).
void registerPatternFunctions(lua_State* state, int stringTable);

} // namespace LUA
