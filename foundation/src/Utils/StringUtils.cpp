// Utils: formatting, trimming, splitting, tokenizing and expanding strings.
#include "foundation/src/Utils/StringUtils.h"

#include <cstdarg>
#include <cstdio>

namespace {
template <typename C>
std::basic_string<C> trimCharsOf(std::basic_string_view<C> text, std::basic_string_view<C> set)
{
    // Once a character outside the set is found, find_last_not_of must find one too, so the length
    // below cannot go wrong. For " ab " with a blank as the set, first is 1, the last is 2 and the
    // length is 2.
    const size_t first = text.find_first_not_of(set);
    if (first == text.npos)
        return {};
    return std::basic_string<C>(text.substr(first, text.find_last_not_of(set) - first + 1));
}

template <typename C>
void splitInto(std::basic_string_view<C> text, std::basic_string_view<C> separators,
    std::basic_string_view<C> trimSet, std::vector<std::basic_string<C>>& list)
{
    // A text that is empty or holds only trim characters adds nothing, while "a, ,b" split at
    // commas and trimmed of blanks adds "a", an empty text and "b". Entries are appended; the list
    // is not cleared.
    if (trimCharsOf(text, trimSet).empty())
        return;
    for (size_t start = 0;;) {
        const size_t separator = text.find_first_of(separators, start);
        // Without a further separator the count is npos minus start, which substr cuts to the rest
        // of the text. After a trailing separator start equals the text's size, which substr still
        // accepts, so "a," ends with an empty entry.
        list.push_back(trimCharsOf(text.substr(start, separator - start), trimSet));
        if (separator == text.npos)
            return;
        start = separator + 1;
    }
}

// Walks UTF-16 text by its own units: a detour through UTF-8 would match a non-ASCII
// separator byte-wise inside other characters and lose unpaired surrogates on the way back.
template <typename C>
bool tokenizeInto(std::basic_string_view<C> text, std::vector<std::basic_string<C>>& list,
    std::basic_string_view<C> separators, std::basic_string_view<C> quotes, std::basic_string_view<C> escapes,
    bool keepEmpty)
{
    // Each unit is handled by state: between tokens it decides how the next one starts, and inside
    // one it either ends the token or joins it. A false answer means the text stopped after an
    // escape or inside quotes; tokens already in the list stay there.
    enum { BetweenTokens, Unquoted, Quoted } state = BetweenTokens;
    std::basic_string<C> token;
    auto isIn = [](std::basic_string_view<C> set, C c) { return set.find(c) != set.npos; };
    auto endToken = [&] {
        list.push_back(std::move(token));
        // A moved-from string has an unspecified value, so it is cleared before the next token
        // grows in it.
        token.clear();
        state = BetweenTokens;
    };

    for (size_t i = 0; i < text.size(); ++i) {
        const C c = text[i];
        switch (state) {
        case BetweenTokens:
            if (isIn(separators, c)) {
                // In "a,,b" the first comma ends "a" in the Unquoted state, and the second arrives
                // here and stands for the empty token between them.
                if (keepEmpty && i > 0)
                    list.emplace_back();
            } else if (isIn(quotes, c)) {
                // The quote itself is not stored. Closing it at once still adds a token, so a pair
                // of quotes yields an empty one even without keepEmpty.
                state = Quoted;
            } else if (isIn(escapes, c)) {
                if (++i == text.size())
                    return false;
                // The escaped unit is taken literally, so an escaped separator or quote can begin
                // an unquoted token.
                token += text[i];
                state = Unquoted;
            } else {
                token += c;
                state = Unquoted;
            }
            break;
        case Unquoted:
        case Quoted:
            if (state == Unquoted ? isIn(separators, c) : isIn(quotes, c)) {
                endToken();
            } else if (isIn(escapes, c)) {
                // The index moves on to the escaped unit, which joins the token untested. If there
                // is none, the unfinished token is dropped.
                if (++i == text.size())
                    return false;
                token += text[i];
            } else {
                token += c;
            }
            break;
        }
    }

    switch (state) {
    case Unquoted:
        endToken();
        return true;
    case Quoted:
        // An unclosed quote keeps the text gathered so far as a token but reports false.
        endToken();
        return false;
    case BetweenTokens:
        // With keepEmpty, "a," ends in an empty token after the last separator; an empty text has
        // no tokens at all.
        if (keepEmpty && !text.empty())
            list.emplace_back();
        return true;
    }
    return true;
}

template <typename C> std::basic_string<C> lineBreaksToHTMLOf(std::basic_string_view<C> text)
{
    std::basic_string<C> out;
    out.reserve(text.size());
    for (C c : text) {
        // Only the line feed produces a tag and carriage returns are dropped, so a CR LF pair
        // gives one break, not two.
        if (c == C('\n')) {
            for (char html : std::string_view("<BR>"))
                out += C(html);
        } else if (c != C('\r')) {
            out += c;
        }
    }
    return out;
}

char closingBracket(char opening, unsigned kinds)
{
    if (opening == '(' && (kinds & Utils::vkParentheses))
        return ')';
    if (opening == '[' && (kinds & Utils::vkBrackets))
        return ']';
    if (opening == '{' && (kinds & Utils::vkBraces))
        return '}';
    // Zero tells expandVariables that no reference starts here, either because this is no opening
    // bracket or because its kind is not enabled.
    return 0;
}
} // namespace

std::string Utils::sprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand.
    va_copy(again, args);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);

    std::string out;
    // vsnprintf answers the full length without the terminator, even when it cut the text. Up to
    // 255 characters fit the array; 256 or more are formatted again. A negative answer, a format
    // error, gives an empty text.
    if (length >= 0 && size_t(length) < sizeof small) {
        out.assign(small, size_t(length));
    } else if (length > 0) {
        out.resize(size_t(length));
        // The extra byte is the string's own terminator, which vsnprintf overwrites with another
        // zero.
        std::vsnprintf(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    return out;
}

std::string Utils::trimChars(std::string_view text, std::string_view set) { return trimCharsOf(text, set); }

std::u16string Utils::trimChars(std::u16string_view text, std::u16string_view set)
{
    return trimCharsOf(text, set);
}

// The length 3 is given because a view built from the literal alone would end before the zero
// byte. Line breaks are not trimmed.
std::string Utils::trim(std::string_view text) { return trimCharsOf(text, std::string_view(" \t\0", 3)); }

void Utils::split(std::string_view text, std::string_view separators, std::string_view trimSet,
    std::vector<std::string>& list)
{
    splitInto(text, separators, trimSet, list);
}

void Utils::split(std::u16string_view text, std::u16string_view separators, std::u16string_view trimSet,
    std::vector<std::u16string>& list)
{
    splitInto(text, separators, trimSet, list);
}

std::vector<std::string> Utils::split(
    std::string_view text, std::string_view separators, std::string_view trimSet)
{
    std::vector<std::string> list;
    splitInto(text, separators, trimSet, list);
    return list;
}

std::vector<std::u16string> Utils::split(
    std::u16string_view text, std::u16string_view separators, std::u16string_view trimSet)
{
    std::vector<std::u16string> list;
    splitInto(text, separators, trimSet, list);
    return list;
}

bool Utils::tokenize(std::string_view text, std::vector<std::string>& list, std::string_view separators,
    std::string_view quotes, std::string_view escapes, bool keepEmpty)
{
    return tokenizeInto(text, list, separators, quotes, escapes, keepEmpty);
}

bool Utils::tokenize(std::u16string_view text, std::vector<std::u16string>& list,
    std::u16string_view separators, std::u16string_view quotes, std::u16string_view escapes, bool keepEmpty)
{
    return tokenizeInto(text, list, separators, quotes, escapes, keepEmpty);
}

// One pass with a stack of open references instead of recursion: a reference is resolved
// when its closing bracket arrives, so its value lands in the name of the reference around
// it, and references still open at the end of the text are resolved innermost first. The
// text may come from outside, so nesting depth must not cost stack.
std::string Utils::expandVariables(std::string_view text, const VariableLookup& lookup, unsigned kinds)
{
    // Each reference remembers its own closing bracket, so different kinds can nest.
    struct OpenReference {
        std::string name;
        char closing;
    };
    std::vector<OpenReference> open;
    std::string out;
    // Text goes into the name of the innermost open reference, or to the output when none is open.
    // With B set to "x", "$(A$(B)C)" looks up B first and then "AxC".
    auto target = [&]() -> std::string& { return open.empty() ? out : open.back().name; };
    auto resolveInnermost = [&] {
        // The name is taken before pop_back destroys it, and the pop comes before target() so that
        // the value reaches the enclosing reference. Values are appended without being scanned, so
        // a reference inside a value is not expanded.
        const std::string name = std::move(open.back().name);
        open.pop_back();
        if (std::optional<std::string> value = lookup(name))
            target() += *value;
        else
            target() += "<UNDEF:" + name + ">";
    };

    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A dollar sign at the end of the text, or before anything but an enabled bracket, is kept
        // as ordinary text.
        if (c == '$' && i + 1 < text.size()) {
            if (const char closing = closingBracket(text[i + 1], kinds)) {
                open.push_back({ {}, closing });
                ++i;
                continue;
            }
        }
        if (!open.empty() && c == open.back().closing)
            resolveInnermost();
        else
            target() += c;
    }
    // Unclosed references resolve as if closed here: "$(A" gives the value of A.
    while (!open.empty())
        resolveInnermost();
    return out;
}

std::string Utils::lineBreaksToHTML(std::string_view text) { return lineBreaksToHTMLOf(text); }

std::u16string Utils::lineBreaksToHTML(std::u16string_view text) { return lineBreaksToHTMLOf(text); }

std::string Utils::tidyTypeName(const char* name)
{
    if (!name)
        return {};
    // Gathers the piece since the last space, colon or angle bracket that ended one. A colon
    // discards it, which removes namespaces, and a space discards it when it is a type keyword;
    // "unsigned int" keeps its space. "class std::vector<class Foo::Bar>" thus becomes
    // "vector<Bar>".
    std::string word;
    std::string out;
    for (const char* p = name; *p; ++p) {
        switch (*p) {
        case ' ':
            if (word == "class" || word == "struct" || word == "enum")
                word.clear();
            else
                word += ' ';
            break;
        case ':':
            word.clear();
            break;
        case '<':
        case '>':
            out += word;
            out += *p;
            word.clear();
            break;
        default:
            word += *p;
        }
    }
    out += word;
    // The odd spelling is what the loop leaves of the full string type: "char,struct std" is one
    // piece, and the colon after it discards it whole, commas included.
    if (out == "basic_string<char_traits<char>allocator<char> >")
        return "string";
    if (out == "basic_string<char_traits<wchar_t>allocator<wchar_t> >")
        return "wstring";
    return out;
}
