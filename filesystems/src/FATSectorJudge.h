// FileSystems::FATSectorJudge: where the copies of an allocation table hold different bytes in
// one sector, tells which copy's sector to believe. Each copy's sector is read among that copy's
// own sectors around it and counted: defects (values no table holds, links past the clusters or
// into a free cluster or into a cluster that another link names, a free or bad cluster that a
// link names) and sound entries (an allocated cluster, held otherwise by another copy, that a
// link names). Links are those every
// copy agrees on and the copy's own where the copies differ. Fewest defects
// win, then most sound entries; a sector that a copy lost whole reads as free and loses to the
// copy that still holds its chains. Where nothing tells them apart, the preferred copy is kept.
#pragma once

#include "filesystems/src/BlockReadInternal.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace Utils {
class DataView;
}

namespace FileSystems {

class FATSectorJudge {
public:
    struct Candidate {
        uint32_t copy;
        BlockBuffer bytes;
    };

    /// `copies` copies of `sectorsPerCopy` sectors from `firstSector` of `view` (not owned), of
    /// entries `bits` wide (12, 16 or 32); links name clusters 2 to `clusterLimit` - 1.
    FATSectorJudge(Utils::DataView& view, uint64_t firstSector, uint64_t sectorsPerCopy, uint32_t copies, uint32_t bits,
        uint64_t clusterLimit);

    /// Reads every copy once: which sectors differ, then the links to the clusters the differing
    /// entries hold or name.
    void prepare();
    bool prepared() const { return FPrepared; }
    /// After prepare(): the readable copies of the sector hold different bytes.
    bool differs(uint64_t index) const { return FDiffering.contains(Utils::Extent(index, index + 1)); }

    /// The copy among `candidates` (two or more, each with its sector `index`) to believe;
    /// `merged` gets its bytes, with each entry that is a defect there taken from a copy where
    /// it is none (one bit flipped in each copy of a sector costs nothing).
    uint32_t choose(uint64_t index, std::span<const Candidate> candidates, uint32_t preferred, BlockBuffer& merged);
    /// The same without the merged bytes.
    uint32_t choose(uint64_t index, std::span<const Candidate> candidates, uint32_t preferred);

    struct Score {
        uint64_t defects = 0;
        uint64_t sound = 0;
        uint64_t allocated = 0;
    };
    /// The counts of one candidate among its copy's other sectors; `values` gets the entries of
    /// the clusters the sector holds (unknown ones as UINT32_MAX). A cluster counts as sound only
    /// where `contested` (by the clusters' order in the sector) says the copies differ on it: a
    /// stray link makes the cluster it names look claimed, whichever copy holds that cluster.
    Score score(uint64_t index, const Candidate& candidate, std::vector<uint32_t>& values,
        const std::vector<bool>* contested = nullptr, std::vector<bool>* defective = nullptr);

private:
    /// The entry of `cluster` in `copy`, with sector `index` read as `bytes`; none when a sector
    /// it lies in cannot be read or lies past the copy.
    std::optional<uint32_t> entry(uint32_t copy, uint64_t cluster, uint64_t index, const BlockBuffer& bytes);
    const uint8_t* rawSector(uint32_t copy, uint64_t sector);
    uint64_t entryByte(uint64_t cluster) const { return FBits == 12 ? cluster * 3 / 2 : cluster * FBits / 8; }
    uint64_t firstClusterTouching(uint64_t index) const;
    /// Links to `cluster` in `copy`: those all copies agree on and the copy's own.
    uint32_t links(uint32_t copy, uint64_t cluster) const;

    Utils::DataView& FView;
    uint64_t FFirstSector;
    uint64_t FSectorsPerCopy;
    uint32_t FCopies;
    uint32_t FBits;
    uint64_t FClusterLimit;
    /// Raw sectors read for one choice, by copy and sector.
    std::unordered_map<uint64_t, std::optional<BlockBuffer>> FRead;
    bool FPrepared = false;
    Utils::ExtentSet FDiffering;
    /// Links to the clusters that differing entries hold or name: from entries every copy agrees
    /// on (index 0) and from each copy's own differing entries (index 1 + copy). Not kept
    /// (FLinksKnown false) once they would take too much memory.
    std::vector<std::unordered_map<uint32_t, uint32_t>> FLinks;
    bool FLinksKnown = true;
};

} // namespace FileSystems
