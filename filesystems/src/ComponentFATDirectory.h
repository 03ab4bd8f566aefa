// FileSystems::ComponentFATDirectory: FAT directory content found in raw blocks: how far it reaches,
// whether its first block is a directory's start, and the highest cluster it names.
#pragma once

#include "filesystems/src/Component.h"

#include <cstdint>

namespace FileSystems {

class ComponentFATDirectory : public Component {
public:
    /// The range covers validCount + zeroCount blocks from `firstBlock`.
    ComponentFATDirectory(uint64_t firstBlock, uint32_t validCount, uint32_t zeroCount, bool containsFirstSector,
        uint32_t selfReference, bool rootDirectory, uint32_t highCluster, uint32_t highClusterFileSize);

    uint32_t validSectorCount() const { return FValidSectorCount; }
    uint32_t zeroSectorCount() const { return FZeroSectorCount; }
    uint32_t selfReferenceClusterIndex() const { return FSelfReferenceClusterIndex; }
    uint32_t highClusterIndex() const { return FHighClusterIndex; }
    uint32_t highClusterFileSize() const { return FHighClusterFileSize; }
    bool containsFirstSector() const { return FContainsFirstSector; }
    bool rootDirectory() const { return FRootDirectory; }

    /// "DIR [b,e>(n): ValidCount 3 ZeroCount 1 ContainsStart true Root false SelfReference 5 HighCluster 9"
    void writeSummary(std::ostream& out) const override;
    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    uint32_t FValidSectorCount;
    uint32_t FZeroSectorCount;
    uint32_t FSelfReferenceClusterIndex;
    uint32_t FHighClusterIndex;
    uint32_t FHighClusterFileSize;
    bool FContainsFirstSector;
    bool FRootDirectory;
};

} // namespace FileSystems
