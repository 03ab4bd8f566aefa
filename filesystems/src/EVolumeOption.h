// FileSystems::EVolumeOption: the indexes of the volume analysis' options, and their defaults.
#pragma once

#include <array>
#include <cstdint>

namespace FileSystems {

enum EVolumeOption : int32_t {
    voScanDataArea = 0, // look for directories in the whole data area
    voUseDirectoryRanges = 1, // look in the record's directory ranges; wins over voScanDataArea
    // index 2 is stored and read by nothing
    voUndottedDirectories = 3, // FAT: accept directory content without a "." entry
    voCount = 4,
};

using VolumeOptions = std::array<uint64_t, voCount>;

/// The values after reset.
constexpr VolumeOptions DefaultVolumeOptions { 1, 0, 0, 0 };

} // namespace FileSystems
