// The confirmation of a FAT32 or exFAT boot sector's layout by the volume it describes.
#include "filesystems/src/BootSectorChoice.h"

#include "filesystems/src/BlockReadInternal.h"
#include "filesystems/src/FATDirectorySectorParser.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace FileSystems;

namespace {

/// Folders of the root whose first sectors are looked at: a few confirm a layout.
constexpr size_t MostFolders = 4;

/// The first two entries of a FAT32 or exFAT table: the media byte and end-of-chain marks.
bool tableStartsAt(Utils::DataView& view, uint64_t block)
{
    const uint8_t* p = readBlocks(view, block);
    return p && p[0] >= 0xF0 && p[1] == 0xFF && p[2] == 0xFF && (p[3] & 0x0F) == 0x0F && p[4] == 0xFF && p[5] == 0xFF
        && p[6] == 0xFF && (p[7] & 0x0F) == 0x0F;
}

uint64_t blocksPerSector(uint32_t bytesPerSector) { return std::max<uint64_t>(bytesPerSector / BlockBytes, 1); }

bool isFAT32BootSector(const uint8_t* bytes)
{
    return bytes && Utils::readLittleEndian16(bytes + 510) == 0xAA55 && std::memcmp(bytes + 82, "FAT32", 5) == 0;
}

/// A FAT32 root's first sector holds entries, and each folder among them begins where the
/// layout puts its cluster, with a "." that names it.
uint32_t fat32FoldersConfirm(Utils::DataView& view, uint64_t dataStart, uint64_t blocksPerCluster, uint64_t clusters, uint32_t root)
{
    if (root < 2 || root - 2 >= clusters)
        return 0;
    const uint8_t* bytes = readBlocks(view, dataStart + (root - 2) * blocksPerCluster);
    if (!bytes)
        return 0;
    FATDirectorySectorParser parser;
    const EDirectorySectorKind kind = parser.parse(std::span<const uint8_t, 512>(bytes, 512));
    if (kind != dskRootStart && kind != dskDirectoryData)
        return 0;
    uint32_t confirmed = 2;
    std::vector<uint32_t> folders;
    for (const auto& entry : parser.entries()) {
        const uint8_t attributes = entry[11];
        if (entry[0] == 0 || entry[0] == 0xE5 || entry[0] == '.' || attributes == 0x0F || !(attributes & 0x10) || (attributes & 0x08))
            continue;
        const uint32_t cluster = uint32_t(Utils::readLittleEndian16(&entry[20])) << 16 | Utils::readLittleEndian16(&entry[26]);
        if (folders.size() < MostFolders)
            folders.push_back(cluster);
    }
    for (const uint32_t cluster : folders) {
        if (cluster < 2 || cluster - 2 >= clusters)
            continue;
        const uint8_t* first = readBlocks(view, dataStart + (cluster - 2) * blocksPerCluster);
        if (first && parser.parse(std::span<const uint8_t, 512>(first, 512)) == dskDirectoryStart && parser.dotIndex() != -1
            && parser.dotCluster() == cluster)
            ++confirmed;
    }
    return confirmed;
}

/// The checksum of an exFAT boot region's first 11 sectors (the volume flags and the use
/// percentage left out), against the one its twelfth sector repeats.
bool exFATRegionChecksumHolds(Utils::DataView& view, uint64_t regionStart, uint32_t bytesPerSector)
{
    const uint64_t perSector = blocksPerSector(bytesPerSector);
    uint32_t sum = 0;
    for (uint64_t block = 0; block < 11 * perSector; ++block) {
        const uint8_t* bytes = readBlocks(view, regionStart + block);
        if (!bytes)
            return false;
        for (uint32_t i = 0; i < BlockBytes; ++i) {
            if (block == 0 && (i == 106 || i == 107 || i == 112))
                continue;
            sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + bytes[i];
        }
    }
    const uint8_t* stored = readBlocks(view, regionStart + 11 * perSector);
    if (!stored)
        return false;
    for (uint32_t i = 0; i < BlockBytes; i += 4)
        if (Utils::readLittleEndian32(stored + i) != sum)
            return false;
    return true;
}

/// The first two entries of a FAT12 or FAT16 table: the media byte and the first entry's high
/// bits (the second entry's clean bits vary).
bool fat1xTableStartsAt(const uint8_t* p) { return p && p[0] >= 0xF0 && (p[1] & 0x0F) == 0x0F; }

/// The same with the media byte alone damaged: the second entry is still an end mark (its clean
/// bits aside), after the first entry's high bits.
bool fat1xTableStartsButMedia(const uint8_t* p) { return p && p[1] == 0xFF && p[2] == 0xFF; }

/// The first block of an exFAT root: its allocation bitmap and up-case table entries.
bool holdsExFATRoot(const uint8_t* bytes)
{
    if (!bytes)
        return false;
    bool bitmap = false, upcase = false;
    for (size_t at = 0; at < BlockBytes; at += 32) {
        bitmap = bitmap || bytes[at] == 0x81;
        upcase = upcase || bytes[at] == 0x82;
    }
    return bitmap && upcase;
}

} // namespace

uint64_t FileSystems::fat32BackupBlock(Utils::DataView& view, uint64_t volumeStart, const uint8_t* main)
{
    const uint64_t k = blocksPerSector(Utils::readLittleEndian16(main + 11));
    const uint32_t named = Utils::readLittleEndian16(main + 50);
    const uint32_t reserved = Utils::readLittleEndian16(main + 14);
    for (const uint32_t sector : { named, 6u }) {
        if (sector == 0 || sector == 0xFFFF || (reserved != 0 && sector >= reserved && sector != 6))
            continue;
        if (isFAT32BootSector(readBlocks(view, volumeStart + sector * k)))
            return volumeStart + sector * k;
    }
    // A main boot sector whose sector size is wrong misplaces its backup too: the backup lies
    // at sector 6 of its own sector size.
    for (const uint64_t other : { 1u, 2u, 4u, 8u }) {
        if (other == k)
            continue;
        const uint8_t* bytes = readBlocks(view, volumeStart + 6 * other);
        if (isFAT32BootSector(bytes) && blocksPerSector(Utils::readLittleEndian16(bytes + 11)) == other)
            return volumeStart + 6 * other;
    }
    return 0;
}

uint64_t FileSystems::exFATBackupBlock(Utils::DataView& view, uint64_t volumeStart, uint32_t bytesPerSector)
{
    const uint64_t k = blocksPerSector(bytesPerSector);
    // The backup region begins 12 sectors on, in its own sector size, which the main one may
    // give wrong.
    for (const uint64_t other : { k, uint64_t(1), uint64_t(2), uint64_t(4), uint64_t(8) }) {
        const uint8_t* bytes = readBlocks(view, volumeStart + 12 * other);
        if (bytes && Utils::readLittleEndian16(bytes + 510) == 0xAA55 && std::memcmp(bytes + 3, "EXFAT   ", 8) == 0
            && (other == k || blocksPerSector(uint32_t(1) << (bytes[108] % 32)) == other))
            return volumeStart + 12 * other;
    }
    return volumeStart + 12 * k;
}

bool FileSystems::sameBootLayout(bool exFAT, const uint8_t* one, const uint8_t* other)
{
    // The fields that place the tables, the root and the clusters, and the volume's length;
    // not the names, serials, geometry of old disks or flags.
    if (!exFAT)
        return std::equal(one + 11, one + 24, other + 11) && std::equal(one + 32, one + 40, other + 32)
            && std::equal(one + 44, one + 48, other + 44);
    return std::equal(one + 72, one + 100, other + 72) && std::equal(one + 108, one + 111, other + 108);
}

uint32_t FileSystems::fat32LayoutConfirmation(Utils::DataView& view, uint64_t volumeStart, const uint8_t* boot)
{
    const uint64_t k = blocksPerSector(Utils::readLittleEndian16(boot + 11));
    const uint64_t perCluster = std::max<uint64_t>(boot[13], 1) * k;
    const uint64_t reserved = Utils::readLittleEndian16(boot + 14);
    const uint64_t tables = boot[16];
    const uint64_t tableSectors = Utils::readLittleEndian32(boot + 36);
    const uint64_t sectors = Utils::readLittleEndian32(boot + 32);
    const uint32_t root = Utils::readLittleEndian32(boot + 44);
    uint32_t confirmed = 0;
    const uint64_t firstTable = volumeStart + reserved * k;
    if (tableStartsAt(view, firstTable))
        confirmed += 2;
    // Each further copy begins where the first one's length says; the block after the last one
    // (the data area) does not.
    for (uint64_t copy = 1; copy < std::min<uint64_t>(tables, 2); ++copy)
        confirmed += tableStartsAt(view, firstTable + copy * tableSectors * k);
    const uint64_t dataStart = firstTable + tables * tableSectors * k;
    const uint64_t dataSectors = sectors > (dataStart - volumeStart) / k ? sectors - (dataStart - volumeStart) / k : 0;
    confirmed += fat32FoldersConfirm(view, dataStart, perCluster, dataSectors * k / perCluster, root);
    // A volume said to run past the source shows no more of itself there.
    confirmed += volumeStart + sectors * k <= view.size() / BlockBytes;
    return confirmed;
}

uint32_t FileSystems::exFATLayoutConfirmation(Utils::DataView& view, uint64_t volumeStart, uint64_t regionStart, const uint8_t* boot)
{
    const uint32_t bytesPerSector = uint32_t(1) << (boot[108] % 32);
    const uint64_t k = blocksPerSector(bytesPerSector);
    const uint64_t perCluster = (uint64_t(1) << (boot[109] % 32)) * k;
    const uint64_t volumeSectors = Utils::readLittleEndian64(boot + 72);
    const uint64_t fatOffset = Utils::readLittleEndian32(boot + 80);
    const uint64_t fatLength = Utils::readLittleEndian32(boot + 84);
    const uint64_t heapOffset = Utils::readLittleEndian32(boot + 88);
    const uint64_t clusters = Utils::readLittleEndian32(boot + 92);
    const uint32_t root = Utils::readLittleEndian32(boot + 96);
    uint32_t confirmed = 0;
    if (tableStartsAt(view, volumeStart + fatOffset * k))
        confirmed += 2;
    if (boot[110] == 2 && tableStartsAt(view, volumeStart + (fatOffset + fatLength) * k))
        ++confirmed;
    if (root >= 2 && root - 2 < clusters && holdsExFATRoot(readBlocks(view, volumeStart + heapOffset * k + (root - 2) * perCluster)))
        confirmed += 2;
    confirmed += exFATRegionChecksumHolds(view, regionStart, bytesPerSector);
    confirmed += volumeSectors <= view.size() / BlockBytes / k - std::min(view.size() / BlockBytes / k, volumeStart / k);
    return confirmed;
}

bool FileSystems::fat1xTablesContradict(Utils::DataView& view, uint64_t volumeStart, uint64_t blocksPerSector,
    uint64_t firstTable, uint32_t tables, uint64_t tableSectors, uint64_t rootSector)
{
    // A few copies tell; each one's first sector is kept, as reading the next may move the view.
    constexpr uint32_t MostCopies = 4;
    const uint32_t copies = std::min(tables, MostCopies);
    std::vector<std::vector<uint8_t>> firsts(copies);
    std::vector<bool> starts(copies, false);
    bool anyStarts = false;
    for (uint32_t copy = 0; copy < copies; ++copy) {
        const uint8_t* bytes = readBlocks(view, volumeStart + (firstTable + copy * tableSectors) * blocksPerSector);
        if (!bytes)
            continue; // unreadable: no evidence either way
        firsts[copy].assign(bytes, bytes + BlockBytes);
        starts[copy] = fat1xTableStartsAt(bytes);
        // A damaged media byte leaves the table where it was, unless the table begins a sector
        // earlier (the boot sector's field is what is wrong).
        const uint64_t sector = firstTable + copy * tableSectors;
        if (!starts[copy] && fat1xTableStartsButMedia(firsts[copy].data()) && sector > 0)
            starts[copy] = !fat1xTableStartsAt(readBlocks(view, volumeStart + (sector - 1) * blocksPerSector));
        anyStarts = anyStarts || starts[copy];
    }
    if (!anyStarts)
        return std::any_of(firsts.begin(), firsts.end(), [](const auto& first) { return !first.empty(); });
    // A copy whose first entries alone were damaged still holds the others' links after them.
    for (uint32_t copy = 0; copy < copies; ++copy) {
        if (starts[copy] || firsts[copy].empty())
            continue;
        bool same = false;
        for (uint32_t other = 0; other < copies && !same; ++other)
            same = starts[other] && std::equal(firsts[copy].begin() + 4, firsts[copy].end(), firsts[other].begin() + 4);
        if (!same)
            return true;
    }
    const uint8_t* root = readBlocks(view, volumeStart + rootSector * blocksPerSector);
    return fat1xTableStartsAt(root);
}
