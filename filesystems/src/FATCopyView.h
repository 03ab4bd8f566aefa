// FileSystems::FATCopyView: one copy of a found file system's allocation table as a view of its
// own (offset 0 is the copy's first sector), read sector by sector. A sector the copy cannot
// give is taken from another copy where the two agree on the sectors around it; a sector that
// no copy gives reads as end-of-chain marks and is remembered as lost, so that chains through it
// end there and the table's checks do not take the lost links for damage. Where the copies hold
// different bytes in a sector, the one whose entries make sense is read (see FATSectorJudge).
#pragma once

#include "filesystems/src/FATSectorJudge.h"
#include "foundation/src/Utils/DataViewDelegate.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace FileSystems {

class FATCopyView : public Utils::DataViewDelegate {
public:
    /// Copy `copyIndex` of `copies` copies of `sectorsPerCopy` sectors each, the first one at
    /// `firstSector` of the file system's view `view` (not owned). A lost sector reads as
    /// `lostFill` (four bytes, little-endian) throughout: an end-of-chain mark of the width.
    FATCopyView(Utils::DataView* view, uint64_t firstSector, uint64_t sectorsPerCopy, uint32_t copies, uint32_t copyIndex,
        uint32_t lostFill = 0xFFFFFFFF);

    uint64_t blockCount() const override;
    uint32_t blockSize() const override { return 512; }
    /// Copies that differ are judged by their entries, `bits` wide (12, 16 or 32), whose links
    /// name clusters 2 to `clusterLimit` - 1; unset, the copy's own readable sectors are read.
    void judgeDifferences(uint32_t bits, uint64_t clusterLimit);
    /// Marks a sector as lost in every copy: its entries read as the lost fill from now on.
    void markLost(uint64_t sector) { FLost.add(sector, sector + 1); }

    uint32_t maxSpan() const override { return MaxRead; }
    uint64_t spanStart(uint64_t offset) const override { return offset; }
    uint64_t absolutePosition(uint64_t offset) const override;
    /// Sectors past the copy's end are those of the file system that follow it, as they lie.
    const uint8_t* data(uint64_t offset, uint32_t length) override;

    /// The copy's sector lies where no copy could be read: its entries are unknown.
    bool isLost(uint64_t sector) const { return FLost.contains(Utils::Extent(sector, sector + 1)); }
    /// Sectors taken from another copy (unreadable, or judged worse), and sectors lost, so far.
    const Utils::ExtentSet& mirroredSectors() const { return FMirrored; }
    const Utils::ExtentSet& lostSectors() const { return FLost; }

private:
    static constexpr uint32_t MaxRead = 64 * 1024;
    /// Sector `index` of the copy into `out`; false when no copy gives it.
    bool readSector(uint64_t index, uint8_t* out);
    bool readRaw(uint32_t copy, uint64_t index, uint8_t* out);
    void fillLost(uint8_t* out) const;
    /// The copies hold the same bytes in the readable sectors nearest to `index`.
    bool agreeAround(uint32_t other, uint64_t index);
    /// The own sector `index`, read into `out`, against the other copies': where they differ,
    /// `out` gets the bytes of the copy that makes more sense.
    void compareCopies(uint64_t index, uint8_t* out);

    uint64_t FFirstSector;
    uint64_t FSectorsPerCopy;
    uint32_t FCopies;
    uint32_t FCopyIndex;
    uint32_t FLostFill;
    Utils::ExtentSet FMirrored;
    Utils::ExtentSet FLost;
    std::vector<uint8_t> FBuffer;
    std::unique_ptr<FATSectorJudge> FJudge;
    Utils::ExtentSet FCompared; // sectors the copies were compared on
    std::map<uint64_t, uint32_t> FTaken; // sectors judged better in another copy, and which
    std::map<uint64_t, BlockBuffer> FMerged; // sectors whose entries come from several copies
};

} // namespace FileSystems
