// Utils: host name, IP address and port checks.
#include "foundation/src/Utils/Validation.h"

#include "foundation/src/Utils/StringUtils.h"

#include <cerrno>
#include <cstdlib>
// g++ 12 reports a false maybe-uninitialized inside <regex> when optimising with sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <string>
#include <vector>

namespace {
bool isDecimalByte(const std::string& token)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(token.c_str(), &end, 10);
    // Taken as unsigned, so a negative number is out of range too.
    return end != token.c_str() && *end == 0 && errno == 0 && (unsigned long)value <= 255;
}

bool isHexGroup(const std::string& token)
{
    if (token.empty() || token.size() > 4)
        return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

std::vector<std::string> tokensBetween(std::string_view text, std::string_view separator)
{
    std::vector<std::string> tokens;
    // Without quotes or escapes the tokenizer cannot fail.
    Utils::tokenize(text, tokens, separator, {}, {}, false);
    return tokens;
}
} // namespace

bool Utils::isHostName(std::string_view text, bool dotted)
{
    // The regex engine recurses once per character; a long text would exhaust the stack.
    if (text.size() > MaxHostNameLength)
        return false;
    static const std::regex dottedName(
        "^(([a-zA-Z0-9][a-zA-Z0-9\\-]*)[.]){1,}([a-zA-Z]*)$", std::regex::ECMAScript);
    // Matches exactly the texts of "^(([a-zA-Z0-9][a-zA-Z0-9\-]*)){1,}([.][a-zA-Z][a-zA-Z\-]*)*$":
    // a run of labels without separators is one label. Written with the repetition inside
    // the label, because the nested form backtracks exponentially on a text that fails.
    static const std::regex plainName(
        "^[a-zA-Z0-9][a-zA-Z0-9\\-]*([.][a-zA-Z][a-zA-Z\\-]*)*$", std::regex::ECMAScript);
    return std::regex_match(text.begin(), text.end(), dotted ? dottedName : plainName);
}

bool Utils::isIPAddress(std::string_view text, bool acceptIPv4, bool acceptIPv6)
{
    if (acceptIPv4) {
        const std::vector<std::string> tokens = tokensBetween(text, ".");
        bool valid = tokens.size() == 4;
        for (const std::string& token : tokens)
            valid = valid && isDecimalByte(token);
        if (valid)
            return true;
    }
    if (acceptIPv6) {
        const std::vector<std::string> tokens = tokensBetween(text, ":");
        bool valid = tokens.size() == 8;
        for (const std::string& token : tokens)
            valid = valid && isHexGroup(token);
        if (valid)
            return true;
    }
    return false;
}

bool Utils::isPort(std::string_view text)
{
    const std::string number = trim(text);
    if (number.empty())
        return false;
    unsigned long value = 0;
    for (char c : number) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
        if (value > 65535)
            return false;
    }
    return value >= 1;
}
