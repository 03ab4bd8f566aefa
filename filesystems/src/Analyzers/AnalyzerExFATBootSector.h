// FileSystems::AnalyzerExFATBootSector: recognises exFAT boot sectors and keeps their backup copy
// when it differs from them. Keeps no state.
#pragma once

#include "filesystems/src/Analyzer.h"

namespace FileSystems {

class AnalyzerExFATBootSector : public Analyzer {
public:
    /// A ComponentExFATBootSector with, when the backup boot sector 12 sectors on is readable
    /// and differs from it, one ctExFATBootSectorCopy sub-component; or none. The 12 sectors are
    /// the file system's, 12 × sector size / 512 blocks.
    std::unique_ptr<Component> analyse(
        std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view) override;
};

} // namespace FileSystems
