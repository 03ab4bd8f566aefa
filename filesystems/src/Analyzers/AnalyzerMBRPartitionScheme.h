// FileSystems::AnalyzerMBRPartitionScheme: recognises a master boot record and follows each of
// its extended partitions through the chain of extended boot records. Keeps no state.
#pragma once

#include "filesystems/src/Analyzer.h"
#include "filesystems/src/ComponentMasterBootRecord.h"

#include <cstdint>
#include <vector>

namespace FileSystems {

class AnalyzerMBRPartitionScheme : public Analyzer {
public:
    /// Most extended boot records one MBR's chains may hold; a longer chain is damage.
    static constexpr uint32_t MaxExtendedBootRecords = 256;

    /// A ComponentMasterBootRecord with its EBRs as sub-components (each chain's from its
    /// last to its first), or none when the block is no acceptable MBR.
    std::unique_ptr<Component> analyse(
        std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view) override;

    /// Empties `partitions` and fills it with the acceptable entries of the partition sector
    /// (all four for an MBR, the first two for an EBR). False when none is acceptable or an
    /// entry's CHS begin lies after its CHS end, which rejects the whole sector. `block` only
    /// names the sector in debug lines.
    bool makePartitionList(std::span<const uint8_t, 512> data, uint64_t block,
        std::vector<ComponentMasterBootRecord::PartitionInfo>& partitions, bool allFour) const;

    /// Walks the chain whose first EBR `link` locates (relative to the MBR's block), `base`
    /// being the chain's extended partition start relative to the MBR's block; appends the
    /// chain's EBRs to `mbr`. The walk ends at an unreadable or rejected sector, at a sector
    /// this MBR's walk has read before, and after MaxExtendedBootRecords; what it found stays.
    void followExtendedPartition(
        ComponentMasterBootRecord& mbr, const Utils::Extent& link, uint64_t base, Utils::DataView& view) const;
};

} // namespace FileSystems
