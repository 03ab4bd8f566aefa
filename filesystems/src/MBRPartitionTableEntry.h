// FileSystems::MBRPartitionTableEntry: one 16-byte partition entry of an MBR or EBR, as stored.
#pragma once

#include <array>
#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace FileSystems {

struct MBRPartitionTableEntry {
    uint8_t Status = 0; // 0x80 active, 0x00 inactive, anything else invalid
    std::array<uint8_t, 3> FirstAbsoluteSectorCHS {};
    uint8_t PartitionType = 0; // 0x05 and 0x0F: extended
    std::array<uint8_t, 3> LastAbsoluteSectorCHS {};
    uint32_t FirstAbsoluteSectorLBA = 0;
    uint32_t SectorCountLBA = 0;

    /// Decodes the 16 bytes at `bytes`.
    static MBRPartitionTableEntry read(const uint8_t* bytes);

    bool isExtended() const { return PartitionType == 0x05 || PartitionType == 0x0F; }

    void dumpMembers(Log::ObjectDumper& dumper) const;
};

} // namespace FileSystems
