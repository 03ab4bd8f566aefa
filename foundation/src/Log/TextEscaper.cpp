// Log::TextEscaper.
#include "foundation/src/Log/TextEscaper.h"

using namespace Log;

std::string_view TextEscaper::escape(std::string_view text)
{
    const std::string_view specials
        = FMode == emQuoting ? std::string_view(" []'\\") : std::string_view("[]\\");
    if (text.find_first_of(specials) == std::string_view::npos)
        return text;

    FResult.clear();
    FResult.reserve(text.size() + 8);
    bool hadBlank = false;
    for (const char c : text) {
        if (c == '[' || c == ']' || c == '\\' || (c == '\'' && FMode == emQuoting))
            FResult += '\\';
        else if (c == ' ')
            hadBlank = true;
        FResult += c;
    }
    if (FMode == emQuoting && hadBlank) {
        FResult.insert(FResult.begin(), '\'');
        FResult += '\'';
    }
    return FResult;
}
