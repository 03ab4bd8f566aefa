/*
 * Implements the find, match, gmatch and gsub functions of Lua's string table with a backtracking
 * matcher whose work counts against the run's budget. Each entry point fills a MatchState, then
 * calls match at successive positions of the text. match counts the nesting depth and hands over
 * to matchAt, which walks the pattern and calls back into match through the repetition and capture
 * helpers whenever it may have to backtrack. The helpers share the captures and the pending step
 * count in the MatchState. An entry point resets level before each attempt and flushes the
 * remaining steps before it returns its results.
 */
#include "application/src/LUA/PatternFunctions.h"

#include "application/src/LUA/LUAVM.h"

#include <lua.hpp>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Lua errors leave these functions by longjmp: nothing here may own a resource or have a
// destructor. Patterns end at their first NUL byte, as in Lua 5.1.

namespace LUA {

namespace {

    constexpr char Escape = '%';
    // A pattern without any of these bytes is searched as plain text by find. The closing bracket
    // is not listed, since it has a meaning only after an opening one.
    constexpr const char* Specials = "^$*+?.([%-";
    // Markers stored in a capture's length. Real lengths are zero or more, so the negative values
    // cannot be confused with them.
    constexpr ptrdiff_t CaptureUnfinished = -1;
    constexpr ptrdiff_t CapturePosition = -2;
    // Steps are handed to the run's budget in batches of this many.
    constexpr uint32_t StepBatch = 4096;

    // State of one call from Lua. level counts the captures opened so far, closed ones included,
    // and only capture entries below it hold values; the rest of the array stays uninitialized.
    // sourceEnd is one past the last byte, and the text may contain NUL bytes. steps holds work
    // not yet charged to the run.
    struct MatchState {
        const char* sourceInit;
        const char* sourceEnd;
        lua_State* state;
        int level;
        int depth;
        uint32_t steps;
        struct {
            const char* init;
            ptrdiff_t length;
        } capture[LUA_MAXCAPTURES];
    };

    // The ctype functions accept only unsigned char values and EOF, and plain char may be negative
    // for bytes from 0x80 up. Ranges in sets need the unsigned order too.
    unsigned char byteAt(const char* p) { return static_cast<unsigned char>(*p); }

    void flushSteps(MatchState& ms)
    {
        // The counter is cleared before the charge because chargeSteps may raise the limit error
        // and not come back.
        const uint32_t steps = ms.steps;
        ms.steps = 0;
        LUAVM::chargeSteps(ms.state, steps);
    }

    // Batching keeps the cost of metering low in the inner loops. Any call may raise the limit
    // error, so callers must be ready to be left at this point.
    void step(MatchState& ms, uint32_t count = 1)
    {
        ms.steps += count;
        if (ms.steps >= StepBatch)
            flushSteps(ms);
    }

    // Helpers that need the rest of the pattern matched call match, never matchAt directly, so
    // that each recursion is counted in depth.
    const char* match(MatchState& ms, const char* s, const char* p);
    const char* matchAt(MatchState& ms, const char* s, const char* p);

    // Turns the digit of a back-reference into an index: '1' becomes 0. The capture must exist and
    // be closed already, so "(a%1)" is an error, as is "%0".
    int checkCapture(MatchState& ms, int l)
    {
        l -= '1';
        if (l < 0 || l >= ms.level || ms.capture[l].length == CaptureUnfinished)
            return luaL_error(ms.state, "invalid capture index");
        return l;
    }

    // A ')' closes the innermost capture that is still open, hence the search from the newest
    // down. Position captures carry their own marker and are passed over.
    int captureToClose(MatchState& ms)
    {
        int level = ms.level;
        for (level--; level >= 0; level--)
            if (ms.capture[level].length == CaptureUnfinished)
                return level;
        return luaL_error(ms.state, "invalid pattern capture");
    }

    // Returns the position just after one single-byte item (a plain byte, an escape or a set),
    // which is where a repetition suffix would stand. It also rejects malformed items, so the
    // functions that later read the item need no checks for its end.
    const char* classEnd(MatchState& ms, const char* p)
    {
        switch (*p++) {
        case Escape:
            if (*p == '\0')
                luaL_error(ms.state, "malformed pattern (ends with '%%')");
            return p + 1;
        case '[':
            if (*p == '^')
                p++;
            // The body runs before the first test for ']', so a bracket right after '[' or '[^' is
            // a member of the set: "[]]" matches a closing bracket.
            do { // look for a ']'
                if (*p == '\0')
                    luaL_error(ms.state, "malformed pattern (missing ']')");
                if (*(p++) == Escape && *p != '\0')
                    p++; // an escaped byte, "%]" included
            } while (*p != ']');
            return p + 1;
        default:
            return p;
        }
    }

    // The lower-case letter picks the class and an upper-case one inverts it: for "%D" and the
    // byte '7', isdigit gives true and the result is false. Any other byte after the escape stands
    // for itself, so "%." matches only a dot.
    bool matchClass(int c, int cl)
    {
        bool result;
        switch (std::tolower(cl)) {
        case 'a':
            result = std::isalpha(c);
            break;
        case 'c':
            result = std::iscntrl(c);
            break;
        case 'd':
            result = std::isdigit(c);
            break;
        case 'l':
            result = std::islower(c);
            break;
        case 'p':
            result = std::ispunct(c);
            break;
        case 's':
            result = std::isspace(c);
            break;
        case 'u':
            result = std::isupper(c);
            break;
        case 'w':
            result = std::isalnum(c);
            break;
        case 'x':
            result = std::isxdigit(c);
            break;
        case 'z':
            result = c == 0;
            break;
        default:
            return cl == c;
        }
        return std::isupper(cl) ? !result : result;
    }

    // Expects p at the '[' and ec at the closing ']'. sig is the answer when a member matches; a
    // leading '^' flips it, and with it the answer when none does.
    bool matchBracketClass(int c, const char* p, const char* ec)
    {
        bool sig = true;
        if (*(p + 1) == '^') {
            sig = false;
            p++; // skip the '^'
        }
        while (++p < ec) {
            if (*p == Escape) {
                p++;
                if (matchClass(c, byteAt(p)))
                    return sig;
            } else if (*(p + 1) == '-' && p + 2 < ec) {
                p += 2;
                if (byteAt(p - 2) <= c && c <= byteAt(p))
                    return sig;
            } else if (byteAt(p) == c) {
                return sig;
            }
        }
        return !sig;
    }

    // ep comes from classEnd; for a set, ep - 1 is therefore its closing ']'. The caller makes
    // sure that there is a byte to test.
    bool singleMatch(int c, const char* p, const char* ep)
    {
        switch (*p) {
        case '.':
            return true;
        case Escape:
            return matchClass(c, byteAt(p + 1));
        case '[':
            return matchBracketClass(c, p, ep - 1);
        default:
            return byteAt(p) == c;
        }
    }

    // p points at the two delimiters. With "()" and the text "(a(b)c)", open goes 1, 2, 1, 0 and
    // the result is the position after the last ')'.
    const char* matchBalance(MatchState& ms, const char* s, const char* p)
    {
        if (*p == '\0' || *(p + 1) == '\0')
            luaL_error(ms.state, "unbalanced pattern");
        if (s >= ms.sourceEnd || *s != *p)
            return nullptr;
        const char b = *p;
        const char e = *(p + 1);
        int open = 1;
        while (++s < ms.sourceEnd) {
            step(ms);
            // The closing byte is tested first, so that with two equal delimiters the next
            // occurrence closes the run instead of nesting deeper.
            if (*s == e) {
                if (--open == 0)
                    return s + 1;
            } else if (*s == b) {
                open++;
            }
        }
        return nullptr;
    }

    // Greedy repetition. For "a*ab" on "aaab" the loop counts three bytes; the rest "ab" fails
    // after three, then matches after two, and that end is returned. ep is at the suffix, so the
    // rest of the pattern starts at ep + 1.
    const char* maxExpand(MatchState& ms, const char* s, const char* p, const char* ep)
    {
        ptrdiff_t i = 0;
        while (s + i < ms.sourceEnd && singleMatch(byteAt(s + i), p, ep)) {
            step(ms);
            i++;
        }
        // the longest repetition first, then shorter ones
        while (i >= 0) {
            if (const char* result = match(ms, s + i, ep + 1))
                return result;
            i--;
        }
        return nullptr;
    }

    // Shortest repetition: the rest of the pattern is tried first, and one more byte is taken only
    // when it fails. The calls to match charge the steps here.
    const char* minExpand(MatchState& ms, const char* s, const char* p, const char* ep)
    {
        for (;;) {
            if (const char* result = match(ms, s, ep + 1))
                return result;
            if (s < ms.sourceEnd && singleMatch(byteAt(s), p, ep))
                s++;
            else
                return nullptr;
        }
    }

    // Opens a capture and matches the rest of the pattern inside this call, so a failure can take
    // the capture back before the caller tries another way. what is the marker for an open or a
    // position capture.
    const char* startCapture(MatchState& ms, const char* s, const char* p, ptrdiff_t what)
    {
        const int level = ms.level;
        if (level >= LUA_MAXCAPTURES)
            luaL_error(ms.state, "too many captures");
        ms.capture[level].init = s;
        ms.capture[level].length = what;
        ms.level = level + 1;
        const char* result = match(ms, s, p);
        if (!result)
            ms.level--; // undo the capture
        return result;
    }

    const char* endCapture(MatchState& ms, const char* s, const char* p)
    {
        const int l = captureToClose(ms);
        ms.capture[l].length = s - ms.capture[l].init;
        const char* result = match(ms, s, p);
        // Reopen the capture, since an earlier alternative may close it at another place.
        if (!result)
            ms.capture[l].length = CaptureUnfinished;
        return result;
    }

    const char* matchCapture(MatchState& ms, const char* s, int l)
    {
        l = checkCapture(ms, l);
        const size_t length = size_t(ms.capture[l].length);
        // The comparison is charged by length, one step for 16 bytes, as a long back-reference may
        // be tried at many positions.
        step(ms, uint32_t(length / 16));
        if (size_t(ms.sourceEnd - s) >= length && std::memcmp(ms.capture[l].init, s, length) == 0)
            return s + length;
        return nullptr;
    }

    // Returns the end of the match, or null when the pattern does not match at s. Items without
    // alternatives loop back to init, so a long plain pattern uses no extra depth; only captures
    // and repetitions recurse.
    const char* matchAt(MatchState& ms, const char* s, const char* p)
    {
    init: // tail calls written as jumps, as in Lua's own matcher
        step(ms);
        switch (*p) {
        case '(':
            if (*(p + 1) == ')')
                return startCapture(ms, s, p + 2, CapturePosition);
            return startCapture(ms, s, p + 1, CaptureUnfinished);
        case ')':
            return endCapture(ms, s, p + 1);
        case Escape:
            switch (*(p + 1)) {
            case 'b':
                s = matchBalance(ms, s, p + 2);
                if (!s)
                    return nullptr;
                // Skips "%b" and its two delimiters.
                p += 4;
                goto init;
            case 'f': {
                p += 2;
                if (*p != '[')
                    luaL_error(ms.state, "missing '[' after '%%f' in pattern");
                const char* ep = classEnd(ms, p);
                // A frontier matches between two bytes and consumes none: the byte before must be
                // outside the set and the one after inside. Both ends of the text count as a NUL
                // byte, so "%f[%a]" can match at the very start.
                const int previous = s == ms.sourceInit ? '\0' : byteAt(s - 1);
                const int current = s < ms.sourceEnd ? byteAt(s) : '\0';
                if (matchBracketClass(previous, p, ep - 1) || !matchBracketClass(current, p, ep - 1))
                    return nullptr;
                p = ep;
                goto init;
            }
            default:
                if (std::isdigit(byteAt(p + 1))) {
                    s = matchCapture(ms, s, byteAt(p + 1));
                    if (!s)
                        return nullptr;
                    p += 2;
                    goto init;
                }
                break;
            }
            break;
        case '\0':
            return s;
        case '$':
            // '$' is an anchor only as the last byte of the pattern; elsewhere it falls through to
            // the plain-byte case.
            if (*(p + 1) == '\0')
                return s == ms.sourceEnd ? s : nullptr;
            break;
        default:
            break;
        }
        // From here the item matches a single byte. ep is at its possible suffix, and m tells
        // whether the current byte fits; at the end of the text it never does.
        const char* ep = classEnd(ms, p);
        const bool m = s < ms.sourceEnd && singleMatch(byteAt(s), p, ep);
        switch (*ep) {
        case '?':
            // Try with the byte first; if the rest then fails, go on as if the item were absent.
            if (m)
                if (const char* result = match(ms, s + 1, ep + 1))
                    return result;
            p = ep + 1;
            goto init;
        case '*':
            return maxExpand(ms, s, p, ep);
        case '+':
            // One byte is required, and the others are matched as for '*'.
            return m ? maxExpand(ms, s + 1, p, ep) : nullptr;
        case '-':
            return minExpand(ms, s, p, ep);
        default:
            if (!m)
                return nullptr;
            s++;
            p = ep;
            goto init;
        }
    }

    // Every recursive call is one level, however it was reached. No guard object: an error
    // leaves by longjmp, and the state is dropped with it.
    const char* match(MatchState& ms, const char* s, const char* p)
    {
        if (++ms.depth > MaxPatternDepth)
            luaL_error(ms.state, "pattern too complex");
        const char* result = matchAt(ms, s, p);
        // Undone after failures as well, so depth is the current nesting and not the number of
        // attempts made so far.
        --ms.depth;
        return result;
    }

    // Plain search. The stock one compares the whole needle at every position where its first
    // byte occurs, so its work is metered too.
    const char* findPlain(MatchState& ms, const char* s1, size_t l1, const char* s2, size_t l2)
    {
        if (l2 == 0)
            return s1;
        if (l2 > l1)
            return nullptr;
        l2--; // the first byte is found by memchr, the rest compared
        // l1 becomes the number of possible start positions: a text of 10 bytes and a needle of 3
        // leave 8. This keeps the memcmp below inside the text.
        l1 = l1 - l2;
        const char* init;
        while (l1 > 0 && (init = static_cast<const char*>(std::memchr(s1, *s2, l1))) != nullptr) {
            init++;
            step(ms, uint32_t((size_t(init - s1) + l2) / 16 + 1));
            if (std::memcmp(init, s2 + 1, l2) == 0)
                return init - 1;
            // Drops the positions up to and including the one that failed; init already points one
            // past it.
            l1 -= size_t(init - s1);
            s1 = init;
        }
        return nullptr;
    }

    // Index 0 without any captures means the whole match, which is why "%1" in a replacement works
    // for a pattern that has none. Position captures are pushed as numbers counted from 1.
    void pushOneCapture(MatchState& ms, int i, const char* s, const char* e)
    {
        if (i >= ms.level) {
            if (i == 0)
                lua_pushlstring(ms.state, s, size_t(e - s)); // the whole match
            else
                luaL_error(ms.state, "invalid capture index");
            return;
        }
        const ptrdiff_t l = ms.capture[i].length;
        if (l == CaptureUnfinished)
            luaL_error(ms.state, "unfinished capture");
        if (l == CapturePosition)
            lua_pushinteger(ms.state, ms.capture[i].init - ms.sourceInit + 1);
        else
            lua_pushlstring(ms.state, ms.capture[i].init, size_t(l));
    }

    // A null s asks for explicit captures only: find passes it because it returns the bounds of
    // the match itself. Otherwise a pattern without captures yields the whole match.
    int pushCaptures(MatchState& ms, const char* s, const char* e)
    {
        const int levels = ms.level == 0 && s ? 1 : ms.level;
        luaL_checkstack(ms.state, levels, "too many captures");
        for (int i = 0; i < levels; i++)
            pushOneCapture(ms, i, s, e);
        return levels;
    }

    void startState(MatchState& ms, lua_State* state, const char* s, size_t length)
    {
        ms.state = state;
        ms.sourceInit = s;
        ms.sourceEnd = s + length;
        ms.level = 0;
        ms.depth = 0;
        ms.steps = 0;
    }

    // For a length of 5, -1 gives 5 and -9 gives -3. The caller has to clamp results outside the
    // text.
    ptrdiff_t relativePosition(ptrdiff_t position, size_t length)
    {
        // negative positions count back from the end
        return position >= 0 ? position : ptrdiff_t(length) + position + 1;
    }

    int findOrMatch(lua_State* state, bool find)
    {
        size_t l1 = 0;
        size_t l2 = 0;
        const char* s = luaL_checklstring(state, 1, &l1);
        const char* p = luaL_checklstring(state, 2, &l2);
        ptrdiff_t init = relativePosition(luaL_optinteger(state, 3, 1), l1) - 1;
        if (init < 0)
            init = 0;
        else if (size_t(init) > l1)
            init = ptrdiff_t(l1);
        MatchState ms;
        startState(ms, state, s, l1);
        // Plain search is used on request (fourth argument) or when the pattern has no special
        // byte.
        if (find && (lua_toboolean(state, 4) || std::strpbrk(p, Specials) == nullptr)) {
            const char* s2 = findPlain(ms, s + init, l1 - size_t(init), p, l2);
            flushSteps(ms);
            if (s2) {
                lua_pushinteger(state, s2 - s + 1);
                // Lua positions are inclusive and start at 1, so the offset after the match is
                // also the position of its last byte: offsets 2 up to 5 are reported as 3 and 5.
                // An empty match has an end one below its start.
                lua_pushinteger(state, ptrdiff_t(s2 - s) + ptrdiff_t(l2));
                return 2;
            }
        } else {
            const bool anchor = *p == '^';
            if (anchor)
                p++;
            const char* s1 = s + init;
            do {
                ms.level = 0;
                if (const char* result = match(ms, s1, p)) {
                    flushSteps(ms);
                    if (find) {
                        lua_pushinteger(state, s1 - s + 1); // start
                        lua_pushinteger(state, result - s); // end
                        return pushCaptures(ms, nullptr, nullptr) + 2;
                    }
                    return pushCaptures(ms, s1, result);
                }
            } while (s1++ < ms.sourceEnd && !anchor);
            // The condition lets the end of the text be tried too, where "$" or an empty pattern
            // can still match. An anchored pattern gets one attempt.
            flushSteps(ms);
        }
        lua_pushnil(state); // not found
        return 1;
    }

    int find(lua_State* state) { return findOrMatch(state, true); }

    int matchFunction(lua_State* state) { return findOrMatch(state, false); }

    // The iterator keeps the text, the pattern and the next offset as upvalues. A leading '^' is
    // not stripped here, so it matches a literal '^'.
    int gmatchNext(lua_State* state)
    {
        size_t length = 0;
        const char* s = lua_tolstring(state, lua_upvalueindex(1), &length);
        const char* p = lua_tostring(state, lua_upvalueindex(2));
        MatchState ms;
        startState(ms, state, s, length);
        for (const char* source = s + size_t(lua_tointeger(state, lua_upvalueindex(3)));
             source <= ms.sourceEnd; source++) {
            ms.level = 0;
            if (const char* e = match(ms, source, p)) {
                flushSteps(ms);
                lua_Integer next = e - s;
                // Without this an empty match would be found at the same place forever. With "x*"
                // on "ab" the offsets go 0, 1, 2, 3, and 3 lies past the end, which finishes the
                // loop.
                if (e == source)
                    next++; // an empty match: go on at least one byte
                lua_pushinteger(state, next);
                lua_replace(state, lua_upvalueindex(3));
                return pushCaptures(ms, source, e);
            }
        }
        flushSteps(ms);
        return 0; // not found
    }

    int gmatch(lua_State* state)
    {
        luaL_checkstring(state, 1);
        luaL_checkstring(state, 2);
        // Drops extra arguments, so that the closure takes exactly the text, the pattern and the
        // starting offset in the order gmatchNext reads them.
        lua_settop(state, 2);
        lua_pushinteger(state, 0);
        lua_pushcclosure(state, &gmatchNext, 3);
        return 1;
    }

    // Copies the replacement text, with "%0" as the whole match, "%1" to "%9" as captures and "%%"
    // as a percent sign. The text is read by its absolute index because the buffer may keep pieces
    // on the stack above the arguments.
    void addReplacementText(MatchState& ms, luaL_Buffer& buffer, const char* s, const char* e)
    {
        size_t length = 0;
        const char* text = lua_tolstring(ms.state, 3, &length);
        for (size_t i = 0; i < length; i++) {
            if (text[i] != Escape) {
                luaL_addchar(&buffer, text[i]);
                continue;
            }
            i++; // skip the escape
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
                luaL_addchar(&buffer, text[i]);
            } else if (text[i] == '0') {
                luaL_addlstring(&buffer, s, size_t(e - s));
            } else {
                pushOneCapture(ms, text[i] - '1', s, e);
                luaL_addvalue(&buffer);
            }
        }
    }

    // Appends the replacement for one match. A function receives the captures, a table is indexed
    // with the first one; both use the whole match when there are none. The value must be on top
    // of the stack for luaL_addvalue.
    void addReplacement(MatchState& ms, luaL_Buffer& buffer, const char* s, const char* e)
    {
        lua_State* state = ms.state;
        switch (lua_type(state, 3)) {
        case LUA_TNUMBER:
        case LUA_TSTRING:
            addReplacementText(ms, buffer, s, e);
            return;
        case LUA_TFUNCTION: {
            lua_pushvalue(state, 3);
            const int count = pushCaptures(ms, s, e);
            lua_call(state, count, 1);
            break;
        }
        case LUA_TTABLE:
            pushOneCapture(ms, 0, s, e);
            lua_gettable(state, 3);
            break;
        default:
            break;
        }
        // nil and false both mean no replacement; the match still counts as a substitution in
        // gsub.
        if (!lua_toboolean(state, -1)) {
            lua_pop(state, 1);
            lua_pushlstring(state, s, size_t(e - s)); // keep the original text
        } else if (!lua_isstring(state, -1)) {
            luaL_error(state, "invalid replacement value (a %s)", luaL_typename(state, -1));
        }
        luaL_addvalue(&buffer);
    }

    int gsub(lua_State* state)
    {
        size_t sourceLength = 0;
        const char* source = luaL_checklstring(state, 1, &sourceLength);
        const char* p = luaL_checkstring(state, 2);
        const int replacementType = lua_type(state, 3);
        // The default allows for the most matches possible: one at each byte and an empty one at
        // the end, so 4 for "abc". With a limit of zero or less the loop is skipped and the text
        // comes back unchanged.
        const int maxCount = luaL_optint(state, 4, int(sourceLength + 1));
        const bool anchor = *p == '^';
        if (anchor)
            p++;
        luaL_argcheck(state,
            replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING
                || replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
            3, "string/function/table expected");
        luaL_Buffer buffer;
        luaL_buffinit(state, &buffer);
        MatchState ms;
        startState(ms, state, source, sourceLength);
        int count = 0;
        while (count < maxCount) {
            ms.level = 0;
            const char* e = match(ms, source, p);
            if (e) {
                count++;
                flushSteps(ms); // a replacement function runs Lua code that meters itself
                addReplacement(ms, buffer, source, e);
            }
            // After an empty match one byte is copied before the next attempt, which guarantees
            // progress. Replacing "x*" with "-" in "abc" gives "-a-b-c-" and a count of 4.
            if (e && e > source) // a non-empty match is skipped
                source = e;
            else if (source < ms.sourceEnd)
                luaL_addchar(&buffer, *source++);
            else
                break;
            if (anchor)
                break;
        }
        flushSteps(ms);
        // Copies what is left when the count limit or an anchor ended the loop early.
        luaL_addlstring(&buffer, source, size_t(ms.sourceEnd - source));
        luaL_pushresult(&buffer);
        lua_pushinteger(state, count); // the number of substitutions
        return 2;
    }

} // namespace

void registerPatternFunctions(lua_State* state, int stringTable)
{
    // Pushing a function shifts indices counted from the top, so a negative one is made absolute
    // first: -1 with 3 values on the stack becomes 3. lua_setfield pops the function again,
    // leaving the stack as it was.
    const int index = stringTable < 0 ? lua_gettop(state) + stringTable + 1 : stringTable;
    const luaL_Reg functions[] = {
        { "find", &find },
        { "match", &matchFunction },
        { "gmatch", &gmatch },
        { "gsub", &gsub },
    };
    for (const luaL_Reg& function : functions) {
        lua_pushcfunction(state, function.func);
        lua_setfield(state, index, function.name);
    }
}

} // namespace LUA
