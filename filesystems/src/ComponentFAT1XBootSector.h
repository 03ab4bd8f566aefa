// FileSystems::ComponentFAT1XBootSector: what the FAT12 and FAT16 boot-sector components share,
// the geometry of the boot sector in the file system's own sectors.
#pragma once

#include "filesystems/src/Component.h"

#include <cstdint>
#include <span>

namespace FileSystems {

class ComponentFAT1XBootSector : public Component {
public:
    uint32_t bytesPerSector() const { return FBytesPerSector; }
    uint64_t sectorCount() const { return FSectorCount; }
    uint32_t fatCount() const { return FFATCount; }
    uint32_t sectorsPerFAT() const { return FSectorsPerFAT; }
    uint32_t sectorsPerCluster() const { return FSectorsPerCluster; }
    uint32_t firstFATSector() const { return FFirstFATSector; }
    uint32_t rootDirSectorCount() const { return FRootDirSectorCount; }
    uint32_t clusterSize() const { return FClusterSize; }
    /// 0 when the sectors before the data area already exceed the sector count.
    uint32_t clusterCount() const { return FClusterCount; }
    /// The first sector of the root directory and of the data area (cluster 2), in sectors.
    uint64_t rootDirSector() const { return uint64_t(FFATCount) * FSectorsPerFAT + FFirstFATSector; }
    uint64_t dataSector() const { return rootDirSector() + FRootDirSectorCount; }

    /// "FAT16BS [63,64>(1): FAT 4 Root 494 Data 526 ClusterSize 2048 ClusterCount 249868"
    void writeSummary(std::ostream& out) const override;
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    ComponentFAT1XBootSector(EComponentType type, uint64_t block, std::span<const uint8_t, 512> data);

private:
    uint32_t FBytesPerSector = 0;
    uint64_t FSectorCount = 0;
    uint32_t FFATCount = 0;
    uint32_t FSectorsPerFAT = 0;
    uint32_t FSectorsPerCluster = 0;
    uint32_t FFirstFATSector = 0;
    uint32_t FRootDirSectorCount = 0;
    uint32_t FClusterSize = 0;
    uint32_t FClusterCount = 0;
};

} // namespace FileSystems
