// FileSystems::MBRPartitionTableEntry.
#include "filesystems/src/MBRPartitionTableEntry.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"

using namespace FileSystems;

// Decodes a partition entry field by field and lists the same fields for an object dump. Nothing
// is checked while reading: the caller must supply 16 readable bytes and judge status, type and
// sector range itself.
MBRPartitionTableEntry MBRPartitionTableEntry::read(const uint8_t* bytes)
{
    MBRPartitionTableEntry entry;
    entry.Status = bytes[0];
    entry.FirstAbsoluteSectorCHS = { bytes[1], bytes[2], bytes[3] };
    entry.PartitionType = bytes[4];
    entry.LastAbsoluteSectorCHS = { bytes[5], bytes[6], bytes[7] };
    // Stored least significant byte first: 00 08 00 00 gives sector 2048.
    entry.FirstAbsoluteSectorLBA = Utils::readLittleEndian32(bytes + 8);
    entry.SectorCountLBA = Utils::readLittleEndian32(bytes + 12);
    return entry;
}

void MBRPartitionTableEntry::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Status", char(Status));
    dumper.member("FirstAbsoluteSectorCHS", FirstAbsoluteSectorCHS);
    dumper.member("PartitionType", char(PartitionType));
    dumper.member("LastAbsoluteSectorCHS", LastAbsoluteSectorCHS);
    dumper.member("FirstAbsoluteSectorLBA", FirstAbsoluteSectorLBA);
    dumper.member("SectorCountLBA", SectorCountLBA);
}
