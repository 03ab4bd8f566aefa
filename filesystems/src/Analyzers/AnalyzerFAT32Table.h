// FileSystems::AnalyzerFAT32Table: recognises the first sector of a FAT32 allocation table, finds
// its length by the looks of the sectors after it and counts its plausible copies.
#pragma once

#include "filesystems/src/Analyzer.h"
#include "filesystems/src/FATEntryWindow.h"

namespace FileSystems {

class AnalyzerFAT32Table : public Analyzer {
public:
    /// The longest table looked for, in sectors.
    static constexpr uint64_t MaxSectors = 0x200000;

    /// A ComponentFAT32Table, with 0 copies when the first copy's chains are implausible; none
    /// for a table of fewer than 512 sectors.
    std::unique_ptr<Component> analyse(
        std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view) override;

private:
    FATEntryWindow FWindow;
};

} // namespace FileSystems
