/*
 * Unpacks each word into two characters, then trims the ends: 0x4142 gives "AB", while 0x4100
 * gives "A" and ends the text.
 */
#include "devices/src/ATAString.h"

#include "foundation/src/Utils/StringUtils.h"

std::string Devices::ataStringToText(const uint16_t* words, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const char high = char(words[i] >> 8), low = char(words[i] & 0xFF);
        if (high == 0)
            break;
        text += high;
        if (low == 0)
            break;
        text += low;
    }
    return Utils::trim(text);
}
