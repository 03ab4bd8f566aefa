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
    // Regions that cannot be where they are said to be (a table inside the boot regions or past
    // the volume's end, a cluster heap at 0, before the table's end or running past the volume's
    // end): no record to read files through. The heap's clusters are as many as the rest of the
    // volume holds, so a heap that fills half of it or less has the wrong cluster size.
    const uint64_t volumeSectors = Utils::readLittleEndian64(&data[72]);
    const uint64_t fatOffset = Utils::readLittleEndian32(&data[80]);
    const uint64_t fatLength = Utils::readLittleEndian32(&data[84]);
    const uint64_t heapOffset = Utils::readLittleEndian32(&data[88]);
    const uint64_t tables = data[110];
    const uint64_t heapSectors = uint64_t(Utils::readLittleEndian32(&data[92])) * (clusterSize / bytesPerSector);
    const auto heapFills = [&](uint64_t sectors) {
        return heapOffset < sectors && heapSectors <= sectors - heapOffset && heapSectors * 2 > sectors - heapOffset;
    };
    // A length past the device is that of an image cut short, or a damaged field (2^64 - 1):
    // where the heap does not fit it, the volume ends with the device, and the heap must lie
    // inside the device and fill it, as seen from this sector or, for a backup, from the
    // volume's start 12 sectors before.
    const uint64_t deviceBlocks = view.size() / BlockBytes;
    const auto deviceSectors = [&](uint64_t first) {
        return deviceBlocks > first ? (deviceBlocks - first) / (bytesPerSector / BlockBytes) : 0;
    };
    const auto fitsDevice = [&](uint64_t first) {
        return volumeSectors > deviceSectors(first) && heapFills(deviceSectors(first));
    };
    const uint64_t backupDistance = sectorsToBlocks(12, bytesPerSector);
    const bool cut = !heapFills(volumeSectors)
        && (fitsDevice(block) || (block >= backupDistance && fitsDevice(block - backupDistance)));
    if (fatOffset < 24 || fatLength == 0 || tables < 1 || tables > 2 || heapOffset < fatOffset + tables * fatLength
        || !(heapFills(volumeSectors) || cut))
        return nullptr;

    auto bootSector = std::make_unique<ComponentExFATBootSector>(block, data, false, cut ? deviceSectors(block) : volumeSectors);
    BlockBuffer original;
    std::copy(data.begin(), data.end(), original.begin());
    const uint64_t backupBlock = block + backupDistance;
    const uint8_t* backup = readBlocks(view, backupBlock);
    if (backup && !std::equal(original.begin(), original.end(), backup)) {
        BlockBuffer backupCopy;
        std::copy(backup, backup + BlockBytes, backupCopy.begin());
        bootSector->addSubComponent(std::make_unique<ComponentExFATBootSector>(backupBlock, backupCopy, true));
    }
    return bootSector;
}
