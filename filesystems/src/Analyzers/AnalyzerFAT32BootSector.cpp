// FileSystems::AnalyzerFAT32BootSector.
#include "filesystems/src/Analyzers/AnalyzerFAT32BootSector.h"

#include "filesystems/src/Analyzers/BootSectorChecksInternal.h"
#include "filesystems/src/BlockReadInternal.h"
#include "filesystems/src/ComponentFAT32BootSector.h"

#include <algorithm>
#include <cstring>

using namespace FileSystems;

// Accepts a sector as a FAT32 boot record when its signature, type text, geometry and volume size
// agree, then looks for the backup that the record names. The view is read only after the
// component has been built and a private copy of the bytes taken, because that read may invalidate
// them. A backup that is unreadable or differs is left out and does not reject the record.
std::unique_ptr<Component> AnalyzerFAT32BootSector::analyse(
    std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view)
{
    if (!hasBootSignature(data) || std::memcmp(&data[82], "FAT32", 5) != 0)
        return nullptr;
    const uint32_t bytesPerSector = Utils::readLittleEndian16(&data[11]);
    const uint32_t sectorsPerCluster = data[13];
    const uint32_t reserved = Utils::readLittleEndian16(&data[14]);
    if (!isSectorSize(bytesPerSector) || !isClusterSectorCount(sectorsPerCluster)
        || bytesPerSector * sectorsPerCluster > 65536 || reserved < 1 || reserved > 32768)
        return nullptr;
    // No table, or a data area that starts past the volume's end: not a record to read files
    // through (the layout analysis rebuilds such a volume as one whose boot sector is lost).
    const uint32_t tables = data[16];
    const uint64_t tableSectors = Utils::readLittleEndian32(&data[36]);
    const uint64_t sectors = Utils::readLittleEndian32(&data[32]);
    // With 32 reserved sectors, two tables of 1000 and 8 sectors per cluster, the volume needs at
    // least 2040 sectors: room for one cluster.
    if (tables < 1 || tableSectors < 1 || reserved + tables * tableSectors + sectorsPerCluster > sectors)
        return nullptr;

    auto bootSector = std::make_unique<ComponentFAT32BootSector>(block, data, false);
    const uint32_t copyIndex = bootSector->bootSectorCopySectorIndex();
    if (copyIndex != 0) {
        BlockBuffer original;
        std::copy(data.begin(), data.end(), original.begin());
        // Index 6 on a volume of 4096-byte sectors lies 6 × 8 = 48 blocks on.
        const uint64_t copyBlock = block + sectorsToBlocks(copyIndex, bytesPerSector);
        // A sum that wrapped past 64 bits would not be greater than the block, and is not read.
        const uint8_t* copy = copyBlock > block ? readBlocks(view, copyBlock) : nullptr;
        if (copy && std::equal(original.begin(), original.end(), copy)) {
            bootSector->addSubComponent(
                std::make_unique<ComponentFAT32BootSector>(copyBlock, std::span<const uint8_t, 512>(original), true));
        }
    }
    return bootSector;
}
