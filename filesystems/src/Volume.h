// FileSystems::Volume: the handle through which the recovery engine reads one walked volume.
// It belongs to its volume and dies with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace FileSystems {

class VolumeImpl;
class VolumeObject;

class Volume {
public:
    explicit Volume(VolumeImpl* impl)
        : FImpl(impl)
    {
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    /// Null when the volume has no root directory.
    VolumeObject* getRootDirectory() const;
    /// The detached directories: directory contents that no entry leads to.
    size_t getObjectCount() const;
    /// Throws std::out_of_range past the count.
    VolumeObject* getObject(size_t index) const;
    uint32_t getDirectoryCount() const;
    uint32_t getFileCount() const;
    /// True when the walk found the file system's geometry wrong and could not mend it: the
    /// files' data may not be their own.
    bool isDataUnverified() const;
    /// Directory blocks of 512 bytes that could not be read: the entries in them are lost.
    uint64_t getLostDirectoryBlocks() const;
    /// Directories named by an entry whose chain breaks off: entries past the break may be lost.
    uint64_t getBrokenDirectoryChains() const;

private:
    VolumeImpl* FImpl; // the owner
};

} // namespace FileSystems
