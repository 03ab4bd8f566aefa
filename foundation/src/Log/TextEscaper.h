// Log::TextEscaper: puts a backslash before the characters that delimit dumps in log lines,
// so that a text read from a medium cannot fake a dump or a field.
#pragma once

#include <string>
#include <string_view>

namespace Log {

class TextEscaper {
public:
    enum EMode {
        /// Messages: '[', ']' and '\' are escaped; blanks and apostrophes stay as they are.
        emPlain,
        /// Dump values: also the apostrophe; a text with a blank is enclosed in apostrophes.
        emQuoting,
    };

    explicit TextEscaper(EMode mode)
        : FMode(mode)
    {
    }

    /// The text itself when it holds no special character of the mode (nothing is copied);
    /// otherwise the escaped form, valid until the next call.
    std::string_view escape(std::string_view text);

private:
    EMode FMode;
    std::string FResult;
};

} // namespace Log
