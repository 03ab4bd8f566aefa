#include "recovery/src/KorvaneImpl.h"

#include "contentrecognition/src/ContentType.h"
#include "defragmenter/src/Defragmenter/DefragReassembly.h"
#include "deviceutils/src/BlockReaderCacheNew.h"
#include "deviceutils/src/BlockReaderCacheViewNew.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/DeviceRescan.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "devices/src/VirtualDevice.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/SubsetBlockReader.h"
#include "foundation/src/Utils/Time.h"
#include "recovery/src/CutBootRecordView.h"
#include "recovery/src/DeletedContentCheck.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/EventHandler.h"
#include "recovery/src/FileWriter.h"
#include "recovery/src/Image/linux/ProcessorCount.h"
#include "recovery/src/RecoverableFile.h"
#include "recovery/src/RecoverableFileImpl.h"
#include "recovery/src/FileSystemsLister.h"
#include "recovery/src/WriteRequest.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace KN {

namespace {

    constexpr uint32_t MinimumCacheMemoryLimit = 524288;
    constexpr uint32_t CacheChunkSize = 1048576;
    constexpr uint32_t CacheReadAheadBytes = 4194304;
    constexpr uint64_t ReportIntervalMs = 500;
    // The rate now covers at least this much of the scan's last time.
    constexpr uint64_t RateWindowMs = 3000;
    constexpr uint64_t ProgressStepBytes = 32768;
    constexpr uint32_t ContentScanReserve = 16;
    constexpr uint32_t MaximumWriterThreads = 16;
    constexpr uint32_t MaximumReassemblyThreads = 16;
    // More assembly threads than this wait for the scan's reads rather than speed it up.
    constexpr uint32_t MaximumAutomaticReassemblyThreads = 4;
    constexpr uint64_t MiB = 1048576;

    uint64_t nowMs() { return Utils::Time::now() / 1000; }

    /// A subset reader that keeps its parent alive.
    class OwningSubsetBlockReader : public Utils::SubsetBlockReader {
    public:
        OwningSubsetBlockReader(std::shared_ptr<Utils::BlockReader> parent, uint32_t blockSize,
            uint64_t firstBlock, uint64_t endBlock)
            : Utils::SubsetBlockReader(*parent, blockSize, firstBlock, endBlock)
            , FParentReference(std::move(parent))
        {
        }

    private:
        std::shared_ptr<Utils::BlockReader> FParentReference;
    };

} // namespace

KorvaneImpl::KorvaneImpl()
{
    FOwnedDeviceManager = Devices::DeviceManager::create();
    FDeviceManager = FOwnedDeviceManager.get();
    construct();
}

KorvaneImpl::KorvaneImpl(Devices::DeviceManager* manager)
    : FDeviceManager(manager)
{
    construct();
}

void KorvaneImpl::construct()
{
    FDefaultFileSystemLister = std::make_unique<FileSystemsLister>();
    FFileSystemLister = FDefaultFileSystemLister.get();
    std::set<FileInf::EFileType> supported;
    for (uint32_t i = 0; i < FContentAnalyzer.contentTypeCount(); ++i) {
        const ContentRecognition::ContentType* type = FContentAnalyzer.contentType(i);
        for (uint32_t t = 0; t < type->fileTypeCount(); ++t)
            supported.insert(type->fileType(t));
    }
    FSupportedFileTypes.assign(supported.begin(), supported.end());
    FEnabledFileTypes = supported;
}

KorvaneImpl::~KorvaneImpl()
{
    // The entries point into the manager's devices: they go first.
    clearDeviceLists();
    FOwnedDeviceManager.reset();
}

void KorvaneImpl::clearDeviceLists()
{
    FLogicalDevices.clear();
    FPhysicalDevices.clear();
    FVirtualDevices.clear();
}

// --- devices ---------------------------------------------------------------------------------

ErrorCodes::EResult KorvaneImpl::rescanDevices()
{
    if (isScanning())
        return ErrorCodes::resBusy;
    const ErrorCodes::EResult result = FDeviceManager->rescanDevices();
    // Also after a failure: the manager may have let go of the devices the old entries held.
    listEntries();
    return result;
}

std::unique_ptr<Devices::DeviceRescan> KorvaneImpl::prepareRescan() { return FDeviceManager->prepareRescan(); }

ErrorCodes::EResult KorvaneImpl::adoptRescan(Devices::DeviceRescan& rescan)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    const ErrorCodes::EResult result = FDeviceManager->adoptRescan(rescan);
    // Also after a failure: the manager may have let go of the devices the old entries held.
    listEntries();
    return result;
}

void KorvaneImpl::listEntries()
{
    clearDeviceLists();
    const auto append = [this](auto* device, std::vector<std::unique_ptr<DeviceRef>>& list) {
        if (!device)
            return;
        // A device whose identifier repeats within one list gets no second entry.
        if (findEntry(list, device->getIdentifier()))
            return;
        list.push_back(std::make_unique<DeviceRef>(this, device));
    };
    for (uint32_t i = 0; i < FDeviceManager->getLogicalDeviceCount(); ++i)
        append(FDeviceManager->getLogicalDevice(i), FLogicalDevices);
    for (uint32_t i = 0; i < FDeviceManager->getPhysicalDeviceCount(); ++i)
        append(FDeviceManager->getPhysicalDevice(i), FPhysicalDevices);
    for (uint32_t i = 0; i < FDeviceManager->getVirtualDeviceCount(); ++i)
        append(FDeviceManager->getVirtualDevice(i), FVirtualDevices);
}

DeviceRef* KorvaneImpl::findEntry(
    const std::vector<std::unique_ptr<DeviceRef>>& list, const char* identifier) const
{
    if (!identifier)
        return nullptr;
    for (const auto& entry : list) {
        const char* own = entry->getIdentifier();
        if (own && std::strcmp(own, identifier) == 0)
            return entry.get();
    }
    return nullptr;
}

DeviceRef* KorvaneImpl::getLogicalDevice(uint32_t index) const
{
    return index < FLogicalDevices.size() ? FLogicalDevices[index].get() : nullptr;
}

DeviceRef* KorvaneImpl::getPhysicalDevice(uint32_t index) const
{
    return index < FPhysicalDevices.size() ? FPhysicalDevices[index].get() : nullptr;
}

DeviceRef* KorvaneImpl::getVirtualDevice(uint32_t index) const
{
    return index < FVirtualDevices.size() ? FVirtualDevices[index].get() : nullptr;
}

DeviceRef* KorvaneImpl::findLogicalDevice(const char* identifier) const
{
    return findEntry(FLogicalDevices, identifier);
}

DeviceRef* KorvaneImpl::findPhysicalDevice(const char* identifier) const
{
    return findEntry(FPhysicalDevices, identifier);
}

DeviceRef* KorvaneImpl::findVirtualDevice(const char* identifier) const
{
    return findEntry(FVirtualDevices, identifier);
}

ErrorCodes::EResult KorvaneImpl::addVirtualDevice(
    const std::string& path, uint32_t blockSize, uint64_t beginOffset, uint64_t endOffset)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    return FDeviceManager->addVirtualDevice(path.c_str(), beginOffset, endOffset, blockSize);
}

ErrorCodes::EResult KorvaneImpl::removeVirtualDevice(const std::string& path)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    const auto at = std::find_if(FVirtualDevices.begin(), FVirtualDevices.end(), [&](const auto& entry) {
        const char* own = entry->getIdentifier();
        return own && path == own;
    });
    if (at == FVirtualDevices.end())
        return ErrorCodes::resNotFound;
    const ErrorCodes::EResult result = FDeviceManager->removeVirtualDevice(path.c_str());
    if (result == ErrorCodes::resOK)
        FVirtualDevices.erase(at);
    return result;
}

// --- file types and settings -----------------------------------------------------------------

FileInf::EFileType KorvaneImpl::getFileType(uint32_t index) const
{
    if (index >= FSupportedFileTypes.size())
        throw std::out_of_range("KN::KorvaneImpl::getFileType: index " + std::to_string(index) + " of "
            + std::to_string(FSupportedFileTypes.size()));
    return FSupportedFileTypes[index];
}

void KorvaneImpl::setFileTypeEnabled(FileInf::EFileType type, bool enabled)
{
    if (enabled)
        FEnabledFileTypes.insert(type);
    else
        FEnabledFileTypes.erase(type);
}

ErrorCodes::EResult KorvaneImpl::setCacheMemoryLimit(uint32_t bytes)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    if (bytes < MinimumCacheMemoryLimit)
        return ErrorCodes::resInvalidParameter;
    FCacheMemoryLimit = bytes;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult KorvaneImpl::setWriterThreadCount(uint32_t count)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    if (count == 0 || count > MaximumWriterThreads)
        return ErrorCodes::resInvalidParameter;
    FWriterThreadCount = count;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult KorvaneImpl::setReassemblyThreadCount(uint32_t count)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    if (count > MaximumReassemblyThreads && count != AutomaticReassemblyThreads)
        return ErrorCodes::resInvalidParameter;
    FReassemblyThreadCount = count;
    return ErrorCodes::resOK;
}

ContentRecognition::ReassemblyOptions KorvaneImpl::reassemblyOptions() const
{
    ContentRecognition::ReassemblyOptions options;
    uint32_t threads = FReassemblyThreadCount;
    if (threads == AutomaticReassemblyThreads) {
        // The writers mostly wait for their files' pages: the scan's own thread is the one
        // that keeps a processor busy.
        const uint32_t processors = Image::Linux::processorCount();
        threads = processors > 1 ? std::min(processors - 1, MaximumAutomaticReassemblyThreads) : 0;
    }
    options.FThreads = threads;
    // The writers may copy up to half the cache behind the scan; the reassembly reads within
    // the other half, so that every chunk is read from the device once: the gap searches
    // reach an eighth of the cache past a break (1.2 MiB gaps of a card and more), photos are
    // assembled up to 3/16 ahead of the scan, which goes on up to 1/16 past a hand-off. Photos
    // lie in runs between videos: the threads start on a run while the scan is still in the
    // videos before it, and the scan goes on through a run while they catch up.
    const uint64_t cache = FCacheMemoryLimit;
    options.FGapSearchReach = std::clamp<uint64_t>(cache / 8, 2 * MiB, 32 * MiB);
    options.FAssemblyAhead = std::min<uint64_t>(cache / 16 * 3, 192 * MiB);
    options.FHandOffLag = std::min<uint64_t>(cache / 16, 64 * MiB);
    return options;
}

ErrorCodes::EResult KorvaneImpl::setIOLimit(uint32_t limit)
{
    FIOLimit = limit;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult KorvaneImpl::setScanRange(
    uint32_t virtualBlockSize, uint64_t nativeBeginBlock, uint64_t nativeEndBlock)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    if (virtualBlockSize == 0 && (nativeBeginBlock != 0 || nativeEndBlock != 0))
        return ErrorCodes::resInvalidParameter;
    if (virtualBlockSize != 0 && nativeEndBlock == 0 && nativeBeginBlock != 0)
        return ErrorCodes::resInvalidParameter;
    if (nativeEndBlock != 0 && nativeBeginBlock >= nativeEndBlock)
        return ErrorCodes::resInvalidParameter;
    FVirtualBlockSize = virtualBlockSize;
    FNativeBeginBlock = nativeBeginBlock;
    FNativeEndBlock = nativeEndBlock;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult KorvaneImpl::setSectorOffsets(uint32_t begin, uint32_t end)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    if (begin >= end)
        return ErrorCodes::resInvalidParameter;
    FSectorBeginOffset = begin;
    FSectorEndOffset = end;
    return ErrorCodes::resOK;
}

#define KN_BUSY_CHECKED_SETTER(function, type, field)                                                        \
    ErrorCodes::EResult KorvaneImpl::function(type value)                                                     \
    {                                                                                                          \
        if (isScanning())                                                                                      \
            return ErrorCodes::resBusy;                                                                        \
        field = value;                                                                                         \
        return ErrorCodes::resOK;                                                                              \
    }

KN_BUSY_CHECKED_SETTER(setFileSystemScan, uint32_t, FFileSystemScan)
KN_BUSY_CHECKED_SETTER(setOverlapping, bool, FOverlapping)
KN_BUSY_CHECKED_SETTER(setUndeleteOnly, bool, FUndeleteOnly)
KN_BUSY_CHECKED_SETTER(setLayoutAnalysisMode, uint32_t, FLayoutAnalysisMode)
KN_BUSY_CHECKED_SETTER(setVolumeAnalysisMode, uint32_t, FVolumeAnalysisMode)

#undef KN_BUSY_CHECKED_SETTER

void KorvaneImpl::setFileSystemLister(FileSystemLister* lister)
{
    FFileSystemLister = lister ? lister : FDefaultFileSystemLister.get();
}

// --- scan set-up and teardown ----------------------------------------------------------------

bool KorvaneImpl::fixScanParameters(DeviceRef& device)
{
    const uint32_t bs = device.getBlockSize();
    const uint64_t count = device.getBlockCount();
    const auto refuse = [this](const std::string& why) {
        LOG_DEBUG(this) << why;
        return false;
    };
    if (FVirtualBlockSize != 0 || FNativeBeginBlock != 0 || FNativeEndBlock != 0) {
        if (FVirtualBlockSize == 0)
            FVirtualBlockSize = bs;
        if (bs == 0 || FVirtualBlockSize % bs != 0)
            return refuse("Virtual block size " + std::to_string(FVirtualBlockSize)
                + " not a multiple of native block size " + std::to_string(bs));
        if (FNativeBeginBlock >= count)
            return refuse("Native begin block " + std::to_string(FNativeBeginBlock) + " outside valid range [0, "
                + std::to_string(count) + ">");
        if (FNativeEndBlock == 0) {
            // An open range ends at the last whole virtual block of the device.
            const uint64_t perVirtual = FVirtualBlockSize / bs;
            FNativeEndBlock = FNativeBeginBlock + (count - FNativeBeginBlock) / perVirtual * perVirtual;
        }
        if (FNativeBeginBlock >= FNativeEndBlock)
            return refuse("Native begin block " + std::to_string(FNativeBeginBlock)
                + " not less than Native end block " + std::to_string(FNativeEndBlock));
        // Counted in bytes: a range of whole virtual blocks passes whatever the two sizes.
        if ((FNativeEndBlock - FNativeBeginBlock) % (FVirtualBlockSize / bs) != 0)
            return refuse("Native block count " + std::to_string(FNativeEndBlock - FNativeBeginBlock)
                + " not a multiple of virtual block size " + std::to_string(FVirtualBlockSize));
        if (FNativeEndBlock > count)
            return refuse("Native end block " + std::to_string(FNativeEndBlock) + " larger than block count "
                + std::to_string(count));
    }
    if (FSectorBeginOffset == 0 && FSectorEndOffset == 0)
        FSectorEndOffset = 1;
    if (FSectorBeginOffset >= FSectorEndOffset)
        return refuse("Sector begin offset " + std::to_string(FSectorBeginOffset) + " >= Sector end offset "
            + std::to_string(FSectorEndOffset));
    const uint32_t size = FVirtualBlockSize != 0 ? FVirtualBlockSize : bs;
    if (FSectorEndOffset > size)
        return refuse("Sector end offset " + std::to_string(FSectorEndOffset) + " larger than block size "
            + std::to_string(size));
    return true;
}

ErrorCodes::EResult KorvaneImpl::scan(DeviceRef* device)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    if (!device)
        return ErrorCodes::resInvalidParameter;
    if (!device->isReady())
        return ErrorCodes::resNotReady;
    if (device->getBlockCount() == 0 && FVirtualBlockSize == 0 && FNativeBeginBlock == 0
        && FNativeEndBlock == 0) {
        // Nothing to read is nothing found, whichever scan was asked for.
        LOG_DEBUG(this) << "The device holds no blocks: nothing to scan";
        FSourceEnd = 0;
        FVolumesEnd = 0;
        FSectorBeginOffset = 0;
        FSectorEndOffset = 0;
        return ErrorCodes::resOK;
    }
    if (!fixScanParameters(*device))
        return ErrorCodes::resInvalidConfiguration;
    Devices::Device* source = device->device();
    if (!source)
        return ErrorCodes::resInternalError;

    std::unique_ptr<Utils::BlockReader> opened;
    ErrorCodes::EResult result = source->openBlockReader(opened);
    if (result != ErrorCodes::resOK)
        return result;
    FReader = std::shared_ptr<Utils::BlockReader>(std::move(opened));
    FPaused.store(false);
    FCancel.store(false);
    FDeviceError.store(false);
    {
        const std::lock_guard lock(FUnreadableLock);
        FUnreadable.clear();
    }

    std::shared_ptr<Utils::BlockReader> cached = FReader;
    if (FVirtualBlockSize != 0 || FNativeBeginBlock != 0 || FNativeEndBlock != 0)
        cached = std::make_shared<OwningSubsetBlockReader>(
            FReader, FVirtualBlockSize, FNativeBeginBlock, FNativeEndBlock);
    // The subset cache already starts at the range's first block, and the loops queue view
    // positions: the writer reads them as they are.
    const uint64_t writerOffset = 0;
    FRangeByteOffset = FNativeBeginBlock * FReader->blockSize();
    // An image cut inside a block pads its last block: those bytes are no file's.
    const uint64_t held = FReader->byteLength();
    FSourceEnd = std::min(cached->blockCount() * uint64_t(cached->blockSize()),
        held > FRangeByteOffset ? held - FRangeByteOffset : 0);
    FLostDirectoryBlocks.store(0);
    FVolumesEnd = 0;
    FBrokenDirectoryChains.store(0);
    {
        const std::lock_guard lock(FVolumeNotesLock);
        FVolumeNotes.clear();
    }
    result = DeviceUtils::BlockReaderCacheNew::create(cached, CacheChunkSize, FReadCache);
    if (result != ErrorCodes::resOK) {
        FReader.reset();
        return result;
    }
    FScanning.store(true);

    FReaderBlockSize = cached->blockSize();
    FReadCache->setMemoryLimit(FCacheMemoryLimit);
    FReadCache->setReadAheadChunks(CacheReadAheadBytes / FReadCache->chunkSize());
    FReadCache->setReadCompletionHandler(this);
    FReadCache->setDefectHandler(this);
    {
        const std::lock_guard lock(FWriterLock);
        FWriterThread = std::make_unique<WriterThread>(FReadCache, writerOffset, FWriterThreadCount);
    }
    FBytesCompleted = 0;
    FBytesQueued = 0;
    auto view = std::make_shared<DeviceUtils::BlockReaderCacheViewNew>(FReadCache.get());
    {
        const std::lock_guard lock(FWriterLock);
        FScanView = view;
    }

    result = FFileSystemScan != 0 ? doFileSystemScan(*view) : doContentScan(*view);
    // Read in every mode: an image cut inside its volume's tables gives no file and no other sign
    // that most of the volume is missing. Read after the scan, whose handlers take what the
    // reads report: a source gone under this read before them went unsaid.
    // A source that ends inside a boot record's signature still shows the volume it begins.
    CutBootRecordView judged(view.get(), FSourceEnd);
    FVolumesEnd = FFileSystemLister->volumesEnd(judged);

    {
        const std::lock_guard lock(FWriterLock);
        FScanView.reset();
    }
    view.reset();
    if (stopFlagged())
        FWriterThread->cancel();
    waitForWriter();
    // A source that went away under a read ahead is reported at the next miss: a scan whose
    // last reads were those (an undelete scan reads little) must still end with its error.
    FReadCache->flushReports();
    // A cancel or a device lost while the last writes drained still cost files: the scan
    // does not report success then.
    // A cancel closes the view under a running read, which then fails: that is the cancel too.
    if ((result == ErrorCodes::resOK || result == ErrorCodes::resDataViewError) && FCancel.load())
        result = ErrorCodes::resCancelled;
    else if (result == ErrorCodes::resOK && FDeviceError.load())
        result = FDeviceErrorCode.load();
    (void)FContentAnalyzer.end();
    // Its views of this scan's cache must not outlive it.
    (void)FContentAnalyzer.setReassemblyOptions(ContentRecognition::ReassemblyOptions());
    FWriterThread->requestStop();
    // Joined outside the lock: a cancel from inside a callback on the writer thread takes it.
    FWriterThread->wait();
    {
        const std::lock_guard lock(FWriterLock);
        FWriterThread.reset();
    }
    FReadCache->flushReports();
    FReadCache.reset();
    FReader.reset();
    FScanning.store(false);

    FVirtualBlockSize = 0;
    FNativeBeginBlock = 0;
    FNativeEndBlock = 0;
    FSectorBeginOffset = 0;
    FSectorEndOffset = 0;
    FPaused.store(false);
    FCancel.store(false);
    FDeviceError.store(false);
    FDeviceErrorCode.store(ErrorCodes::resOK);
    return result;
}

ErrorCodes::EResult KorvaneImpl::cancelScan()
{
    if (!isScanning())
        return ErrorCodes::resInactive;
    LOG_DEBUG(this) << " cancel issued";
    FCancel.store(true);
    std::shared_ptr<DeviceUtils::BlockReaderCacheViewNew> view;
    {
        const std::lock_guard lock(FWriterLock);
        if (FWriterThread)
            FWriterThread->cancel();
        view = FScanView;
    }
    if (view)
        view->close();
    FPaused.store(false);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult KorvaneImpl::pauseScan()
{
    if (!isScanning())
        return ErrorCodes::resInactive;
    bool expected = false;
    return FPaused.compare_exchange_strong(expected, true) ? ErrorCodes::resOK : ErrorCodes::resInvalidParameter;
}

ErrorCodes::EResult KorvaneImpl::resumeScan()
{
    if (!isScanning())
        return ErrorCodes::resInactive;
    bool expected = true;
    return FPaused.compare_exchange_strong(expected, false) ? ErrorCodes::resOK : ErrorCodes::resInvalidParameter;
}

// --- reports from the read cache and progress ------------------------------------------------

void KorvaneImpl::readCompleted(uint64_t first, uint32_t count)
{
    {
        const std::lock_guard lock(FRateLock);
        const uint64_t bytes = uint64_t(count) * FReaderBlockSize;
        FBytesRead += bytes;
    }
    if (!FEventHandler)
        return;
    const uint64_t callStart = Utils::Time::now();
    const bool goOn = FEventHandler->currentSector(first, count);
    leaveOutHandlerTime(callStart);
    if (!goOn)
        (void)cancelScan();
}

void KorvaneImpl::defectDetected(ErrorCodes::EResult result, uint64_t first, uint32_t count)
{
    // The source went away (a card pulled out, a reset bridge, a server behind a file gone):
    // the scan ends with its own result; the blocks say nothing about the medium.
    if (result == ErrorCodes::resNotReady) {
        FDeviceErrorCode.store(ErrorCodes::resConnectionLost);
        FDeviceError.store(true);
        return;
    }
    // A chunk read again (evicted, or asked for by the search beside the scan) reports its bad
    // blocks again: the handler hears of each block once.
    uint64_t fresh = 0;
    {
        const std::lock_guard lock(FUnreadableLock);
        const uint64_t before = FUnreadable.sum();
        FUnreadable.add(first, first + count);
        fresh = FUnreadable.sum() - before;
    }
    if (FEventHandler && fresh != 0) {
        const uint64_t callStart = Utils::Time::now();
        const bool goOn = FEventHandler->addErrorBlocks(first, uint32_t(fresh));
        leaveOutHandlerTime(callStart);
        if (!goOn)
            (void)cancelScan();
    }
}

std::vector<std::pair<uint64_t, uint64_t>> KorvaneImpl::getUnreadableRanges() const
{
    const std::lock_guard lock(FUnreadableLock);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const Utils::Extent& extent : FUnreadable)
        ranges.emplace_back(extent.begin(), extent.length());
    return ranges;
}

void KorvaneImpl::volumeNote(const std::string& note)
{
    const std::lock_guard lock(FVolumeNotesLock);
    FVolumeNotes.push_back(note);
}

std::vector<std::string> KorvaneImpl::getVolumeNotes() const
{
    const std::lock_guard lock(FVolumeNotesLock);
    return FVolumeNotes;
}

void KorvaneImpl::resetRates()
{
    const std::lock_guard lock(FRateLock);
    FScanStartTime = nowMs();
    FLastReportTime = FScanStartTime;
    FBytesRead = 0;
    FHeldMicros = 0;
    FRateSamples.assign(1, { FScanStartTime, 0 });
}

void KorvaneImpl::setProgress(uint64_t position, uint64_t end)
{
    FCurrentProgress.store(position);
    FCurrentProgressEnd.store(end);
    reportProgress();
}

void KorvaneImpl::reportProgress()
{
    const uint64_t now = nowMs();
    uint64_t rateNow = 0;
    uint64_t rateOverall = 0;
    {
        const std::lock_guard lock(FRateLock);
        if (now >= FLastReportTime && now - FLastReportTime <= ReportIntervalMs)
            return;
        // Never divided by zero: a forced report may come in the scan's first millisecond.
        rateOverall = FBytesRead * 1000 / std::max<uint64_t>(1, now - FScanStartTime);
        // The bytes the scan went through over the last seconds: reads alone would be 0 while
        // the scan goes through what the cache read ahead, and jump with each read.
        const uint64_t scanned = FRateByPosition ? FCurrentProgress.load() : FBytesRead;
        while (FRateSamples.size() > 1 && FRateSamples[1].first <= now && now - FRateSamples[1].first >= RateWindowMs)
            FRateSamples.pop_front();
        if (!FRateSamples.empty()) {
            const auto [then, before] = FRateSamples.front();
            const uint64_t span = now > then ? now - then : 0;
            rateNow = (scanned > before ? scanned - before : 0) * 1000 / std::max<uint64_t>(1, span);
        }
        FRateSamples.emplace_back(now, scanned);
        FLastReportTime = now;
    }
    if (!FEventHandler)
        return;
    const uint64_t callStart = Utils::Time::now();
    const bool goOn
        = FEventHandler->progress(FCurrentProgress.load(), FCurrentProgressEnd.load(), rateNow, rateOverall);
    leaveOutHandlerTime(callStart);
    if (!goOn)
        (void)cancelScan();
}

void KorvaneImpl::leaveOutHandlerTime(uint64_t callStart)
{
    const uint64_t now = Utils::Time::now();
    if (now <= callStart)
        return;
    const std::lock_guard lock(FRateLock);
    // Counted in microseconds, moved in whole milliseconds: short calls add up, never round up.
    FHeldMicros += now - callStart;
    const uint64_t held = FHeldMicros / 1000;
    FHeldMicros %= 1000;
    FScanStartTime += held;
    if (FLastReportTime != 0)
        FLastReportTime += held;
    for (auto& sample : FRateSamples)
        sample.first += held;
}

// --- content scan ----------------------------------------------------------------------------

ErrorCodes::EResult KorvaneImpl::doContentScan(Utils::DataView& view)
{
    FCancel.store(false);
    FDeviceError.store(false);
    FDeviceErrorCode.store(ErrorCodes::resOK);
    if (FDefragmentation)
        ContentRecognition::DefragReassembly::registerReassembly();
    (void)FContentAnalyzer.setOverlapping(FOverlapping);
    (void)FContentAnalyzer.setDefragmentation(FDefragmentation);
    if (FDefragmentation) {
        ContentRecognition::ReassemblyOptions options = reassemblyOptions();
        // Views of the scan's own cache: what one reads ahead, the other finds there. The
        // analyzer's scan ends, and its threads with it, before the cache goes.
        DeviceUtils::BlockReaderCacheNew* cache = FReadCache.get();
        options.FNewView = [cache] { return std::make_unique<DeviceUtils::BlockReaderCacheViewNew>(cache); };
        (void)FContentAnalyzer.setReassemblyOptions(options);
    }
    for (uint32_t i = 0; i < FContentAnalyzer.contentTypeCount(); ++i) {
        ContentRecognition::ContentType* type = FContentAnalyzer.contentType(i);
        bool enabled = false;
        for (uint32_t t = 0; t < type->fileTypeCount() && !enabled; ++t)
            enabled = isFileTypeEnabled(type->fileType(t));
        if (type->isEnabled() != enabled)
            type->setEnabled(enabled);
    }
    ErrorCodes::EResult result
        = FContentAnalyzer.begin(view, view.blockCount(), FSectorBeginOffset, FSectorEndOffset);
    if (result != ErrorCodes::resOK)
        return result;
    FRateByPosition = true;
    resetRates();
    FWriterThread->reserve(ContentScanReserve);
    FCurrentProgressEnd.store(std::max<uint64_t>(FContentAnalyzer.totalSize(), 1));
    FCurrentProgress.store(0);
    reportProgress();

    ContentRecognition::RecognizedFile file;
    for (;;) {
        if (FContentAnalyzer.isFinished()) {
            // Reports of chunks read ahead wait for the next miss: a device gone during the
            // last chunks must still end the scan with its error.
            FReadCache->flushReports();
            if (FCancel.load())
                return ErrorCodes::resCancelled;
            return FDeviceError.load() ? FDeviceErrorCode.load() : ErrorCodes::resOK;
        }
        if (FCancel.load())
            return ErrorCodes::resCancelled;
        if (FDeviceError.load())
            return FDeviceErrorCode.load();
        const uint64_t position = FContentAnalyzer.currentPosition();
        if (position >= FCurrentProgress.load() + ProgressStepBytes) {
            FReadCache->flushReports();
            FCurrentProgress.store(position);
            FCurrentProgressEnd.store(std::max<uint64_t>(FContentAnalyzer.totalSize(), 1));
            reportProgress();
        }
        if (FPaused.load()) {
            Utils::sleepMs(100);
            collectFinishedWrites();
            continue;
        }
        result = FContentAnalyzer.scanStep();
        // A cancel from another thread cancels the view under the step, which then fails.
        if (result != ErrorCodes::resOK)
            return FCancel.load() ? ErrorCodes::resCancelled : result;
        while (FContentAnalyzer.popResult(file)) {
            if (!isFileTypeEnabled(file.FFileType)) {
                LOG_DEBUG(this) << "Ignoring file of type " << FileInf::fileTypeName(file.FFileType)
                                << " - not enabled";
                continue;
            }
            if (!stopFlagged() && FEventHandler)
                handleRecognizedFile(file);
        }
        collectFinishedWrites();
        keepWriterInCache(FContentAnalyzer.currentPosition());
        if (FContentAnalyzer.isFinished()) {
            FCurrentProgress.store(uint64_t(FContentAnalyzer.totalSize()));
            {
                const std::lock_guard lock(FRateLock);
                FLastReportTime = 0;
            }
            reportProgress();
        }
    }
}

void KorvaneImpl::handleRecognizedFile(const ContentRecognition::RecognizedFile& recognized)
{
    auto record = std::make_unique<RecoverableFileImpl>();
    record->FContentRecovered = true;
    record->FDeleted = true;
    record->FFileType = recognized.FFileType;
    record->FSize = recognized.FLayout.sum();
    record->FOffset = FRangeByteOffset + recognized.FLayout.beginPos();
    record->FName.assign(recognized.FName, strnlen(recognized.FName, sizeof recognized.FName));
    record->FIdentified = recognized.FIdentified;
    WriterThread::ExtentList extents;
    for (const Utils::Extent& extent : recognized.FLayout)
        extents.emplace_back(extent.begin(), extent.end() - extent.begin());
    const bool held = keepWhatTheSourceHolds(extents, *record);
    // A file the source ends inside (an image cut short in the middle of a photo) is saved as far
    // as it goes, and said to be partial as a file-system file cut there is.
    if (held && recognized.FRunsPastEnd && !record->FPartial) {
        record->FPartial = true;
        record->FPartialReason = "the source ends " + std::to_string(record->FSize) + " bytes into it";
    }
    auto file = std::make_unique<RecoverableFile>(std::move(record));
    if (!held) {
        (void)reportLost(std::move(file));
        return;
    }
    FileWriter* writer = nullptr;
    if (!FEventHandler->fileRecoverable(file.get(), &writer)) {
        (void)cancelScan();
        return;
    }
    if (!writer)
        return;
    FBytesQueued += file->getSize();
    FWriterThread->submit(extents, file.release(), writer);
}

// --- writes coming back ----------------------------------------------------------------------

void KorvaneImpl::collectFinishedWrites()
{
    WriteRequest* request = nullptr;
    while (FWriterThread->popFinished(request)) {
        std::unique_ptr<WriteRequest> owned(request);
        std::unique_ptr<RecoverableFile> file(owned->FFile);
        FBytesCompleted += file->getSize();
        if (owned->FFailed && FDeviceError.load() && !FCancel.load())
            file->FImpl->FFailureReason = "the source went away before it was read";
        if (FEventHandler) {
            if (owned->FFailed)
                (void)FEventHandler->fileRecoveryCanceled(file.get(), owned->FWriter);
            else
                (void)FEventHandler->fileRecoveryCompleted(file.get(), owned->FWriter);
        }
        reportProgress();
    }
}

void KorvaneImpl::keepWriterInCache(uint64_t position)
{
    // The writers read through the scan's cache. A scan that runs more than half the cache
    // ahead of the slowest copy has the chunks that copy still needs evicted, and the source
    // is read twice: it waits for that writer instead.
    const uint64_t lead = FCacheMemoryLimit / 2;
    for (;;) {
        const uint64_t copying = FWriterThread->getCopyPosition();
        if (copying == WriterThread::NotCopying || position <= copying + lead || stopFlagged())
            return;
        collectFinishedWrites();
        Utils::sleepMs(1);
    }
}

void KorvaneImpl::waitForWriter()
{
    while (FWriterThread->getPendingCount() != 0) {
        collectFinishedWrites();
        if (stopFlagged())
            FWriterThread->cancel();
        if (FWriterThread->getPendingCount() != 0)
            Utils::sleepMs(20);
    }
}

// --- file-system scan ------------------------------------------------------------------------

namespace {
    constexpr uint64_t PhaseUnits = 100000;
    constexpr uint64_t FileSystemProgressEnd = 3 * PhaseUnits;
    constexpr uint32_t MaxPendingFileSystemWrites = 5;
}

bool KorvaneImpl::pauseStep()
{
    if (!FPaused.load())
        return false;
    Utils::sleepMs(100);
    collectFinishedWrites();
    return true;
}

ErrorCodes::EResult KorvaneImpl::afterStep(ErrorCodes::EResult stepResult)
{
    FReadCache->flushReports();
    if (FCancel.load())
        stepResult = ErrorCodes::resCancelled;
    if (FDeviceError.load())
        stepResult = FDeviceErrorCode.load();
    return stepResult;
}

ErrorCodes::EResult KorvaneImpl::doFileSystemScan(Utils::DataView& view)
{
    // Its progress counts phases, not bytes: what it went through is what it read.
    FRateByPosition = false;
    resetRates();
    setProgress(0, FileSystemProgressEnd);
    if (FLayoutAnalysisMode > 2 || FVolumeAnalysisMode > 2)
        return ErrorCodes::resInvalidConfiguration;

    std::vector<FileSystemFile> files;
    ErrorCodes::EResult result = FFileSystemLister->listFiles(
        *this, view, FLayoutAnalysisMode, FVolumeAnalysisMode, FUndeleteOnly, files);
    if (result != ErrorCodes::resOK)
        return result;
    std::set<uint64_t> volumes;
    for (const FileSystemFile& file : files)
        volumes.insert(file.FBase);
    FVolumeCount = uint32_t(volumes.size());

    // In ascending device offset; files that start at the same offset keep the walk's order.
    std::multimap<uint64_t, const FileSystemFile*> ordered;
    uint64_t totalSize = 0;
    for (const FileSystemFile& file : files) {
        if (FUndeleteOnly && !file.FDeleted)
            continue;
        if (!file.hasData() && (file.FSize != 0 || !file.FPartialReason.empty())) {
            // An entry whose data the walk could not find, and knows why: lost, with its line.
            if (!file.FPartialReason.empty()) {
                std::unique_ptr<RecoverableFile> record = fileSystemRecord(file);
                record->FImpl->FFailureReason = file.FPartialReason;
                (void)reportLost(std::move(record));
            }
            continue;
        }
        if (!file.FDataRepeated)
            totalSize += file.heldSize();
        // An empty file is saved empty, before the files with data.
        ordered.emplace(file.FBase + (file.hasData() ? file.FRanges->beginPos() : 0), &file);
    }
    // Copies finish in any order: the host hears of every file before the first is offered.
    if (FEventHandler)
        for (const auto& [key, file] : ordered)
            if (!file->FDataRepeated)
                FEventHandler->fileListed(fileSystemRecord(*file).get());
    for (const auto& [key, file] : ordered) {
        if (file->FDataRepeated) {
            // Its data was offered for the entry before it: it is only told of.
            if (FEventHandler) {
                const std::unique_ptr<RecoverableFile> record = fileSystemRecord(*file);
                FEventHandler->fileSkipped(record.get());
            }
        } else if (!handleRecoverable(*file, view)) {
            totalSize -= file->heldSize();
        }
        while (FWriterThread->getPendingCount() >= MaxPendingFileSystemWrites) {
            Utils::sleepMs(1);
            collectFinishedWrites();
        }
        while (FPaused.load()) {
            Utils::sleepMs(100);
            collectFinishedWrites();
        }
        FReadCache->flushReports();
        const uint64_t done = totalSize == 0 ? 1 : FBytesCompleted * PhaseUnits / totalSize;
        setProgress(2 * PhaseUnits + std::min(done, PhaseUnits), FileSystemProgressEnd);
        if (FCancel.load()) {
            LOG_DEBUG(this) << "Cancel detected";
            return ErrorCodes::resCancelled;
        }
        if (FDeviceError.load())
            return FDeviceErrorCode.load();
    }
    return ErrorCodes::resOK;
}

std::unique_ptr<RecoverableFile> KorvaneImpl::fileSystemRecord(const FileSystemFile& entry) const
{
    auto record = std::make_unique<RecoverableFileImpl>();
    record->FContentRecovered = false;
    record->FName = entry.FName;
    record->FFileSystem = entry.FFileSystem;
    record->FOriginalPath = entry.FOriginalPath;
    record->FDeleted = entry.FDeleted;
    // A size beyond the file's data (a damaged entry, a chain cut short) is not copied from
    // neighbouring data: the file is what its data holds, and says it is partial. So does a file
    // whose volume's geometry could not be trusted.
    record->FSize = entry.heldSize();
    const auto because = [&record](const std::string& reason) {
        record->FPartial = true;
        record->FPartialReason += (record->FPartialReason.empty() ? "" : "; ") + reason;
    };
    if (entry.heldSize() < entry.FSize)
        because("its entry gives " + std::to_string(entry.FSize) + " bytes, its data holds "
            + std::to_string(entry.heldSize()));
    if (entry.FUnverified)
        because("nothing confirms where its volume's data area lies and how large a cluster is");
    if (!entry.FPartialReason.empty())
        because(entry.FPartialReason);
    record->FOffset = FRangeByteOffset + entry.FBase + (entry.hasData() ? entry.FRanges->beginPos() : 0);
    record->FVolumeOffset = FRangeByteOffset + entry.FBase;
    record->FVolumeCount = FVolumeCount;
    record->FFileType = FileInf::ftUnknown;
    return std::make_unique<RecoverableFile>(std::move(record));
}

bool KorvaneImpl::keepWhatTheSourceHolds(WriterThread::ExtentList& extents, RecoverableFileImpl& record) const
{
    uint64_t kept = 0;
    for (size_t i = 0; i < extents.size(); ++i) {
        auto& [offset, length] = extents[i];
        if (offset + length <= FSourceEnd) {
            kept += length;
            continue;
        }
        // The rest is not the file's: bytes after a gap cannot stand in their place.
        const uint64_t inside = offset < FSourceEnd ? FSourceEnd - offset : 0;
        const uint64_t firstOffset = extents.front().first;
        kept += inside;
        length = inside;
        extents.resize(length == 0 ? i : i + 1);
        if (kept == 0) {
            record.FFailureReason = firstOffset >= FSourceEnd
                ? "it lies past the end of the source, which ends " + std::to_string(firstOffset - FSourceEnd)
                    + " bytes before it"
                : "the source ends before any of its bytes";
            return false;
        }
        record.FPartial = true;
        record.FPartialReason += (record.FPartialReason.empty() ? "" : "; ") + std::string("the source ends ")
            + std::to_string(kept) + " bytes into it";
        record.FSize = kept;
        return true;
    }
    return true;
}

bool KorvaneImpl::reportLost(std::unique_ptr<RecoverableFile> file)
{
    if (!FEventHandler)
        return true;
    FileWriter* writer = nullptr;
    if (!FEventHandler->fileRecoverable(file.get(), &writer)) {
        (void)cancelScan();
        return false;
    }
    if (!writer)
        return true;
    writer->abort();
    (void)FEventHandler->fileRecoveryCanceled(file.get(), writer);
    return true;
}

bool KorvaneImpl::handleRecoverable(const FileSystemFile& entry, Utils::DataView& view)
{
    if (FUndeleteOnly && !entry.FDeleted)
        return false;
    if (!FEventHandler)
        return false;
    // Cut to the entry's size: clusters run past a file's end.
    const uint64_t size = entry.heldSize();
    WriterThread::ExtentList extents;
    uint64_t left = size;
    if (entry.hasData()) {
        for (const Utils::Extent& range : *entry.FRanges) {
            const uint64_t length = std::min(range.length(), left);
            if (length == 0)
                continue;
            extents.emplace_back(entry.FBase + range.begin(), length);
            left -= length;
        }
    }
    std::unique_ptr<RecoverableFile> file = fileSystemRecord(entry);
    if (!keepWhatTheSourceHolds(extents, *file->FImpl)) {
        (void)reportLost(std::move(file));
        return false;
    }
    // A deleted entry's clusters may since hold zeros or another file's data.
    if (entry.FDeleted) {
        uint64_t kept = 0;
        for (const auto& extent : extents)
            kept += extent.second;
        const DeletedContentCheck::Verdict verdict = DeletedContentCheck::judge(view, extents, entry.FName, kept == entry.FSize);
        RecoverableFileImpl& record = *file->FImpl;
        if (verdict.Kind == DeletedContentCheck::EVerdict::Failed) {
            record.FFailureReason = record.FPartialReason.empty() ? verdict.Reason : record.FPartialReason + "; " + verdict.Reason;
            (void)reportLost(std::move(file));
            return false;
        }
        if (verdict.Kind == DeletedContentCheck::EVerdict::Partial) {
            record.FPartial = true;
            record.FPartialReason += (record.FPartialReason.empty() ? "" : "; ") + verdict.Reason;
        }
    }
    FileWriter* writer = nullptr;
    if (!FEventHandler->fileRecoverable(file.get(), &writer)) {
        (void)cancelScan();
        return false;
    }
    if (!writer)
        return false;
    std::unique_ptr<FileWriter> ownedWriter(writer);
    for (;;) {
        if (stopFlagged()) {
            LOG_DEBUG(this) << "Cancel detected";
            // The host's writer discards its sink when destroyed unfinished.
            return false;
        }
        if (FWriterThread->trySubmit(extents, file.get(), writer))
            break;
        reportProgress();
        collectFinishedWrites();
    }
    FBytesQueued += file->getSize();
    (void)ownedWriter.release();
    (void)file.release();
    return true;
}

ErrorCodes::EResult KorvaneImpl::analyzeDeviceLayout(const char* identifier, uint32_t* confident, uint32_t* other)
{
    if (isScanning())
        return ErrorCodes::resBusy;
    if (!confident || !other)
        return ErrorCodes::resInvalidParameter;
    *confident = 0;
    *other = 0;
    DeviceRef* entry = findLogicalDevice(identifier);
    if (!entry)
        entry = findPhysicalDevice(identifier);
    if (!entry)
        entry = findVirtualDevice(identifier);
    if (!entry)
        return ErrorCodes::resNotFound;
    if (!entry->isReady() || entry->getBlockCount() == 0 || entry->getBlockSize() == 0)
        return ErrorCodes::resNotReady;
    std::unique_ptr<Utils::BlockReader> opened;
    ErrorCodes::EResult result = entry->device()->openBlockReader(opened);
    if (result != ErrorCodes::resOK)
        return result;
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache;
    result = DeviceUtils::BlockReaderCacheNew::create(
        std::shared_ptr<Utils::BlockReader>(std::move(opened)), CacheChunkSize, cache);
    if (result != ErrorCodes::resOK)
        return result;
    cache->setMemoryLimit(FCacheMemoryLimit);
    uint32_t found = 0;
    uint32_t doubtful = 0;
    {
        DeviceUtils::BlockReaderCacheViewNew view(cache.get());
        result = FFileSystemLister->probeLayout(view, found, doubtful);
    }
    cache->flushReports();
    if (result == ErrorCodes::resOK) {
        *confident = found;
        *other = doubtful;
    }
    return result;
}

void KorvaneImpl::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FCacheMemoryLimit", FCacheMemoryLimit)
        .member("FIOLimit", FIOLimit)
        .member("FCurrentProgress", FCurrentProgress.load())
        .member("FCurrentProgressEnd", FCurrentProgressEnd.load());
}

} // namespace KN
