// Log::rootDispatcher, Log::setRootDispatcher.
#include "foundation/src/Log/RootDispatcher.h"

#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/LogDispatcherDebugString.h"

#include <atomic>
#include <limits>
#include <mutex>

namespace {

// Built at first use and never destroyed, so that lines logged during static construction
// and destruction still find a root. Atomic, because worker threads read it while the
// application swaps it at start-up and shutdown.
std::atomic<std::shared_ptr<Log::LogDispatcher>>& rootHolder()
{
    static auto* const holder = new std::atomic<std::shared_ptr<Log::LogDispatcher>>(
        std::make_shared<Log::LogDispatcherDebugString>(Log::DefaultMinimumLevel));
    return *holder;
}

// Serialises the recomputations, so that a slower one cannot store a stale level last.
std::mutex& levelMutex()
{
    static auto* const mutex = new std::mutex;
    return *mutex;
}

} // namespace

std::shared_ptr<Log::LogDispatcher> Log::rootDispatcher() { return rootHolder().load(); }

void Log::setRootDispatcher(std::shared_ptr<LogDispatcher> root)
{
    // The previous root is released here, outside the atomic's lock.
    std::shared_ptr<LogDispatcher> previous = rootHolder().exchange(std::move(root));
    followSinkLevels();
}

void Log::followSinkLevels()
{
    const std::lock_guard lock(levelMutex());
    const std::shared_ptr<LogDispatcher> root = rootDispatcher();
    minimumLevel.store(root ? root->acceptedLevel() : std::numeric_limits<int32_t>::max(),
        std::memory_order_relaxed);
}
