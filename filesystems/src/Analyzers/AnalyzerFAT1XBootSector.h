// FileSystems::AnalyzerFAT1XBootSector: recognises FAT12 and FAT16 boot sectors by their type
// text and the few geometry values a usable record needs. Keeps no state; reads no other block.
#pragma once

#include "filesystems/src/Analyzer.h"

namespace FileSystems {

class AnalyzerFAT1XBootSector : public Analyzer {
public:
    /// A ComponentFAT12BootSector or ComponentFAT16BootSector, or none. The type text alone
    /// decides the kind.
    std::unique_ptr<Component> analyse(
        std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view) override;

    /// The geometry test of each kind: the component, or none.
    static std::unique_ptr<Component> checkFAT12(std::span<const uint8_t, 512> data, uint64_t block);
    static std::unique_ptr<Component> checkFAT16(std::span<const uint8_t, 512> data, uint64_t block);
};

} // namespace FileSystems
