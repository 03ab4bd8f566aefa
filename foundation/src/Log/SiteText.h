// The function text of a log site ("Namespace::Class::operation"), cut at compile time out of
// the compiler's full signature and kept in static storage; used by the log macros.
#pragma once

#include <cstddef>
#include <string_view>

namespace Log::Internal {

struct NameSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

constexpr bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~';
}

// g++ writes an unnamed namespace as "{anonymous}", clang as "(anonymous namespace)"; log lines
// show it as "`anonymous-namespace'", as in
// "Utils::`anonymous-namespace'::CPPTypeName::buildTokenList".
inline constexpr std::string_view AnonymousIn = "{anonymous}";
inline constexpr std::string_view AnonymousInClang = "(anonymous namespace)";
inline constexpr std::string_view AnonymousOut = "`anonymous-namespace'";

// Start of the qualified name that ends at `end`: back to the blank (or '*', '&', '(') that
// separates it from the return type, skipping blanks inside template arguments and clang's
// unnamed namespace.
constexpr std::size_t qualifiedNameStart(std::string_view text, std::size_t end)
{
    int depth = 0;
    std::size_t i = end;
    while (i > 0) {
        if (text.substr(0, i).ends_with(AnonymousInClang)) {
            i -= AnonymousInClang.size();
            continue;
        }
        const char c = text[i - 1];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (depth <= 0 && (c == ' ' || c == '*' || c == '&' || c == '('))
            break;
        --i;
    }
    return i;
}

// The span of "A::B::operation" inside g++'s __PRETTY_FUNCTION__, such as
// "static std::string A::B::operation(int) const [with T = int]". Lambdas count as the
// function that holds them. Answers the whole text when no parameter list is found.
constexpr NameSpan functionNameSpan(std::string_view pretty)
{
    std::size_t length = pretty.size();
    if (const std::size_t with = pretty.find(" [with "); with != std::string_view::npos)
        length = with;
    if (const std::size_t lambda = pretty.find("::<lambda");
        lambda != std::string_view::npos && lambda < length)
        length = lambda;
    const std::string_view text = pretty.substr(0, length);

    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (depth == 0 && text.substr(i).starts_with("operator") && (i == 0 || !isNameCharacter(text[i - 1]))
            && (i + 8 == text.size() || !isNameCharacter(text[i + 8]))) {
            std::size_t end = i + 8;
            if (text.substr(end).starts_with("()"))
                end += 2;
            else
                while (end < text.size() && text[end] != '(')
                    ++end;
            return { qualifiedNameStart(text, i), end };
        }
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0 && i > 0 && (isNameCharacter(text[i - 1]) || text[i - 1] == '>'))
            return { qualifiedNameStart(text, i), i };
    }
    return { 0, text.size() };
}

template <class Sink> constexpr void writeFunctionName(std::string_view pretty, Sink&& sink)
{
    const NameSpan span = functionNameSpan(pretty);
    const std::string_view name = pretty.substr(span.begin, span.end - span.begin);
    for (std::size_t i = 0; i < name.size();) {
        if (name.substr(i).starts_with(AnonymousIn)) {
            for (const char c : AnonymousOut)
                sink(c);
            i += AnonymousIn.size();
        } else if (name.substr(i).starts_with(AnonymousInClang)) {
            for (const char c : AnonymousOut)
                sink(c);
            i += AnonymousInClang.size();
        } else {
            sink(name[i++]);
        }
    }
}

constexpr std::size_t functionNameLength(std::string_view pretty)
{
    std::size_t length = 0;
    writeFunctionName(pretty, [&](char) { ++length; });
    return length;
}

template <std::size_t N> struct StaticText {
    char text[N] {};
};

template <std::size_t Length> constexpr StaticText<Length + 1> functionName(std::string_view pretty)
{
    StaticText<Length + 1> result;
    std::size_t at = 0;
    writeFunctionName(pretty, [&](char c) { result.text[at++] = c; });
    return result;
}

// A template parameter object has static storage and exists once per distinct text.
template <StaticText Text> inline constexpr const char* staticText = Text.text;

} // namespace Log::Internal

/// The qualified name of the enclosing function, as a pointer to static text.
#define KN_LOG_FUNCTION                                                                                      \
    (::Log::Internal::staticText<::Log::Internal::functionName<::Log::Internal::functionNameLength(          \
            __PRETTY_FUNCTION__)>(__PRETTY_FUNCTION__)>)

/// The base name of the source file.
#define KN_LOG_FILE __FILE_NAME__
