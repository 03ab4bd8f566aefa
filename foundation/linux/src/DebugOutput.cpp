// Log::writeDebugOutput on Linux: standard error.
#include "foundation/src/Log/DebugOutput.h"

#include <cerrno>
#include <unistd.h>

void Log::writeDebugOutput(std::string_view text)
{
    // One write per line keeps lines of different threads whole; the loop only finishes a
    // write that a signal or a full pipe cut short.
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
}
