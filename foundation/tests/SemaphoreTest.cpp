// Counting semaphores with a maximum, and the re-entrant mutex.
#include "foundation/src/Threads/Semaphore.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Threads/Mutex.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

// Follows the count from 0 to 1 and back to 0: the first wait finds nothing, the release adds one
// unit, the next wait takes it and the last finds nothing again. With a zero time-out a failed
// wait comes back as false instead of blocking the test.
TEST(SemaphoreTest, TimeOutZeroTakesOnlyWhatWasReleased)
{
    Threads::Semaphore semaphore(32, 0);
    EXPECT_EQ(semaphore.maximum(), 32);
    EXPECT_FALSE(semaphore.wait(0));
    EXPECT_TRUE(semaphore.release());
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
}

// Starts at 1 of 2, so the first release fills the semaphore and the second is refused. The waits
// then show that the refused release left no trace: two succeed, the third fails.
TEST(SemaphoreTest, ReleaseStopsAtTheMaximum)
{
    Threads::Semaphore semaphore(2, 1);
    EXPECT_TRUE(semaphore.release());
    EXPECT_FALSE(semaphore.release());
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
}

TEST(SemaphoreTest, ConcurrentReleasesNeverPassTheMaximum)
{
    constexpr int32_t Maximum = 5;
    Threads::Semaphore semaphore(Maximum, 0);
    std::atomic<int> accepted = 0;
    std::vector<std::thread> releasers;
    // Eight threads make 1600 attempts for 5 places. Nobody waits on the semaphore meanwhile, so
    // the count can only grow and exactly 5 releases may be accepted.
    for (int t = 0; t < 8; ++t) {
        releasers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                accepted += semaphore.release() ? 1 : 0;
        });
    }
    for (auto& releaser : releasers)
        releaser.join();
    EXPECT_EQ(accepted, Maximum);
    int taken = 0;
    // Draining counts the units really stored, so a release that was refused but still raised the
    // count, or the reverse, shows up here.
    while (semaphore.wait(0))
        ++taken;
    EXPECT_EQ(taken, Maximum);
}

TEST(SemaphoreTest, InvalidCountsGiveASemaphoreThatRefusesEverything)
{
    struct Case {
        int32_t maximum;
        int32_t initial;
    };
    // A valid pair has a maximum of at least 1 and an initial count from 0 to the maximum. The
    // rows break this with a zero maximum, a negative maximum, 3 above 2, and a negative count.
    for (const Case c : { Case { 0, 0 }, Case { -1, 0 }, Case { 2, 3 }, Case { 2, -1 } }) {
        // Must be in place before the semaphore is made, because the message is expected from the
        // constructor.
        LogTest::LogCapture capture;
        Threads::Semaphore semaphore(c.maximum, c.initial);
        EXPECT_EQ(capture.messages(),
            std::vector<std::string> { "Invalid counts: maximum " + std::to_string(c.maximum) + ", initial "
                + std::to_string(c.initial) });
        EXPECT_FALSE(semaphore.wait(0)) << c.maximum << " " << c.initial;
        // Even a wait without a limit has to return false at once, since no release could ever end
        // it.
        EXPECT_FALSE(semaphore.wait(Threads::Infinite));
        EXPECT_FALSE(semaphore.wait());
        EXPECT_FALSE(semaphore.release());
    }
}

TEST(SemaphoreTest, DumpShowsMaximumAndCount)
{
    Threads::Semaphore semaphore(64, 3);
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.dumpObject(semaphore);
    EXPECT_EQ(out.str(), "[Semaphore: Maximum=64 Count=3]");
}

TEST(SemaphoreTest, TimedWaitOnANeverReleasedSemaphoreExpires)
{
    Threads::Semaphore semaphore(1, 0);
    // Nobody releases, so only the time-out can end this wait.
    EXPECT_FALSE(semaphore.wait(20));
}

TEST(SemaphoreTest, WaitersWakeOnReleaseFromAnotherThread)
{
    // A bounded hand-over: items counts what is ready, slots counts the free places. Each side
    // takes from one and releases to the other, so the two counts together never exceed 64 and
    // items.release() is never refused for being full.
    Threads::Semaphore items(64, 0);
    Threads::Semaphore slots(64, 64);
    constexpr int Count = 1000;
    std::atomic<int> received = 0;
    std::thread consumer([&] {
        for (int i = 0; i < Count; ++i) {
            if (!items.wait(Threads::Infinite))
                return;
            ++received;
            slots.release();
        }
    });
    // The producer can get at most 64 items ahead; then slots.wait() holds it until the consumer
    // gives a place back.
    for (int i = 0; i < Count; ++i) {
        ASSERT_TRUE(slots.wait());
        ASSERT_TRUE(items.release());
    }
    consumer.join();
    EXPECT_EQ(received, Count);
}

// Two locks and a successful tryLock make a depth of 3. After two unlocks the depth is 1 and
// another thread is still refused; only the third unlock frees the mutex.
TEST(MutexTest, OwnerMayLockAgainAndOthersWaitUntilTheLastUnlock)
{
    Threads::Mutex mutex;
    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock(0));
    // The attempt needs a thread of its own, because the owner would simply re-enter. That thread
    // also unlocks what it took, and the join makes reading its result well ordered.
    auto tryFromOtherThread = [&](int32_t timeout) {
        bool taken = false;
        std::thread other([&] {
            taken = mutex.tryLock(timeout);
            if (taken)
                mutex.unlock();
        });
        other.join();
        return taken;
    };
    EXPECT_FALSE(tryFromOtherThread(0));
    // A negative time-out must also give up while the lock is held; if it blocked, the join in the
    // helper would never return.
    EXPECT_FALSE(tryFromOtherThread(-5));
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(tryFromOtherThread(0));
    mutex.unlock();
    EXPECT_TRUE(tryFromOtherThread(0));
}

TEST(MutexTest, TimedTryLockTakesTheLockOnceTheHolderLetsGo)
{
    Threads::Mutex mutex;
    Threads::Semaphore trying(1, 0);
    mutex.lock();
    bool taken = false;
    std::thread other([&] {
        trying.release();
        // The long time-out only guards against a hang: the call returns as soon as the lock is
        // free, whether it starts before or after the unlock below.
        taken = mutex.tryLock(600000);
        if (taken)
            mutex.unlock();
    });
    trying.wait();
    mutex.unlock();
    other.join();
    EXPECT_TRUE(taken);
}

TEST(MutexTest, WorksWithStandardLockGuards)
{
    Threads::Mutex mutex;
    int counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                // The nested guard locks the same mutex again on the same thread, which works only
                // because it is re-entrant. The counter is a plain int, so reaching 4 times 1000
                // depends on the mutex keeping the threads apart.
                std::lock_guard lock(mutex);
                std::unique_lock nested(mutex);
                ++counter;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(counter, 4000);
}
