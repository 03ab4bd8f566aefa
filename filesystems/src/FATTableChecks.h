// The tests of FAT12, FAT16, FAT32 and exFAT allocation tables: the looks of a table's first and
// later sectors, the decoders of the narrow tables, and the chain checks that decide whether a
// table is plausible (chains ending properly at least three times as many as defects).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Utils {
class DataView;
}

namespace FileSystems {

class FATEntryWindow;

struct ChainCounts {
    uint64_t plausible = 0;
    uint64_t implausible = 0;
    /// Both 0 passes.
    bool passes() const { return plausible >= 3 * implausible; }
};

/// The end-of-chain range of a width, both ends included.
struct EndOfChainRange {
    uint32_t low;
    uint32_t high;
    bool holds(uint32_t value) const { return value >= low && value <= high; }
    /// The width's bad-cluster mark (0xFF7, 0xFFF7, 0x0FFFFFF7), eight below its top value. A
    /// cluster marked so never held data: the mark is no damage of the table.
    uint32_t badMark() const { return high - 8; }
};

constexpr EndOfChainRange FAT12EndOfChain { 0xFF0, 0xFFF };
constexpr EndOfChainRange FAT16EndOfChain { 0xFFF8, 0xFFFF };
constexpr EndOfChainRange FAT32EndOfChain { 0x0FFFFFF8, 0x0FFFFFFF };
/// A FAT32 link as read: its top four bits are reserved, and kept by no reader.
constexpr uint32_t FAT32LinkMask = 0x0FFFFFFF;

/// Most copies of one table a recogniser follows: the boot sector's count of tables is a byte.
constexpr uint32_t MaxTableCopies = 255;

// Sector screens: the first sector of a table, and a later sector of it.
bool isFAT12Start(std::span<const uint8_t, 512> sector);
/// No entry of value 1 in the triplets at offset, offset + 3, ... offset + 507 (offset 0 to 2).
bool isFAT12Continuation(const uint8_t* sector, uint32_t offset);
bool isFAT16Start(std::span<const uint8_t, 512> sector);
bool isFAT16Continuation(std::span<const uint8_t, 512> sector);
bool isFAT32Start(std::span<const uint8_t, 512> sector);
bool isFAT32Continuation(std::span<const uint8_t, 512> sector);
bool isExFATStart(std::span<const uint8_t, 512> sector);
bool isExFATContinuation(std::span<const uint8_t, 512> sector);

/// Appends the entries of the FAT12 table from `firstSector` up to where the next table copy
/// begins, a sector cannot be read or fails the screen, or `sectorCount` sectors end; the two
/// entries of a triplet that reaches into a rejected sector, or past the count, are dropped.
/// False only when the first sector cannot be read. With `lengthKnown` (a boot sector gives the
/// count) later sectors are not screened: a bad-cluster mark or an impossible link there ends
/// one chain and says nothing about the sector's other entries.
bool decodeFAT12Entries(Utils::DataView& view, uint64_t firstSector, uint64_t sectorCount, std::vector<uint16_t>& entries,
    bool lengthKnown = false);
/// The same for FAT16.
bool decodeFAT16Entries(Utils::DataView& view, uint64_t firstSector, uint64_t sectorCount, std::vector<uint16_t>& entries,
    bool lengthKnown = false);

/// The sectors that many decoded entries fill.
uint64_t fat12SectorsFilled(uint64_t entryCount);
uint64_t fat16SectorsFilled(uint64_t entryCount);

/// Follows every chain of the decoded table and counts the proper ends and the defects (a link
/// of 1, out of range, into a cluster already taken); a cluster marked bad counts as neither.
ChainCounts checkChains(const std::vector<uint16_t>& entries, EndOfChainRange endOfChain);
/// A first sector of end marks starts a table of either width, FAT12 and FAT16: whether the
/// table at `block`, read at the other width than `narrow`, starts there and has chains, every
/// one ending properly.
bool soundAtOtherWidth(Utils::DataView& view, uint64_t block, bool narrow);
/// The same over a FAT32 copy of `sectorCount` sectors read through the window, keeping visited
/// clusters as ranges; ends after 65536 chains with the counts so far.
ChainCounts checkChains32(FATEntryWindow& window, Utils::DataView& view, uint64_t firstSector, uint64_t sectorCount);
/// exFAT: every entry is free, the end, or a cluster of the table.
ChainCounts checkExFATEntries(FATEntryWindow& window, Utils::DataView& view, uint64_t firstSector, uint64_t sectorCount);

} // namespace FileSystems
