// Log::rootDispatcher, Log::setRootDispatcher.
#include "foundation/src/Log/RootDispatcher.h"

#include "foundation/src/Log/LogDispatcherDebugString.h"

#include <atomic>

namespace {

// Built at first use and never destroyed, so that lines logged during static construction
// and destruction still find a root. Atomic, because worker threads read it while the
// application swaps it at start-up and shutdown.
std::atomic<std::shared_ptr<Log::LogDispatcher>>& rootHolder()
{
    static auto* const holder = new std::atomic<std::shared_ptr<Log::LogDispatcher>>(
        std::make_shared<Log::LogDispatcherDebugString>());
    return *holder;
}

} // namespace

std::shared_ptr<Log::LogDispatcher> Log::rootDispatcher() { return rootHolder().load(); }

void Log::setRootDispatcher(std::shared_ptr<LogDispatcher> root)
{
    // The previous root is released here, outside the atomic's lock.
    std::shared_ptr<LogDispatcher> previous = rootHolder().exchange(std::move(root));
}
