// FileSystems::ComponentFAT12Table: a FAT12 allocation table and the copies that follow it.
#pragma once

#include "filesystems/src/ComponentFAT1XTable.h"

namespace FileSystems {

class ComponentFAT12Table : public ComponentFAT1XTable {
public:
    explicit ComponentFAT12Table(uint64_t block)
        : ComponentFAT1XTable(ctFAT12Table, block)
    {
    }
};

} // namespace FileSystems
