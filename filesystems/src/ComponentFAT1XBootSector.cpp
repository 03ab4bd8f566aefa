// FileSystems::ComponentFAT1XBootSector.
#include "filesystems/src/ComponentFAT1XBootSector.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <ostream>

using namespace FileSystems;

ComponentFAT1XBootSector::ComponentFAT1XBootSector(
    EComponentType type, uint64_t block, std::span<const uint8_t, 512> data)
    : Component(type)
{
    FSectorRange = Utils::Extent(block, block + 1);
    FBytesPerSector = Utils::readLittleEndian16(&data[11]);
    FSectorsPerCluster = data[13];
    FFirstFATSector = Utils::readLittleEndian16(&data[14]);
    FFATCount = data[16];
    const uint32_t rootEntries = Utils::readLittleEndian16(&data[17]);
    FSectorCount = Utils::readLittleEndian16(&data[19]);
    if (FSectorCount == 0)
        FSectorCount = Utils::readLittleEndian32(&data[32]);
    FSectorsPerFAT = Utils::readLittleEndian16(&data[22]);
    // Rounded up, as FAT drivers do: a root said to hold fewer entries than one sector still
    // has that sector, and the data area never begins inside the root's last sector.
    FRootDirSectorCount = FBytesPerSector ? (rootEntries * 32 + FBytesPerSector - 1) / FBytesPerSector : 0;
    FClusterSize = FSectorsPerCluster * FBytesPerSector;
    const uint64_t beforeData = dataSector();
    // A sector count that does not even reach the data area gives no clusters, not a wrapped
    // count of billions.
    if (FSectorsPerCluster && FSectorCount > beforeData)
        FClusterCount = uint32_t((FSectorCount - beforeData) / FSectorsPerCluster);
}

void ComponentFAT1XBootSector::writeSummary(std::ostream& out) const
{
    out << (componentType() == ctFAT12BootSector ? "FAT12BS " : "FAT16BS ");
    writeRange(out);
    const std::ios_base::fmtflags flags = out.flags();
    out << std::dec << ": FAT " << FFirstFATSector << " Root " << rootDirSector() << " Data " << dataSector()
        << " ClusterSize " << FClusterSize << " ClusterCount " << FClusterCount;
    out.flags(flags);
}

void ComponentFAT1XBootSector::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("SectorRange", FSectorRange);
    dumper.member("FBytesPerSector", FBytesPerSector);
    dumper.member("FSectorCount", FSectorCount);
    dumper.member("FFATCount", FFATCount);
    dumper.member("FSectorsPerFAT", FSectorsPerFAT);
    dumper.member("FSectorsPerCluster", FSectorsPerCluster);
    dumper.member("FFirstFATSector", FFirstFATSector);
    dumper.member("FRootDirSectorCount", FRootDirSectorCount);
    dumper.member("FClusterSize", FClusterSize);
    dumper.member("FClusterCount", FClusterCount);
}
