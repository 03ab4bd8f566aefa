// Log::LogDispatcher: a log sink with a minimum level of its own; the root dispatcher and the
// multiplexer pass it only lines at or above that level, and log sites build no line that no
// attached sink accepts (Log::followSinkLevels).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace Log {

class Loggable;

class LogDispatcher {
public:
    explicit LogDispatcher(int32_t minimumLevel = 0)
        : FMinimumLevel(minimumLevel)
    {
    }
    virtual ~LogDispatcher() = default;
    LogDispatcher(const LogDispatcher&) = delete;
    LogDispatcher& operator=(const LogDispatcher&) = delete;

    /// Writes or keeps one line. Called from any thread.
    virtual void dispatch(const Loggable& line) = 0;
    /// Several lines in their order, without a level test; a sink that writes a file writes
    /// them at once and flushes once.
    virtual void dispatchBatch(std::span<const Loggable* const> lines)
    {
        for (const Loggable* line : lines)
            dispatch(*line);
    }
    virtual void flush() = 0;

    /// 0 after construction unless the constructor is given another: every level passes.
    int32_t minimumLevel() const { return FMinimumLevel.load(std::memory_order_relaxed); }
    /// Also moves Log::minimumLevel when this sink is the one that decides it.
    void setMinimumLevel(int32_t level);

    /// The lowest level that this sink keeps or passes on to a sink that keeps it; a sink with
    /// children overrides it.
    virtual int32_t acceptedLevel() const { return minimumLevel(); }

private:
    std::atomic<int32_t> FMinimumLevel { 0 };
};

} // namespace Log
