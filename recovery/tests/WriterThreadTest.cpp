// The writer thread copies each request's extents through the read cache into its writer and
// hands every request back exactly once: completed, refused by the writer, or cancelled.
#include "recovery/src/WriterThread.h"

#include "deviceutils/src/BlockReaderCacheNew.h"
#include "foundation/src/Utils/Time.h"
#include "recovery/src/WriteRequest.h"
#include "recovery/tests/EngineTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

using namespace EngineTest;

namespace {

constexpr uint64_t ImageBlocks = 8192; // 4 MiB, four cache chunks

std::vector<uint8_t> patternBytes()
{
    std::vector<uint8_t> bytes(ImageBlocks * 512);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t((i / 512) * 7 + i % 251);
    return bytes;
}

struct Fixture {
    Fixture()
        : Bytes(std::make_shared<const std::vector<uint8_t>>(patternBytes()))
    {
        EXPECT_EQ(DeviceUtils::BlockReaderCacheNew::create(
                      std::make_shared<FaultyBlockReader>(Bytes, std::set<uint64_t> {}, ~uint64_t(0)), 1048576,
                      Cache),
            ErrorCodes::resOK);
    }
    ~Fixture() { Cache->flushReports(); }

    std::vector<uint8_t> slice(uint64_t offset, uint64_t length) const
    {
        return std::vector<uint8_t>(Bytes->begin() + ptrdiff_t(offset), Bytes->begin() + ptrdiff_t(offset + length));
    }

    std::shared_ptr<const std::vector<uint8_t>> Bytes;
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> Cache;
};

struct Returned {
    KN::FileWriter* Writer;
    bool Failed;
};

/// Takes requests back until none is pending.
std::vector<Returned> collectAll(KN::WriterThread& thread)
{
    std::vector<Returned> result;
    while (thread.getPendingCount() != 0) {
        KN::RecoverableFile* file = nullptr;
        KN::FileWriter* writer = nullptr;
        bool failed = false;
        if (thread.takeFinished(file, writer, failed))
            result.push_back({ writer, failed });
        else
            Utils::sleepMs(1);
    }
    return result;
}

/// Holds the writer thread inside its first write until released.
class GateWriter : public MemoryWriter {
public:
    bool write(const uint8_t* bytes, uint32_t length) override
    {
        std::unique_lock lock(FLock);
        FInside = true;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FOpen; });
        return MemoryWriter::write(bytes, length);
    }
    bool isInside()
    {
        const std::lock_guard lock(FLock);
        return FInside;
    }
    void waitInside()
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FInside; });
    }
    void open()
    {
        const std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FInside = false;
    bool FOpen = false;
};

} // namespace

TEST(WriterThreadTest, ExtentsArriveInOrderAndEmptyOnesAreSkipped)
{
    Fixture fixture;
    KN::WriterThread thread(fixture.Cache, 0);
    MemoryWriter empty;
    MemoryWriter pieces;
    // Crosses chunk borders and needs several quarter-chunk pieces; a zero-length extent in
    // the middle adds nothing.
    const KN::WriterThread::ExtentList extents { { 3 * 1048576 - 1000, 700000 }, { 512, 0 }, { 10, 90 } };
    ASSERT_TRUE(thread.submit({}, nullptr, &empty));
    ASSERT_TRUE(thread.submit(extents, nullptr, &pieces));
    EXPECT_EQ(thread.getPendingCount(), 2u);
    const auto returned = collectAll(thread);
    ASSERT_EQ(returned.size(), 2u);
    for (const Returned& r : returned)
        EXPECT_FALSE(r.Failed);

    EXPECT_EQ(empty.FWrites, 0);
    EXPECT_EQ(empty.FFinishes, 1);
    std::vector<uint8_t> expected = fixture.slice(3 * 1048576 - 1000, 700000);
    const auto tail = fixture.slice(10, 90);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_TRUE(pieces.FBytes == expected);
    EXPECT_EQ(pieces.FWrites, 5) << "a quarter chunk at most, none across a chunk: 1000, 262144, 262144, 174712, 90";
    EXPECT_EQ(pieces.FFinishes, 1);
    EXPECT_EQ(pieces.FAborts, 0);
}

TEST(WriterThreadTest, RefusedWriteEndsOnlyItsExtentAndAbortsTheFile)
{
    Fixture fixture;
    KN::WriterThread thread(fixture.Cache, 0);
    MemoryWriter writer;
    writer.FRefuseWrite = [](int write) { return write == 1; };
    ASSERT_TRUE(thread.submit({ { 0, 1000 }, { 4096, 100 }, { 8192, 50 } }, nullptr, &writer));
    const auto returned = collectAll(thread);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_TRUE(returned[0].Failed);
    EXPECT_EQ(writer.FWrites, 3) << "the second and third extent are still written";
    auto expected = fixture.slice(4096, 100);
    const auto third = fixture.slice(8192, 50);
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_TRUE(writer.FBytes == expected);
    EXPECT_EQ(writer.FAborts, 1);
    EXPECT_EQ(writer.FFinishes, 0);
}

TEST(WriterThreadTest, CancelAnswersEveryQueuedRequestFailedWithoutWrites)
{
    Fixture fixture;
    KN::WriterThread thread(fixture.Cache, 0);
    GateWriter gate;
    ASSERT_TRUE(thread.submit({ { 0, 600000 } }, nullptr, &gate));
    std::vector<MemoryWriter> queued(10);
    for (MemoryWriter& writer : queued)
        ASSERT_TRUE(thread.submit({ { 0, 512 } }, nullptr, &writer));
    gate.waitInside();
    thread.cancel();
    gate.open();
    const auto returned = collectAll(thread);
    ASSERT_EQ(returned.size(), 11u);
    for (const Returned& r : returned)
        EXPECT_TRUE(r.Failed);
    EXPECT_EQ(gate.FWrites, 1) << "the copy in progress stops after its current piece";
    EXPECT_EQ(gate.FAborts, 1);
    for (const MemoryWriter& writer : queued) {
        EXPECT_EQ(writer.FWrites, 0);
        EXPECT_EQ(writer.FAborts, 1);
        EXPECT_EQ(writer.FFinishes, 0);
    }
}

TEST(WriterThreadTest, UnboundedSubmitGrowsWhileBoundedSubmitStopsAtThePool)
{
    Fixture fixture;
    KN::WriterThread thread(fixture.Cache, 0);
    GateWriter gate;
    ASSERT_TRUE(thread.submit({ { 0, 512 } }, nullptr, &gate));
    gate.waitInside();

    // The thread holds one request; the pool runs dry after about a hundred more.
    std::vector<MemoryWriter> bounded(200);
    size_t accepted = 0;
    while (accepted < bounded.size() && thread.trySubmit({ { 0, 512 } }, nullptr, &bounded[accepted]))
        ++accepted;
    EXPECT_GE(accepted, 99u);
    EXPECT_LE(accepted, 101u);
    EXPECT_EQ(thread.getPendingCount(), accepted + 1) << "a refused request is not counted";
    thread.reserve(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(thread.trySubmit({ { 0, 512 } }, nullptr, &bounded[accepted++]));

    std::vector<MemoryWriter> unbounded(200);
    for (MemoryWriter& writer : unbounded)
        ASSERT_TRUE(thread.submit({ { 512, 512 } }, nullptr, &writer));
    gate.open();
    const auto returned = collectAll(thread);
    EXPECT_EQ(returned.size(), 1 + accepted + unbounded.size());
    for (const Returned& r : returned)
        EXPECT_FALSE(r.Failed);
    for (const MemoryWriter& writer : unbounded)
        EXPECT_TRUE(writer.FBytes == fixture.slice(512, 512));
}

// Unreadable bytes cost only themselves: the file comes back whole with zeros in their place
// and the ranges listed, in the file's own offsets; a file beside them is untouched. Cases: one
// bad block inside an extent, a block at an extent's start in a file's second extent, and a
// chunk of which nothing could be read.
TEST(WriterThreadTest, UnreadableBytesComeAsZerosAndAreListed)
{
    auto bytes = std::make_shared<const std::vector<uint8_t>>(patternBytes());
    std::set<uint64_t> bad { 100, 300 };
    for (uint64_t b = 2048; b < 4096; ++b)
        bad.insert(b); // the second chunk, whole
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache;
    ASSERT_EQ(DeviceUtils::BlockReaderCacheNew::create(
                  std::make_shared<FaultyBlockReader>(bytes, bad, ~uint64_t(0)), 1048576, cache),
        ErrorCodes::resOK);
    using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
    struct Case {
        const char* Label;
        KN::WriterThread::ExtentList Extents;
        Ranges Unreadable; // in the file
    };
    const std::vector<Case> cases {
        { "beside", { { 101 * 512, 1024 } }, {} },
        { "one block inside", { { 99 * 512, 1536 } }, { { 512, 1024 } } },
        { "second extent's first block", { { 200 * 512, 700 }, { 300 * 512, 1000 } }, { { 700, 1212 } } },
        { "a chunk unreadable whole", { { 2000 * 512, 100 * 512 } }, { { 48 * 512, 100 * 512 } } },
    };
    {
        KN::WriterThread thread(cache, 0);
        std::vector<MemoryWriter> writers(cases.size());
        for (size_t i = 0; i < cases.size(); ++i)
            ASSERT_TRUE(thread.submit(cases[i].Extents, nullptr, &writers[i]));
        std::map<const KN::FileWriter*, Ranges> unreadable;
        for (size_t back = 0; back < cases.size();) {
            KN::WriteRequest* request = nullptr;
            if (!thread.popFinished(request)) {
                Utils::sleepMs(1);
                continue;
            }
            EXPECT_FALSE(request->FFailed);
            unreadable[request->FWriter] = request->FUnreadable;
            delete request;
            ++back;
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].Label);
            std::vector<uint8_t> expected;
            for (const auto& [offset, length] : cases[i].Extents) {
                for (uint64_t at = offset; at < offset + length; ++at)
                    expected.push_back(bad.count(at / 512) ? 0 : (*bytes)[at]);
            }
            EXPECT_EQ(writers[i].FFinishes, 1);
            EXPECT_EQ(writers[i].FAborts, 0);
            EXPECT_TRUE(writers[i].FBytes == expected);
            EXPECT_EQ(unreadable[&writers[i]], cases[i].Unreadable);
        }
    }
    cache->flushReports();
}

TEST(WriterThreadTest, StopReturnsWhatIsStillQueuedFailed)
{
    Fixture fixture;
    auto thread = std::make_unique<KN::WriterThread>(fixture.Cache, 0);
    GateWriter gate;
    ASSERT_TRUE(thread->submit({ { 0, 512 } }, nullptr, &gate));
    gate.waitInside();
    std::vector<MemoryWriter> queued(5);
    for (MemoryWriter& writer : queued)
        ASSERT_TRUE(thread->submit({ { 0, 512 } }, nullptr, &writer));
    thread->requestStop();
    gate.open();
    thread->wait();
    const auto returned = collectAll(*thread);
    ASSERT_EQ(returned.size(), 6u);
    for (size_t i = 1; i < returned.size(); ++i)
        EXPECT_TRUE(returned[i].Failed);
    for (const MemoryWriter& writer : queued) {
        EXPECT_EQ(writer.FWrites, 0);
        EXPECT_EQ(writer.FAborts, 0) << "a stop leaves the writer untouched";
    }
}

// --- several threads ---------------------------------------------------------------------------

namespace {

/// Waits for the writer's first write with a deadline: false when no thread entered it.
bool enteredWithin(GateWriter& gate, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!gate.isInside() && std::chrono::steady_clock::now() < deadline)
        Utils::sleepMs(1);
    return gate.isInside();
}

/// Each writer counted once by pointer; none missing, none twice.
void expectEachOnce(const std::vector<Returned>& returned, const std::vector<const KN::FileWriter*>& writers)
{
    std::map<const KN::FileWriter*, int> seen;
    for (const Returned& r : returned)
        ++seen[r.Writer];
    EXPECT_EQ(seen.size(), writers.size());
    for (const KN::FileWriter* writer : writers)
        EXPECT_EQ(seen[writer], 1);
}

} // namespace

// Files are copied side by side: as many files as threads are held inside their first write at
// once, and every other request still comes back once, whole and in its own order of bytes.
TEST(WriterThreadTest, SeveralThreadsCopyFilesSideBySideAndAnswerEachOnce)
{
    constexpr uint32_t Threads = 3;
    Fixture fixture;
    KN::WriterThread thread(fixture.Cache, 0, Threads);
    EXPECT_EQ(thread.threadCount(), Threads);
    std::vector<GateWriter> gates(Threads);
    for (GateWriter& gate : gates)
        ASSERT_TRUE(thread.submit({ { 1048576 + 100, 300000 } }, nullptr, &gate));
    for (GateWriter& gate : gates)
        EXPECT_TRUE(enteredWithin(gate, 30)) << "one thread for each held file";

    // Odd lengths and offsets across chunk borders, a file in several extents.
    std::vector<MemoryWriter> queued(120);
    std::vector<KN::WriterThread::ExtentList> extents(queued.size());
    for (size_t i = 0; i < queued.size(); ++i) {
        const uint64_t offset = (i * 37813) % (ImageBlocks * 512 - 600000);
        extents[i] = { { offset, 1 + (i * 7919) % 500000 } };
        if (i % 3 == 0)
            extents[i].push_back({ i * 512, 777 });
        ASSERT_TRUE(thread.submit(extents[i], nullptr, &queued[i]));
    }
    for (GateWriter& gate : gates)
        gate.open();
    const auto returned = collectAll(thread);

    std::vector<const KN::FileWriter*> all;
    for (const GateWriter& gate : gates)
        all.push_back(&gate);
    for (const MemoryWriter& writer : queued)
        all.push_back(&writer);
    expectEachOnce(returned, all);
    for (const Returned& r : returned)
        EXPECT_FALSE(r.Failed);
    for (const GateWriter& gate : gates)
        EXPECT_TRUE(gate.FBytes == fixture.slice(1048576 + 100, 300000));
    for (size_t i = 0; i < queued.size(); ++i) {
        std::vector<uint8_t> expected;
        for (const auto& [offset, length] : extents[i]) {
            const auto part = fixture.slice(offset, length);
            expected.insert(expected.end(), part.begin(), part.end());
        }
        EXPECT_TRUE(queued[i].FBytes == expected) << "request " << i;
        EXPECT_EQ(queued[i].FFinishes, 1);
        EXPECT_EQ(queued[i].FAborts, 0);
    }
}

// While copies are held at different places, the lag the scan must respect is the slowest one's.
TEST(WriterThreadTest, CopyPositionIsTheSlowestThreads)
{
    Fixture fixture;
    KN::WriterThread thread(fixture.Cache, 0, 2);
    EXPECT_EQ(thread.getCopyPosition(), KN::WriterThread::NotCopying);
    GateWriter ahead;
    GateWriter behind;
    ASSERT_TRUE(thread.submit({ { 3 * 1048576, 512 } }, nullptr, &ahead));
    ASSERT_TRUE(enteredWithin(ahead, 30));
    EXPECT_EQ(thread.getCopyPosition(), 3u * 1048576);
    ASSERT_TRUE(thread.submit({ { 1048576 + 512, 512 } }, nullptr, &behind));
    EXPECT_TRUE(enteredWithin(behind, 30)) << "the second thread copies while the first is held";
    EXPECT_EQ(thread.getCopyPosition(), 1048576u + 512);
    behind.open();
    // Once the slower copy is done, the other one sets the lag again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (thread.getCopyPosition() != 3u * 1048576 && std::chrono::steady_clock::now() < deadline)
        Utils::sleepMs(1);
    EXPECT_EQ(thread.getCopyPosition(), 3u * 1048576);
    ahead.open();
    EXPECT_EQ(collectAll(thread).size(), 2u);
    EXPECT_EQ(thread.getCopyPosition(), KN::WriterThread::NotCopying);
}

// The scan must also keep what a held copy still reads later (another extent of its file, lying
// before the current one) and where requests no thread took yet start; a refused request or an
// empty one counts for nothing.
TEST(WriterThreadTest, CopyPositionCoversLaterExtentsAndWaitingRequests)
{
    Fixture fixture;
    KN::WriterThread thread(fixture.Cache, 0, 1);
    GateWriter held;
    ASSERT_TRUE(thread.submit({ { 3 * 1048576, 512 }, { 2 * 1048576, 512 } }, nullptr, &held));
    ASSERT_TRUE(enteredWithin(held, 30));
    EXPECT_EQ(thread.getCopyPosition(), 2u * 1048576) << "the file's second extent";

    MemoryWriter empty;
    ASSERT_TRUE(thread.submit({}, nullptr, &empty));
    EXPECT_EQ(thread.getCopyPosition(), 2u * 1048576);
    std::vector<MemoryWriter> waiting(120);
    size_t accepted = 0;
    while (accepted < waiting.size()
        && thread.trySubmit({ { 1048576 + 512 * accepted, 512 } }, nullptr, &waiting[accepted]))
        ++accepted;
    ASSERT_LT(accepted, waiting.size()) << "the pool ran dry";
    EXPECT_EQ(thread.getCopyPosition(), 1048576u) << "the first waiting request";
    MemoryWriter refused;
    EXPECT_FALSE(thread.trySubmit({ { 0, 512 } }, nullptr, &refused));
    EXPECT_EQ(thread.getCopyPosition(), 1048576u) << "a refused request is not waited for";

    held.open();
    EXPECT_EQ(collectAll(thread).size(), 2 + accepted);
    EXPECT_EQ(thread.getCopyPosition(), KN::WriterThread::NotCopying);
    for (size_t i = 0; i < accepted; ++i)
        EXPECT_TRUE(waiting[i].FBytes == fixture.slice(1048576 + 512 * i, 512));
}

// A cancel or a stop reaches every thread: copies in progress stop after their piece, queued
// requests come back failed (aborted on a cancel, untouched on a stop), each exactly once.
TEST(WriterThreadTest, CancelAndStopReachEveryThread)
{
    for (const bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "stop" : "cancel");
        constexpr uint32_t Threads = 4;
        Fixture fixture;
        auto thread = std::make_unique<KN::WriterThread>(fixture.Cache, 0, Threads);
        std::vector<GateWriter> gates(Threads);
        for (GateWriter& gate : gates)
            ASSERT_TRUE(thread->submit({ { 0, 600000 } }, nullptr, &gate));
        for (GateWriter& gate : gates)
            EXPECT_TRUE(enteredWithin(gate, 30));
        std::vector<MemoryWriter> queued(40);
        for (MemoryWriter& writer : queued)
            ASSERT_TRUE(thread->submit({ { 512, 512 } }, nullptr, &writer));
        if (stop)
            thread->requestStop();
        else
            thread->cancel();
        for (GateWriter& gate : gates)
            gate.open();
        if (stop)
            thread->wait();
        const auto returned = collectAll(*thread);

        std::vector<const KN::FileWriter*> all;
        for (const GateWriter& gate : gates)
            all.push_back(&gate);
        for (const MemoryWriter& writer : queued)
            all.push_back(&writer);
        expectEachOnce(returned, all);
        for (const Returned& r : returned)
            EXPECT_TRUE(r.Failed);
        for (const GateWriter& gate : gates) {
            EXPECT_EQ(gate.FWrites, 1) << "the copy in progress stops after its current piece";
            EXPECT_EQ(gate.FAborts, 1);
            EXPECT_EQ(gate.FFinishes, 0);
        }
        for (const MemoryWriter& writer : queued) {
            EXPECT_EQ(writer.FWrites, 0);
            EXPECT_EQ(writer.FAborts, stop ? 0 : 1);
            EXPECT_EQ(writer.FFinishes, 0);
        }
    }
}

// The device goes away under several copies: what lies before the removal is copied whole,
// what reaches past it fails, and every request still comes back once.
TEST(WriterThreadTest, DeviceGoneUnderSeveralThreadsAnswersEachOnce)
{
    auto bytes = std::make_shared<const std::vector<uint8_t>>(patternBytes());
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache;
    constexpr uint64_t NotReadyFrom = 2 * 2048; // 2 MiB
    ASSERT_EQ(DeviceUtils::BlockReaderCacheNew::create(
                  std::make_shared<FaultyBlockReader>(bytes, std::set<uint64_t> {}, NotReadyFrom), 1048576, cache),
        ErrorCodes::resOK);
    {
        KN::WriterThread thread(cache, 0, 3);
        std::vector<MemoryWriter> writers(60);
        std::vector<uint64_t> ends(writers.size());
        for (size_t i = 0; i < writers.size(); ++i) {
            const uint64_t offset = i * 65536 + 100;
            const uint64_t length = 30000 + (i % 5) * 40000;
            ends[i] = offset + length;
            ASSERT_TRUE(thread.submit({ { offset, length } }, nullptr, &writers[i]));
        }
        const auto returned = collectAll(thread);
        std::vector<const KN::FileWriter*> all;
        for (const MemoryWriter& writer : writers)
            all.push_back(&writer);
        expectEachOnce(returned, all);
        for (size_t i = 0; i < writers.size(); ++i) {
            const bool readable = ends[i] <= NotReadyFrom * 512;
            EXPECT_EQ(writers[i].FFinishes, readable ? 1 : 0) << "request " << i;
            EXPECT_EQ(writers[i].FAborts, readable ? 0 : 1) << "request " << i;
            if (readable) {
                EXPECT_TRUE(writers[i].FBytes == std::vector<uint8_t>(bytes->begin() + ptrdiff_t(i * 65536 + 100),
                                                     bytes->begin() + ptrdiff_t(ends[i])));
            }
        }
    }
    cache->flushReports();
}
