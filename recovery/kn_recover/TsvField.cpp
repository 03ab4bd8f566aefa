/*
 * Escapes byte by byte: a tab becomes \x09, and a backslash is doubled so that a name holding
 * those four characters reads differently.
 */
#include "recovery/kn_recover/TsvField.h"

#include <cstdint>
#include <cstdio>

std::string tsvField(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes such as 0xC3 are negative and would pass for control
        // bytes below.
        const auto byte = uint8_t(c);
        if (c == '\\')
            out += "\\\\";
        else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else
            out += c;
    }
    return out;
}
