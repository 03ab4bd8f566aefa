// Worker threads: start, stop request, join with exit code, restart, names, seeding, and
// the destructor that stops and joins instead of killing.
#include "foundation/src/Threads/Thread.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Threads/CurrentThread.h"
#include "foundation/src/Threads/Semaphore.h"
#include "foundation/src/Utils/Random.h"
#include "foundation/src/Utils/Time.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// A thread whose body is a function given by the test.
class FunctionThread : public Threads::Thread {
public:
    explicit FunctionThread(std::function<int32_t(Threads::Thread&)> body)
        : FBody(std::move(body))
    {
    }
    // Stopping and joining belong in this destructor: the body runs through FBody, which is
    // destroyed as soon as this destructor ends and before the base destructor starts.
    ~FunctionThread() override
    {
        // The request has to come before the join. A body that loops until stopRequested() would
        // otherwise keep wait() from returning.
        requestStop();
        wait();
    }
    int32_t execute() override { return FBody(*this); }

private:
    std::function<int32_t(Threads::Thread&)> FBody;
};

// Asks the kernel, not the Thread object, for the name. The comm entry exists while the thread
// lives and ends in a newline, which getline drops; for an id without an entry the answer is an
// empty string.
std::string systemNameOf(uint32_t threadId)
{
    std::ifstream comm("/proc/self/task/" + std::to_string(threadId) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

TEST(ThreadTest, NeverStartedThreadIsIdle)
{
    FunctionThread thread([](Threads::Thread&) { return 1; });
    EXPECT_FALSE(thread.isRunning());
    // Must return at once, as there is no run to join; a wait that blocked here would hang the
    // test.
    thread.wait();
    EXPECT_EQ(thread.exitCode(), 0);
    EXPECT_EQ(thread.threadId(), 0u);
    EXPECT_FALSE(thread.stopRequested());
}

TEST(ThreadTest, WaitKeepsTheBodysResultAsExitCode)
{
    Threads::Semaphore entered(1, 0);
    Threads::Semaphore proceed(1, 0);
    // A plain integer is enough: the body writes it before entered.release() and the test reads it
    // after entered.wait(), so the semaphore orders the two accesses.
    uint32_t idInside = 0;
    FunctionThread thread([&](Threads::Thread& self) {
        idInside = Threads::currentThreadId();
        EXPECT_EQ(self.threadId(), idInside);
        entered.release();
        // Holds the body here so that the checks between entered.wait() and proceed.release() see
        // a thread that is certainly still running.
        proceed.wait();
        return 7;
    });
    ASSERT_TRUE(thread.start());
    entered.wait();
    EXPECT_TRUE(thread.isRunning());
    // The result is not there yet: the exit code reads 0 during the run and turns into 7 once the
    // body has returned and been joined.
    EXPECT_EQ(thread.exitCode(), 0);
    EXPECT_NE(idInside, Threads::currentThreadId());
    proceed.release();
    thread.wait();
    EXPECT_EQ(thread.exitCode(), 7);
    EXPECT_FALSE(thread.isRunning());
    // The id belongs to a run, not to the object; after the join it is 0 again, as before the
    // first start.
    EXPECT_EQ(thread.threadId(), 0u);
}

TEST(ThreadTest, StartWhileRunningAnswersFalseAndLeavesTheRunAlone)
{
    Threads::Semaphore entered(1, 0);
    // Atomic because the body counts on its own thread while the test reads.
    std::atomic<int> runs = 0;
    FunctionThread thread([&](Threads::Thread& self) {
        ++runs;
        entered.release();
        while (!self.stopRequested())
            std::this_thread::yield();
        return 5;
    });
    ASSERT_TRUE(thread.start());
    entered.wait();
    // The body is spinning until the stop request, so this second start meets a live run. The
    // count staying at 1 shows that no second body was launched, and exit code 5 that the first
    // one finished undisturbed.
    EXPECT_FALSE(thread.start());
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(runs, 1);
    thread.requestStop();
    thread.wait();
    EXPECT_EQ(thread.exitCode(), 5);
    EXPECT_EQ(runs, 1);
}

TEST(ThreadTest, RestartJoinsTheEndedRunAndClearsStopRequestAndExitCode)
{
    // Serves both runs: each one takes a single release, so the second run stays blocked until the
    // test releases again.
    Threads::Semaphore proceed(1, 0);
    std::atomic<int> runs = 0;
    std::atomic<bool> stopSeenAtStart = false;
    FunctionThread thread([&](Threads::Thread& self) {
        // Overwritten by each run, so the final check concerns the second one. The first run may
        // read either value, because requestStop() races with the start of its body.
        stopSeenAtStart = self.stopRequested();
        proceed.wait();
        // Gives every run its own result, 1 and then 2, so an exit code left over from the first
        // run cannot pass for that of the second.
        return ++runs;
    });
    ASSERT_TRUE(thread.start());
    // Sets the flag during the first run so that the restart has something to clear; the body does
    // not act on it and ends through proceed alone.
    thread.requestStop();
    proceed.release();
    // The first run ends on its own; start keeps answering false until it has.
    while (!thread.start())
        std::this_thread::yield();
    // Reads 0, not 1: the restart has dropped the first result, and the second run cannot have
    // delivered its 2 because it is still held by proceed.
    EXPECT_EQ(thread.exitCode(), 0);
    EXPECT_FALSE(thread.stopRequested());
    proceed.release();
    thread.wait();
    EXPECT_FALSE(stopSeenAtStart);
    EXPECT_EQ(thread.exitCode(), 2);
}

TEST(ThreadTest, BodySeesTheStopRequest)
{
    Threads::Semaphore entered(1, 0);
    FunctionThread thread([&](Threads::Thread& self) {
        entered.release();
        int64_t polls = 0;
        while (!self.stopRequested()) {
            ++polls;
            std::this_thread::yield();
        }
        // Either answer is correct. The request may arrive between entered.release() and the first
        // check, which gives 2 with no polls; otherwise the loop has run and the result is 1. The
        // test therefore asks for at least 1.
        return polls > 0 ? 1 : 2;
    });
    ASSERT_TRUE(thread.start());
    entered.wait();
    EXPECT_FALSE(thread.stopRequested());
    thread.requestStop();
    EXPECT_TRUE(thread.stopRequested());
    thread.wait();
    EXPECT_GE(thread.exitCode(), 1);
}

namespace {

// A thread that, unlike the rule, leaves stopping and joining to the base destructor.
class UnjoinedThread : public Threads::Thread {
public:
    UnjoinedThread(Threads::Semaphore& entered, std::atomic<bool>& sawStop)
        : FEntered(entered)
        , FSawStop(sawStop)
    {
    }
    int32_t execute() override
    {
        // The derived part dies before the base destructor joins: take everything now.
        Threads::Thread& self = *this;
        // Binds to the caller's atomic, which outlives the object. Reading FSawStop after the loop
        // would reach into a derived part that may already be gone, whereas stopRequested()
        // belongs to the base, which lives until its destructor has joined.
        std::atomic<bool>& sawStop = FSawStop;
        FEntered.release();
        while (!self.stopRequested())
            std::this_thread::yield();
        sawStop = true;
        return 0;
    }

private:
    Threads::Semaphore& FEntered;
    std::atomic<bool>& FSawStop;
};

} // namespace

TEST(ThreadTest, DestructorAsksARunningThreadToStopAndJoinsIt)
{
    Threads::Semaphore entered(1, 0);
    std::atomic<bool> sawStop = false;
    auto thread = std::make_unique<UnjoinedThread>(entered, sawStop);
    ASSERT_TRUE(thread->start());
    entered.wait();
    // Capturing begins when the body is already running, right before the destruction whose
    // message is checked.
    LogTest::LogCapture capture;
    // Blocks until the body has returned, so sawStop needs no further synchronisation before it is
    // checked.
    thread.reset();
    // Joined: the body has seen the request and returned.
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(capture.messages(),
        std::vector<std::string> { "Destroyed while running; asking the thread to stop and waiting for it" });
}

namespace {

// A body that deletes its own object, as fire-and-forget workers do.
class SelfDeletingThread : public Threads::Thread {
public:
    explicit SelfDeletingThread(Threads::Semaphore& done)
        : FDone(done)
    {
    }
    int32_t execute() override
    {
        // Taken into a local because FDone disappears with the object; after the delete the body
        // may touch nothing but locals.
        Threads::Semaphore& done = FDone;
        // The destructor runs on the very thread it would have to join, so it must not wait for
        // itself, and it must not report a thread destroyed while running.
        delete this;
        done.release();
        return 0;
    }

private:
    Threads::Semaphore& FDone;
};

} // namespace

TEST(ThreadTest, BodyMayDeleteItsOwnObject)
{
    Threads::Semaphore done(1, 0);
    LogTest::LogCapture capture;
    // Ownership passes to the body. Once start() has succeeded the object may be gone at any
    // moment, so the pointer is not used again.
    auto* thread = new SelfDeletingThread(done);
    ASSERT_TRUE(thread->start());
    // The release follows the delete in the body, so after this wait the destructor has finished
    // and whatever it logged would be in the capture.
    EXPECT_TRUE(done.wait(Threads::Infinite));
    EXPECT_TRUE(capture.messages().empty()) << "a body that ends by deleting its object is no fault";
}

// Linux keeps 15 bytes of a thread name plus the closing zero. "ImageProducerThread" has 19 bytes,
// so the system holds "ImageProducerTh" while name() still answers the full text.
TEST(ThreadTest, NamesReachTheSystemCutTo15Bytes)
{
    struct Case {
        const char* name;
        const char* kept;
    };
    const Case cases[] = {
        { "ScanThread", "ScanThread" },
        { "ImageProducerThread", "ImageProducerTh" },
    };
    for (const Case& c : cases) {
        Threads::Semaphore named(1, 0);
        Threads::Semaphore proceed(1, 0);
        std::string seen;
        FunctionThread thread([&](Threads::Thread& self) {
            self.setName(c.name);
            seen = systemNameOf(Threads::currentThreadId());
            named.release();
            proceed.wait();
            return 0;
        });
        ASSERT_TRUE(thread.start());
        named.wait();
        EXPECT_EQ(seen, c.kept);
        EXPECT_EQ(thread.name(), c.name);
        // Renamed by the owner while running.
        thread.setName("Owner named");
        // Must come before proceed.release(): while the body is held, threadId() is not 0 and the
        // thread still has its comm entry.
        EXPECT_EQ(systemNameOf(thread.threadId()), "Owner named");
        proceed.release();
        thread.wait();
    }
}

TEST(ThreadTest, NameGivenBeforeStartAppliesToEveryRun)
{
    std::string seen;
    FunctionThread thread([&](Threads::Thread&) {
        seen = systemNameOf(Threads::currentThreadId());
        return 0;
    });
    // No system thread exists yet, so the object has to keep the name and apply it at each start.
    thread.setName("WriterThread");
    for (int run = 0; run < 2; ++run) {
        // Without this the second run could pass on the text left by the first.
        seen.clear();
        ASSERT_TRUE(thread.start());
        thread.wait();
        EXPECT_EQ(seen, "WriterThread");
    }
}

TEST(ThreadTest, SystemNameCutsBeforeAnIncompleteUTF8Sequence)
{
    struct Case {
        std::string name;
        std::string kept;
    };
    // With 14 ASCII bytes, "é" takes bytes 15 and 16; a plain cut at 15 would leave a lone C3, so
    // 14 bytes are kept. With 13 ASCII bytes "é" ends exactly at 15 and stays, and just the x
    // goes.
    const Case cases[] = {
        { "", "" },
        { "123456789012345", "123456789012345" },
        { "1234567890123456", "123456789012345" },
        // "é" (C3 A9) would straddle byte 15.
        { "12345678901234\xC3\xA9", "12345678901234" },
        { "1234567890123\xC3\xA9x", "1234567890123\xC3\xA9" },
        // A 4-byte sequence starting at byte 13.
        { "1234567890123\xF0\x9F\x98\x80", "1234567890123" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Threads::systemThreadName(c.name), c.kept) << c.name;
}

TEST(ThreadTest, EachThreadSeedsItsGeneratorWithItsIdAndTheTickCount)
{
    uint32_t id = 0;
    uint32_t firstDraw = 0;
    FunctionThread thread([&](Threads::Thread&) {
        id = Threads::currentThreadId();
        // Has to be the first draw of the thread, since it is compared with the first draw after a
        // fresh seeding below.
        firstDraw = Utils::randomDraw();
        return 0;
    });
    // The seeding takes place somewhere between start() and the end of wait(), so its tick lies
    // between before and after, both included.
    const uint32_t before = Utils::tickCount();
    ASSERT_TRUE(thread.start());
    thread.wait();
    const uint32_t after = Utils::tickCount();

    bool found = false;
    // Compares with != and not <, so the search survives a wrap of the 32-bit counter: from
    // 0xFFFFFFFE to 1 it tries 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1, then stops at 2.
    for (uint32_t tick = before; !found && tick != after + 1; ++tick) {
        Utils::seedRandom(id ^ tick);
        found = Utils::randomDraw() == firstDraw;
    }
    EXPECT_TRUE(found);
}

TEST(ThreadTest, PriorityLevelsChangeNothing)
{
    FunctionThread thread([](Threads::Thread&) { return 3; });
    for (int32_t level : { 0, 2, 4, 5, -1 })
        thread.setPriority(level);
    ASSERT_TRUE(thread.start());
    // The body may be running or already finished at this point; the call has to be harmless in
    // both cases.
    thread.setPriority(4);
    thread.wait();
    EXPECT_EQ(thread.exitCode(), 3);
}

TEST(ThreadTest, DumpShowsStateExitCodeAndName)
{
    FunctionThread thread([](Threads::Thread&) { return 7; });
    thread.setName("Dump me");
    ASSERT_TRUE(thread.start());
    thread.wait();
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.dumpObject(thread);
    // Dumped after the join, so the values are settled: the id is back to 0, and ExitCode holds
    // the body's 7.
    EXPECT_EQ(out.str(), "[FunctionThread: Finished=1 StopRequested=0 ThreadId=0 ExitCode=7 Name='Dump me']");
}
