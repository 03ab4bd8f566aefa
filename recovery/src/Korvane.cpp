/*
 * Puts a public face on one KorvaneImpl: the constructors create it, FImpl owns it, and every
 * other call is handed to the method of the same name there. Arguments and results pass through
 * unchanged, except that paths given as UTF-16 are turned into UTF-8 on the way in. No argument is
 * checked, no lock is taken and no error is handled here, so any rule about ranges, threads or the
 * order of calls has to be kept in KorvaneImpl.
 */
#include "recovery/src/Korvane.h"

#include "foundation/src/Utils/UTFConversion.h"
#include "recovery/src/KorvaneImpl.h"

#include "devices/src/DeviceRescan.h"

namespace KN {

// make_unique throws rather than return null, so a constructed object has an implementation behind
// FImpl. The forwarding methods depend on that: they dereference FImpl without a test.
Korvane::Korvane()
    : FImpl(std::make_unique<KorvaneImpl>())
{
}

// The manager goes on as a raw pointer, untested: ownership is not taken by this class, and a null
// reaches the KorvaneImpl constructor as it is.
Korvane::Korvane(Devices::DeviceManager* manager)
    : FImpl(std::make_unique<KorvaneImpl>(manager))
{
}

// Defaulted here, where KorvaneImpl is a complete type, because destroying the unique_ptr has to
// delete it. Defaulting it in a place that only has a forward declaration would not compile.
Korvane::~Korvane() = default;

ErrorCodes::EResult Korvane::rescanDevices() { return FImpl->rescanDevices(); }
// The caller owns the returned object and still owns it after adoptRescan, which takes it by
// reference.
std::unique_ptr<Devices::DeviceRescan> Korvane::prepareRescan() { return FImpl->prepareRescan(); }
ErrorCodes::EResult Korvane::adoptRescan(Devices::DeviceRescan& rescan) { return FImpl->adoptRescan(rescan); }
uint32_t Korvane::getLogicalDeviceCount() const { return FImpl->getLogicalDeviceCount(); }
uint32_t Korvane::getPhysicalDeviceCount() const { return FImpl->getPhysicalDeviceCount(); }
uint32_t Korvane::getVirtualDeviceCount() const { return FImpl->getVirtualDeviceCount(); }
// The const covers only the pointer FImpl, not the object behind it, since unique_ptr does not
// pass const on. The compiler would therefore accept a call from here that changes KorvaneImpl.
DeviceRef* Korvane::getLogicalDevice(uint32_t index) const { return FImpl->getLogicalDevice(index); }
DeviceRef* Korvane::getPhysicalDevice(uint32_t index) const { return FImpl->getPhysicalDevice(index); }
DeviceRef* Korvane::getVirtualDevice(uint32_t index) const { return FImpl->getVirtualDevice(index); }
DeviceRef* Korvane::findLogicalDevice(const char* identifier) const { return FImpl->findLogicalDevice(identifier); }
DeviceRef* Korvane::findPhysicalDevice(const char* identifier) const
{
    return FImpl->findPhysicalDevice(identifier);
}
DeviceRef* Korvane::findVirtualDevice(const char* identifier) const { return FImpl->findVirtualDevice(identifier); }

ErrorCodes::EResult Korvane::addVirtualDevice(
    const std::string& path, uint32_t blockSize, uint64_t beginOffset, uint64_t endOffset)
{
    return FImpl->addVirtualDevice(path, blockSize, beginOffset, endOffset);
}

// Both overloads end in the same KorvaneImpl call, so it deals with UTF-8 only. Lengths may differ
// after the conversion: the single UTF-16 unit 0x00E9 becomes the two bytes C3 A9.
ErrorCodes::EResult Korvane::addVirtualDevice(
    std::u16string_view path, uint32_t blockSize, uint64_t beginOffset, uint64_t endOffset)
{
    return FImpl->addVirtualDevice(Utils::toUTF8(path), blockSize, beginOffset, endOffset);
}

ErrorCodes::EResult Korvane::removeVirtualDevice(const std::string& path) { return FImpl->removeVirtualDevice(path); }

// Uses the same conversion as addVirtualDevice, so that a path is spelled alike when added and
// when removed, whichever overload each call used.
ErrorCodes::EResult Korvane::removeVirtualDevice(std::u16string_view path)
{
    return FImpl->removeVirtualDevice(Utils::toUTF8(path));
}

uint32_t Korvane::getFileTypeCount() const { return FImpl->getFileTypeCount(); }
FileInf::EFileType Korvane::getFileType(uint32_t index) const { return FImpl->getFileType(index); }
bool Korvane::isFileTypeEnabled(FileInf::EFileType type) const { return FImpl->isFileTypeEnabled(type); }
void Korvane::setFileTypeEnabled(FileInf::EFileType type, bool enabled) { FImpl->setFileTypeEnabled(type, enabled); }
void Korvane::setDefragmentation(bool defragmentation) { FImpl->setDefragmentation(defragmentation); }
bool Korvane::getDefragmentation() const { return FImpl->getDefragmentation(); }
void Korvane::setEventHandler(EventHandler* handler) { FImpl->setEventHandler(handler); }
EventHandler* Korvane::getEventHandler() const { return FImpl->getEventHandler(); }
ErrorCodes::EResult Korvane::scan(DeviceRef* device) { return FImpl->scan(device); }
ErrorCodes::EResult Korvane::cancelScan() { return FImpl->cancelScan(); }
std::vector<std::pair<uint64_t, uint64_t>> Korvane::getUnreadableRanges() const
{
    return FImpl->getUnreadableRanges();
}
uint64_t Korvane::getLostDirectoryBlocks() const { return FImpl->getLostDirectoryBlocks(); }
uint64_t Korvane::getSourceEnd() const { return FImpl->getSourceEnd(); }
uint64_t Korvane::getVolumesEnd() const { return FImpl->getVolumesEnd(); }
uint64_t Korvane::getBrokenDirectoryChains() const { return FImpl->getBrokenDirectoryChains(); }
std::vector<std::string> Korvane::getVolumeNotes() const { return FImpl->getVolumeNotes(); }
bool Korvane::isScanning() const { return FImpl->isScanning(); }
ErrorCodes::EResult Korvane::pauseScan() { return FImpl->pauseScan(); }
ErrorCodes::EResult Korvane::resumeScan() { return FImpl->resumeScan(); }
ErrorCodes::EResult Korvane::setCacheMemoryLimit(uint32_t bytes) { return FImpl->setCacheMemoryLimit(bytes); }
uint32_t Korvane::getCacheMemoryLimit() const { return FImpl->getCacheMemoryLimit(); }
ErrorCodes::EResult Korvane::setIOLimit(uint32_t limit) { return FImpl->setIOLimit(limit); }
uint32_t Korvane::getIOLimit() const { return FImpl->getIOLimit(); }
ErrorCodes::EResult Korvane::setWriterThreadCount(uint32_t count) { return FImpl->setWriterThreadCount(count); }
uint32_t Korvane::getWriterThreadCount() const { return FImpl->getWriterThreadCount(); }
// The count below is passed on untranslated, so a caller's Korvane constant must mean the same to
// KorvaneImpl. If the two values drift apart, the build stops here instead of the special value
// being read as something else.
static_assert(Korvane::AutomaticReassemblyThreads == KorvaneImpl::AutomaticReassemblyThreads);
ErrorCodes::EResult Korvane::setReassemblyThreadCount(uint32_t count) { return FImpl->setReassemblyThreadCount(count); }
uint32_t Korvane::getReassemblyThreadCount() const { return FImpl->getReassemblyThreadCount(); }
// Both block numbers have the same type, so swapping them would still compile; keep begin before
// end.
ErrorCodes::EResult Korvane::setScanRange(uint32_t virtualBlockSize, uint64_t nativeBeginBlock, uint64_t nativeEndBlock)
{
    return FImpl->setScanRange(virtualBlockSize, nativeBeginBlock, nativeEndBlock);
}
ErrorCodes::EResult Korvane::setSectorOffsets(uint32_t begin, uint32_t end) { return FImpl->setSectorOffsets(begin, end); }
ErrorCodes::EResult Korvane::setFileSystemScan(uint32_t value) { return FImpl->setFileSystemScan(value); }
ErrorCodes::EResult Korvane::setOverlapping(bool value) { return FImpl->setOverlapping(value); }
ErrorCodes::EResult Korvane::setUndeleteOnly(bool value) { return FImpl->setUndeleteOnly(value); }
ErrorCodes::EResult Korvane::setLayoutAnalysisMode(uint32_t mode) { return FImpl->setLayoutAnalysisMode(mode); }
ErrorCodes::EResult Korvane::setVolumeAnalysisMode(uint32_t mode) { return FImpl->setVolumeAnalysisMode(mode); }
// Both result pointers are passed on untested, and nothing is written to them here, whatever the
// result.
ErrorCodes::EResult Korvane::analyzeDeviceLayout(const char* identifier, uint32_t* confident, uint32_t* other)
{
    return FImpl->analyzeDeviceLayout(identifier, confident, other);
}
void Korvane::setFileSystemLister(FileSystemLister* lister) { FImpl->setFileSystemLister(lister); }

} // namespace KN
