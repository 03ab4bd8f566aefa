/*
 * Rebuilds a name sequence by sequence, copying valid UTF-8 and putting '_' in place of what may
 * not stay. The special names, the leading '-' and the length are handled afterwards, on the
 * replaced text, because those checks must see the final characters and the cut relies on valid
 * UTF-8. Different names can give the same result ("a/b" and "a_b"), so uniqueness is left to the
 * caller.
 */
#include "foundation/src/Files/SafeFileName.h"

#include <cstdint>

namespace Files {

namespace {

    constexpr size_t MaxNameBytes = 255;
    constexpr size_t MaxKeptExtensionBytes = 32;

    // Length of the valid UTF-8 sequence at text[at], 0 when none starts there. Overlong forms,
    // surrogates and values beyond U+10FFFF are invalid.
    size_t sequenceLength(std::string_view text, size_t at)
    {
        const auto byte = [&](size_t i) { return uint8_t(text[i]); };
        const uint8_t lead = byte(at);
        if (lead < 0x80)
            return 1;
        size_t length = 0;
        uint32_t value = 0;
        // C0 and C1 could only start overlong forms, so two-byte sequences need no range check
        // later.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return 0;
        }
        if (text.size() - at < length)
            return 0;
        for (size_t i = 1; i < length; ++i) {
            if ((byte(at + i) & 0xC0) != 0x80)
                return 0;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            value = value << 6 | (byte(at + i) & 0x3F);
        }
        if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF
            || (value >= 0xD800 && value <= 0xDFFF))
            return 0;
        return length;
    }

    // The longest prefix of at most limit bytes that ends on a character boundary (the text is
    // valid UTF-8 here).
    size_t boundaryAtMost(std::string_view text, size_t limit)
    {
        if (text.size() <= limit)
            return text.size();
        size_t cut = limit;
        // text[cut] is the first byte dropped; while it is a continuation byte, the cut would
        // split a character. With "abc" plus E2 82 AC and limit 4, cut moves back to 3.
        while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80)
            --cut;
        return cut;
    }

} // namespace

std::string safeFileName(std::string_view name)
{
    std::string result;
    result.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        const size_t length = sequenceLength(name, at);
        const uint8_t byte = uint8_t(name[at]);
        if (length == 0 || byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\') {
            result += '_';
            // Advances by one byte only, so that a '/' after a broken sequence is still examined
            // itself.
            ++at;
            continue;
        }
        result.append(name.substr(at, length));
        at += length;
    }
    if (result.empty() || result == ".")
        return "_";
    if (result == "..")
        return "__";
    if (result[0] == '-')
        result[0] = '_';
    if (result.size() > MaxNameBytes) {
        const size_t dot = result.rfind('.');
        const size_t extensionBytes = dot == std::string::npos ? 0 : result.size() - dot;
        // A dot at index 0 leaves no stem to shorten, so such a name is cut at its end.
        if (dot != std::string::npos && dot > 0 && extensionBytes <= MaxKeptExtensionBytes) {
            const std::string extension = result.substr(dot);
            // For 300 bytes ending in ".txt", the stem shrinks from 296 to at most 251 bytes, and
            // the extension brings it to 255.
            result.resize(boundaryAtMost(std::string_view(result).substr(0, dot), MaxNameBytes - extensionBytes));
            result += extension;
        } else {
            result.resize(boundaryAtMost(result, MaxNameBytes));
        }
    }
    return result;
}

} // namespace Files
