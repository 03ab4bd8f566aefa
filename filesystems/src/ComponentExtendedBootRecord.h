// FileSystems::ComponentExtendedBootRecord: one extended boot record of a chain, with the
// logical partition it describes.
#pragma once

#include "filesystems/src/Component.h"

#include <cstdint>

namespace FileSystems {

class ComponentExtendedBootRecord : public Component {
public:
    explicit ComponentExtendedBootRecord(uint64_t block);

    /// The logical partition, blocks relative to the MBR's block; [0, 0) when there is none.
    const Utils::Extent& partitionExtent() const { return FPartitionExtent; }
    int32_t type() const { return FType; }
    void setPartition(const Utils::Extent& extent, int32_t type);

    /// "EBR [b,e>(1): PartitionSectors [..] PartitionType t"
    void writeSummary(std::ostream& out) const override;
    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    Utils::Extent FPartitionExtent;
    int32_t FType = 0;
};

} // namespace FileSystems
