// FileSystems::FATEntryWindow: up to 512 consecutive 32-bit entries of one FAT32 or exFAT table
// copy, so that large tables are read in small pieces and never held whole.
#pragma once

#include <cstdint>
#include <vector>

namespace Utils {
class DataView;
}

namespace FileSystems {

class FATEntryWindow {
public:
    static constexpr uint32_t Capacity = 512;

    /// Entry i of the table copy of `sectorCount` blocks from `firstSector` of the view; 0 past
    /// the table's end and for an entry whose sector cannot be read. Refills the window when it
    /// does not hold the entry.
    uint32_t entry(Utils::DataView& view, uint64_t firstSector, uint64_t sectorCount, uint64_t index);
    /// Forgets the contents.
    void reset();

private:
    void fill(Utils::DataView& view, uint64_t firstSector, uint64_t begin, uint64_t end);

    const Utils::DataView* FView = nullptr; // identity only
    uint64_t FFirstSector = 0;
    uint64_t FFirstEntry = 0;
    std::vector<uint32_t> FEntries;
};

} // namespace FileSystems
