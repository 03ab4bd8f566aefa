// The read-only memory stream: clamped seeks, reads cut at the end, writes refused.
#include "foundation/src/Utils/PointerRandomAccessStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

using Utils::PointerRandomAccessStream;

namespace {

// Each byte equals its own index, so a value read back tells where it came from. This holds up to
// 256 bytes, after which the values start again at 0.
std::vector<uint8_t> counting(size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    return bytes;
}

} // namespace

// The last three rows use the extreme offsets. Adding INT64_MAX to 50 in signed arithmetic would
// overflow, and INT64_MIN has no positive counterpart, so the clamp has to work without a plain
// sum or negation.
TEST(PointerRandomAccessStreamTest, SeeksClampIntoTheBuffer)
{
    struct Case {
        uint64_t start;
        int64_t offset;
        uint32_t origin;
        uint64_t expected;
    };
    const Case cases[] = {
        { 0, 10, Utils::soEnd, 90 }, // a positive offset moves back from the end
        { 0, 200, Utils::soBegin, 100 }, // clamped to the size
        { 3, -5, Utils::soCurrent, 0 }, // clamped to 0
        { 50, 0, Utils::soEnd, 100 },
        { 50, -5, Utils::soEnd, 100 },
        { 50, 200, Utils::soEnd, 0 },
        { 50, -60, Utils::soBegin, 0 },
        { 50, 7, 3, 50 }, // an unknown origin keeps the position
        { 50, INT64_MAX, Utils::soCurrent, 100 },
        { 50, INT64_MIN, Utils::soCurrent, 0 },
        { 50, INT64_MIN, Utils::soEnd, 100 },
    };
    const auto bytes = counting(100);
    for (const Case& c : cases) {
        PointerRandomAccessStream stream(bytes.data(), bytes.size());
        // An ASSERT, because a wrong starting position would make the check of the second seek
        // meaningless.
        ASSERT_EQ(stream.seek(int64_t(c.start), Utils::soBegin), c.start);
        EXPECT_EQ(stream.seek(c.offset, c.origin), c.expected)
            << c.start << " " << c.offset << " " << c.origin;
        EXPECT_EQ(stream.position(), c.expected);
        EXPECT_EQ(stream.lastError(), 0u);
    }
}

TEST(PointerRandomAccessStreamTest, ReadsStopAtTheEndAndWritesAreRefused)
{
    auto bytes = counting(100);
    PointerRandomAccessStream stream(bytes.data(), bytes.size());
    EXPECT_FALSE(stream.isWritable());
    EXPECT_EQ(stream.size(), 100u);
    EXPECT_TRUE(stream.hasMore());

    uint8_t buffer[50] = {};
    // Ten bytes remain from 90, so a request for 50 returns 10, the values 90 to 99.
    ASSERT_EQ(stream.seek(90, Utils::soBegin), 90u);
    EXPECT_EQ(stream.read(buffer, 50), 10u);
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(buffer[9], 99);
    EXPECT_EQ(stream.position(), 100u);
    EXPECT_FALSE(stream.hasMore());
    EXPECT_EQ(stream.read(buffer, 50), 0u);

    // Back at the start there is room for four bytes, so the 0 returned by write can only mean
    // refusal and not the end of the buffer.
    ASSERT_TRUE(stream.rewind());
    const uint8_t data[4] = { 9, 9, 9, 9 };
    EXPECT_EQ(stream.write(data, 4), 0u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_FALSE(stream.setSize(10));
    EXPECT_EQ(stream.size(), 100u);

    // The refused write left the position at 0. Skipping 30 leaves 70, and that is all the second
    // skip can report.
    EXPECT_EQ(stream.skip(30), 30u);
    EXPECT_EQ(stream.skip(300), 70u);
}

TEST(PointerRandomAccessStreamTest, KeepsSizesBeyond32Bits)
{
    // Never read: only the bookkeeping of a size past 4 GiB is checked.
    const uint8_t byte = 0;
    // Cut to 32 bits, this size would come out as 10. Only one byte really exists behind the
    // pointer, so a read must not be added here.
    PointerRandomAccessStream stream(&byte, (uint64_t(1) << 32) + 10);
    EXPECT_EQ(stream.size(), (uint64_t(1) << 32) + 10);
    EXPECT_EQ(stream.seek(0, Utils::soEnd), (uint64_t(1) << 32) + 10);
}
