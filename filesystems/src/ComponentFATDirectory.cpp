// FileSystems::ComponentFATDirectory.
#include "filesystems/src/ComponentFATDirectory.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <ostream>

using namespace FileSystems;

// Records the result of a directory search in raw blocks, with the range computed from the two
// sector counts. Everything is passed in at construction and there are no setters, so the range
// and the counts cannot drift apart. The summary gives a one-line view, while the dump also
// includes the file size that goes with the highest cluster.
ComponentFATDirectory::ComponentFATDirectory(uint64_t firstBlock, uint32_t validCount, uint32_t zeroCount,
    bool containsFirstSector, uint32_t selfReference, bool rootDirectory, uint32_t highCluster, uint32_t highClusterFileSize)
    : Component(ctFATDirectory)
    , FValidSectorCount(validCount)
    , FZeroSectorCount(zeroCount)
    , FSelfReferenceClusterIndex(selfReference)
    , FHighClusterIndex(highCluster)
    , FHighClusterFileSize(highClusterFileSize)
    , FContainsFirstSector(containsFirstSector)
    , FRootDirectory(rootDirectory)
{
    // Valid and zero sectors both belong to the range: block 100 with 3 valid and 1 zero gives
    // [100,104). The sum is done in 64 bits, so two large 32-bit counts do not wrap.
    FSectorRange = Utils::Extent(firstBlock, firstBlock + uint64_t(validCount) + zeroCount);
}

void ComponentFATDirectory::writeSummary(std::ostream& out) const
{
    out << "DIR ";
    writeRange(out);
    const std::ios_base::fmtflags flags = out.flags();
    // The flags are spelled out as words here, so the output does not depend on the stream's
    // boolalpha setting.
    out << std::dec << ": ValidCount " << FValidSectorCount << " ZeroCount " << FZeroSectorCount << " ContainsStart "
        << (FContainsFirstSector ? "true" : "false") << " Root " << (FRootDirectory ? "true" : "false")
        << " SelfReference " << FSelfReferenceClusterIndex << " HighCluster " << FHighClusterIndex;
    out.flags(flags);
}

void ComponentFATDirectory::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("SectorRange", FSectorRange);
    dumper.member("FValidSectorCount", FValidSectorCount);
    dumper.member("FZeroSectorCount", FZeroSectorCount);
    dumper.member("FSelfReferenceClusterIndex", FSelfReferenceClusterIndex);
    dumper.member("FHighClusterIndex", FHighClusterIndex);
    dumper.member("FHighClusterFileSize", FHighClusterFileSize);
    dumper.member("FContainsFirstSector", FContainsFirstSector);
    dumper.member("FRootDirectory", FRootDirectory);
}
