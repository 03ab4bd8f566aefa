// Log::LogDispatcherHold: keeps copies of the start-up lines in memory until the program knows
// whether it writes a log file, then hands them to that file's sink at once (start-up lines
// reach the log file that is opened later). It keeps a bounded number of lines and bytes: past
// either bound the oldest go, and the replay says how many.
#pragma once

#include "foundation/src/Log/LogDispatcher.h"
#include "foundation/src/Log/LoggableCopy.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace Log {

class LogDispatcherHold : public LogDispatcher {
public:
    static constexpr std::size_t DefaultMaxLines = 4096;
    static constexpr std::size_t DefaultMaxBytes = 4 * 1024 * 1024;

    explicit LogDispatcherHold(std::size_t maxLines = DefaultMaxLines, std::size_t maxBytes = DefaultMaxBytes);

    /// Appends a copy of the line; no level test. Past the bounds the oldest lines are dropped
    /// and counted.
    void dispatch(const Loggable& line) override;
    void flush() override { }

    /// Sends every held line whose level is at least the target's minimum level, oldest
    /// first, as one batch, led by a line that counts the dropped ones when there are any. The
    /// lines stay held. The target writes outside this sink's lock.
    void replayTo(const std::shared_ptr<LogDispatcher>& target);
    /// As replayTo, but the lines leave this sink: it is empty afterwards, ready to keep what
    /// arrives next.
    void moveTo(LogDispatcher& target);

    std::size_t heldCount() const;
    /// The bytes of message and object text held.
    std::size_t heldBytes() const;
    /// The lines dropped to keep the bounds since the last moveTo.
    uint64_t droppedCount() const;

private:
    struct Held {
        std::shared_ptr<const LoggableCopy> FLine;
        std::size_t FCost;
    };
    static void send(LogDispatcher& target, const std::deque<Held>& lines, uint64_t dropped);

    const std::size_t FMaxLines;
    const std::size_t FMaxBytes;
    mutable std::mutex FMutex;
    std::deque<Held> FLines;
    std::size_t FBytes = 0;
    uint64_t FDropped = 0;
};

} // namespace Log
