// Where a FAT32 or exFAT volume's main boot sector and its backup describe different layouts:
// how much of each the volume confirms (its tables begin where the layout puts them, its root
// and folders lie where it says, its exFAT boot region's checksum holds), so that the layout
// read is the one the tables and folders show, not the first one found.
#pragma once

#include <cstdint>

namespace Utils {
class DataView;
}

namespace FileSystems {

/// The backup of the FAT32 boot sector `main` at `volumeStart` (a block of `view`): the block the
/// main one names, else the usual sector 6; 0 when neither holds a FAT32 boot sector.
uint64_t fat32BackupBlock(Utils::DataView& view, uint64_t volumeStart, const uint8_t* main);
/// The first block of the backup region of the exFAT volume at `volumeStart` whose main boot
/// sector gives `bytesPerSector`: 12 sectors on, else 12 sectors of another size on where an
/// exFAT boot sector of that size lies there.
uint64_t exFATBackupBlock(Utils::DataView& view, uint64_t volumeStart, uint32_t bytesPerSector);
/// Two FAT32 or exFAT boot sectors give the same layout: their tables, root, clusters and length.
bool sameBootLayout(bool exFAT, const uint8_t* one, const uint8_t* other);
/// What confirms the layout that the FAT32 boot sector `boot` gives a volume at `volumeStart`: 0
/// for nothing, higher for more (table copies, root, folders, a length that fits the view).
uint32_t fat32LayoutConfirmation(Utils::DataView& view, uint64_t volumeStart, const uint8_t* boot);
/// The same for the exFAT boot sector `boot`, whose boot region of 12 sectors begins at
/// `regionStart` (the main or the backup region).
uint32_t exFATLayoutConfirmation(Utils::DataView& view, uint64_t volumeStart, uint64_t regionStart, const uint8_t* boot);
/// A FAT12 or FAT16 volume at `volumeStart`, which has no backup boot sector, contradicts the
/// table layout its boot sector gives (`blocksPerSector` blocks a sector, the tables' first
/// sector, count and length, the root's first sector): no copy begins where it says, a copy's
/// place holds other bytes than the copies that do, or the root's place holds a table.
bool fat1xTablesContradict(Utils::DataView& view, uint64_t volumeStart, uint64_t blocksPerSector, uint64_t firstTable,
    uint32_t tables, uint64_t tableSectors, uint64_t rootSector);

} // namespace FileSystems
