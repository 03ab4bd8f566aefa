// Log::LogDispatcherMultiplex.
#include "foundation/src/Log/LogDispatcherMultiplex.h"

#include "foundation/src/Log/Loggable.h"

#include "foundation/src/Log/RootDispatcher.h"

#include <algorithm>
#include <limits>

using namespace Log;

// Keeps an ordered list of shared sinks under one non-recursive mutex, which stays held while
// children are called. A child must therefore not call back into this multiplexer from dispatch,
// flush or acceptedLevel. The methods that change the list release the mutex before
// followSinkLevels, because that may come back through acceptedLevel, which locks it again.
void LogDispatcherMultiplex::dispatch(const Loggable& line)
{
    const std::lock_guard lock(FMutex);
    for (std::size_t i = 0; i < FChildren.size(); ++i) {
        const std::shared_ptr<LogDispatcher> child = FChildren[i];
        if (line.level() >= child->minimumLevel())
            child->dispatch(line);
    }
}

void LogDispatcherMultiplex::flush()
{
    const std::lock_guard lock(FMutex);
    for (const auto& child : FChildren)
        child->flush();
}

int32_t LogDispatcherMultiplex::acceptedLevel() const
{
    const std::lock_guard lock(FMutex);
    // Without children the maximum stays, which no log level reaches. Children accepting 1 and 3
    // under an own minimum of 2 give max(1, 2) = 2.
    int32_t lowest = std::numeric_limits<int32_t>::max();
    for (const auto& child : FChildren)
        lowest = std::min(lowest, child->acceptedLevel());
    return std::max(lowest, minimumLevel());
}

void LogDispatcherMultiplex::add(const std::shared_ptr<LogDispatcher>& child)
{
    if (!child)
        return;
    {
        const std::lock_guard lock(FMutex);
        if (std::find(FChildren.begin(), FChildren.end(), child) == FChildren.end())
            FChildren.push_back(child);
    }
    followSinkLevels();
}

void LogDispatcherMultiplex::remove(const std::shared_ptr<LogDispatcher>& child)
{
    {
        const std::lock_guard lock(FMutex);
        if (const auto found = std::find(FChildren.begin(), FChildren.end(), child); found != FChildren.end())
            FChildren.erase(found);
    }
    followSinkLevels();
}

void LogDispatcherMultiplex::replace(const std::shared_ptr<LogDispatcher>& child,
    const std::shared_ptr<LogDispatcher>& replacement, const std::function<void()>& whileHeld)
{
    {
        const std::lock_guard lock(FMutex);
        // Runs even when child is not in the list or replacement is null.
        if (whileHeld)
            whileHeld();
        const auto found = std::find(FChildren.begin(), FChildren.end(), child);
        // Keeps a sink from being listed twice: in [A, B], replacing A with B erases A and leaves
        // [B]. A null replacement just removes child.
        const bool present
            = replacement && std::find(FChildren.begin(), FChildren.end(), replacement) != FChildren.end();
        if (found != FChildren.end()) {
            if (replacement && !present)
                *found = replacement;
            else
                FChildren.erase(found);
        } else if (replacement && !present) {
            FChildren.push_back(replacement);
        }
    }
    followSinkLevels();
}

std::size_t LogDispatcherMultiplex::childCount() const
{
    const std::lock_guard lock(FMutex);
    return FChildren.size();
}
