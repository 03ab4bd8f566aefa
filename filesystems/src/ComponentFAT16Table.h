// FileSystems::ComponentFAT16Table: a FAT16 allocation table and the copies that follow it.
#pragma once

#include "filesystems/src/ComponentFAT1XTable.h"

namespace FileSystems {

class ComponentFAT16Table : public ComponentFAT1XTable {
public:
    explicit ComponentFAT16Table(uint64_t block)
        : ComponentFAT1XTable(ctFAT16Table, block)
    {
    }
};

} // namespace FileSystems
