// FileSystems::VolumeAnalyzer: the handle through which the recovery engine walks the found
// file systems into volumes; every operation goes to the implementation it owns.
#pragma once

#include "filesystems/src/ELayoutAnalyzerState.h"
#include "filesystems/src/FileSystemInfo.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Utils {
class DataView;
}

namespace FileSystems {

class LayoutAnalyzer;
class Volume;
class VolumeAnalyzerImpl;

class VolumeAnalyzer {
public:
    /// view: the device view, not owned; it must outlive the handle.
    explicit VolumeAnalyzer(Utils::DataView* view);
    ~VolumeAnalyzer();
    VolumeAnalyzer(const VolumeAnalyzer&) = delete;
    VolumeAnalyzer& operator=(const VolumeAnalyzer&) = delete;

    ErrorCodes::EResult setOption(uint32_t index, uint64_t value);
    uint64_t getOption(uint32_t index) const;
    /// Where the source's bytes end, in bytes of the view (an image cut inside a block): the
    /// entries that reach past it are cut. Unset, the view's blocks are whole.
    void setSourceEnd(uint64_t bytes);
    ErrorCodes::EResult addFileSystem(const FileSystemInfo& info);
    ErrorCodes::EResult removeFileSystem(size_t index);
    /// Adds every record of the layout analyzer: resBusy while running, resNotEmpty when entries exist.
    ErrorCodes::EResult setLayout(const LayoutAnalyzer& analyzer);
    ErrorCodes::EResult start();
    ErrorCodes::EResult step();
    void reset();
    uint64_t getCurrentBlock() const;
    uint64_t getEndBlock() const;
    ELayoutAnalyzerState getState() const;
    size_t getFileSystemCount() const;
    /// Both throw std::out_of_range past the count; the volume is null for an entry without one.
    const FileSystemInfo& getFileSystemInfo(size_t index) const;
    Volume* getVolume(size_t index) const;

    VolumeAnalyzerImpl& impl() const { return *FImpl; }

private:
    std::unique_ptr<VolumeAnalyzerImpl> FImpl;
};

} // namespace FileSystems
