// FileSystems::AnalyzerExFATBootSector.
#include "filesystems/src/Analyzers/AnalyzerExFATBootSector.h"

#include "filesystems/src/Analyzers/BootSectorChecksInternal.h"
#include "filesystems/src/BlockReadInternal.h"
#include "filesystems/src/ComponentExFATBootSector.h"

#include <algorithm>
#include <cstring>

using namespace FileSystems;

std::unique_ptr<Component> AnalyzerExFATBootSector::analyse(
    std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view)
{
    if (!hasBootSignature(data) || std::memcmp(&data[3], "EXFAT   ", 8) != 0)
        return nullptr;
    if (std::any_of(&data[11], &data[64], [](uint8_t byte) { return byte != 0; }))
        return nullptr;
    const uint32_t bytesPerSector = uint32_t(1) << (data[108] % 32);
    const uint32_t clusterSize = bytesPerSector << (data[109] % 32);
    if (bytesPerSector < 512 || bytesPerSector > 4096 || clusterSize < 512 || clusterSize > 33554432)
        return nullptr;

    auto bootSector = std::make_unique<ComponentExFATBootSector>(block, data, false);
    BlockBuffer original;
    std::copy(data.begin(), data.end(), original.begin());
    const uint64_t backupBlock = block + sectorsToBlocks(12, bytesPerSector);
    const uint8_t* backup = readBlocks(view, backupBlock);
    if (backup && !std::equal(original.begin(), original.end(), backup)) {
        BlockBuffer backupCopy;
        std::copy(backup, backup + BlockBytes, backupCopy.begin());
        bootSector->addSubComponent(std::make_unique<ComponentExFATBootSector>(backupBlock, backupCopy, true));
    }
    return bootSector;
}
