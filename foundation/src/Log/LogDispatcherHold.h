// Log::LogDispatcherHold: keeps copies of the lines in memory until a real sink exists, then
// replays them into it (start-up lines reach the log file that is opened later).
#pragma once

#include "foundation/src/Log/LogDispatcher.h"
#include "foundation/src/Log/LoggableCopy.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Log {

class LogDispatcherHold : public LogDispatcher {
public:
    /// Appends a copy of the line; no level test.
    void dispatch(const Loggable& line) override;
    void flush() override { }

    /// Sends every held line whose level is at least the target's minimum level, oldest
    /// first. The lines stay held. Lock order: this sink, then the target.
    void replayTo(const std::shared_ptr<LogDispatcher>& target);

    std::size_t heldCount() const;

private:
    mutable std::mutex FMutex;
    std::vector<std::unique_ptr<LoggableCopy>> FLines;
};

} // namespace Log
