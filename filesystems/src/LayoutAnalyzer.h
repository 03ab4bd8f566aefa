// FileSystems::LayoutAnalyzer: the handle through which the recovery engine looks for file
// systems on a device view; every operation goes to the implementation it owns.
#pragma once

#include "filesystems/src/ELayoutAnalyzerState.h"
#include "filesystems/src/FileSystemInfo.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Utils {
class DataView;
}

namespace FileSystems {

class LayoutAnalyzerImpl;

class LayoutAnalyzer {
public:
    /// view: the device view, not owned; it must outlive the handle.
    explicit LayoutAnalyzer(Utils::DataView* view);
    ~LayoutAnalyzer();
    LayoutAnalyzer(const LayoutAnalyzer&) = delete;
    LayoutAnalyzer& operator=(const LayoutAnalyzer&) = delete;

    /// Indices past the last option are ignored (read as 0) rather than written outside.
    ErrorCodes::EResult setOption(uint32_t index, uint64_t value);
    uint64_t getOption(uint32_t index) const;
    ErrorCodes::EResult start();
    ErrorCodes::EResult step();
    void reset();
    /// Never past getEndBlock().
    uint64_t getCurrentBlock() const;
    uint64_t getEndBlock() const;
    ELayoutAnalyzerState getState() const;
    size_t getFileSystemInfoCount() const;
    /// Throws std::out_of_range past the count.
    const FileSystemInfo& getFileSystemInfo(size_t index) const;
    /// The blocks and kinds of FAT12 and FAT16 boot sectors found at the places looked at that
    /// were refused (no signature, or fields that cannot be true): no volume was made of them.
    const std::vector<std::pair<uint64_t, EFileSystem>>& getRefusedBootSectors() const;

    LayoutAnalyzerImpl& impl() const { return *FImpl; }

private:
    std::unique_ptr<LayoutAnalyzerImpl> FImpl;
};

} // namespace FileSystems
