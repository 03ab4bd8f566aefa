// Utils::ByteBuffer: appends that grow or compact, reserve keeping the unread bytes.
#include "foundation/src/Utils/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Utils::ByteBuffer;

namespace {

std::string unread(const ByteBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.readPosition()), buffer.size());
}

} // namespace

TEST(ByteBufferTest, AppendConsumeAndClear)
{
    ByteBuffer buffer(8);
    EXPECT_EQ(buffer.capacity(), 8u);
    EXPECT_TRUE(buffer.empty());
    buffer.append("abcdef", 6);
    buffer.consume(4);
    EXPECT_EQ(unread(buffer), "ef");
    // 5 more do not fit behind the write position but do after compaction.
    uint8_t* at = buffer.append(5);
    std::memcpy(at, "ghijk", 5);
    EXPECT_EQ(buffer.capacity(), 8u);
    EXPECT_EQ(buffer.readPosition(), buffer.start());
    EXPECT_EQ(unread(buffer), "efghijk");
    // These do not fit at all: the buffer grows, keeping the unread bytes.
    buffer.append("0123456789", 10);
    EXPECT_GE(buffer.capacity(), 17u);
    EXPECT_EQ(unread(buffer), "efghijk0123456789");
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.writePosition(), buffer.start());
}

TEST(ByteBufferTest, ReserveKeepsUnreadBytesAndCopiesAreDeep)
{
    ByteBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 0u);
    buffer.append("xyz", 3);
    buffer.consume(1);
    buffer.reserve(4096);
    EXPECT_GE(buffer.capacity(), 4096u);
    EXPECT_EQ(unread(buffer), "yz");
    buffer.reserve(10); // never shrinks
    EXPECT_GE(buffer.capacity(), 4096u);

    ByteBuffer copy = buffer;
    buffer.readPosition()[0] = 'Y';
    EXPECT_EQ(unread(copy), "yz");
    ByteBuffer moved = std::move(copy);
    EXPECT_EQ(unread(moved), "yz");
    moved.consume(100);
    EXPECT_TRUE(moved.empty());
}
