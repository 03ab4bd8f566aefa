// Threads::Mutex over std::recursive_timed_mutex, whose timed attempts wait on the
// monotonic clock, so a change of the wall-clock time neither shortens nor stretches them.
#include "foundation/src/Threads/Mutex.h"

#include <algorithm>
#include <chrono>

using namespace Threads;

Mutex::Mutex()
    : FLock(std::make_unique<std::recursive_timed_mutex>())
{
}

Mutex::~Mutex() = default;

void Mutex::lock() { FLock->lock(); }

void Mutex::unlock() { FLock->unlock(); }

bool Mutex::tryLock(int32_t milliseconds)
{
    if (FLock->try_lock())
        return true;
    return FLock->try_lock_for(std::chrono::milliseconds(std::max<int32_t>(milliseconds, 1)));
}

bool Mutex::try_lock() { return FLock->try_lock(); }
