// FileSystems::ComponentFAT32BootSector: a FAT32 boot sector, or its backup copy, and its
// geometry in the file system's own sectors.
#pragma once

#include "filesystems/src/Component.h"

#include <cstdint>
#include <span>

namespace FileSystems {

class ComponentFAT32BootSector : public Component {
public:
    /// Of type ctFAT32BootSectorCopy when made from the backup boot sector.
    ComponentFAT32BootSector(uint64_t block, std::span<const uint8_t, 512> data, bool isCopy);

    uint32_t bytesPerSector() const { return FBytesPerSector; }
    uint64_t sectorCount() const { return FSectorCount; }
    uint32_t fatCount() const { return FFATCount; }
    uint32_t sectorsPerFAT() const { return FSectorsPerFAT; }
    uint32_t sectorsPerCluster() const { return FSectorsPerCluster; }
    uint32_t firstFATSector() const { return FFirstFATSector; }
    uint32_t rootDirClusterIndex() const { return FRootDirClusterIndex; }
    uint32_t bootSectorCopySectorIndex() const { return FBootSectorCopySectorIndex; }
    uint32_t fsInformationSectorIndex() const { return FFSInformationSectorIndex; }
    uint32_t clusterSize() const { return FClusterSize; }
    /// 0 when the tables already exceed the sector count.
    uint32_t clusterCount() const { return FClusterCount; }
    /// The first sector of the data area (cluster 2), in sectors.
    uint64_t dataSector() const { return uint64_t(FSectorsPerFAT) * FFATCount + FFirstFATSector; }

    /// "FAT32BS [b,e>(1): FAT 32 Data 1292 ClusterSize 512 ClusterCount 80628 RootCluster 2"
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
    uint32_t FFSInformationSectorIndex = 0;
    uint32_t FClusterSize = 0;
    uint32_t FClusterCount = 0;
};

} // namespace FileSystems
