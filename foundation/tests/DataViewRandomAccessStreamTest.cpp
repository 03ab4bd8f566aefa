// Utils::DataViewRandomAccessStream: a range of a view read as a copy of it is, across the
// view's spans, and the bytes the view cannot supply.
#include "foundation/src/Utils/DataViewRandomAccessStream.h"

#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

} // namespace

// Through RandomAccessStreamDataView, the range reads as a copy of its bytes does: the same
// size, bytes, zeros after the last byte in its last block, and nothing past that block.
TEST(DataViewRandomAccessStreamTest, ARangeReadsAsItsCopy)
{
    const std::vector<uint8_t> bytes = randomBytes(5000, 3);
    // Spans of 100 bytes that start 30 bytes before each multiple, as a device cache's may.
    TestViews::MemoryDataView view(bytes, 16, 100, 30);
    view.setStrictSpans(true);
    for (const auto& [begin, size] :
        { std::pair<uint64_t, uint64_t> { 0, 5000 }, { 77, 1234 }, { 1000, 512 } }) {
        Utils::DataViewRandomAccessStream stream(view, begin, size);
        Utils::RandomAccessStreamDataView fromView(&stream);
        Utils::PointerRandomAccessStream copy(bytes.data() + begin, size);
        Utils::RandomAccessStreamDataView fromCopy(&copy);
        ASSERT_EQ(fromView.size(), fromCopy.size()) << begin;
        for (uint64_t offset = 0; offset < fromCopy.size(); offset += 37) {
            const uint32_t length = uint32_t(std::min<uint64_t>(300, fromCopy.size() - offset));
            const uint8_t* expected = fromCopy.data(offset, length);
            ASSERT_NE(expected, nullptr);
            const std::vector<uint8_t> kept(expected, expected + length);
            const uint8_t* got = fromView.data(offset, length);
            ASSERT_NE(got, nullptr) << begin << " " << offset;
            EXPECT_EQ(std::memcmp(got, kept.data(), length), 0) << begin << " " << offset;
        }
        EXPECT_EQ(fromView.data(fromCopy.size(), 1), nullptr);
        EXPECT_FALSE(stream.readFailed());
    }
}

// A read stops at the first byte the view cannot supply and says so; a copy would hold zeros
// there instead.
TEST(DataViewRandomAccessStreamTest, BytesTheViewCannotSupplyEndTheReadAndAreNoted)
{
    const std::vector<uint8_t> bytes = randomBytes(2000, 5);
    TestViews::MemoryDataView view(bytes, 16, 256);
    view.failReads(700, 710);
    Utils::DataViewRandomAccessStream stream(view, 100, 1500);
    std::vector<uint8_t> read(1500);
    EXPECT_EQ(stream.read(read.data(), 500), 500u);
    EXPECT_FALSE(stream.readFailed());
    EXPECT_EQ(std::memcmp(read.data(), bytes.data() + 100, 500), 0);
    // From 600: the 100 bytes before 700 come, at most a span's worth at once.
    uint32_t got = 0;
    while (const uint32_t more = stream.read(read.data() + 500 + got, 1000 - got))
        got += more;
    EXPECT_LE(got, 100u);
    EXPECT_TRUE(stream.readFailed());
    EXPECT_EQ(stream.seek(5, Utils::soEnd), 1495u); // as PointerRandomAccessStream counts it
    EXPECT_EQ(stream.read(read.data(), 100), 5u);
    EXPECT_EQ(std::memcmp(read.data(), bytes.data() + 1595, 5), 0);
    EXPECT_EQ(stream.seek(9999, Utils::soBegin), 1500u);
    EXPECT_EQ(stream.read(read.data(), 1), 0u);
}
