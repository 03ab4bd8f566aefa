// Log::LogDispatcher: a log sink with a minimum level of its own; the root dispatcher and the
// multiplexer pass it only lines at or above that level.
#pragma once

#include <atomic>
#include <cstdint>

namespace Log {

class Loggable;

class LogDispatcher {
public:
    LogDispatcher() = default;
    virtual ~LogDispatcher() = default;
    LogDispatcher(const LogDispatcher&) = delete;
    LogDispatcher& operator=(const LogDispatcher&) = delete;

    /// Writes or keeps one line. Called from any thread.
    virtual void dispatch(const Loggable& line) = 0;
    virtual void flush() = 0;

    /// 0 after construction: every level passes.
    int32_t minimumLevel() const { return FMinimumLevel.load(std::memory_order_relaxed); }
    void setMinimumLevel(int32_t level) { FMinimumLevel.store(level, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> FMinimumLevel { 0 };
};

} // namespace Log
