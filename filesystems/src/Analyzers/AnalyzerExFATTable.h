// FileSystems::AnalyzerExFATTable: recognises the first sector of an exFAT allocation table, finds
// its length by the looks of the sectors after it and counts its plausible copies.
#pragma once

#include "filesystems/src/Analyzer.h"
#include "filesystems/src/FATEntryWindow.h"

namespace FileSystems {

class AnalyzerExFATTable : public Analyzer {
public:
    /// The longest table looked for, in sectors: 2^32 entries of 4 bytes, the most an exFAT
    /// table can hold. Without it, a table followed by free space would be sought to the
    /// device's end.
    static constexpr uint64_t MaxSectors = uint64_t(1) << 25;

    /// A ComponentExFATTable, with 0 copies when the first copy is implausible.
    std::unique_ptr<Component> analyse(
        std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view) override;

private:
    FATEntryWindow FWindow;
};

} // namespace FileSystems
