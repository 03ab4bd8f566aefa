// Byte-order reads: both orders, every width, high bits set, from an odd address.
#include "foundation/src/Utils/ByteOrder.h"

#include <gtest/gtest.h>

#include <bit>

TEST(ByteOrderTest, ReadsEachWidthInBothOrdersFromAnOddAddress)
{
    // One byte in front so that every read starts at an odd address.
    alignas(8) const uint8_t buffer[] = { 0x00, 0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8 };
    const uint8_t* p = buffer + 1;

    EXPECT_EQ(Utils::readBigEndian16(p), 0x8102u);
    EXPECT_EQ(Utils::readBigEndian32(p), 0x81020304u);
    EXPECT_EQ(Utils::readBigEndian64(p), 0x81020304050607F8ull);
    EXPECT_EQ(Utils::readLittleEndian16(p), 0x0281u);
    EXPECT_EQ(Utils::readLittleEndian32(p), 0x04030281u);
    EXPECT_EQ(Utils::readLittleEndian64(p), 0xF807060504030281ull);
}

TEST(ByteOrderTest, BigEndianPatternsReadBackAsSignedAndFloatingValues)
{
    // What a big-endian writer stores for -2 and for 1.5 (IEEE 754).
    const uint8_t minusTwo[] = { 0xFF, 0xFF, 0xFF, 0xFE };
    const uint8_t onePointFive[] = { 0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
    EXPECT_EQ(int32_t(Utils::readBigEndian32(minusTwo)), -2);
    EXPECT_EQ(std::bit_cast<double>(Utils::readBigEndian64(onePointFive)), 1.5);
}
