// Utils: fixed-width integers read from and stored as bytes in a given byte order. The
// pointer needs no alignment; the caller guarantees that the bytes are there.
#pragma once

#include <cstdint>

namespace Utils {

/// The two bytes at p, the first one most significant.
inline uint16_t readBigEndian16(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint16_t(b[0] << 8 | b[1]);
}

/// The four bytes at p, the first one most significant.
inline uint32_t readBigEndian32(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

/// The eight bytes at p, the first one most significant.
inline uint64_t readBigEndian64(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint64_t(readBigEndian32(b)) << 32 | readBigEndian32(b + 4);
}

/// The two bytes at p, the first one least significant.
inline uint16_t readLittleEndian16(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint16_t(b[1] << 8 | b[0]);
}

/// The four bytes at p, the first one least significant.
inline uint32_t readLittleEndian32(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[0]);
}

/// The eight bytes at p, the first one least significant.
inline uint64_t readLittleEndian64(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return uint64_t(readLittleEndian32(b + 4)) << 32 | readLittleEndian32(b);
}

/// Stores value at p, the most significant byte first.
inline void writeBigEndian16(void* p, uint16_t value)
{
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(value >> 8);
    b[1] = uint8_t(value);
}

/// Stores value at p, the most significant byte first.
inline void writeBigEndian32(void* p, uint32_t value)
{
    auto* b = static_cast<uint8_t*>(p);
    writeBigEndian16(b, uint16_t(value >> 16));
    writeBigEndian16(b + 2, uint16_t(value));
}

/// Stores value at p, the most significant byte first.
inline void writeBigEndian64(void* p, uint64_t value)
{
    auto* b = static_cast<uint8_t*>(p);
    writeBigEndian32(b, uint32_t(value >> 32));
    writeBigEndian32(b + 4, uint32_t(value));
}

/// Stores value at p, the least significant byte first.
inline void writeLittleEndian16(void* p, uint16_t value)
{
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(value);
    b[1] = uint8_t(value >> 8);
}

/// Stores value at p, the least significant byte first.
inline void writeLittleEndian32(void* p, uint32_t value)
{
    auto* b = static_cast<uint8_t*>(p);
    writeLittleEndian16(b, uint16_t(value));
    writeLittleEndian16(b + 2, uint16_t(value >> 16));
}

/// Stores value at p, the least significant byte first.
inline void writeLittleEndian64(void* p, uint64_t value)
{
    auto* b = static_cast<uint8_t*>(p);
    writeLittleEndian32(b, uint32_t(value));
    writeLittleEndian32(b + 4, uint32_t(value >> 32));
}

} // namespace Utils
