// FileSystems::PotentialLayout: a candidate file system built from found structures: where its
// data area begins, its cluster size, how far it can reach, and the boot sector, table and
// directories that fit it. Candidates reference components, never own them.
#pragma once

#include "filesystems/src/EFileSystem.h"
#include "foundation/src/Utils/Extent.h"

#include <cstdint>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace FileSystems {

class Component;
class ComponentFAT1XBootSector;
class ComponentFAT32BootSector;
class ComponentExFATBootSector;
class ComponentFAT1XTable;
class ComponentFAT32Table;
class ComponentFATDirectory;
class PotentialLayoutMap;
struct FileSystemInfo;

class PotentialLayout {
public:
    using Directories = std::vector<const ComponentFATDirectory*>;

    /// From a boot sector (FAT12, FAT16, FAT32 or exFAT); counts are taken to 512-byte blocks.
    explicit PotentialLayout(const ComponentFAT1XBootSector& bootSector);
    explicit PotentialLayout(const ComponentFAT32BootSector& bootSector);
    explicit PotentialLayout(const ComponentExFATBootSector& bootSector);
    /// From a FAT12 or FAT16 table, a cluster size and a root-directory entry count.
    PotentialLayout(const ComponentFAT1XTable& table, uint32_t clusterSize, uint32_t rootEntries);
    /// From a FAT32 or exFAT table and a cluster size.
    PotentialLayout(const ComponentFAT32Table& table, uint32_t clusterSize);
    /// From directories whose self references fix the data start and the cluster size.
    PotentialLayout(uint64_t dataStart, uint32_t clusterSize, const Directories& group);

    static void addLayout(PotentialLayoutMap& layouts, const ComponentFAT1XBootSector& bootSector);
    static void addLayout(PotentialLayoutMap& layouts, const ComponentFAT32BootSector& bootSector);
    static void addLayout(PotentialLayoutMap& layouts, const ComponentExFATBootSector& bootSector);
    static void addOrUpdateLayout(PotentialLayoutMap& layouts, const ComponentFAT1XTable& table);
    static void addOrUpdateLayout(PotentialLayoutMap& layouts, const ComponentFAT32Table& table);
    /// True when at least one candidate took the directory.
    static bool offerDirectory(PotentialLayoutMap& layouts, const ComponentFATDirectory& directory, bool strict);
    /// The geometry that places both directories at their own clusters.
    static bool matchDirectories(const ComponentFATDirectory& first, const ComponentFATDirectory& second,
        uint64_t& dataStart, uint32_t& clusterSize);
    static void createLayoutFromDirs(
        PotentialLayoutMap& layouts, uint64_t dataStart, uint32_t clusterSize, const Directories& group);

    bool addComponent(const ComponentFAT1XTable& table);
    bool addComponent(const ComponentFAT32Table& table);
    bool addDirectory(const ComponentFATDirectory& directory, bool strict);
    bool addDirectoryFAT12(const ComponentFATDirectory& directory, bool strict);
    bool addDirectoryFAT16(const ComponentFATDirectory& directory, bool strict);
    bool addDirectoryFAT32(const ComponentFATDirectory& directory, bool strict);

    void computeScore();
    /// Fills a new record; false for a candidate without kind or cluster size and for exFAT.
    bool createFSInfo(FileSystemInfo& record);
    /// Adds the directories that lie inside the record to its directory ranges.
    void updateFileSystemInfo(FileSystemInfo& record) const;
    void debugLog() const;
    void dumpMembers(Log::ObjectDumper& dumper) const;

    EFileSystem fileSystem() const { return FFileSystem; }
    uint64_t dataStartSector() const { return FDataStartSector; }
    uint32_t clusterSize() const { return FClusterSize; }
    uint64_t maxEndOfFS() const { return FMaxEndOfFS; }
    uint64_t minEndOfFS() const { return FMinEndOfFS; }
    const Directories& directories() const { return FDirectories; }
    const Component* tableComponent() const { return FFATTableComponent; }
    const Component* bootSectorComponent() const { return FBootSectorComponent; }
    float score() const { return FScore; }

private:
    bool addDirectoryFAT1X(const ComponentFATDirectory& directory, bool strict);
    bool acceptTable(const Component& table, EFileSystem kind);
    void attach(const ComponentFATDirectory& directory);
    /// Block of the boot sector + FATs, the fixed root directory of FAT12 and FAT16.
    uint64_t bootRootDirBlock() const;

    EFileSystem FFileSystem = fsUnknown;
    uint64_t FDataStartSector = 0;
    uint32_t FClusterSize = 0;
    uint64_t FMaxEndOfFS = 0;
    uint64_t FMinEndOfFS = 0;
    Directories FDirectories;
    const Component* FFATTableComponent = nullptr;
    const Component* FBootSectorComponent = nullptr;
    Utils::Extent FPartitionSectorExtent;
    float FScore = 0.0f;

    // Boot-sector geometry in 512-byte blocks (0 without a boot sector).
    uint64_t FFATCount = 0;
    uint64_t FSectorsPerFAT = 0; // blocks of one table copy
    uint64_t FFirstFATSector = 0; // blocks from the boot sector to the first table
    uint64_t FRootDirBlocks = 0; // fixed root directory of FAT12 and FAT16
};

} // namespace FileSystems
