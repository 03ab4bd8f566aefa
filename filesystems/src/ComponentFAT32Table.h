// FileSystems::ComponentFAT32Table: a FAT32 allocation table, its length and its plausible copies.
#pragma once

#include "filesystems/src/Component.h"

#include <cstdint>

namespace FileSystems {

class ComponentFAT32Table : public Component {
public:
    /// The range covers sectorsPerFAT × fatCount blocks from `block`; empty when that is 0.
    ComponentFAT32Table(uint64_t block, uint32_t sectorsPerFAT, uint32_t fatCount);

    bool isExclusive() const override { return false; }
    uint32_t sectorsPerFAT() const { return FSectorsPerFAT; }
    uint32_t fatCount() const { return FFATCount; }

    /// "FAT32Table [b,e>(n): FATCount 2 FATSectors 630"
    void writeSummary(std::ostream& out) const override;
    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    ComponentFAT32Table(EComponentType type, uint64_t block, uint32_t sectorsPerFAT, uint32_t fatCount);

private:
    uint32_t FSectorsPerFAT = 0;
    uint32_t FFATCount = 0;
};

} // namespace FileSystems
