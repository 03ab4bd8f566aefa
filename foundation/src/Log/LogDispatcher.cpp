// Log::LogDispatcher.
#include "foundation/src/Log/LogDispatcher.h"

#include "foundation/src/Log/RootDispatcher.h"

using namespace Log;

// Stores this sink's level before followSinkLevels, which works out the process-wide minimum from
// what sinks accept.
void LogDispatcher::setMinimumLevel(int32_t level)
{
    FMinimumLevel.store(level, std::memory_order_relaxed);
    followSinkLevels();
}
