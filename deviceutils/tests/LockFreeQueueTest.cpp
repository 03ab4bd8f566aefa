// Threads::LockFreeQueue: order, node accounting, the bounded push, and many threads at once.
#include "deviceutils/src/LockFreeQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using Threads::LockFreeQueue;

namespace {

// Values are small integers carried as pointers, never dereferenced.
void* value(uintptr_t n) { return reinterpret_cast<void*>(n); }
uintptr_t number(void* p) { return reinterpret_cast<uintptr_t>(p); }

} // namespace

TEST(LockFreeQueueTest, PopOnNewQueueIsEmpty)
{
    LockFreeQueue<void*> queue(128);
    void* out = value(7);
    EXPECT_FALSE(queue.pop(out));
    EXPECT_EQ(out, value(7));
    EXPECT_EQ(queue.allocatedNodes(), 129u);
}

TEST(LockFreeQueueTest, PushesBeyondTheHintGrowThePoolAndKeepOrder)
{
    LockFreeQueue<void*> queue(128);
    for (uintptr_t i = 1; i <= 200; ++i)
        ASSERT_TRUE(queue.push(value(i)));
    // 200 values and the dummy node: 72 nodes beyond the 129 made at construction.
    EXPECT_EQ(queue.allocatedNodes(), 201u);
    void* out = nullptr;
    for (uintptr_t i = 1; i <= 200; ++i) {
        ASSERT_TRUE(queue.pop(out));
        EXPECT_EQ(number(out), i);
    }
    EXPECT_FALSE(queue.pop(out));
    // The grown pool is kept: the same load again allocates nothing.
    for (uintptr_t i = 1; i <= 200; ++i)
        ASSERT_TRUE(queue.push(value(i)));
    EXPECT_EQ(queue.allocatedNodes(), 201u);
}

TEST(LockFreeQueueTest, BoundedPushStopsAtAnEmptyPoolAndReserveAddsNodes)
{
    LockFreeQueue<void*> queue(100);
    for (uintptr_t i = 1; i <= 100; ++i)
        ASSERT_TRUE(queue.boundedPush(value(i))) << i;
    EXPECT_FALSE(queue.boundedPush(value(101)));
    EXPECT_EQ(queue.allocatedNodes(), 101u);

    queue.reserve(16);
    for (uintptr_t i = 101; i <= 116; ++i)
        ASSERT_TRUE(queue.boundedPush(value(i))) << i;
    EXPECT_FALSE(queue.boundedPush(value(117)));

    void* out = nullptr;
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(number(out), 1u);
    // The popped node went back to the pool.
    EXPECT_TRUE(queue.boundedPush(value(117)));
    for (uintptr_t i = 2; i <= 117; ++i) {
        ASSERT_TRUE(queue.pop(out));
        EXPECT_EQ(number(out), i);
    }
    EXPECT_FALSE(queue.pop(out));
}

TEST(LockFreeQueueTest, DestructorLeavesQueuedValuesAlone)
{
    // Values still queued belong to their producers; under the sanitizers a node leak or a
    // freed value would show.
    std::vector<int> owned(300, 5);
    {
        LockFreeQueue<int*> queue(8);
        for (int& v : owned)
            queue.push(&v);
    }
    EXPECT_TRUE(std::all_of(owned.begin(), owned.end(), [](int v) { return v == 5; }));
}

TEST(LockFreeQueueTest, ManyProducersAndConsumersDeliverEachValueOnce)
{
    constexpr int Producers = 4;
    constexpr int Consumers = 4;
    constexpr uintptr_t PerProducer = 50000;
    LockFreeQueue<void*> queue(16); // small, so that the pool grows while contended
    std::vector<std::atomic<uint8_t>> seen(Producers * PerProducer + 1);
    std::atomic<uint64_t> popped { 0 };
    std::atomic<bool> producing { true };

    std::vector<std::thread> threads;
    for (int p = 0; p < Producers; ++p) {
        threads.emplace_back([&queue, p] {
            for (uintptr_t i = 1; i <= PerProducer; ++i) {
                const uintptr_t v = uintptr_t(p) * PerProducer + i;
                // Half the values go through the bounded push, retried until a node is free.
                if (i % 2 == 0) {
                    while (!queue.boundedPush(value(v)))
                        std::this_thread::yield();
                } else {
                    queue.push(value(v));
                }
            }
        });
    }
    // Each consumer checks that one producer's values arrive in the order they were pushed.
    std::vector<std::vector<uintptr_t>> lastPerProducer(Consumers, std::vector<uintptr_t>(Producers, 0));
    std::atomic<int> orderErrors { 0 };
    for (int c = 0; c < Consumers; ++c) {
        threads.emplace_back([&, c] {
            void* out = nullptr;
            for (;;) {
                if (queue.pop(out)) {
                    const uintptr_t v = number(out);
                    seen[v].fetch_add(1);
                    const auto producer = size_t((v - 1) / PerProducer);
                    if (v <= lastPerProducer[c][producer])
                        orderErrors.fetch_add(1);
                    lastPerProducer[c][producer] = v;
                    popped.fetch_add(1);
                } else if (!producing.load()) {
                    if (!queue.pop(out))
                        return;
                    const uintptr_t v = number(out);
                    seen[v].fetch_add(1);
                    popped.fetch_add(1);
                }
            }
        });
    }
    for (int p = 0; p < Producers; ++p)
        threads[p].join();
    producing = false;
    for (size_t t = Producers; t < threads.size(); ++t)
        threads[t].join();

    EXPECT_EQ(popped.load(), uint64_t(Producers) * PerProducer);
    EXPECT_EQ(orderErrors.load(), 0);
    for (size_t v = 1; v < seen.size(); ++v)
        ASSERT_EQ(seen[v].load(), 1) << "value " << v;
    void* out = nullptr;
    EXPECT_FALSE(queue.pop(out));
}
