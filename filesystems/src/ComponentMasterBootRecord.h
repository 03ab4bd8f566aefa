// FileSystems::ComponentMasterBootRecord: an accepted master boot record with its partitions;
// the extended boot records of its chains are its sub-components.
#pragma once

#include "filesystems/src/Component.h"

#include <cstdint>
#include <vector>

namespace FileSystems {

class ComponentMasterBootRecord : public Component {
public:
    struct PartitionInfo {
        Utils::Extent Extent; // blocks relative to the MBR's block; empty for a count of 0
        int32_t Type = 0;
        bool Active = false;

        void dumpMembers(Log::ObjectDumper& dumper) const;
    };

    explicit ComponentMasterBootRecord(uint64_t block);

    void addPartition(const Utils::Extent& extent, int32_t type, bool active);
    const std::vector<PartitionInfo>& partitions() const { return FPartitions; }

    /// "MBR [0,1>(1): Part0 at [2048,1026048>(1024000) type 12 active, Part1 ..."
    void writeSummary(std::ostream& out) const override;
    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    std::vector<PartitionInfo> FPartitions;
};

} // namespace FileSystems
