// FileSystems::VolumeObjectImpl.
#include "filesystems/src/VolumeObjectImpl.h"

#include "filesystems/src/VolumeImpl.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <ostream>

using namespace FileSystems;

// Builds and takes down the tree of files and directories. Parents own their children through
// FChildren, while FParent, FDuplicateOf and FOwner are plain pointers that keep nothing alive, so
// the methods that move a child change its FParent along with the ownership. Construction and
// destruction report to the volume, which must exist at both. Teardown and debugPrint() keep a
// list of pending objects instead of recursing, since the depth comes from the disk.
VolumeObjectImpl::VolumeObjectImpl(VolumeImpl* volume, bool isDirectory)
    : FOwner(volume)
    , FHandle(std::make_unique<VolumeObject>(this))
    , FIsDirectory(isDirectory)
    , FIsFile(!isDirectory)
{
    if (FOwner)
        FOwner->countObject(*this);
}

VolumeObjectImpl::~VolumeObjectImpl()
{
    // Deep trees are taken down level by level so that the destructor does not recurse per level.
    std::vector<std::unique_ptr<VolumeObjectImpl>> pending = std::move(FChildren);
    while (!pending.empty()) {
        std::unique_ptr<VolumeObjectImpl> object = std::move(pending.back());
        pending.pop_back();
        for (auto& child : object->FChildren)
            pending.push_back(std::move(child));
        // The moves above leave null pointers behind. Were they kept, the object's own destructor
        // would take them over as pending and read through them.
        object->FChildren.clear();
    }
    if (FOwner)
        FOwner->uncountObject(*this);
}

const Utils::ExtentSet& VolumeObjectImpl::extents() const
{
    // One empty set serves all objects without extents, so the returned reference stays good after
    // the call.
    static const Utils::ExtentSet none;
    return FExtents ? *FExtents : none;
}

void VolumeObjectImpl::addChild(std::unique_ptr<VolumeObjectImpl> child)
{
    child->FParent = this;
    FChildren.push_back(std::move(child));
}

void VolumeObjectImpl::adoptChildren(VolumeObjectImpl& other)
{
    // Adopting from itself would append to the list being walked and then clear it, children
    // included.
    if (&other == this)
        return;
    for (auto& child : other.FChildren) {
        child->FParent = this;
        FChildren.push_back(std::move(child));
    }
    // Drops the null pointers left by the moves; the destructor of `other` would read through
    // them.
    other.FChildren.clear();
}

std::unique_ptr<VolumeObjectImpl> VolumeObjectImpl::releaseChild(VolumeObjectImpl* child)
{
    auto found = std::find_if(FChildren.begin(), FChildren.end(), [child](const auto& owned) { return owned.get() == child; });
    if (found == FChildren.end())
        return nullptr;
    std::unique_ptr<VolumeObjectImpl> released = std::move(*found);
    FChildren.erase(found);
    // Only the parent link goes: the object is still alive, so it stays in the volume's counts.
    released->FParent = nullptr;
    return released;
}

bool VolumeObjectImpl::isWithin(const VolumeObjectImpl* other) const
{
    // Parent links form a tree (adoption refuses cycles), so the walk ends at a top object.
    for (const VolumeObjectImpl* object = this; object; object = object->FParent)
        if (object == other)
            return true;
    return false;
}

void VolumeObjectImpl::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Name", FName);
    dumper.member("AlternativeName", FAlternativeName);
    dumper.member("Size", FSize);
    dumper.member("IsDirectory", FIsDirectory);
    dumper.member("Deleted", FDeleted);
    dumper.member("Score", double(FScore));
    dumper.member("ContainerLocation", FContainerLocation);
    dumper.member("DataLocation", FDataLocation);
    dumper.member("DuplicateOfSet", FDuplicateOf != nullptr);
}

void VolumeObjectImpl::debugPrint(uint32_t depth) const
{
    if (!Log::isLevelEnabled(Log::lvDebug))
        return;
    // Depth-first in child order without recursion: directory trees read from a disk can be deep.
    std::vector<std::pair<const VolumeObjectImpl*, uint32_t>> pending { { this, depth } };
    while (!pending.empty()) {
        const auto [object, level] = pending.back();
        pending.pop_back();
        LOG_DEBUG(object) << "";
        // Last child first, since the end of the list is taken next: of two children the second is
        // pushed before the first, so the first and everything below it print before the second.
        for (auto child = object->FChildren.rbegin(); child != object->FChildren.rend(); ++child)
            pending.emplace_back(child->get(), level + 1);
    }
}

std::ostream& FileSystems::operator<<(std::ostream& out, const VolumeObjectImpl& object)
{
    out << '\'' << object.name() << '\'';
    if (!object.alternativeName().empty())
        out << "/'" << object.alternativeName() << '\'';
    // Locations are held in bytes and print as sectors of 512, rounded down: 20480 shows as 40.
    out << " Size " << object.size() << " Type " << (object.isDirectory() ? "D" : "F") << " Deleted "
        << (object.deleted() ? "true" : "false") << " Score " << object.score() << " ContainerSector "
        << object.containerLocation() / 512 << " DataSector " << object.dataLocation() / 512;
    // The other object prints through this same operator, so its own duplicate nests inside the
    // brackets, and the text ends at an object without one.
    if (object.duplicateOf())
        out << " [Duplicate of " << *object.duplicateOf() << ']';
    return out;
}
