// Log::TextEscaper: makes a text safe to put into a log line. It puts a backslash before the
// characters that delimit dumps, so that a text read from a medium cannot fake a dump or a
// field, and it writes control bytes and bytes that are not valid UTF-8 as "\x" and two
// upper-case hexadecimal digits, so that such a text cannot break or forge a line either.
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
        /// Text that is already formatted (numbers, result names, dumps): only control bytes
        /// and invalid UTF-8 are written as "\x..".
        emControlsOnly,
    };

    explicit TextEscaper(EMode mode)
        : FMode(mode)
    {
    }

    /// The text itself when it holds nothing to escape in this mode (nothing is copied);
    /// otherwise the escaped form, valid until the next call.
    std::string_view escape(std::string_view text);

private:
    EMode FMode;
    std::string FResult;
};

} // namespace Log
