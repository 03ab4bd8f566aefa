// KN::Korvane: the recovery engine as its host uses it. It scans one device or image file by
// content or through its file systems, on the thread that calls scan, reports through the
// registered KN::EventHandler and copies every accepted file into the host's KN::FileWriter on
// a writer thread of its own. Every setter answers resBusy while a scan runs. cancelScan,
// pauseScan, resumeScan and isScanning may be called from any thread, also from inside a
// callback.
#pragma once

#include "fileinf/src/FileTypes.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Devices {
class DeviceManager;
class DeviceRescan;
}

namespace KN {

class DeviceRef;
class EventHandler;
class FileSystemLister;
class KorvaneImpl;

class Korvane {
public:
    /// With a device manager of its own.
    Korvane();
    /// Over the caller's device manager, which outlives the engine.
    explicit Korvane(Devices::DeviceManager* manager);
    ~Korvane();
    Korvane(const Korvane&) = delete;
    Korvane& operator=(const Korvane&) = delete;

    /// Rebuilds the three device lists; entries handed out before are gone. A failing manager
    /// rescan keeps the old entries and answers its result.
    ErrorCodes::EResult rescanDevices();
    /// A rescan in two steps, so that its slow part can run on another thread while the
    /// entries are read: prepare, run the result anywhere (it touches neither engine nor
    /// manager), adopt on the engine's thread. Adopting rebuilds the three lists (entries
    /// handed out before are gone) and answers resBusy, changing nothing, while a scan runs.
    std::unique_ptr<Devices::DeviceRescan> prepareRescan();
    ErrorCodes::EResult adoptRescan(Devices::DeviceRescan& rescan);
    uint32_t getLogicalDeviceCount() const;
    uint32_t getPhysicalDeviceCount() const;
    uint32_t getVirtualDeviceCount() const;
    /// Null for an index out of range.
    DeviceRef* getLogicalDevice(uint32_t index) const;
    DeviceRef* getPhysicalDevice(uint32_t index) const;
    DeviceRef* getVirtualDevice(uint32_t index) const;
    /// The first entry whose identifier equals the text byte for byte, or null.
    DeviceRef* findLogicalDevice(const char* identifier) const;
    DeviceRef* findPhysicalDevice(const char* identifier) const;
    DeviceRef* findVirtualDevice(const char* identifier) const;
    /// Adds an image file (the next rescan lists it); the host passes block size 512, begin 0
    /// and end 0 for the whole file.
    ErrorCodes::EResult addVirtualDevice(
        const std::string& path, uint32_t blockSize, uint64_t beginOffset, uint64_t endOffset);
    ErrorCodes::EResult addVirtualDevice(
        std::u16string_view path, uint32_t blockSize, uint64_t beginOffset, uint64_t endOffset);
    ErrorCodes::EResult removeVirtualDevice(const std::string& path);
    ErrorCodes::EResult removeVirtualDevice(std::u16string_view path);

    /// The file types the content scan can find, ascending; getFileType throws
    /// std::out_of_range for an index not below the count.
    uint32_t getFileTypeCount() const;
    FileInf::EFileType getFileType(uint32_t index) const;
    bool isFileTypeEnabled(FileInf::EFileType type) const;
    void setFileTypeEnabled(FileInf::EFileType type, bool enabled);

    void setDefragmentation(bool defragmentation);
    bool getDefragmentation() const;
    void setEventHandler(EventHandler* handler);
    EventHandler* getEventHandler() const;

    ErrorCodes::EResult scan(DeviceRef* device);
    ErrorCodes::EResult cancelScan();
    bool isScanning() const;
    ErrorCodes::EResult pauseScan();
    ErrorCodes::EResult resumeScan();
    /// The blocks the last scan could not read: merged runs of (first block, count).
    std::vector<std::pair<uint64_t, uint64_t>> getUnreadableRanges() const;
    /// Directory blocks of 512 bytes the last file-system scan could not read: the entries in
    /// them (up to 16 each) are lost.
    uint64_t getLostDirectoryBlocks() const;
    /// Of the last scan: the bytes its source holds, and the end of the farthest volume whose
    /// boot record the source's first blocks hold (0 for none). A source that ends before its
    /// volume does is an image cut short: what lay past its end is lost.
    uint64_t getSourceEnd() const;
    uint64_t getVolumesEnd() const;
    /// Folders named by an entry whose chains break off in the last file-system scan: entries
    /// past the break may be lost.
    uint64_t getBrokenDirectoryChains() const;
    /// How the last file-system scan read its volumes where the user must know it (a volume
    /// read through its backup boot sector): one sentence each, without its end mark.
    std::vector<std::string> getVolumeNotes() const;

    /// At least 524288 bytes.
    ErrorCodes::EResult setCacheMemoryLimit(uint32_t bytes);
    uint32_t getCacheMemoryLimit() const;
    ErrorCodes::EResult setIOLimit(uint32_t limit);
    uint32_t getIOLimit() const;
    /// Threads copying found files into their writers, 1 to 16 (1 by default). With more
    /// than one, FileWriter calls of different files run side by side and files may come
    /// back in another order than they were found.
    ErrorCodes::EResult setWriterThreadCount(uint32_t count);
    uint32_t getWriterThreadCount() const;
    /// Threads that assemble fragmented photos ahead of a scan with reassembly, 0 to 16 (0: on
    /// the scan's thread), or AutomaticReassemblyThreads (the default): the processors free
    /// beside the scan's thread, at most 4.
    static constexpr uint32_t AutomaticReassemblyThreads = ~uint32_t(0);
    ErrorCodes::EResult setReassemblyThreadCount(uint32_t count);
    uint32_t getReassemblyThreadCount() const;
    /// One-shot: the next scan reads native blocks [begin, end) in blocks of the virtual size
    /// (0, 0, 0: the whole device in its own blocks).
    ErrorCodes::EResult setScanRange(uint32_t virtualBlockSize, uint64_t nativeBeginBlock, uint64_t nativeEndBlock);
    /// One-shot: the byte offsets [begin, end) of every block that the content scan examines.
    ErrorCodes::EResult setSectorOffsets(uint32_t begin, uint32_t end);
    ErrorCodes::EResult setFileSystemScan(uint32_t fileSystemScan);
    ErrorCodes::EResult setOverlapping(bool overlapping);
    ErrorCodes::EResult setUndeleteOnly(bool undeleteOnly);
    ErrorCodes::EResult setLayoutAnalysisMode(uint32_t mode);
    ErrorCodes::EResult setVolumeAnalysisMode(uint32_t mode);

    /// Quick file-system probe of one device: file systems found with full confidence and
    /// the others.
    ErrorCodes::EResult analyzeDeviceLayout(const char* identifier, uint32_t* confident, uint32_t* other);

    /// The file-system analysis behind the file-system scan (not owned; null for the default).
    void setFileSystemLister(FileSystemLister* lister);

    KorvaneImpl& implementation() { return *FImpl; }

private:
    std::unique_ptr<KorvaneImpl> FImpl;
};

} // namespace KN
