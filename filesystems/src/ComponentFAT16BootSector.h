// FileSystems::ComponentFAT16BootSector: a FAT16 boot sector and its geometry.
#pragma once

#include "filesystems/src/ComponentFAT1XBootSector.h"

namespace FileSystems {

class ComponentFAT16BootSector : public ComponentFAT1XBootSector {
public:
    ComponentFAT16BootSector(uint64_t block, std::span<const uint8_t, 512> data)
        : ComponentFAT1XBootSector(ctFAT16BootSector, block, data)
    {
    }
};

} // namespace FileSystems
