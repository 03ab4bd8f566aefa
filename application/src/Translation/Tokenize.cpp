/*
 * Parses translated texts by recursive descent and checks the finished tree for code with pasted
 * text. One parse call handles one level up to its terminator and calls itself for each group, so
 * the call depth equals the group nesting. A failure at any level returns null through all levels
 * above it, and no partial tree survives.
 */
#include "application/src/Translation/Tokenize.h"

#include "application/src/Translation/TokenCode.h"
#include "application/src/Translation/TokenContainer.h"
#include "application/src/Translation/TokenLiteral.h"
#include "application/src/Translation/TokenStringID.h"
#include "application/src/Translation/TokenVariable.h"

#include <vector>

namespace Translation {

namespace {

// "a$(b)c" gives a container of literal a, a variable named by literal b, and literal c. Plain
// brackets are not counted: in "$(f(x))" the first ")" closes the group, so the name is "f(x" and
// the last ")" is literal.
std::unique_ptr<Token> parse(Translation* owner, const char* p, char terminator, const char** end, int depth)
{
    std::vector<std::unique_ptr<Token>> tokens;
    const char* run = p;
    const auto flushRun = [&](const char* at) {
        if (at > run)
            tokens.push_back(std::make_unique<TokenLiteral>(owner, std::string(run, at)));
    };
    for (;;) {
        const char c = *p;
        // Must come before the NUL test: at the top level NUL is the terminator, while inside a
        // group it means the group was never closed.
        if (c == terminator) {
            flushRun(p);
            if (end)
                *end = p;
            break;
        }
        if (c == '\0')
            return nullptr;
        if (c == '$' && (p[1] == '(' || p[1] == '{' || p[1] == '[')) {
            // The top level has depth 0, so 64 nested groups parse and a 65th fails.
            if (depth >= MaxTokenNesting)
                return nullptr;
            flushRun(p);
            const char opener = p[1];
            const char close = opener == '(' ? ')' : opener == '{' ? '}' : ']';
            const char* groupEnd = nullptr;
            auto inner = parse(owner, p + 2, close, &groupEnd, depth + 1);
            if (!inner)
                return nullptr;
            if (opener == '(')
                tokens.push_back(std::make_unique<TokenVariable>(owner, std::move(inner)));
            else if (opener == '{')
                tokens.push_back(std::make_unique<TokenCode>(owner, std::move(inner)));
            else
                tokens.push_back(std::make_unique<TokenStringID>(owner, std::move(inner)));
            // Literal text resumes after the close character, which belongs to neither the group's
            // text nor the next run.
            p = groupEnd + 1;
            run = p;
            continue;
        }
        ++p;
    }
    // An empty text or group, such as "$()", still gets a token, so callers can take null to mean
    // failure.
    if (tokens.empty())
        return std::make_unique<TokenLiteral>(owner, std::string());
    if (tokens.size() == 1)
        return std::move(tokens.front());
    return std::make_unique<TokenContainer>(owner, std::move(tokens));
}

// insideCode turns true below a code token and stays so further down. "${f()}$(x)" passes, as the
// variable stands beside the code; "${f($(x))}" is reported.
bool holdsGroups(const Token& token, bool insideCode)
{
    switch (token.kind()) {
    case tkLiteral:
        return false;
    case tkContainer:
        for (const auto& child : static_cast<const TokenContainer&>(token).tokens())
            if (holdsGroups(*child, insideCode))
                return true;
        return false;
    case tkCode:
        // Code inside code pastes its result as well.
        return insideCode || holdsGroups(static_cast<const TokenGroup&>(token).inner(), true);
    default:
        return insideCode || holdsGroups(static_cast<const TokenGroup&>(token).inner(), insideCode);
    }
}

} // namespace

std::unique_ptr<Token> tokenize(Translation* owner, const char* text, char terminator, const char** end)
{
    return parse(owner, text, terminator, end, 0);
}

bool codeHoldsGroups(const Token& root) { return holdsGroups(root, false); }

} // namespace Translation
