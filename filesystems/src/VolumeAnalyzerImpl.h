// FileSystems::VolumeAnalyzerImpl: walks every found file system into its volume tree, feeding
// all their scanners the device's blocks in one ascending walk, one block's requests per step.
#pragma once

#include "filesystems/src/ELayoutAnalyzerState.h"
#include "filesystems/src/EVolumeOption.h"
#include "filesystems/src/FSScanner.h"
#include "filesystems/src/FileSystemInfo.h"
#include "filesystems/src/VolumeImpl.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/DataViewDelegate.h"
#include "foundation/src/Utils/SubsetDataView.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace FileSystems {

class VolumeAnalyzerImpl : public Utils::DataViewDelegate {
public:
    /// view: the device view, not owned; it must outlive the analyzer.
    explicit VolumeAnalyzerImpl(Utils::DataView* view);
    ~VolumeAnalyzerImpl() override;

    /// resBusy unless idle.
    ErrorCodes::EResult addFileSystem(const FileSystemInfo& info);
    /// resBusy unless idle, resOutOfBounds past the entries.
    ErrorCodes::EResult removeFileSystem(size_t index);
    /// Every record, in order: resBusy unless idle, resNotEmpty when there are entries.
    ErrorCodes::EResult setFileSystems(const std::vector<FileSystemInfo>& infos);

    /// resBusy unless idle, resInvalidConfiguration without entries.
    ErrorCodes::EResult start();
    /// Serves the requests due at the current block; resInactive unless running.
    ErrorCodes::EResult step();
    void reset();

    ErrorCodes::EResult setOption(uint32_t index, uint64_t value);
    uint64_t getOption(uint32_t index) const;
    /// Where the source's bytes end, in bytes of the view; kept until reset.
    void setSourceEnd(uint64_t bytes) { FSourceEnd = bytes; }
    uint64_t getCurrentBlock() const { return std::min(FCurrentBlock, FEndBlock); }
    uint64_t getEndBlock() const { return FEndBlock; }
    ELayoutAnalyzerState getState() const { return FState; }
    size_t getFileSystemCount() const { return FEntries.size(); }
    /// Throw std::out_of_range past the entries.
    const FileSystemInfo& getFileSystemInfo(size_t index) const;
    /// Null for an entry without a scanner.
    VolumeImpl* getVolume(size_t index) const;

private:
    struct Entry {
        FileSystemInfo info;
        std::unique_ptr<VolumeImpl> volume;
        std::unique_ptr<Utils::SubsetDataView> view;
        std::unique_ptr<FSScanner> scanner;
    };

    void createScanner(Entry& entry);

    VolumeOptions FOptions = DefaultVolumeOptions;
    std::vector<Entry> FEntries;
    uint64_t FCurrentBlock = 0;
    uint64_t FEndBlock = 0;
    uint64_t FSourceEnd = UINT64_MAX;
    ELayoutAnalyzerState FState = lasIdle;
    std::multimap<uint64_t, uint32_t> FPending; // block → entry; equal blocks in the order added
};

} // namespace FileSystems
