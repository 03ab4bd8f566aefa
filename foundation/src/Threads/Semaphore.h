// Threads::Semaphore: a counting semaphore with a maximum count, unnamed and private to the
// process; the bounded queues between worker threads and the GUI thread are built on it.
#pragma once

#include <cstdint>
#include <memory>

namespace Log {
class ObjectDumper;
}

namespace Threads {

class SemaphoreImpl;

/// A time-out that never expires.
constexpr uint32_t Infinite = 0xFFFFFFFF;

class Semaphore {
public:
    /// A maximum below 1, or an initial count outside [0, maximum], gives a semaphore that
    /// cannot be used: every wait and every release answers false.
    Semaphore(int32_t maximum, int32_t initial);
    ~Semaphore();

    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    /// Takes one count, waiting as long as it takes. False only when the wait failed.
    bool wait();

    /// Takes one count, waiting up to the time-out (0: no waiting; Infinite: no limit).
    /// False when the time-out expired or the wait failed; a failed wait never counts as
    /// a taken count.
    [[nodiscard]] bool wait(uint32_t milliseconds);

    /// Adds one count. False, with the count unchanged, when the count is already at the
    /// maximum.
    bool release();

    int32_t maximum() const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::unique_ptr<SemaphoreImpl> FImpl;
};

} // namespace Threads
