// Threads::BoundedQueue: first in, first out across the ring's wrap; the producer blocks on a
// full ring until the consumer takes one; the queue deletes what it still holds.
#include "foundation/src/Threads/BoundedQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct Counted {
    explicit Counted(int value, std::atomic<int>* deleted = nullptr)
        : FValue(value)
        , FDeleted(deleted)
    {
    }
    ~Counted()
    {
        if (FDeleted)
            ++*FDeleted;
    }
    int FValue;
    std::atomic<int>* FDeleted;
};

} // namespace

TEST(BoundedQueueTest, KeepsOrderAcrossTheWrap)
{
    Threads::BoundedQueue<Counted> queue;
    EXPECT_EQ(queue.capacity(), 32);
    EXPECT_EQ(queue.tryPop(), nullptr);
    int next = 0, expected = 0;
    // 10 ahead, then 20 in and 20 out five times: the indexes wrap at 32 several times.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(queue.push(new Counted(next++)));
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(queue.push(new Counted(next++)));
        for (int i = 0; i < 20; ++i) {
            Counted* item = queue.tryPop();
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->FValue, expected++);
            delete item;
        }
    }
    while (Counted* item = queue.tryPop()) {
        EXPECT_EQ(item->FValue, expected++);
        delete item;
    }
    EXPECT_EQ(expected, next);
}

TEST(BoundedQueueTest, TheProducerWaitsOnAFullRingUntilOneIsTaken)
{
    Threads::BoundedQueue<Counted> queue;
    std::atomic<int> pushed { 0 };
    std::thread producer([&] {
        for (int i = 0; i < 33; ++i) {
            if (!queue.push(new Counted(i)))
                return;
            ++pushed;
        }
    });
    while (pushed.load() < 32)
        std::this_thread::yield();
    // The 33rd push stays blocked while nothing is taken (a wrong queue would let it through
    // within this time; a right one cannot fail this check).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pushed.load(), 32);
    Counted* first = queue.tryPop();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FValue, 0);
    delete first;
    producer.join();
    EXPECT_EQ(pushed.load(), 33);
    for (int i = 1; i < 33; ++i) {
        Counted* item = queue.tryPop();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->FValue, i);
        delete item;
    }
    EXPECT_EQ(queue.tryPop(), nullptr);
}

// A producer on a full ring that is asked to stop gives up, keeping its item, while nothing is
// taken: its consumer may be the one waiting for it to end.
TEST(BoundedQueueTest, AProducerAskedToStopGivesUpOnAFullRing)
{
    std::atomic<int> deleted { 0 };
    Threads::BoundedQueue<Counted> queue(2);
    std::atomic<bool> stop { false };
    const auto stopped = [&] { return stop.load(); };
    ASSERT_TRUE(queue.push(new Counted(0, &deleted), stopped));
    ASSERT_TRUE(queue.push(new Counted(1, &deleted), stopped));
    std::atomic<int> answer { -1 };
    auto* kept = new Counted(2, &deleted);
    std::thread producer([&] { answer = queue.push(kept, stopped, 5) ? 1 : 0; });
    stop = true;
    producer.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(deleted.load(), 0) << "the item stays the caller's";
    delete kept;
    // A free slot is taken at once, stop or not.
    delete queue.tryPop();
    EXPECT_TRUE(queue.push(new Counted(3, &deleted), stopped));
}

TEST(BoundedQueueTest, DestructionDeletesWhatIsLeft)
{
    std::atomic<int> deleted { 0 };
    {
        Threads::BoundedQueue<Counted> queue(4);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(queue.push(new Counted(i, &deleted)));
        delete queue.tryPop();
        EXPECT_EQ(deleted.load(), 1);
    }
    EXPECT_EQ(deleted.load(), 4);
}

TEST(BoundedQueueTest, ManyItemsBetweenTwoThreads)
{
    Threads::BoundedQueue<Counted> queue;
    constexpr int Count = 20000;
    std::thread producer([&] {
        for (int i = 0; i < Count; ++i)
            ASSERT_TRUE(queue.push(new Counted(i)));
    });
    int expected = 0;
    while (expected < Count) {
        Counted* item = queue.tryPop();
        if (!item) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(item->FValue, expected++);
        delete item;
    }
    producer.join();
}
