// Log::LogDispatcherHold.
#include "foundation/src/Log/LogDispatcherHold.h"

using namespace Log;

void LogDispatcherHold::dispatch(const Loggable& line)
{
    auto copy = std::make_unique<LoggableCopy>(line);
    const std::lock_guard lock(FMutex);
    FLines.push_back(std::move(copy));
}

void LogDispatcherHold::replayTo(const std::shared_ptr<LogDispatcher>& target)
{
    if (!target)
        return;
    const std::lock_guard lock(FMutex);
    for (const auto& line : FLines)
        if (line->level() >= target->minimumLevel())
            target->dispatch(*line);
}

std::size_t LogDispatcherHold::heldCount() const
{
    const std::lock_guard lock(FMutex);
    return FLines.size();
}
