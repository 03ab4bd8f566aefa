// Byte-order reads and writes: both orders, every width, high bits set, at an odd address.
#include "foundation/src/Utils/ByteOrder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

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

TEST(ByteOrderTest, WritesStoreWhatReadsTake)
{
    uint8_t buffer[9] = {};
    uint8_t* p = buffer + 1;
    const uint8_t big[] = { 0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8 };
    const uint8_t little[] = { 0xF8, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81 };

    Utils::writeBigEndian64(p, 0x81020304050607F8ull);
    EXPECT_EQ(std::memcmp(p, big, 8), 0);
    Utils::writeLittleEndian64(p, 0x81020304050607F8ull);
    EXPECT_EQ(std::memcmp(p, little, 8), 0);

    Utils::writeBigEndian32(p, 0x81020304u);
    EXPECT_EQ(std::memcmp(p, big, 4), 0);
    Utils::writeLittleEndian32(p, 0x05060708u);
    EXPECT_EQ(Utils::readLittleEndian32(p), 0x05060708u);
    Utils::writeBigEndian16(p, 0x8102);
    EXPECT_EQ(std::memcmp(p, big, 2), 0);
    Utils::writeLittleEndian16(p, 0xF807);
    EXPECT_EQ(Utils::readLittleEndian16(p), 0xF807u);
    EXPECT_EQ(buffer[0], 0); // nothing written before p
}
