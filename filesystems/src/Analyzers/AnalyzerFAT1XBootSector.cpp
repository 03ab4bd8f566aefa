// FileSystems::AnalyzerFAT1XBootSector.
#include "filesystems/src/Analyzers/AnalyzerFAT1XBootSector.h"

#include "filesystems/src/Analyzers/BootSectorChecksInternal.h"
#include "filesystems/src/ComponentFAT12BootSector.h"
#include "filesystems/src/ComponentFAT16BootSector.h"

#include <cstring>

using namespace FileSystems;

namespace {

bool geometryFits(std::span<const uint8_t, 512> data, uint32_t largestCluster)
{
    const uint32_t bytesPerSector = Utils::readLittleEndian16(&data[11]);
    const uint32_t sectorsPerCluster = data[13];
    const uint32_t reserved = Utils::readLittleEndian16(&data[14]);
    if (!isSectorSize(bytesPerSector) || !isClusterSectorCount(sectorsPerCluster)
        || bytesPerSector * sectorsPerCluster > largestCluster || reserved < 1 || reserved > 128)
        return false;
    // Fields that cannot be true (no table, a data area that starts past the volume's end) make
    // the record no record at all: the layout analysis then rebuilds the volume from what it
    // finds, as for a lost boot sector, instead of reading files from foreign places.
    const uint32_t tables = data[16];
    const uint64_t rootSectors = (uint64_t(Utils::readLittleEndian16(&data[17])) * 32 + bytesPerSector - 1) / bytesPerSector;
    const uint64_t tableSectors = Utils::readLittleEndian16(&data[22]);
    const uint16_t sectors16 = Utils::readLittleEndian16(&data[19]);
    const uint64_t sectors = sectors16 != 0 ? sectors16 : Utils::readLittleEndian32(&data[32]);
    const uint64_t dataStart = reserved + tables * tableSectors + rootSectors;
    return tables >= 1 && tableSectors >= 1 && dataStart + sectorsPerCluster <= sectors;
}

} // namespace

std::unique_ptr<Component> AnalyzerFAT1XBootSector::analyse(
    std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView&)
{
    if (!hasBootSignature(data) || std::memcmp(&data[54], "FAT", 3) != 0)
        return nullptr;
    if (std::memcmp(&data[54], "FAT12   ", 8) == 0)
        return checkFAT12(data, block);
    if (std::memcmp(&data[54], "FAT16   ", 8) == 0)
        return checkFAT16(data, block);
    return nullptr;
}

std::unique_ptr<Component> AnalyzerFAT1XBootSector::checkFAT12(std::span<const uint8_t, 512> data, uint64_t block)
{
    // Cards of 8 to 64 MB are formatted FAT12 with 8 or 16 KiB clusters (as the SD card format
    // has it, and mkfs.fat on any FAT12 volume over 16 MiB): a FAT12 cluster is as large as a FAT16 one.
    if (!geometryFits(data, 65536))
        return nullptr;
    return std::make_unique<ComponentFAT12BootSector>(block, data);
}

std::unique_ptr<Component> AnalyzerFAT1XBootSector::checkFAT16(std::span<const uint8_t, 512> data, uint64_t block)
{
    if (!geometryFits(data, 65536))
        return nullptr;
    return std::make_unique<ComponentFAT16BootSector>(block, data);
}
