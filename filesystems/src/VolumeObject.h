// FileSystems::VolumeObject: the handle through which the recovery engine reads one file or
// directory of a walked volume. It belongs to its object and dies with it.
#pragma once

#include "foundation/src/Utils/ExtentSet.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace FileSystems {

class Volume;
class VolumeObjectImpl;

class VolumeObject {
public:
    explicit VolumeObject(VolumeObjectImpl* impl)
        : FImpl(impl)
    {
    }
    VolumeObject(const VolumeObject&) = delete;
    VolumeObject& operator=(const VolumeObject&) = delete;

    Volume* getVolume() const;
    VolumeObject* getParent() const;
    size_t getChildCount() const;
    /// Throws std::out_of_range past the count.
    VolumeObject* getChild(size_t index) const;
    /// The name as read from the disk, or null when it is empty. Not safe as a path component.
    const char* getName() const;
    const char* getAlternativeName() const;
    uint64_t getSize() const;
    bool isDirectory() const;
    bool isDeleted() const;
    float getScore() const;
    /// Byte ranges from the file system's first block; whole clusters, cut them at getSize().
    const Utils::ExtentSet& getDataExtents() const;
    /// The same extents, held: they outlive the volume, and entries naming one chain share them.
    std::shared_ptr<const Utils::ExtentSet> shareDataExtents() const;
    VolumeObject* getDuplicateOf() const;
    /// Why the data extents are known to hold less than the file, or bytes that may not be its
    /// own; null when nothing says so. Such a file is never whole.
    const char* getPartialReason() const;
    bool isFile() const;

private:
    VolumeObjectImpl* FImpl; // the owner
};

} // namespace FileSystems
