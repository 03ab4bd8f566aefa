// FileSystems::EComponentType: the kinds of on-disk structure the block recognisers report.
#pragma once

#include <cstdint>

namespace FileSystems {

enum EComponentType : int32_t {
    ctFAT12BootSector = 1,
    ctFAT16BootSector = 2,
    ctFAT32BootSector = 3,
    ctFAT32BootSectorCopy = 4,
    ctExFATBootSector = 6,
    ctExFATBootSectorCopy = 7,
    ctFAT12Table = 9,
    ctFAT16Table = 10,
    ctFAT32Table = 11,
    ctExFATTable = 12,
    ctFATDirectory = 13,
    ctMasterBootRecord = 14,
    ctExtendedBootRecord = 15,
};

} // namespace FileSystems
