// The length search and copy count that the FAT32 and exFAT table recognisers share.
#pragma once

#include "filesystems/src/BlockReadInternal.h"
#include "filesystems/src/FATTableChecks.h"

#include <cstdint>
#include <span>

namespace FileSystems {

using SectorScreen = bool (*)(std::span<const uint8_t, 512>);

/// The distance from `block` to the first later sector that cannot be read, looks like the
/// start of a table, or fails the continuation screen, searched up to block + maxSectors; one
/// more than maxSectors when no sector stops the search.
inline uint64_t tableLength(Utils::DataView& view, uint64_t block, uint64_t maxSectors, SectorScreen isStart, SectorScreen isContinuation)
{
    for (uint64_t length = 1; length <= maxSectors; ++length) {
        const uint8_t* bytes = readBlocks(view, block + length);
        if (!bytes)
            return length;
        std::span<const uint8_t, 512> sector(bytes, 512);
        if (isStart(sector) || !isContinuation(sector))
            return length;
    }
    return maxSectors + 1;
}

/// How many copies of `length` sectors from `block` on are readable, look like a table start
/// and pass the check.
template <class Check>
uint32_t plausibleCopies(Utils::DataView& view, uint64_t block, uint64_t length, SectorScreen isStart, Check check)
{
    uint32_t copies = 0;
    for (; copies < MaxTableCopies; ++copies) {
        const uint64_t at = block + copies * length;
        const uint8_t* bytes = readBlocks(view, at);
        if (!bytes || !isStart(std::span<const uint8_t, 512>(bytes, 512)) || !check(at).passes())
            break;
    }
    return copies;
}

} // namespace FileSystems
