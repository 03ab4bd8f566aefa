// DeviceUtils::BlockReaderCacheNew over a fake source: exactly-once reports, re-reading of
// failed chunks, statistics, eviction, and shutdown with requests still queued.
#include "deviceutils/src/BlockReaderCacheChunk.h"
#include "deviceutils/src/BlockReaderCacheNew.h"
#include "deviceutils/tests/FakeBlockReader.h"

#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

using namespace CacheTest;
using DeviceUtils::BlockReaderCacheChunk;
using DeviceUtils::BlockReaderCacheNew;

namespace {

constexpr uint32_t Chunk = 65536; // 128 blocks of 512 bytes

std::shared_ptr<BlockReaderCacheNew> makeCache(const std::shared_ptr<FakeBlockReader>& source,
    RecordingHandler& handler, uint32_t chunkSize = Chunk)
{
    auto cache = std::make_shared<BlockReaderCacheNew>(source, chunkSize);
    cache->setReadAheadChunks(4);
    cache->setReadCompletionHandler(&handler);
    cache->setDefectHandler(&handler);
    return cache;
}

// Checks a chunk's bytes against the source: blocks read equal it, the rest are zeros.
void expectChunkBytes(const BlockReaderCacheChunk& chunk, uint64_t sourceBlocks, const std::set<uint64_t>& bad = {})
{
    const uint64_t base = chunk.chunkIndex() * chunk.chunkSize();
    for (uint32_t i = 0; i < chunk.chunkSize(); ++i) {
        const uint64_t block = (base + i) / 512;
        const bool readable = block < sourceBlocks && !bad.count(block);
        const uint8_t expected = readable ? sourceByte(base + i) : 0;
        ASSERT_EQ(chunk.data()[i], expected) << "chunk " << chunk.chunkIndex() << " byte " << i;
        ASSERT_EQ(chunk.isReadable(i, 1), !bad.count(block)) << "byte " << i;
    }
}

} // namespace

TEST(BlockReaderCacheTest, EveryChunkIsReportedOnceWithTheBlocksRead)
{
    // 1000 blocks: 7 whole chunks and a last one of 104 blocks followed by zeros.
    auto source = std::make_shared<FakeBlockReader>(1000);
    RecordingHandler handler;
    auto cache = makeCache(source, handler);
    ASSERT_EQ(cache->chunkCount(), 8u);
    for (uint64_t index = 0; index < 8; ++index) {
        const auto chunk = cache->getChunk(index);
        ASSERT_TRUE(chunk) << index;
        EXPECT_EQ(chunk->result(), ErrorCodes::resOK);
        expectChunkBytes(*chunk, 1000);
    }
    // Past the last chunk: nothing, counted as a miss.
    const uint64_t missesBefore = cache->totalStatistics().FMisses;
    EXPECT_FALSE(cache->getChunk(8));
    EXPECT_EQ(cache->totalStatistics().FMisses, missesBefore + 1);
    cache->flushReports();

    const auto times = handler.timesReported();
    ASSERT_EQ(times.size(), 1000u);
    for (const auto& [block, n] : times)
        ASSERT_EQ(n, 1) << "block " << block;
    EXPECT_TRUE(handler.defectBlocks().empty());
    EXPECT_EQ(handler.reports().back(), (Report { ErrorCodes::resOK, 896, 104 }));
    // Each chunk was read from the source exactly once, the short one only up to its end.
    for (const Read& read : source->reads())
        EXPECT_EQ(read.count, read.first == 896 ? 104u : 128u);
    EXPECT_EQ(source->reads().size(), 8u);
}

struct FailureCase {
    const char* name;
    std::set<uint64_t> bad;      // blocks that answer resIOError
    uint64_t notReadyFrom;       // first block that answers resNotReady
    std::vector<Report> reports; // the reports of chunk 1 (blocks 128 to 255), in order
    bool served;                 // whether getChunk hands the chunk out
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

constexpr uint64_t Never = ~uint64_t(0);
constexpr auto OK = ErrorCodes::resOK;
constexpr auto IO = ErrorCodes::resIOError;
constexpr auto NR = ErrorCodes::resNotReady;

const FailureCase FailureCases[] = {
    { "OneBadBlock", { 200 }, Never, { { OK, 128, 72 }, { IO, 200, 1 }, { OK, 201, 55 } }, true },
    // Preferred runs are 16 blocks: a bad run across a run border costs only its blocks.
    { "BadRunAcrossPreferredRuns", { 158, 159, 160, 161 }, Never,
        { { OK, 128, 30 }, { IO, 158, 4 }, { OK, 162, 94 } }, true },
    { "FirstAndLastBlock", { 128, 255 }, Never, { { IO, 128, 1 }, { OK, 129, 126 }, { IO, 255, 1 } }, true },
    { "WholeChunkBad", {}, Never, {}, false }, // filled in below: every block of chunk 1
    // A device that has gone is not read again block by block.
    { "DeviceGone", {}, 128, { { NR, 128, 128 } }, false },
    { "DeviceGoneWhileRereading", { 130 }, 180, { { OK, 128, 2 }, { IO, 130, 1 }, { OK, 131, 49 }, { NR, 180, 76 } },
        true },
};

class BlockReaderCacheFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(BlockReaderCacheFailureTest, FailedChunksAreReadAgainBlockByBlock)
{
    FailureCase c = GetParam();
    if (std::string(c.name) == "WholeChunkBad") {
        for (uint64_t b = 128; b < 256; ++b)
            c.bad.insert(b);
        c.reports = { { IO, 128, 128 } };
    }
    auto source = std::make_shared<FakeBlockReader>(512);
    source->setBad(c.bad);
    source->setNotReadyFrom(c.notReadyFrom);
    RecordingHandler handler;
    auto cache = makeCache(source, handler);
    cache->setReadAheadChunks(0); // only the chunk asked for is read

    const auto chunk = cache->getChunk(1);
    ASSERT_EQ(bool(chunk), c.served);
    if (chunk) {
        std::set<uint64_t> unreadable;
        for (const Report& r : c.reports)
            for (uint64_t b = r.first; r.result != OK && b < r.first + r.count; ++b)
                unreadable.insert(b);
        EXPECT_NE(chunk->result(), OK);
        expectChunkBytes(*chunk, 512, unreadable);
    }
    // Asked again, the chunk is not read again.
    const size_t readsBefore = source->reads().size();
    EXPECT_EQ(bool(cache->getChunk(1)), c.served);
    EXPECT_EQ(source->reads().size(), readsBefore);
    cache->flushReports();
    EXPECT_EQ(handler.reports(), c.reports);
}

INSTANTIATE_TEST_SUITE_P(Sources, BlockReaderCacheFailureTest, testing::ValuesIn(FailureCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockReaderCacheTest, AChunkReadAgainSkipsTheBlocksKnownBad)
{
    // Chunk 1 holds a bad run and a bad block; chunk 2 is bad throughout.
    std::set<uint64_t> bad { 150, 151, 152, 200 };
    for (uint64_t b = 256; b < 384; ++b)
        bad.insert(b);
    auto source = std::make_shared<FakeBlockReader>(128 * 8);
    source->setBad(bad);
    RecordingHandler handler;
    auto cache = makeCache(source, handler);
    cache->setReadAheadChunks(0);
    cache->setMemoryLimit(1); // every unpinned chunk goes at the next round

    ASSERT_TRUE(cache->getChunk(1));
    EXPECT_FALSE(cache->getChunk(2));
    for (int round = 0; round < 3; ++round) {
        // Evicted by reads of other chunks, then read again: only the runs between the bad ones.
        ASSERT_TRUE(cache->getChunk(4 + round));
        ASSERT_TRUE(cache->getChunk(7));
        const auto chunk = cache->getChunk(1);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->result(), IO);
        expectChunkBytes(*chunk, 128 * 8, bad);
    }
    for (const uint64_t block : bad) {
        int reads = 0;
        for (const Read& read : source->reads())
            reads += read.first <= block && block < read.first + read.count ? 1 : 0;
        ASSERT_EQ(reads, 2) << "block " << block; // with its chunk, then alone
    }
    cache->flushReports();
    const auto times = handler.timesReported();
    for (const uint64_t block : bad)
        EXPECT_EQ(times.at(block), 1) << "block " << block;
    EXPECT_EQ(handler.defectBlocks(), bad);
    EXPECT_EQ(times.at(128), 4); // a good block is read and reported each time
}

TEST(BlockReaderCacheTest, ReportsWithoutHandlerAreDropped)
{
    auto source = std::make_shared<FakeBlockReader>(512);
    source->setBad({ 5 });
    auto cache = std::make_shared<BlockReaderCacheNew>(source, Chunk);
    EXPECT_TRUE(cache->getChunk(0));
    EXPECT_TRUE(cache->getChunk(3));
    cache->flushReports();
}

TEST(BlockReaderCacheTest, StatisticsAreWrittenAtThe1001stAnd2001stRequest)
{
    auto source = std::make_shared<FakeBlockReader>(1024);
    RecordingHandler handler;
    auto cache = makeCache(source, handler);
    LogTest::LogCapture capture;
    const std::string site = "[DeviceUtils::BlockReaderCacheNew::getChunk] this=[BlockReaderCacheNew:]: ";
    std::vector<std::string> reports; // "request number: message"
    for (int i = 1; i <= 2001; ++i) {
        ASSERT_TRUE(cache->getChunk(uint64_t(i) % 8));
        for (const std::string& line : capture.lines()) {
            if (const size_t at = line.find(site); at != std::string::npos)
                reports.push_back(std::to_string(i) + ": " + line.substr(at + site.size()));
        }
    }
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports[0], "1001: Requests=1000");
    EXPECT_EQ(reports[1].rfind("1001: Period: WaitTime=", 0), 0u) << reports[1];
    EXPECT_EQ(reports[2].rfind("1001: Total : WaitTime=", 0), 0u) << reports[2];
    EXPECT_EQ(reports[3], "2001: Requests=2000");
    // The second period holds only hits on the eight chunks read long before.
    EXPECT_NE(reports[4].find(" ImmediateCacheHitPercent=100 "), std::string::npos) << reports[4];
    EXPECT_NE(reports[4].find(" ImmediateCacheHits=1000 "), std::string::npos) << reports[4];
    const std::string names[] = { "WaitTime=", "ImmediateCacheHitPercent=", "DelayedCacheHitPercent=",
        "CacheMissPercent=", "UnusedCachePercent=", "ImmediateCacheHits=", "DelayedCacheHits=", "CacheMisses=",
        "NonImmediateReadAheadCount=" };
    size_t at = 0;
    for (const std::string& name : names) {
        const size_t found = reports[5].find(name, at);
        ASSERT_NE(found, std::string::npos) << name << " in order in " << reports[5];
        at = found;
    }
}

TEST(BlockReaderCacheTest, PinnedChunksAreNeverEvicted)
{
    auto source = std::make_shared<FakeBlockReader>(128 * 64);
    RecordingHandler handler;
    auto cache = makeCache(source, handler);
    cache->setMemoryLimit(1); // below one chunk: everything unpinned goes at the next round

    auto pinned = cache->getChunk(0);
    ASSERT_TRUE(pinned);
    const uint8_t* bytes = pinned->data();
    for (uint64_t index = 1; index < 64; ++index)
        ASSERT_TRUE(cache->getChunk(index)) << index;
    // Still there: asked again, it is not read again, and it is the same buffer.
    auto again = cache->getChunk(0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data(), bytes);
    EXPECT_EQ(source->readsFrom(0), 1u);
    expectChunkBytes(*again, 128 * 64);

    // Released, it goes at the next eviction round and is read again when asked for.
    pinned.reset();
    again.reset();
    // The round after the miss on 40 has run once the miss on 50 is answered.
    ASSERT_TRUE(cache->getChunk(40));
    ASSERT_TRUE(cache->getChunk(50));
    ASSERT_TRUE(cache->getChunk(0));
    EXPECT_EQ(source->readsFrom(0), 2u);
    // Chunks read ahead and evicted before anyone used them are counted.
    EXPECT_GT(cache->totalStatistics().FChunksUnused.load(), 0u);
}

TEST(BlockReaderCacheTest, RefusesChunksThatDoNotHoldWholeBlocks)
{
    auto source = std::make_shared<FakeBlockReader>(1000);
    std::shared_ptr<BlockReaderCacheNew> cache;
    EXPECT_EQ(BlockReaderCacheNew::create(source, 1000, cache), ErrorCodes::resInvalidConfiguration);
    EXPECT_FALSE(cache);
    EXPECT_EQ(BlockReaderCacheNew::create(source, 0, cache), ErrorCodes::resInvalidConfiguration);
    BlockReaderCacheNew refused(source, 1536 + 100);
    EXPECT_EQ(refused.status(), ErrorCodes::resInvalidConfiguration);
    EXPECT_EQ(refused.chunkCount(), 0u);
    EXPECT_FALSE(refused.getChunk(0));
    EXPECT_TRUE(source->reads().empty());
    EXPECT_EQ(BlockReaderCacheNew::create(source, 1536, cache), ErrorCodes::resOK);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->chunkCount(), (1000u * 512 + 1535) / 1536);
}

TEST(BlockReaderCacheTest, DestructionAnswersQueuedRequestsCancelled)
{
    auto source = std::make_shared<FakeBlockReader>(128 * 32);
    RecordingHandler handler;
    // Reads from chunk 1 on hang, as a dying disk's reads do: the read-ahead after chunk 0 waits.
    source->closeGate(128);
    auto cache = makeCache(source, handler);
    ASSERT_TRUE(cache->getChunk(0));
    source->waitUntilSomeoneWaitsAtGate();

    std::atomic<bool> answered { false };
    std::thread caller([&] {
        EXPECT_FALSE(cache->getChunk(20));
        answered = true;
    });
    while (cache->queuedRequests() == 0)
        std::this_thread::yield();

    std::shared_ptr<BlockReaderCacheNew> owner = std::move(cache);
    std::thread destroyer([&owner] { owner.reset(); });
    // The caller is let go while the reader thread still hangs.
    caller.join();
    EXPECT_TRUE(answered);
    source->openGate();
    destroyer.join();
}

TEST(BlockReaderCacheTest, ConcurrentCallersGetTheirChunksAndEveryReadIsReportedOnce)
{
    constexpr uint64_t Blocks = 128 * 40 + 17;
    auto source = std::make_shared<FakeBlockReader>(Blocks);
    source->setBad({ 300, 301, 2000, 4000 });
    RecordingHandler handler;
    auto cache = makeCache(source, handler);
    cache->setMemoryLimit(6 * Chunk);

    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random { uint32_t(t) };
            for (int i = 0; i < 400; ++i) {
                const uint64_t index = random() % 41;
                const auto chunk = cache->getChunk(index);
                if (!chunk) {
                    failures.fetch_add(1);
                    continue;
                }
                const uint64_t base = index * Chunk;
                for (uint32_t at = 0; at < Chunk; at += 509) {
                    const uint64_t block = (base + at) / 512;
                    const uint8_t expected
                        = block < Blocks && chunk->isReadable(at, 1) ? sourceByte(base + at) : 0;
                    if (chunk->data()[at] != expected)
                        failures.fetch_add(1);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // The reader thread may still be reading ahead: count the blocks settled by the reads begun
    // before the reports are delivered and after. A read that failed as a whole settles nothing
    // (its blocks are read again one by one); a failed single block and a successful read settle
    // their blocks. At most the one chunk in progress is not reported yet.
    const std::set<uint64_t> bad { 300, 301, 2000, 4000 };
    const auto settledBlocks = [&source, &bad] {
        uint64_t blocks = 0;
        for (const Read& read : source->reads()) {
            const auto firstBad = bad.lower_bound(read.first);
            const bool failed = firstBad != bad.end() && *firstBad < read.first + read.count;
            blocks += !failed ? read.count : read.count == 1 ? 1 : 0;
        }
        return blocks;
    };
    const uint64_t before = settledBlocks();
    cache->flushReports();
    uint64_t reportedBlocks = 0;
    for (const Report& r : handler.reports())
        reportedBlocks += r.count;
    EXPECT_GE(reportedBlocks + 128, before);
    EXPECT_LE(reportedBlocks, settledBlocks());
    // Chunks were evicted and read again many times over; a bad block was read at most twice
    // (with its chunk, then alone) and reported once.
    for (const uint64_t block : bad) {
        int reads = 0;
        for (const Read& read : source->reads())
            reads += read.first <= block && block < read.first + read.count ? 1 : 0;
        EXPECT_LE(reads, 2) << "block " << block;
        EXPECT_EQ(handler.timesReported()[block], 1) << "block " << block;
    }
    EXPECT_EQ(handler.defectBlocks(), bad);
}
