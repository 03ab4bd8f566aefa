// FileSystems::Volume.
#include "filesystems/src/Volume.h"

#include "filesystems/src/VolumeImpl.h"

using namespace FileSystems;

// Answers the engine's questions from the volume's implementation, turning objects into their
// handles on the way out. Nothing is cached here: a count or flag is the one the volume has at the
// call, and a handle is valid only while its object lives.
VolumeObject* Volume::getRootDirectory() const { return FImpl->rootDirectory() ? FImpl->rootDirectory()->handle() : nullptr; }
size_t Volume::getObjectCount() const { return FImpl->detachedDirectories().size(); }
VolumeObject* Volume::getObject(size_t index) const { return FImpl->detachedDirectories().at(index)->handle(); }
uint32_t Volume::getDirectoryCount() const { return FImpl->directoryCount(); }
uint32_t Volume::getFileCount() const { return FImpl->fileCount(); }
bool Volume::isDataUnverified() const { return FImpl->dataUnverified(); }
uint64_t Volume::getLostDirectoryBlocks() const { return FImpl->lostDirectoryBlocks(); }
uint64_t Volume::getBrokenDirectoryChains() const { return FImpl->brokenDirectoryChains(); }
