// FileSystems::ComponentExFATBootSector: an exFAT boot sector, or its backup copy, and its
// geometry in the file system's own sectors.
#pragma once

#include "filesystems/src/Component.h"

#include <cstdint>
#include <span>

namespace FileSystems {

class ComponentExFATBootSector : public Component {
public:
    /// Of type ctExFATBootSectorCopy, with no backup sector index, when made from the backup.
    ComponentExFATBootSector(uint64_t block, std::span<const uint8_t, 512> data, bool isCopy);
    /// With the volume's length in sectors given, in place of the boot sector's own.
    ComponentExFATBootSector(uint64_t block, std::span<const uint8_t, 512> data, bool isCopy, uint64_t sectorCount);

    uint32_t bytesPerSector() const { return FBytesPerSector; }
    uint64_t sectorCount() const { return FSectorCount; }
    uint32_t fatCount() const { return FFATCount; }
    uint32_t sectorsPerFAT() const { return FSectorsPerFAT; }
    uint32_t sectorsPerCluster() const { return FSectorsPerCluster; }
    uint32_t firstFATSector() const { return FFirstFATSector; }
    uint32_t rootDirClusterIndex() const { return FRootDirClusterIndex; }
    uint32_t bootSectorCopySectorIndex() const { return FBootSectorCopySectorIndex; }
    uint32_t clusterHeapOffset() const { return FClusterHeapOffset; }
    uint32_t clusterSize() const { return FClusterSize; }
    uint32_t clusterCount() const { return FClusterCount; }

    /// "ExFATBS [b,e>(1): FAT 2048 Data 4096 ClusterSize 4096 ClusterCount 3584 RootCluster 5"
    void writeSummary(std::ostream& out) const override;
    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    uint32_t FBytesPerSector = 0;
    uint64_t FSectorCount = 0;
    uint32_t FFATCount = 0;
    uint32_t FSectorsPerFAT = 0;
    uint32_t FSectorsPerCluster = 0;
    uint32_t FFirstFATSector = 0;
    uint32_t FRootDirClusterIndex = 0;
    uint32_t FBootSectorCopySectorIndex = 0;
    uint32_t FClusterHeapOffset = 0;
    uint32_t FClusterSize = 0;
    uint32_t FClusterCount = 0;
};

} // namespace FileSystems
