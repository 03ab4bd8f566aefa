// FileSystems::AnalyzerFAT32BootSector: recognises FAT32 boot sectors and keeps their backup copy
// when it agrees with them. Keeps no state.
#pragma once

#include "filesystems/src/Analyzer.h"

namespace FileSystems {

class AnalyzerFAT32BootSector : public Analyzer {
public:
    /// A ComponentFAT32BootSector with, when the backup boot sector that it names is readable
    /// and equal to it byte for byte, one ctFAT32BootSectorCopy sub-component; or none. The
    /// backup's sector index counts the file system's sectors, so on a volume with larger
    /// sectors it lies that many times further in 512-byte blocks.
    std::unique_ptr<Component> analyse(
        std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view) override;
};

} // namespace FileSystems
