// FileSystems::FSScanner: the base of the volume scanners. The volume analysis hands a scanner
// the blocks of its file system in ascending order, each at or after the one it asked for, and
// lets it complete its volume at the end. Blocks count from the file system's first block.
#pragma once

#include "filesystems/src/EVolumeOption.h"
#include "filesystems/src/FileSystemInfo.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/DataViewDelegate.h"

#include <cstdint>

namespace FileSystems {

class VolumeImpl;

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
    VolumeImpl* volume() const { return FVolume; }
    const FileSystemInfo& info() const { return FInfo; }
    const VolumeOptions& options() const { return FOptions; }

protected:
    uint64_t FNextBlock = 0;
    VolumeImpl* FVolume = nullptr; // not owned
    VolumeOptions FOptions;
    FileSystemInfo FInfo;
};

} // namespace FileSystems
