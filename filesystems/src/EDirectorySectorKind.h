// FileSystems::EDirectorySectorKind: what one 512-byte sector of FAT directory content is.
#pragma once

#include <cstdint>

namespace FileSystems {

enum EDirectorySectorKind : int32_t {
    dskInvalid = 0, // not a directory sector
    dskEmpty = 1, // 16 empty entries
    dskRootStart = 2, // a volume label, or a "." naming cluster 0 with a ".."
    dskDirectoryStart = 3, // "." and "..", no label: a subdirectory's first sector
    dskDirectoryData = 4, // any other directory sector
};

} // namespace FileSystems
