// FileSystems::ComponentExFATTable: an exFAT allocation table, its length and its plausible copies.
#pragma once

#include "filesystems/src/ComponentFAT32Table.h"

namespace FileSystems {

class ComponentExFATTable : public ComponentFAT32Table {
public:
    /// "ExFATTable [b,e>(n): FATCount 1 FATSectors 32"
    ComponentExFATTable(uint64_t block, uint32_t sectorsPerFAT, uint32_t fatCount)
        : ComponentFAT32Table(ctExFATTable, block, sectorsPerFAT, fatCount)
    {
    }
};

} // namespace FileSystems
