// The checks the boot-sector recognisers share.
#pragma once

#include "foundation/src/Utils/ByteOrder.h"

#include <cstdint>
#include <span>

namespace FileSystems {

inline bool hasBootSignature(std::span<const uint8_t, 512> data) { return Utils::readLittleEndian16(&data[510]) == 0xAA55; }

inline bool isSectorSize(uint32_t bytes) { return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096; }

/// A power of two from 1 to 128.
inline bool isClusterSectorCount(uint32_t sectors) { return sectors >= 1 && sectors <= 128 && (sectors & (sectors - 1)) == 0; }

/// Blocks of 512 bytes in `sectors` sectors of `bytesPerSector` bytes (a power of two from 512).
inline uint64_t sectorsToBlocks(uint64_t sectors, uint32_t bytesPerSector) { return sectors * (bytesPerSector / 512); }

} // namespace FileSystems
