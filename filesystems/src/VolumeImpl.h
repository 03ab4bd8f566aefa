// FileSystems::VolumeImpl: the walked tree of one file system: a root directory and the
// directories that no entry leads to, with the numbers of directory and file objects alive.
#pragma once

#include "filesystems/src/FileSystemInfo.h"
#include "filesystems/src/Volume.h"
#include "filesystems/src/VolumeObjectImpl.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace FileSystems {

class VolumeImpl {
public:
    explicit VolumeImpl(const FileSystemInfo& info);
    ~VolumeImpl();
    VolumeImpl(const VolumeImpl&) = delete;
    VolumeImpl& operator=(const VolumeImpl&) = delete;

    const FileSystemInfo& fileSystemInfo() const { return FFileSystemInfo; }
    /// The engine's handle on this volume.
    Volume* handle() const { return FHandle.get(); }
    void setRootDirectory(std::unique_ptr<VolumeObjectImpl> root);
    VolumeObjectImpl* rootDirectory() const { return FRoot.get(); }
    /// Appends a directory; any other object is deleted.
    void addDetachedDirectory(std::unique_ptr<VolumeObjectImpl> directory);
    const std::vector<std::unique_ptr<VolumeObjectImpl>>& detachedDirectories() const { return FDetached; }

    /// The record's geometry was shown wrong and could not be mended: no file's data is its own
    /// for sure.
    void setDataUnverified(bool unverified) { FDataUnverified = unverified; }
    bool dataUnverified() const { return FDataUnverified; }
    /// A directory block (512 bytes) whose entries are lost because it cannot be read; each
    /// block counts once however often the walk meets it.
    void addLostDirectoryBlock(uint64_t block) { FLostDirectoryBlocks.insert(block); }
    uint64_t lostDirectoryBlocks() const { return FLostDirectoryBlocks.size(); }
    /// The chain of a directory that an entry names breaks off (a loop, a free or bad-cluster
    /// mark, a table sector no copy gives): entries past the break may be lost.
    void addBrokenDirectoryChain(uint64_t firstCluster) { FBrokenDirectoryChains.insert(firstCluster); }
    uint64_t brokenDirectoryChains() const { return FBrokenDirectoryChains.size(); }

    uint32_t directoryCount() const { return FDirectoryCount; }
    uint32_t fileCount() const { return FFileCount; }
    void countObject(const VolumeObjectImpl& object);
    void uncountObject(const VolumeObjectImpl& object);

    void dumpMembers(Log::ObjectDumper& dumper) const;
    /// The tree at debug level, framed by "      ==== Volume dump begin ====" and "... end ====".
    void debugPrint() const;

private:
    FileSystemInfo FFileSystemInfo;
    std::unique_ptr<Volume> FHandle;
    std::unique_ptr<VolumeObjectImpl> FRoot;
    std::vector<std::unique_ptr<VolumeObjectImpl>> FDetached;
    uint32_t FDirectoryCount = 0;
    uint32_t FFileCount = 0;
    bool FDataUnverified = false;
    std::set<uint64_t> FLostDirectoryBlocks;
    std::set<uint64_t> FBrokenDirectoryChains;
};

} // namespace FileSystems
