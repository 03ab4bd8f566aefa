// FileSystems::VolumeObject.
#include "filesystems/src/VolumeObject.h"

#include "filesystems/src/VolumeImpl.h"
#include "filesystems/src/VolumeObjectImpl.h"

using namespace FileSystems;

// Hands the engine one object's data: links to the volume, parent, children and duplicate come out
// as handles, and empty strings come out as null. Text pointers and the extents reference are
// borrowed, good only while the object lives and keeps those values; shareDataExtents() is the way
// to hold extents longer.
Volume* VolumeObject::getVolume() const { return FImpl->owner() ? FImpl->owner()->handle() : nullptr; }
VolumeObject* VolumeObject::getParent() const { return FImpl->parent() ? FImpl->parent()->handle() : nullptr; }
size_t VolumeObject::getChildCount() const { return FImpl->children().size(); }
VolumeObject* VolumeObject::getChild(size_t index) const { return FImpl->children().at(index)->handle(); }
const char* VolumeObject::getName() const { return FImpl->name().empty() ? nullptr : FImpl->name().c_str(); }
const char* VolumeObject::getAlternativeName() const
{
    return FImpl->alternativeName().empty() ? nullptr : FImpl->alternativeName().c_str();
}
uint64_t VolumeObject::getSize() const { return FImpl->size(); }
bool VolumeObject::isDirectory() const { return FImpl->isDirectory(); }
bool VolumeObject::isDeleted() const { return FImpl->deleted(); }
float VolumeObject::getScore() const { return FImpl->score(); }
const Utils::ExtentSet& VolumeObject::getDataExtents() const { return FImpl->extents(); }
// Null when the object has no extents set, where getDataExtents() answers an empty set instead.
std::shared_ptr<const Utils::ExtentSet> VolumeObject::shareDataExtents() const { return FImpl->sharedExtents(); }
VolumeObject* VolumeObject::getDuplicateOf() const { return FImpl->duplicateOf() ? FImpl->duplicateOf()->handle() : nullptr; }
bool VolumeObject::isFile() const { return FImpl->isFile(); }
const char* VolumeObject::getPartialReason() const
{
    return FImpl->partialReason().empty() ? nullptr : FImpl->partialReason().c_str();
}
