// The writer thread copies each request's extents through the read cache into its writer and
// hands every request back exactly once: completed, refused by the writer, or cancelled.
#include "recovery/src/WriterThread.h"

#include "deviceutils/src/BlockReaderCacheNew.h"
#include "foundation/src/Utils/Time.h"
#include "recovery/src/WriteRequest.h"
#include "recovery/tests/EngineTesting.h"

#include <gtest/gtest.h>

#include <condition_variable>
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

TEST(WriterThreadTest, UnreadableBytesFailTheFile)
{
    auto bytes = std::make_shared<const std::vector<uint8_t>>(patternBytes());
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache;
    ASSERT_EQ(DeviceUtils::BlockReaderCacheNew::create(
                  std::make_shared<FaultyBlockReader>(bytes, std::set<uint64_t> { 100 }, ~uint64_t(0)), 1048576, cache),
        ErrorCodes::resOK);
    {
        KN::WriterThread thread(cache, 0);
        MemoryWriter onBad;
        MemoryWriter beside;
        ASSERT_TRUE(thread.submit({ { 99 * 512, 1024 } }, nullptr, &onBad));
        ASSERT_TRUE(thread.submit({ { 101 * 512, 1024 } }, nullptr, &beside));
        const auto returned = collectAll(thread);
        ASSERT_EQ(returned.size(), 2u);
        EXPECT_TRUE(returned[0].Failed);
        EXPECT_FALSE(returned[1].Failed);
        EXPECT_EQ(onBad.FAborts, 1);
        EXPECT_EQ(beside.FFinishes, 1);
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
