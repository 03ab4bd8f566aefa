// The record the layout analysis makes of a FAT or exFAT boot sector, built here from the boot
// sector alone so that the scanners can be tested without the layout analysis.
#pragma once

#include "filesystems/src/Analyzers/AnalyzerExFATBootSector.h"
#include "filesystems/src/Analyzers/AnalyzerFAT1XBootSector.h"
#include "filesystems/src/Analyzers/AnalyzerFAT32BootSector.h"
#include "filesystems/src/ComponentExFATBootSector.h"
#include "filesystems/src/ComponentFAT1XBootSector.h"
#include "filesystems/src/ComponentFAT32BootSector.h"
#include "filesystems/src/FileSystemInfo.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <array>

namespace TestRecords {

/// The record of the boot sector at `first` (a 512-byte block of the view); kind fsUnknown when
/// there is none.
inline FileSystems::FileSystemInfo fromBootSector(Utils::DataView& view, uint64_t first = 0)
{
    using namespace FileSystems;
    FileSystemInfo info;
    std::array<uint8_t, 512> block;
    const uint8_t* bytes = view.data(first * 512, 512);
    if (!bytes)
        return info;
    std::copy_n(bytes, 512, block.begin());
    info.FirstSector = first;
    info.Score = 1.0f;
    auto fill = [&](const auto& bootSector, uint64_t dataSector) {
        const uint64_t bps = bootSector.bytesPerSector();
        info.EndSector = first + bootSector.sectorCount() * bps / 512;
        info.RelativeDataSector = dataSector * bps / 512;
        info.BlockSize = bootSector.clusterSize();
        info.BlockCount = bootSector.clusterCount();
        info.NumberOfFATs = bootSector.fatCount();
        info.LengthOfFAT = uint64_t(bootSector.sectorsPerFAT()) * bps;
        info.OffsetOfFirstFAT = uint64_t(bootSector.firstFATSector()) * bps;
    };
    if (auto exfat = AnalyzerExFATBootSector().analyse(block, first, view)) {
        const auto& bootSector = static_cast<ComponentExFATBootSector&>(*exfat);
        info.FileSystem = fsExFAT;
        fill(bootSector, bootSector.clusterHeapOffset());
        info.RootDirectoryCluster = bootSector.rootDirClusterIndex();
    } else if (auto fat32 = AnalyzerFAT32BootSector().analyse(block, first, view)) {
        const auto& bootSector = static_cast<ComponentFAT32BootSector&>(*fat32);
        info.FileSystem = fsFAT32;
        fill(bootSector, bootSector.dataSector());
        info.RootDirectoryCluster = bootSector.rootDirClusterIndex();
    } else if (auto fat1x = AnalyzerFAT1XBootSector().analyse(block, first, view)) {
        const auto& bootSector = static_cast<ComponentFAT1XBootSector&>(*fat1x);
        info.FileSystem = fat1x->componentType() == ctFAT12BootSector ? fsFAT12 : fsFAT16;
        fill(bootSector, bootSector.dataSector());
        info.OffsetOfRootDirectory = uint32_t(bootSector.rootDirSector() * bootSector.bytesPerSector());
        info.LengthOfRootDirectory = uint32_t(bootSector.rootDirSectorCount() * bootSector.bytesPerSector());
    } else {
        info.Score = 0.0f;
    }
    return info;
}

} // namespace TestRecords
