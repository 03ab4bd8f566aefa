// Threads::BoundedQueue: a ring of pointers from one producer thread to one consumer (the GUI
// thread). push blocks while the ring is full, so a slow consumer throttles the producer (a
// producer that may be asked to stop waits in steps and gives up); tryPop never blocks. The
// queue owns what it holds: items still in it when it is destroyed are deleted, so an item
// that owns a resource (a work file) never leaks with the queue.
#pragma once

#include "foundation/src/Threads/Mutex.h"
#include "foundation/src/Threads/Semaphore.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Threads {

template <class T> class BoundedQueue {
public:
    static constexpr int32_t DefaultCapacity = 32;

    explicit BoundedQueue(int32_t capacity = DefaultCapacity)
        : FSlots(size_t(capacity > 0 ? capacity : 1), nullptr)
        , FFree(int32_t(FSlots.size()), int32_t(FSlots.size()))
        , FUsed(int32_t(FSlots.size()), 0)
    {
    }

    ~BoundedQueue()
    {
        while (T* item = tryPop())
            delete item;
    }

    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    /// Waits as long as it takes for a free slot and appends the item, which the queue then
    /// owns. False only when the wait failed; the caller keeps the item then.
    [[nodiscard]] bool push(T* item)
    {
        if (!FFree.wait())
            return false;
        append(item);
        return true;
    }

    /// As push, but gives up once stop answers true, asked at each step while the ring is full:
    /// a producer that is asked to stop must never wait for a consumer that waits for it. False
    /// when it gave up or the wait failed; the caller keeps the item then.
    template <class Stop> [[nodiscard]] bool push(T* item, Stop stop, uint32_t stepMilliseconds = 20)
    {
        while (!FFree.wait(stepMilliseconds))
            if (stop())
                return false;
        append(item);
        return true;
    }

    /// The oldest item, handed to the caller; null at once when the queue is empty.
    T* tryPop()
    {
        if (!FUsed.wait(0))
            return nullptr;
        T* item;
        {
            const std::lock_guard guard(FLock);
            item = FSlots[FRead];
            FSlots[FRead] = nullptr;
            FRead = (FRead + 1) % FSlots.size();
        }
        (void)FFree.release();
        return item;
    }

    int32_t capacity() const { return int32_t(FSlots.size()); }

private:
    /// Into the free slot just taken.
    void append(T* item)
    {
        {
            const std::lock_guard guard(FLock);
            FSlots[FWrite] = item;
            FWrite = (FWrite + 1) % FSlots.size();
        }
        (void)FUsed.release();
    }

    std::vector<T*> FSlots;
    Mutex FLock;
    Semaphore FFree;
    Semaphore FUsed;
    size_t FWrite = 0;
    size_t FRead = 0;
};

} // namespace Threads
