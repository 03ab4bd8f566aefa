// FileSystems::EDirectoryEntryKind: what one 32-byte FAT directory entry is.
#pragma once

#include <cstdint>

namespace FileSystems {

enum EDirectoryEntryKind : int32_t {
    dekInvalid = 0, // not a plausible entry
    dekEmpty = 1, // all 32 bytes zero
    dekLongName = 2,
    dekVolumeLabel = 3,
    dekDot = 4,
    dekDotDot = 5,
    dekDirectory = 6,
    dekFile = 7,
};

} // namespace FileSystems
