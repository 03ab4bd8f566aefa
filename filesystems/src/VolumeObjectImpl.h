// FileSystems::VolumeObjectImpl: one file or directory of a walked volume, present or deleted,
// with where its entry and its data lie (bytes from the file system's first block).
#pragma once

#include "filesystems/src/VolumeObject.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Log {
class ObjectDumper;
}

namespace FileSystems {

class VolumeImpl;

class VolumeObjectImpl {
public:
    /// Counted in the volume's directory or file count for as long as it exists.
    VolumeObjectImpl(VolumeImpl* volume, bool isDirectory);
    ~VolumeObjectImpl();
    VolumeObjectImpl(const VolumeObjectImpl&) = delete;
    VolumeObjectImpl& operator=(const VolumeObjectImpl&) = delete;

    /// Takes ownership; this object becomes the child's parent.
    void addChild(std::unique_ptr<VolumeObjectImpl> child);
    /// Moves every child of `other`, in order, behind this object's own children.
    void adoptChildren(VolumeObjectImpl& other);
    /// Hands the child back to the caller; null when it is not a child of this object.
    std::unique_ptr<VolumeObjectImpl> releaseChild(VolumeObjectImpl* child);
    /// Whether this object is `other` or lies below it.
    bool isWithin(const VolumeObjectImpl* other) const;

    VolumeImpl* owner() const { return FOwner; }
    /// The engine's handle on this object.
    VolumeObject* handle() const { return FHandle.get(); }
    VolumeObjectImpl* parent() const { return FParent; }
    const std::vector<std::unique_ptr<VolumeObjectImpl>>& children() const { return FChildren; }
    VolumeObjectImpl* duplicateOf() const { return FDuplicateOf; }
    void setDuplicateOf(VolumeObjectImpl* object) { FDuplicateOf = object; }

    const std::string& name() const { return FName; }
    void setName(std::string name) { FName = std::move(name); }
    const std::string& alternativeName() const { return FAlternativeName; }
    void setAlternativeName(std::string name) { FAlternativeName = std::move(name); }
    bool isDirectory() const { return FIsDirectory; }
    /// Set at construction for objects made as files; nothing changes it.
    bool isFile() const { return FIsFile; }
    bool deleted() const { return FDeleted; }
    void setDeleted(bool deleted) { FDeleted = deleted; }
    uint64_t size() const { return FSize; }
    void setSize(uint64_t size) { FSize = size; }
    uint64_t dataLocation() const { return FDataLocation; }
    void setDataLocation(uint64_t location) { FDataLocation = location; }
    uint64_t containerLocation() const { return FContainerLocation; }
    void setContainerLocation(uint64_t location) { FContainerLocation = location; }
    /// Where its entry was read (the sector or cluster holding it), in bytes: one entry reached
    /// twice (a folder cluster read for two folders) has one entry location.
    uint64_t entryLocation() const { return FEntryLocation; }
    void setEntryLocation(uint64_t location) { FEntryLocation = location; }
    float score() const { return FScore; }
    void setScore(float score) { FScore = score; }
    /// Whole clusters in bytes; empty when the object names no data.
    const Utils::ExtentSet& extents() const;
    /// The same extents as held: objects naming one chain (cross-linked entries) share one set.
    const std::shared_ptr<const Utils::ExtentSet>& sharedExtents() const { return FExtents; }
    void setExtents(std::shared_ptr<const Utils::ExtentSet> extents) { FExtents = std::move(extents); }
    /// Why the extents are known to hold less than the file, or bytes that may not be its own
    /// (a broken chain, data written only in part); empty when nothing says so.
    const std::string& partialReason() const { return FPartialReason; }
    void setPartialReason(std::string reason) { FPartialReason = std::move(reason); }

    void dumpMembers(Log::ObjectDumper& dumper) const;
    /// One debug line with this object's dump, then each child's; depth does not change the text.
    void debugPrint(uint32_t depth) const;

private:
    VolumeImpl* FOwner; // not owned
    std::unique_ptr<VolumeObject> FHandle;
    VolumeObjectImpl* FDuplicateOf = nullptr;
    VolumeObjectImpl* FParent = nullptr;
    std::vector<std::unique_ptr<VolumeObjectImpl>> FChildren;
    std::string FName; // as read from the disk: escape before logging, sanitise before use as a path
    std::string FAlternativeName;
    bool FIsDirectory;
    bool FIsFile;
    bool FDeleted = false;
    uint64_t FSize = 0;
    uint64_t FDataLocation = 0;
    uint64_t FContainerLocation = 0;
    uint64_t FEntryLocation = 0;
    float FScore = 0.0f;
    std::shared_ptr<const Utils::ExtentSet> FExtents; // null for none
    std::string FPartialReason;
};

/// "'Name'/'ALT' Size 10 Type F Deleted false Score 1 ContainerSector 3 DataSector 40", then
/// " [Duplicate of " the other object's text "]" when there is one. Names as stored.
std::ostream& operator<<(std::ostream& out, const VolumeObjectImpl& object);

} // namespace FileSystems
