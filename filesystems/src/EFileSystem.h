// FileSystems::EFileSystem: the kinds of file system the analysis tells apart, and their names
// as log lines and reported files show them.
#pragma once

#include <cstdint>
#include <string_view>

namespace FileSystems {

enum EFileSystem : int32_t {
    fsUnknown = 0,
    fsFAT12 = 1,
    fsFAT16 = 2,
    fsFAT32 = 3,
    fsExFAT = 4,
    fsNTFS = 5, // a name only: no analysis finds it
};

/// "Unknown", "FAT12", "FAT16", "FAT32", "ExFAT", "NTFS"; "<Unknown>" for any other value.
std::string_view fileSystemTypeName(EFileSystem kind);

} // namespace FileSystems
