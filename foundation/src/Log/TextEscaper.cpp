// Log::TextEscaper.
#include "foundation/src/Log/TextEscaper.h"

#include "foundation/src/Utils/UTFConversion.h"

#include <cstddef>
#include <cstdint>

using namespace Log;

namespace {

// Per ASCII byte: 1 when the plain mode escapes it with a backslash, 2 when only the quoting
// mode does, 4 for a blank, 8 for a control byte.
constexpr uint8_t BackslashPlain = 1;
constexpr uint8_t BackslashQuoting = 2;
constexpr uint8_t Blank = 4;
constexpr uint8_t Control = 8;

constexpr auto AsciiClasses = [] {
    struct Table {
        uint8_t of[128] {};
    } table;
    for (int c = 0; c < 0x20; ++c)
        table.of[c] = Control;
    table.of[0x7F] = Control;
    table.of[uint8_t('[')] = BackslashPlain | BackslashQuoting;
    table.of[uint8_t(']')] = BackslashPlain | BackslashQuoting;
    table.of[uint8_t('\\')] = BackslashPlain | BackslashQuoting;
    table.of[uint8_t('\'')] = BackslashQuoting;
    table.of[uint8_t(' ')] = Blank;
    return table;
}();

// The length of the valid UTF-8 sequence at text[at] (at least two bytes, as text[at] is not
// ASCII), or 0 when the bytes there do not form one. The C1 control characters U+0080 to
// U+009F count as invalid too: a terminal may act on them.
size_t validSequence(std::string_view text, size_t at)
{
    char32_t codePoint = 0;
    const size_t length = Utils::decodeUTF8At(text, at, codePoint);
    return codePoint >= 0xA0 ? length : 0;
}

void appendHexEscape(std::string& out, uint8_t value)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += Digits[value >> 4];
    out += Digits[value & 0x0F];
}

} // namespace

std::string_view TextEscaper::escape(std::string_view text)
{
    const uint8_t backslashed = FMode == emPlain ? BackslashPlain : FMode == emQuoting ? BackslashQuoting : 0;
    const uint8_t special = backslashed | Control | (FMode == emQuoting ? Blank : 0);

    // The first scan decides: most texts hold nothing to escape and are not copied.
    size_t first = 0;
    while (first < text.size()) {
        const auto c = static_cast<uint8_t>(text[first]);
        if (c < 0x80) {
            if (AsciiClasses.of[c] & special)
                break;
            ++first;
        } else if (const size_t length = validSequence(text, first)) {
            first += length;
        } else {
            break;
        }
    }
    if (first == text.size())
        return text;

    FResult.assign(text.substr(0, first));
    FResult.reserve(text.size() + 8);
    for (size_t at = first; at < text.size();) {
        const auto c = static_cast<uint8_t>(text[at]);
        if (c >= 0x80) {
            if (const size_t length = validSequence(text, at)) {
                FResult.append(text.substr(at, length));
                at += length;
            } else {
                appendHexEscape(FResult, c);
                ++at;
            }
            continue;
        }
        const uint8_t kind = AsciiClasses.of[c];
        if (kind & Control) {
            appendHexEscape(FResult, c);
        } else {
            if (kind & backslashed)
                FResult += '\\';
            FResult += static_cast<char>(c);
        }
        ++at;
    }
    if (FMode == emQuoting && text.find(' ') != std::string_view::npos) {
        FResult.insert(FResult.begin(), '\'');
        FResult += '\'';
    }
    return FResult;
}
