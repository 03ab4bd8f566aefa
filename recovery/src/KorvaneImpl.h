// KN::KorvaneImpl: the recovery engine behind KN::Korvane. It keeps the device entries and the
// scan settings, and runs a scan on the calling thread: it sets up the reader chain (device
// reader, optional subset, read cache, scan view) and the writer thread, runs the content scan
// or the file-system scan, drains the writer and tears everything down again, answering every
// queued write exactly once. cancelScan, pauseScan, resumeScan and isScanning may come from any
// thread; everything else belongs to the thread that owns the engine and is called while no
// scan runs.
#pragma once

#include "contentrecognition/src/ContentAnalyzer.h"
#include "deviceutils/src/DefectHandler.h"
#include "deviceutils/src/ReadCompletionHandler.h"
#include "fileinf/src/FileTypes.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Threads/Mutex.h"
#include "foundation/src/Utils/ExtentSet.h"
#include "recovery/src/FileSystemLister.h"
#include "recovery/src/WriterThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Devices {
class DeviceManager;
class DeviceRescan;
}

namespace DeviceUtils {
class BlockReaderCacheNew;
class BlockReaderCacheViewNew;
}

namespace Log {
class ObjectDumper;
}

namespace Utils {
class BlockReader;
class DataView;
}

namespace KN {

class DeviceRef;
class EventHandler;
class RecoverableFile;
struct RecoverableFileImpl;

class KorvaneImpl : public DeviceUtils::ReadCompletionHandler,
                    public DeviceUtils::DefectHandler,
                    private FileSystemLister::Host {
public:
    /// Creates and owns the platform's device manager.
    KorvaneImpl();
    /// Over the caller's manager, which stays the caller's and outlives the engine.
    explicit KorvaneImpl(Devices::DeviceManager* manager);
    ~KorvaneImpl() override;
    KorvaneImpl(const KorvaneImpl&) = delete;
    KorvaneImpl& operator=(const KorvaneImpl&) = delete;

    // Devices.
    ErrorCodes::EResult rescanDevices();
    /// The manager's next rescan, to be run apart (Devices::DeviceRescan); nothing changes
    /// until it is adopted.
    std::unique_ptr<Devices::DeviceRescan> prepareRescan();
    /// Lists what the rescan found: the manager adopts it and the entries are made again from
    /// its lists (entries handed out before are gone). resBusy while a scan runs, and then
    /// nothing changes.
    ErrorCodes::EResult adoptRescan(Devices::DeviceRescan& rescan);
    uint32_t getLogicalDeviceCount() const { return uint32_t(FLogicalDevices.size()); }
    uint32_t getPhysicalDeviceCount() const { return uint32_t(FPhysicalDevices.size()); }
    uint32_t getVirtualDeviceCount() const { return uint32_t(FVirtualDevices.size()); }
    DeviceRef* getLogicalDevice(uint32_t index) const;
    DeviceRef* getPhysicalDevice(uint32_t index) const;
    DeviceRef* getVirtualDevice(uint32_t index) const;
    DeviceRef* findLogicalDevice(const char* identifier) const;
    DeviceRef* findPhysicalDevice(const char* identifier) const;
    DeviceRef* findVirtualDevice(const char* identifier) const;
    ErrorCodes::EResult addVirtualDevice(
        const std::string& path, uint32_t blockSize, uint64_t beginOffset, uint64_t endOffset);
    ErrorCodes::EResult removeVirtualDevice(const std::string& path);
    Devices::DeviceManager* getDeviceManager() const { return FDeviceManager; }

    // File types.
    uint32_t getFileTypeCount() const { return uint32_t(FSupportedFileTypes.size()); }
    /// Throws std::out_of_range for an index not below the count.
    FileInf::EFileType getFileType(uint32_t index) const;
    bool isFileTypeEnabled(FileInf::EFileType type) const { return FEnabledFileTypes.count(type) != 0; }
    void setFileTypeEnabled(FileInf::EFileType type, bool enabled);

    // Settings.
    void setDefragmentation(bool defragmentation) { FDefragmentation = defragmentation; }
    bool getDefragmentation() const { return FDefragmentation; }
    void setEventHandler(EventHandler* handler) { FEventHandler = handler; }
    EventHandler* getEventHandler() const { return FEventHandler; }
    ErrorCodes::EResult setCacheMemoryLimit(uint32_t bytes);
    uint32_t getCacheMemoryLimit() const { return FCacheMemoryLimit; }
    ErrorCodes::EResult setIOLimit(uint32_t limit);
    uint32_t getIOLimit() const { return FIOLimit; }
    ErrorCodes::EResult setWriterThreadCount(uint32_t count);
    uint32_t getWriterThreadCount() const { return FWriterThreadCount; }
    /// Threads that assemble fragmented photos ahead of a scan with reassembly, 0 to 16 (0:
    /// on the scan's thread), or AutomaticReassemblyThreads (the default): the processors
    /// free beside the scan's thread and the writers, at most 4.
    static constexpr uint32_t AutomaticReassemblyThreads = ~uint32_t(0);
    ErrorCodes::EResult setReassemblyThreadCount(uint32_t count);
    uint32_t getReassemblyThreadCount() const { return FReassemblyThreadCount; }
    /// What the next scan with reassembly is given: the threads, the gap searches' reach and
    /// how far ahead and behind the scan the reassembly reads, all within the read cache.
    ContentRecognition::ReassemblyOptions reassemblyOptions() const;
    ErrorCodes::EResult setScanRange(uint32_t virtualBlockSize, uint64_t nativeBeginBlock, uint64_t nativeEndBlock);
    ErrorCodes::EResult setSectorOffsets(uint32_t begin, uint32_t end);
    ErrorCodes::EResult setFileSystemScan(uint32_t fileSystemScan);
    ErrorCodes::EResult setOverlapping(bool overlapping);
    ErrorCodes::EResult setUndeleteOnly(bool undeleteOnly);
    ErrorCodes::EResult setLayoutAnalysisMode(uint32_t mode);
    ErrorCodes::EResult setVolumeAnalysisMode(uint32_t mode);
    uint32_t getSectorBeginOffset() const { return FSectorBeginOffset; }
    uint32_t getSectorEndOffset() const { return FSectorEndOffset; }
    bool getOverlapping() const { return FOverlapping; }
    bool getUndeleteOnly() const { return FUndeleteOnly; }
    uint32_t getFileSystemScan() const { return FFileSystemScan; }
    uint32_t getLayoutAnalysisMode() const { return FLayoutAnalysisMode; }
    uint32_t getVolumeAnalysisMode() const { return FVolumeAnalysisMode; }

    /// The file-system analysis the file-system scan and the layout probe use (not owned);
    /// null restores the default, FileSystemsLister.
    void setFileSystemLister(FileSystemLister* lister);

    // Scanning.
    ErrorCodes::EResult scan(DeviceRef* device);
    ErrorCodes::EResult cancelScan();
    bool isScanning() const { return FScanning.load(); }
    ErrorCodes::EResult pauseScan();
    ErrorCodes::EResult resumeScan();
    bool isPaused() const { return FPaused.load(); }
    /// The blocks the last scan could not read, merged runs of (first block, count) in the
    /// scan's blocks; each block is counted once however often it was read.
    std::vector<std::pair<uint64_t, uint64_t>> getUnreadableRanges() const;
    uint64_t getLostDirectoryBlocks() const { return FLostDirectoryBlocks.load(); }
    uint64_t getSourceEnd() const { return FSourceEnd; }
    uint64_t getVolumesEnd() const { return FVolumesEnd; }
    uint64_t getBrokenDirectoryChains() const { return FBrokenDirectoryChains.load(); }
    std::vector<std::string> getVolumeNotes() const;
    ErrorCodes::EResult analyzeDeviceLayout(const char* identifier, uint32_t* confident, uint32_t* other);

    /// Checks the range, block and sector settings against the device and fills in defaults;
    /// false after one debug line saying why.
    bool fixScanParameters(DeviceRef& device);
    /// Reports progress unless the last report is 500 ms old or less.
    void reportProgress();
    void setProgress(uint64_t position, uint64_t end) override;

    // Read-cache reports.
    void readCompleted(uint64_t first, uint32_t count) override;
    void defectDetected(ErrorCodes::EResult result, uint64_t first, uint32_t count) override;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    void construct();
    void clearDeviceLists();
    /// The entries of the manager's devices, made again.
    void listEntries();
    DeviceRef* findEntry(const std::vector<std::unique_ptr<DeviceRef>>& list, const char* identifier) const;
    void resetRates();
    /// Leaves the time since the start of a handler's call out of the rates: a paused scan
    /// waits inside the handler, and the rates after a resume count only scanning time.
    void leaveOutHandlerTime(uint64_t callStart);

    ErrorCodes::EResult doContentScan(Utils::DataView& view);
    void handleRecognizedFile(const ContentRecognition::RecognizedFile& file);
    ErrorCodes::EResult doFileSystemScan(Utils::DataView& view);
    bool handleRecoverable(const FileSystemFile& file, Utils::DataView& view);
    /// The record the host is shown for a file of a file system.
    std::unique_ptr<RecoverableFile> fileSystemRecord(const FileSystemFile& file) const;
    /// Cuts the extents (view positions, in the file's order) where the source ends, and
    /// says so in the record: a cut file is partial, its size what the source holds of it;
    /// one of which nothing is left gets its failure reason. False for the latter.
    bool keepWhatTheSourceHolds(WriterThread::ExtentList& extents, RecoverableFileImpl& record) const;
    /// Offers a file of which the source holds nothing and answers its copy as not made, so
    /// that the host has its line; false when the host cancels the scan.
    bool reportLost(std::unique_ptr<RecoverableFile> file);
    void collectFinishedWrites();
    /// Holds the scan back while the copy in progress lags too far behind it.
    void keepWriterInCache(uint64_t position);
    void waitForWriter();
    bool stopFlagged() const { return FCancel.load() || FDeviceError.load(); }

    bool pauseStep() override;
    ErrorCodes::EResult afterStep(ErrorCodes::EResult stepResult) override;
    void directoryBlocksLost(uint64_t blocks) override { FLostDirectoryBlocks += blocks; }
    void directoryChainsBroken(uint64_t directories) override { FBrokenDirectoryChains += directories; }
    void volumeNote(const std::string& note) override;
    uint64_t sourceEnd() const override { return FSourceEnd; }

    ContentRecognition::ContentAnalyzer FContentAnalyzer;
    Devices::DeviceManager* FDeviceManager = nullptr;
    std::unique_ptr<Devices::DeviceManager> FOwnedDeviceManager;
    std::vector<FileInf::EFileType> FSupportedFileTypes;
    std::set<FileInf::EFileType> FEnabledFileTypes;
    std::vector<std::unique_ptr<DeviceRef>> FLogicalDevices;
    std::vector<std::unique_ptr<DeviceRef>> FPhysicalDevices;
    std::vector<std::unique_ptr<DeviceRef>> FVirtualDevices;
    EventHandler* FEventHandler = nullptr; // not owned
    FileSystemLister* FFileSystemLister = nullptr; // not owned
    std::unique_ptr<FileSystemLister> FDefaultFileSystemLister;

    std::shared_ptr<Utils::BlockReader> FReader;
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> FReadCache;
    // Guarded by the writer lock, so that cancelScan can flag it from any thread.
    std::shared_ptr<DeviceUtils::BlockReaderCacheViewNew> FScanView;
    std::atomic<bool> FScanning { false };
    std::atomic<bool> FCancel { false };
    std::atomic<bool> FDeviceError { false };
    std::atomic<bool> FPaused { false };
    bool FDefragmentation = false;
    std::atomic<ErrorCodes::EResult> FDeviceErrorCode { ErrorCodes::resOK };
    mutable Threads::Mutex FUnreadableLock;
    Utils::ExtentSet FUnreadable; // guarded by FUnreadableLock
    std::atomic<uint64_t> FCurrentProgress { 0 };
    std::atomic<uint64_t> FCurrentProgressEnd { 0 };
    uint64_t FBytesQueued = 0;
    uint64_t FBytesCompleted = 0;
    uint32_t FCacheMemoryLimit = 1073741824;
    uint32_t FIOLimit = 0;
    uint32_t FWriterThreadCount = 1;
    uint32_t FReassemblyThreadCount = AutomaticReassemblyThreads;
    uint32_t FReaderBlockSize = 0;
    // Where the scan view starts on the device, in bytes (a scan range's first block).
    uint64_t FRangeByteOffset = 0;
    // The file systems the running file-system scan found files in.
    uint32_t FVolumeCount = 0;
    // Where the source's bytes end, as a view position: past it the view holds padding.
    uint64_t FSourceEnd = 0;
    // The end of the farthest volume the source's boot records give, as a view position.
    uint64_t FVolumesEnd = 0;
    std::atomic<uint64_t> FLostDirectoryBlocks { 0 };
    std::atomic<uint64_t> FBrokenDirectoryChains { 0 };
    mutable Threads::Mutex FVolumeNotesLock;
    std::vector<std::string> FVolumeNotes; // guarded by FVolumeNotesLock

    uint32_t FVirtualBlockSize = 0;
    uint64_t FNativeBeginBlock = 0;
    uint64_t FNativeEndBlock = 0;
    uint32_t FSectorBeginOffset = 0;
    uint32_t FSectorEndOffset = 1;
    bool FOverlapping = true;
    bool FUndeleteOnly = false;
    uint32_t FLayoutAnalysisMode = 1;
    uint32_t FVolumeAnalysisMode = 0;
    uint32_t FFileSystemScan = 0;

    mutable Threads::Mutex FRateLock;
    uint64_t FScanStartTime = 0;
    uint64_t FLastReportTime = 0;
    uint64_t FBytesRead = 0;
    // Time spent inside the handler not yet moved out of the rates (under FRateLock).
    uint64_t FHeldMicros = 0;
    // What the scan has gone through at each report (time, bytes), for the rate over the last
    // seconds (under FRateLock). A content scan's bytes are its position: the read cache may
    // have read the source long before.
    std::deque<std::pair<uint64_t, uint64_t>> FRateSamples;
    bool FRateByPosition = false;

    mutable Threads::Mutex FWriterLock;
    std::unique_ptr<WriterThread> FWriterThread;
};

} // namespace KN
