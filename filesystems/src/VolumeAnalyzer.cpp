// FileSystems::VolumeAnalyzer.
#include "filesystems/src/VolumeAnalyzer.h"

#include "filesystems/src/LayoutAnalyzer.h"
#include "filesystems/src/LayoutAnalyzerImpl.h"
#include "filesystems/src/VolumeAnalyzerImpl.h"

using namespace FileSystems;

// Forwards the engine's calls to the implementation it owns and translates in two places:
// setLayout() takes the records out of a layout analyzer, and getVolume() gives out a volume's
// handle. A run goes from options and file systems through start() to repeated step() calls until
// the state is finished; the last step is the one that finishes the scanners. reset() deletes the
// volumes, so handles taken earlier must not be used after it.
VolumeAnalyzer::VolumeAnalyzer(Utils::DataView* view)
    : FImpl(std::make_unique<VolumeAnalyzerImpl>(view))
{
}

VolumeAnalyzer::~VolumeAnalyzer() = default;

ErrorCodes::EResult VolumeAnalyzer::setOption(uint32_t index, uint64_t value) { return FImpl->setOption(index, value); }
uint64_t VolumeAnalyzer::getOption(uint32_t index) const { return FImpl->getOption(index); }
void VolumeAnalyzer::setSourceEnd(uint64_t bytes) { FImpl->setSourceEnd(bytes); }
ErrorCodes::EResult VolumeAnalyzer::addFileSystem(const FileSystemInfo& info) { return FImpl->addFileSystem(info); }
ErrorCodes::EResult VolumeAnalyzer::removeFileSystem(size_t index) { return FImpl->removeFileSystem(index); }
ErrorCodes::EResult VolumeAnalyzer::setLayout(const LayoutAnalyzer& analyzer)
{
    return FImpl->setFileSystems(analyzer.impl().fileSystemInfos());
}
ErrorCodes::EResult VolumeAnalyzer::start() { return FImpl->start(); }
ErrorCodes::EResult VolumeAnalyzer::step() { return FImpl->step(); }
void VolumeAnalyzer::reset() { FImpl->reset(); }
uint64_t VolumeAnalyzer::getCurrentBlock() const { return FImpl->getCurrentBlock(); }
uint64_t VolumeAnalyzer::getEndBlock() const { return FImpl->getEndBlock(); }
ELayoutAnalyzerState VolumeAnalyzer::getState() const { return FImpl->getState(); }
size_t VolumeAnalyzer::getFileSystemCount() const { return FImpl->getFileSystemCount(); }
const FileSystemInfo& VolumeAnalyzer::getFileSystemInfo(size_t index) const { return FImpl->getFileSystemInfo(index); }

Volume* VolumeAnalyzer::getVolume(size_t index) const
{
    VolumeImpl* volume = FImpl->getVolume(index);
    // Null stands for an entry that got no scanner, or for one not started yet; an index past the
    // entries has already thrown above.
    return volume ? volume->handle() : nullptr;
}
