// DeviceUtils::BlockReaderCacheViewNew: the border cases of single and joined chunks, bad
// blocks, closing, and the bytes of an image file and of a loop device compared with dd.
#include "deviceutils/src/BlockReaderCacheNew.h"
#include "deviceutils/src/BlockReaderCacheViewNew.h"
#include "deviceutils/tests/FakeBlockReader.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/RandomAccessStreamBlockReader.h"

#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

using namespace CacheTest;
using namespace ShellTest;
using DeviceUtils::BlockReaderCacheNew;
using DeviceUtils::BlockReaderCacheViewNew;

namespace {

constexpr uint32_t MiB = 1048576;

enum EExpect { exNull, exSource, exZeros };

struct ViewCase {
    const char* name;
    uint64_t sourceBlocks;
    uint64_t priorOffset; // a request made first, when priorLength is not 0
    uint32_t priorLength;
    uint64_t offset;
    uint32_t length;
    EExpect expect;
    int cacheRequests; // asked of the cache by the request itself; -1: not checked
};

void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

// clang-format off
const ViewCase ViewCases[] = {
    { "JoinsChunksZeroAndOne",        4096, 0, 0,          1048000, 1000,    exSource, 2 },
    { "InsideTheJoinNeedsNoRequest",  4096, 1048000, 1000, 1048100, 100,     exSource, 0 },
    // The join reaches 64 KiB past the request's blocks; further on chunk 1 is read in place.
    { "InsideTheMarginNeedsNoRequest", 4096, 1048000, 1000, MiB + 60000, 100, exSource, 0 },
    { "PastTheMarginTakesTheChunk",   4096, 1048000, 1000, MiB + 70000, 100,    exSource, 1 },
    { "MoreBlocksThanOneChunk",       4096, 0, 0,          100,     MiB,     exNull,  -1 }, // 2049 blocks
    { "WholeFirstChunk",              4096, 0, 0,          0,       MiB,     exSource, 1 },
    { "HeldChunkNeedsNoRequest",      4096, 10, 10,        5000,    100,     exSource, 0 },
    { "PastSourceEndInLastChunk",     1000, 0, 0,          512000,  16,      exZeros,  1 },
    { "PastTheLastChunk",             1000, 0, 0,          1048570, 16,      exNull,  -1 },
    { "EmptyRequest",                 4096, 0, 0,          0,       0,       exNull,   0 },
};
// clang-format on

class BlockReaderCacheViewTableTest : public testing::TestWithParam<ViewCase> {};

TEST_P(BlockReaderCacheViewTableTest, AnswersLikeTheSource)
{
    const ViewCase& c = GetParam();
    auto source = std::make_shared<FakeBlockReader>(c.sourceBlocks);
    BlockReaderCacheNew cache(source, MiB);
    cache.setReadAheadChunks(0);
    BlockReaderCacheViewNew view(&cache);
    if (c.priorLength != 0) {
        ASSERT_TRUE(view.data(c.priorOffset, c.priorLength));
    }
    const uint64_t requestsBefore = cache.totalStatistics().FRequests;
    const uint8_t* bytes = view.data(c.offset, c.length);
    if (c.cacheRequests >= 0) {
        EXPECT_EQ(cache.totalStatistics().FRequests - requestsBefore, uint64_t(c.cacheRequests));
    }
    if (c.expect == exNull) {
        EXPECT_EQ(bytes, nullptr);
        return;
    }
    ASSERT_NE(bytes, nullptr);
    for (uint32_t i = 0; i < c.length; ++i) {
        const uint64_t at = c.offset + i;
        const uint8_t expected = c.expect == exZeros ? 0 : sourceByte(at);
        ASSERT_EQ(bytes[i], expected) << "offset " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, BlockReaderCacheViewTableTest, testing::ValuesIn(ViewCases),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(BlockReaderCacheViewTest, GeometryFollowsTheCache)
{
    auto source = std::make_shared<FakeBlockReader>(4096);
    BlockReaderCacheNew cache(source, MiB);
    BlockReaderCacheViewNew view(&cache);
    EXPECT_EQ(view.spanStart(3000000), 2097152u);
    EXPECT_EQ(view.maxSpan(), MiB);
    EXPECT_EQ(view.blockSize(), 512u);
    EXPECT_EQ(view.blockCount(), 4096u);
    // The join answers at the same place for requests inside it.
    const uint8_t* joined = view.data(1048000, 1000);
    ASSERT_TRUE(joined);
    EXPECT_EQ(view.data(1048100, 100), joined + 100);
}

TEST(BlockReaderCacheViewTest, UnreadableSecondChunkKeepsTheFirstAndThePreviousJoin)
{
    auto source = std::make_shared<FakeBlockReader>(3 * 2048);
    std::set<uint64_t> bad;
    for (uint64_t b = 4096; b < 6144; ++b)
        bad.insert(b);
    source->setBad(bad);
    BlockReaderCacheNew cache(source, MiB);
    cache.setReadAheadChunks(0);
    BlockReaderCacheViewNew view(&cache);

    ASSERT_TRUE(view.data(1048000, 1000));
    EXPECT_EQ(view.data(2 * uint64_t(MiB) - 100, 200), nullptr);
    const uint64_t requests = cache.totalStatistics().FRequests;
    // The earlier join still answers, and chunk 1 is still held.
    const uint8_t* joined = view.data(1048100, 100);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined[0], sourceByte(1048100));
    const uint8_t* held = view.data(uint64_t(MiB) + 5, 10);
    ASSERT_TRUE(held);
    EXPECT_EQ(held[0], sourceByte(uint64_t(MiB) + 5));
    EXPECT_EQ(cache.totalStatistics().FRequests, requests);
}

TEST(BlockReaderCacheViewTest, OnlyRequestsThatTouchBadBlocksFail)
{
    // Block 2048 opens chunk 1; block 2100 lies inside it; block 3000 further on; block 2000
    // lies in chunk 0 inside the margin of the join.
    auto source = std::make_shared<FakeBlockReader>(3 * 2048);
    source->setBad({ 2000, 2048, 2100, 3000 });
    BlockReaderCacheNew cache(source, MiB);
    BlockReaderCacheViewNew view(&cache);

    struct Probe {
        uint64_t offset;
        uint32_t length;
        bool served;
    };
    // clang-format off
    const Probe probes[] = {
        { 3000 * 512 - 10, 10,  true },
        { 3000 * 512 - 10, 11,  false },  // its last byte is in block 3000
        { 3001 * 512,      100, true },
        { 1048570,         6,   true },   // chunk 0 alone
        { 1048570,         7,   false },  // joined, touches block 2048
        { 2049 * 512,      512, true },   // from the join of chunks 0 and 1
        { 2100 * 512 + 511, 1,  false },  // from the join, inside block 2100
        { 2101 * 512,      1,   true },
        { 2000 * 512 + 5,  1,   false },  // from the join, inside block 2000
        { 1999 * 512,      512, true },   // from the join
    };
    // clang-format on
    for (const Probe& probe : probes) {
        const uint8_t* bytes = view.data(probe.offset, probe.length);
        EXPECT_EQ(bytes != nullptr, probe.served) << probe.offset << "+" << probe.length;
        for (uint32_t i = 0; bytes && i < probe.length; ++i)
            ASSERT_EQ(bytes[i], sourceByte(probe.offset + i)) << probe.offset + i;
    }
    cache.flushReports();
}

TEST(BlockReaderCacheViewTest, CloseFromAnotherThreadEndsEveryRead)
{
    auto source = std::make_shared<FakeBlockReader>(4096);
    BlockReaderCacheNew cache(source, MiB);
    BlockReaderCacheViewNew view(&cache);
    ASSERT_TRUE(view.data(0, 100));
    EXPECT_FALSE(view.isCancelled());
    std::thread closer([&view] { view.close(); });
    closer.join();
    EXPECT_TRUE(view.isCancelled());
    EXPECT_EQ(view.data(0, 100), nullptr);
    EXPECT_EQ(view.data(1048000, 1000), nullptr);
}

namespace {

std::string writeRandomImage(const std::string& path, size_t size)
{
    std::mt19937 random(4321);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// Random ranges through a cache with engine settings equal the expected bytes (zeros past the end).
void compareRandomRanges(std::shared_ptr<Utils::BlockReader> reader,
    const std::string& expected, const std::string& ddPath)
{
    BlockReaderCacheNew cache(std::move(reader), MiB);
    cache.setMemoryLimit(8 * uint64_t(MiB));
    cache.setReadAheadChunks(4);
    BlockReaderCacheViewNew view(&cache);
    const uint64_t viewBytes = cache.chunkCount() * MiB;
    std::mt19937_64 random(77);
    for (int i = 0; i < 300; ++i) {
        const uint32_t length = i % 3 == 0 ? uint32_t(random() % (MiB - 512)) + 1 : uint32_t(random() % 9000) + 1;
        const uint64_t offset = random() % (viewBytes - length + 1);
        const uint8_t* bytes = view.data(offset, length);
        ASSERT_TRUE(bytes) << offset << "+" << length;
        std::string want(length, '\0');
        if (offset < expected.size())
            want.replace(0, std::min<uint64_t>(length, expected.size() - offset),
                expected.substr(offset, std::min<uint64_t>(length, expected.size() - offset)));
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), want) << offset << "+" << length;
        if (!ddPath.empty() && i % 30 == 0 && offset + length <= expected.size()) {
            ASSERT_EQ(ddBytes(ddPath, offset, length), want) << "dd " << offset << "+" << length;
        }
    }
}

} // namespace

TEST(BlockReaderCacheViewTest, ImageFileBytesEqualTheFile)
{
    ScratchFolder folder;
    const std::string image = folder / "image";
    // Not a whole number of blocks: the last block reads as the file's bytes and zeros.
    const std::string bytes = writeRandomImage(image, 5 * MiB + 1234);
    Files::File file(image);
    ASSERT_TRUE(file.open(false));
    auto reader = std::make_shared<Utils::RandomAccessStreamBlockReader>(file, 512, 128, 0, 0);
    compareRandomRanges(reader, bytes, image);
}

TEST(BlockReaderCacheViewTest, LoopDeviceBytesEqualDd)
{
    if (const std::string missing = loopDevicesMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    ScratchFolder folder;
    const std::string image = folder / "image";
    const std::string bytes = writeRandomImage(image, 5 * MiB + 3 * 512);
    LoopDevice loop(image);
    ASSERT_FALSE(loop.path().empty()) << "losetup -r failed: " << loop.error();
    Files::File device(loop.path());
    ASSERT_TRUE(device.open(false));
    ASSERT_EQ(device.size(), bytes.size());
    auto reader = std::make_shared<Utils::RandomAccessStreamBlockReader>(device, 512, 128, 0, 0);
    compareRandomRanges(reader, bytes, loop.path());
    // Read-only: the device refuses writers, and the image is unchanged.
    Files::File writer(loop.path());
    EXPECT_FALSE(writer.open(true));
    std::ifstream in(image, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(after == bytes);
}
