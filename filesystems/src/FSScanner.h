// FileSystems::FSScanner: the base of the volume scanners. The volume analysis hands a scanner
// the blocks of its file system in ascending order, each at or after the one it asked for, and
// lets it complete its volume at the end. Blocks count from the file system's first block.
#pragma once

#include "filesystems/src/EVolumeOption.h"
#include "filesystems/src/FileSystemInfo.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/DataViewDelegate.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace FileSystems {

class VolumeImpl;
class VolumeObjectImpl;

class FSScanner : public Utils::DataViewDelegate {
public:
    /// view: the file system's window (offset 0 at FirstSector), not owned.
    FSScanner(const VolumeOptions& options, Utils::DataView* view, const FileSystemInfo& info);
    ~FSScanner() override;

    /// resOK when the scanner can work on its file system; called once, before it has a volume.
    virtual ErrorCodes::EResult prepare() = 0;
    /// Does the work for the block and leaves the block wanted next in nextBlockWanted().
    virtual ErrorCodes::EResult nextBlock(uint64_t block) = 0;
    /// Completes the volume; called once after the walk.
    virtual ErrorCodes::EResult finish() = 0;

    uint64_t nextBlockWanted() const { return FNextBlock; }
    void setVolume(VolumeImpl* volume) { FVolume = volume; }
    /// Where the source's bytes end, in bytes from the file system's first block: the rest of
    /// the block it ends in is padding.
    void setSourceEnd(uint64_t bytes) { FSourceEnd = bytes; }
    VolumeImpl* volume() const { return FVolume; }
    const FileSystemInfo& info() const { return FInfo; }
    const VolumeOptions& options() const { return FOptions; }

protected:
    static constexpr uint64_t NoSector = ~uint64_t(0);

    /// The window's end in blocks, and the end of the cluster heap within it.
    uint64_t endSector() const;
    uint64_t dataEndSector() const;
    /// The first block of a cluster, NoSector for one outside 2 .. BlockCount + 2.
    uint64_t sectorOfCluster(uint64_t cluster) const;
    /// The cluster beginning at the block, NoSector for a block inside a cluster or before the heap.
    uint64_t clusterOfSector(uint64_t sector) const;
    /// The bytes of the block that the source holds: 512 but in the block it ends inside.
    uint32_t heldBytes(uint64_t sector) const;
    /// Sets the cluster size in blocks; false for clusters below 512 bytes.
    bool setClusterGeometry();
    /// The folders that the directories' entries name, by the first byte of their data, as a
    /// note names them ("the deleted folder 'X'"); the first entry naming one wins. `skip`: the
    /// entries that are no folder's own name (a folder's "." and "..").
    static std::map<uint64_t, std::string> folderNames(const std::vector<std::unique_ptr<VolumeObjectImpl>>& directories,
        bool (*skip)(const VolumeObjectImpl&) = nullptr);
    /// Adds the blocks to look at first, as the options choose: the record's directory ranges,
    /// else the whole data area, else the root directory's first cluster (when `rootCluster`).
    void addStartRanges(Utils::ExtentSet& ranges, bool rootCluster) const;

    uint64_t FNextBlock = 0;
    uint64_t FSectorsPerCluster = 0; // set by prepare
    VolumeImpl* FVolume = nullptr; // not owned
    uint64_t FSourceEnd = ~uint64_t(0);
    VolumeOptions FOptions;
    FileSystemInfo FInfo;
};

} // namespace FileSystems
