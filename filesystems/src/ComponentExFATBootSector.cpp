// FileSystems::ComponentExFATBootSector.
#include "filesystems/src/ComponentExFATBootSector.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <ostream>

using namespace FileSystems;

// Decodes the little-endian geometry fields of one exFAT boot sector into members, which the
// summary and the member dump then print. Whether the sector is the main one or the backup decides
// the component type and the backup index. All decoding is done by this constructor, and the
// values are kept as read except for the two limited shifts.
ComponentExFATBootSector::ComponentExFATBootSector(uint64_t block, std::span<const uint8_t, 512> data, bool isCopy)
    : Component(isCopy ? ctExFATBootSectorCopy : ctExFATBootSector)
{
    FSectorRange = Utils::Extent(block, block + 1);
    FSectorCount = Utils::readLittleEndian64(&data[72]);
    FFirstFATSector = Utils::readLittleEndian32(&data[80]);
    FSectorsPerFAT = Utils::readLittleEndian32(&data[84]);
    FClusterHeapOffset = Utils::readLittleEndian32(&data[88]);
    FClusterCount = Utils::readLittleEndian32(&data[92]);
    FRootDirClusterIndex = Utils::readLittleEndian32(&data[96]);
    // Both sizes are stored as exponents of two: 9 gives 512 bytes per sector and 3 gives 8
    // sectors per cluster, so FClusterSize becomes 4096. The % 32 keeps the shift below the width
    // of uint32_t, since a wider shift is undefined.
    FBytesPerSector = uint32_t(1) << (data[108] % 32);
    FSectorsPerCluster = uint32_t(1) << (data[109] % 32);
    FFATCount = data[110];
    FBootSectorCopySectorIndex = isCopy ? 0 : 12;
    FClusterSize = FSectorsPerCluster * FBytesPerSector; // modulo 2^32, as the recogniser checks it
}

ComponentExFATBootSector::ComponentExFATBootSector(
    uint64_t block, std::span<const uint8_t, 512> data, bool isCopy, uint64_t sectorCount)
    : ComponentExFATBootSector(block, data, isCopy)
{
    // Replaces the count read by the delegated constructor; no other member is derived from it, so
    // nothing has to be recomputed.
    FSectorCount = sectorCount;
}

void ComponentExFATBootSector::writeSummary(std::ostream& out) const
{
    out << "ExFATBS ";
    writeRange(out);
    // std::dec stays in force on a stream, so the caller's number format is saved here and put
    // back at the end.
    const std::ios_base::fmtflags flags = out.flags();
    out << std::dec << ": FAT " << FFirstFATSector << " Data " << FClusterHeapOffset << " ClusterSize "
        << FClusterSize << " ClusterCount " << FClusterCount << " RootCluster " << FRootDirClusterIndex;
    out.flags(flags);
}

void ComponentExFATBootSector::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("SectorRange", FSectorRange);
    dumper.member("FBytesPerSector", FBytesPerSector);
    dumper.member("FSectorCount", FSectorCount);
    dumper.member("FFATCount", FFATCount);
    dumper.member("FSectorsPerFAT", FSectorsPerFAT);
    dumper.member("FSectorsPerCluster", FSectorsPerCluster);
    dumper.member("FFirstFATSector", FFirstFATSector);
    dumper.member("FRootDirClusterIndex", FRootDirClusterIndex);
    dumper.member("FBootSectorCopySectorIndex", FBootSectorCopySectorIndex);
    dumper.member("FClusterSize", FClusterSize);
    dumper.member("FClusterCount", FClusterCount);
}
