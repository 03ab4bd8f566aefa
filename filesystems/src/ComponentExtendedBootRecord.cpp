// FileSystems::ComponentExtendedBootRecord.
#include "filesystems/src/ComponentExtendedBootRecord.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <ostream>

using namespace FileSystems;

// Represents one extended boot record as a single-block component whose partition is supplied
// afterwards through setPartition. Until that call the type is 0, and the summary and dump print
// the defaults.
ComponentExtendedBootRecord::ComponentExtendedBootRecord(uint64_t block)
    : Component(ctExtendedBootRecord)
{
    FSectorRange = Utils::Extent(block, block + 1);
}

// Overwrites instead of appending, so a record describes at most one partition; FSectorRange still
// covers just the record's own block.
void ComponentExtendedBootRecord::setPartition(const Utils::Extent& extent, int32_t type)
{
    FPartitionExtent = extent;
    FType = type;
}

void ComponentExtendedBootRecord::writeSummary(std::ostream& out) const
{
    out << "EBR ";
    writeRange(out);
    const std::ios_base::fmtflags flags = out.flags();
    out << std::dec << ": PartitionSectors " << FPartitionExtent << " PartitionType " << FType;
    out.flags(flags);
}

void ComponentExtendedBootRecord::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("SectorRange", FSectorRange);
    dumper.member("FType", FType);
    dumper.member("FPartitionExtent", FPartitionExtent);
}
