#include "devop/src/IdentifyText.h"

#include "foundation/src/Utils/StringUtils.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

char hexPair(std::string_view text, size_t at) { return char(hexDigit(text[at]) * 16 + hexDigit(text[at + 1])); }

} // namespace

std::string DevOp::ataIdentifyString(const uint8_t* block, size_t firstWord, size_t lastWord)
{
    std::string text;
    for (size_t word = firstWord; word <= lastWord && word < 256; ++word) {
        for (const uint8_t byte : { block[2 * word + 1], block[2 * word] })
            text += byte == 0 ? ' ' : char(byte);
    }
    return Utils::trim(text);
}

std::string DevOp::decodeHexSerial(std::string_view text)
{
    std::string serial;
    if (text.size() < 4)
        return serial;
    // Whole groups only: a partial group at the end would read past the text.
    for (size_t at = 0; at + 4 <= text.size(); at += 4) {
        for (const char c : { hexPair(text, at + 2), hexPair(text, at) }) {
            if (c == '\0' || (c == ' ' && serial.empty()))
                continue;
            serial += c;
        }
    }
    return Utils::trim(serial);
}
