// FileSystems::ComponentFAT32BootSector.
#include "filesystems/src/ComponentFAT32BootSector.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <ostream>

using namespace FileSystems;

// Decodes a FAT32 boot sector, main or backup, and derives the cluster size and cluster count from
// it. The raw fields are read first because dataSector() combines three of them, and the cluster
// count in turn depends on its result. The summary and the dump only print what was settled here.
ComponentFAT32BootSector::ComponentFAT32BootSector(uint64_t block, std::span<const uint8_t, 512> data, bool isCopy)
    : Component(isCopy ? ctFAT32BootSectorCopy : ctFAT32BootSector)
{
    FSectorRange = Utils::Extent(block, block + 1);
    FBytesPerSector = Utils::readLittleEndian16(&data[11]);
    FSectorsPerCluster = data[13];
    FFirstFATSector = Utils::readLittleEndian16(&data[14]);
    FFATCount = data[16];
    FSectorCount = Utils::readLittleEndian16(&data[19]);
    // The 16-bit count is zero when the volume's length is held in the 32-bit field instead.
    if (FSectorCount == 0)
        FSectorCount = Utils::readLittleEndian32(&data[32]);
    FSectorsPerFAT = Utils::readLittleEndian32(&data[36]);
    FRootDirClusterIndex = Utils::readLittleEndian32(&data[44]);
    FFSInformationSectorIndex = Utils::readLittleEndian16(&data[48]);
    FBootSectorCopySectorIndex = Utils::readLittleEndian16(&data[50]);
    // At most 255 * 65535, so the product fits in 32 bits.
    FClusterSize = FSectorsPerCluster * FBytesPerSector;
    // Needs FFirstFATSector, FFATCount and FSectorsPerFAT set already: 32 reserved sectors and two
    // tables of 630 give 1292. No root directory sectors are added, since a FAT32 root is an
    // ordinary cluster chain.
    const uint64_t beforeData = dataSector();
    // Guards against division by zero and against an unsigned subtraction that would wrap; in
    // either case the count stays 0. With 81920 sectors and 1 per cluster, 81920 - 1292 gives
    // 80628 clusters; a partial last cluster is dropped.
    if (FSectorsPerCluster && FSectorCount > beforeData)
        FClusterCount = uint32_t((FSectorCount - beforeData) / FSectorsPerCluster);
}

void ComponentFAT32BootSector::writeSummary(std::ostream& out) const
{
    out << "FAT32BS ";
    writeRange(out);
    const std::ios_base::fmtflags flags = out.flags();
    out << std::dec << ": FAT " << FFirstFATSector << " Data " << dataSector() << " ClusterSize " << FClusterSize
        << " ClusterCount " << FClusterCount << " RootCluster " << FRootDirClusterIndex;
    out.flags(flags);
}

void ComponentFAT32BootSector::dumpMembers(Log::ObjectDumper& dumper) const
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
    dumper.member("FFSInformationSectorIndex", FFSInformationSectorIndex);
    dumper.member("FClusterSize", FClusterSize);
    dumper.member("FClusterCount", FClusterCount);
}
