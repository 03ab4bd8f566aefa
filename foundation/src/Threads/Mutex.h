// Threads::Mutex: a re-entrant lock. The owning thread may lock it again and must unlock
// it as often. Usable with std::lock_guard and std::unique_lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace Threads {

class Mutex {
public:
    Mutex();
    ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();

    /// Tries to take the lock for up to the time-out; a time-out of 0 or less still makes a
    /// second attempt about 1 ms after the first. True when the lock was taken.
    bool tryLock(int32_t milliseconds);

    /// For std::unique_lock and std::try_lock: one attempt, no waiting.
    bool try_lock();

private:
    std::unique_ptr<std::recursive_timed_mutex> FLock;
};

} // namespace Threads
