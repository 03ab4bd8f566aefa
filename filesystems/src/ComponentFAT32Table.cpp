// FileSystems::ComponentFAT32Table.
#include "filesystems/src/ComponentFAT32Table.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <ostream>

using namespace FileSystems;

// Describes a run of equally long FAT32 or exFAT tables by its block range, without holding their
// entries. This public constructor fixes the type to FAT32 and delegates to the protected one,
// which derived classes call with their own type.
ComponentFAT32Table::ComponentFAT32Table(uint64_t block, uint32_t sectorsPerFAT, uint32_t fatCount)
    : ComponentFAT32Table(ctFAT32Table, block, sectorsPerFAT, fatCount)
{
}

ComponentFAT32Table::ComponentFAT32Table(EComponentType type, uint64_t block, uint32_t sectorsPerFAT, uint32_t fatCount)
    : Component(type)
    , FSectorsPerFAT(sectorsPerFAT)
    , FFATCount(fatCount)
{
    // Widened before multiplying, since 2^31 sectors times 2 tables would wrap to 0 in 32 bits and
    // leave the range empty.
    FSectorRange = Utils::Extent(block, block + uint64_t(sectorsPerFAT) * fatCount);
}

void ComponentFAT32Table::writeSummary(std::ostream& out) const
{
    out << (componentType() == ctExFATTable ? "ExFATTable " : "FAT32Table ");
    writeRange(out);
    const std::ios_base::fmtflags flags = out.flags();
    out << std::dec << ": FATCount " << FFATCount << " FATSectors " << FSectorsPerFAT;
    out.flags(flags);
}

void ComponentFAT32Table::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("SectorRange", FSectorRange);
    dumper.member("FSectorsPerFAT", FSectorsPerFAT);
    dumper.member("FFATCount", FFATCount);
}
