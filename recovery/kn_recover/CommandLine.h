// kn_recover's command line: CLI11, and what the roads' options share.
#pragma once

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include <cstdint>
#include <string>

/// A folder named on the command line: an empty text would name the working folder unseen.
inline CLI::Validator nonEmptyFolder()
{
    return CLI::Validator(
        [](std::string& text) { return text.empty() ? std::string("an empty folder name") : std::string(); }, "");
}

/// A count in decimal digits from min to max: "abc" or "12x" is no number at all, "-5" or "0"
/// is a number out of range, and each is said so.
inline CLI::Validator countInRange(uint32_t min, uint32_t max)
{
    return CLI::Validator(
        [min, max](std::string& text) {
            const bool negative = text.size() > 1 && text[0] == '-';
            const std::string digits = negative ? text.substr(1) : text;
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
                return text + " is not a number";
            // Past 10 digits every count is out of range whatever its value.
            if (negative || digits.size() > 10 || std::stoull(digits) < min || std::stoull(digits) > max)
                return text + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")";
            return std::string();
        },
        "");
}
