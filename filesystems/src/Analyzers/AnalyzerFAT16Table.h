// FileSystems::AnalyzerFAT16Table: recognises the first sector of a FAT16 allocation table by its
// looks and the consistency of its chains, and counts the copies that follow it.
#pragma once

#include "filesystems/src/Analyzer.h"

namespace FileSystems {

class AnalyzerFAT16Table : public Analyzer {
public:
    /// A ComponentFAT16Table holding the decoded copies, or none.
    std::unique_ptr<Component> analyse(
        std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view) override;
};

} // namespace FileSystems
