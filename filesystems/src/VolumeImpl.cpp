// FileSystems::VolumeImpl.
#include "filesystems/src/VolumeImpl.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <sstream>

using namespace FileSystems;

// Owns the tree built for one file system and keeps count of its living objects. Objects report
// themselves through countObject() and uncountObject() from their constructor and destructor, so
// the counts include objects not yet placed in the tree, and the volume has to outlive every
// object made for it.
VolumeImpl::VolumeImpl(const FileSystemInfo& info)
    : FFileSystemInfo(info)
    , FHandle(std::make_unique<Volume>(this))
{
}

VolumeImpl::~VolumeImpl()
{
    // Objects uncount themselves here, so they go while the counts still exist.
    FRoot.reset();
    FDetached.clear();
}

// A root set before is deleted with its whole tree, which takes those objects off the counts.
void VolumeImpl::setRootDirectory(std::unique_ptr<VolumeObjectImpl> root) { FRoot = std::move(root); }

void VolumeImpl::addDetachedDirectory(std::unique_ptr<VolumeObjectImpl> directory)
{
    if (directory && directory->isDirectory())
        FDetached.push_back(std::move(directory));
}

void VolumeImpl::countObject(const VolumeObjectImpl& object)
{
    if (object.isDirectory())
        ++FDirectoryCount;
    else
        ++FFileCount;
}

void VolumeImpl::uncountObject(const VolumeObjectImpl& object)
{
    // The kind is fixed at construction, so an object leaves the same count it entered.
    if (object.isDirectory())
        --FDirectoryCount;
    else
        --FFileCount;
}

void VolumeImpl::dumpMembers(Log::ObjectDumper& dumper) const
{
    std::ostringstream info;
    info << FFileSystemInfo;
    dumper.member("FFileSystemInfo", info.str());
    dumper.member("FDirectoryCount", FDirectoryCount);
    dumper.member("FFileCount", FFileCount);
}

void VolumeImpl::debugPrint() const
{
    if (!Log::isLevelEnabled(Log::lvDebug))
        return;
    LOG_DEBUG(this) << "      ==== Volume dump begin ====";
    if (FRoot) {
        LOG_DEBUG(this) << "      Volume root directory:";
        FRoot->debugPrint(0);
    }
    for (size_t i = 0; i < FDetached.size(); ++i) {
        LOG_DEBUG(this) << "      Detached directory " << i;
        FDetached[i]->debugPrint(0);
    }
    LOG_DEBUG(this) << "      ==== Volume dump end ====";
}
