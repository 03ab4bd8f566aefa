// FileSystems::ComponentMasterBootRecord.
#include "filesystems/src/ComponentMasterBootRecord.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <ostream>

using namespace FileSystems;

// Keeps a master boot record's own block together with a list of its partitions, filled one
// addPartition call at a time after construction. The list order is the call order, and both the
// summary and the dump follow it.
void ComponentMasterBootRecord::PartitionInfo::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Extent", Extent);
    dumper.member("Type", Type);
    dumper.member("Active", Active);
}

ComponentMasterBootRecord::ComponentMasterBootRecord(uint64_t block)
    : Component(ctMasterBootRecord)
{
    FSectorRange = Utils::Extent(block, block + 1);
}

void ComponentMasterBootRecord::addPartition(const Utils::Extent& extent, int32_t type, bool active)
{
    // Appends without merging or sorting, so a repeated call adds a second entry.
    FPartitions.push_back(PartitionInfo { extent, type, active });
}

void ComponentMasterBootRecord::writeSummary(std::ostream& out) const
{
    out << "MBR ";
    writeRange(out);
    out << ": ";
    const std::ios_base::fmtflags flags = out.flags();
    // The number after "Part" is the position in this list, counted from 0. Without partitions the
    // summary ends after the colon and space.
    for (size_t i = 0; i < FPartitions.size(); ++i) {
        const PartitionInfo& partition = FPartitions[i];
        out << std::dec << (i ? ", " : "") << "Part" << i << " at " << partition.Extent << " type "
            << partition.Type << " " << (partition.Active ? "active" : "inactive");
    }
    out.flags(flags);
}

void ComponentMasterBootRecord::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("SectorRange", FSectorRange);
    dumper.member("FPartitions", FPartitions);
}
