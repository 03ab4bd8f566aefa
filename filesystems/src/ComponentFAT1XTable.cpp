// FileSystems::ComponentFAT1XTable.
#include "filesystems/src/ComponentFAT1XTable.h"

#include "filesystems/src/FATTableChecks.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <ostream>

using namespace FileSystems;

// Collects the decoded copies of a FAT12 or FAT16 table and keeps the block range in step with
// their number. It starts as one block without copies, and each addCopy recomputes the range from
// the first copy. The component type selects both the sector arithmetic and the summary's label.
ComponentFAT1XTable::ComponentFAT1XTable(EComponentType type, uint64_t block)
    : Component(type)
{
    FSectorRange = Utils::Extent(block, block + 1);
}

uint64_t ComponentFAT1XTable::sectorsFilled(uint64_t entryCount) const
{
    return componentType() == ctFAT12Table ? fat12SectorsFilled(entryCount) : fat16SectorsFilled(entryCount);
}

void ComponentFAT1XTable::addCopy(std::vector<uint16_t> entries)
{
    FCopies.push_back(std::move(entries));
    // The first copy's size sets the length for all: starting at 100 with 3 sectors per copy, the
    // second call gives [100,106).
    const uint64_t perCopy = sectorsFilled(FCopies.front().size());
    const uint64_t begin = FSectorRange.begin();
    FSectorRange = Utils::Extent(begin, begin + perCopy * FCopies.size());
}

uint64_t ComponentFAT1XTable::sectorsPerCopy() const
{
    // The division is exact because addCopy makes the length a multiple of the copy count; the
    // check avoids dividing by zero before the first copy.
    return FCopies.empty() ? 0 : FSectorRange.length() / FCopies.size();
}

void ComponentFAT1XTable::writeSummary(std::ostream& out) const
{
    out << (componentType() == ctFAT12Table ? "FAT12Table " : "FAT16Table ");
    writeRange(out);
    const std::ios_base::fmtflags flags = out.flags();
    out << std::dec << ": FATCount " << FCopies.size() << " FATSectors " << sectorsPerCopy();
    out.flags(flags);
}

void ComponentFAT1XTable::dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("SectorRange", FSectorRange); }
