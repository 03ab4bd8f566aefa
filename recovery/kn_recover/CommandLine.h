// kn_recover's command line: CLI11, and what the roads' options share.
#pragma once

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include <string>

/// A folder named on the command line: an empty text would name the working folder unseen.
inline CLI::Validator nonEmptyFolder()
{
    return CLI::Validator(
        [](std::string& text) { return text.empty() ? std::string("an empty folder name") : std::string(); }, "");
}

/// A count in decimal digits: "abc" or "12x" is no number at all, not one out of range (checked
/// before the range).
inline CLI::Validator decimalCount()
{
    return CLI::Validator(
        [](std::string& text) {
            return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos
                ? std::string()
                : text + " is not a number";
        },
        "");
}
