// FileSystems::ComponentFAT12BootSector: a FAT12 boot sector and its geometry.
#pragma once

#include "filesystems/src/ComponentFAT1XBootSector.h"

namespace FileSystems {

class ComponentFAT12BootSector : public ComponentFAT1XBootSector {
public:
    ComponentFAT12BootSector(uint64_t block, std::span<const uint8_t, 512> data)
        : ComponentFAT1XBootSector(ctFAT12BootSector, block, data)
    {
    }
};

} // namespace FileSystems
