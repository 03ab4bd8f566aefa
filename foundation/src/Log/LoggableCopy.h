// Log::LoggableCopy: a self-contained copy of a log record, so that a line can outlive its
// log site (the hold sink keeps start-up lines until a log file exists).
#pragma once

#include "foundation/src/Log/Loggable.h"

#include <string>

namespace Log {

class LoggableCopy : public Loggable {
public:
    /// Copies every field (function and file as pointers) and both texts as they are now.
    explicit LoggableCopy(const Loggable& other);

    std::string objectText() const override { return FObjectText; }
    std::string messageText() const override { return FMessageText; }

private:
    std::string FObjectText;
    std::string FMessageText;
};

} // namespace Log
