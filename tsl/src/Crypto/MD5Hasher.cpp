/*
 * Computes MD5 of input that arrives in pieces of any length by cutting it into 64-byte blocks.
 * Context::update keeps the bytes that fill no block in FBuffer and passes full blocks to
 * transform, which mixes each into the four state words. The bit count also tells how full the
 * buffer is, so the two have to change together. doFinal pads a copy of the context and reads the
 * digest from that copy's state.
 */
#include "tsl/src/Crypto/MD5Hasher.h"

#include <cstring>

using namespace Crypto;

namespace {

// Valid for shifts of 1 to 31, since 0 would shift right by 32, which is undefined. The table's
// shifts run from 4 to 23.
constexpr uint32_t rotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

constexpr uint32_t f(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
constexpr uint32_t g(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
constexpr uint32_t h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t i(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// clang-format off
// Per step: the shift and the sine-derived constant of RFC 1321's table T.
constexpr int Shifts[4][4] = { { 7, 12, 17, 22 }, { 5, 9, 14, 20 }, { 4, 11, 16, 23 }, { 6, 10, 15, 21 } };
constexpr uint32_t T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// clang-format on

constexpr std::array<uint32_t, 4> InitialState { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 };

} // namespace

MD5Hasher::MD5Hasher()
    : Hasher("MD5", 128)
{
    // The base constructor cannot reach this override, so the starting state is set here.
    doReset();
}

void MD5Hasher::doReset()
{
    FContext.FState = InitialState;
    FContext.FBitCount = { 0, 0 };
    FContext.FBuffer.fill(0);
}

void MD5Hasher::doUpdate(const uint8_t* bytes, uint32_t length) { FContext.update(bytes, length); }

void MD5Hasher::doFinal(uint8_t* digest, uint32_t size)
{
    Context context = FContext;
    uint8_t bits[8];
    // Taken before the padding, because update counts the padding bytes as well. Low byte first.
    for (int n = 0; n < 8; ++n)
        bits[n] = uint8_t(context.FBitCount[n / 4] >> (8 * (n % 4)));
    // Pad to 56 bytes modulo 64 with 0x80 and zeros, then append the bit count.
    const uint32_t used = (context.FBitCount[0] >> 3) & 0x3F;
    // With 55 bytes used, one byte of padding is enough. With 56 the count no longer fits in the
    // block, so 64 bytes are added and the count ends the next block.
    const uint32_t padding = used < 56 ? 56 - used : 120 - used;
    uint8_t pad[64] = { 0x80 };
    context.update(pad, padding);
    context.update(bits, 8);
    for (uint32_t n = 0; n < size && n < 16; ++n)
        digest[n] = uint8_t(context.FState[n / 4] >> (8 * (n % 4)));
}

void MD5Hasher::Context::update(const uint8_t* bytes, uint32_t length)
{
    uint32_t index = (FBitCount[0] >> 3) & 0x3F;
    // The count is in bits: the shift drops the top three bits of length, which length >> 29 adds
    // to the high word below. A sum smaller than before means the low word wrapped and carries
    // one.
    const uint32_t low = FBitCount[0] + (length << 3);
    if (low < FBitCount[0])
        ++FBitCount[1];
    FBitCount[0] = low;
    FBitCount[1] += length >> 29;

    const uint32_t room = 64 - index;
    uint32_t done = 0;
    if (length >= room) {
        std::memcpy(&FBuffer[index], bytes, room);
        transform(FBuffer.data());
        // With an empty buffer and 200 bytes, the blocks start at 0, 64 and 128; done ends at 192
        // and the last 8 bytes go to the buffer.
        for (done = room; done + 63 < length; done += 64)
            transform(bytes + done);
        index = 0;
    }
    if (length > done)
        std::memcpy(&FBuffer[index], bytes + done, length - done);
}

void MD5Hasher::Context::transform(const uint8_t* block)
{
    uint32_t x[16];
    // Words are put together low byte first, so the result does not depend on the host's byte
    // order.
    for (int n = 0; n < 16; ++n)
        x[n] = uint32_t(block[4 * n]) | uint32_t(block[4 * n + 1]) << 8 | uint32_t(block[4 * n + 2]) << 16
            | uint32_t(block[4 * n + 3]) << 24;
    uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        uint32_t mixed = 0;
        int word = 0;
        switch (round) {
        case 0:
            mixed = f(b, c, d);
            word = step;
            break;
        case 1:
            mixed = g(b, c, d);
            // The later rounds take the 16 words in another order: step 16 uses word 1, step 17
            // word 6.
            word = (5 * step + 1) % 16;
            break;
        case 2:
            mixed = h(b, c, d);
            word = (3 * step + 5) % 16;
            break;
        default:
            mixed = i(b, c, d);
            word = (7 * step) % 16;
            break;
        }
        const uint32_t next = b + rotateLeft(a + mixed + x[word] + T[step], Shifts[round][step % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
}
