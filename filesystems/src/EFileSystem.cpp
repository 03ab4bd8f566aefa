// FileSystems::fileSystemTypeName.
#include "filesystems/src/EFileSystem.h"

// Returns views of string literals, so callers may keep them; the switch has no default, and other
// values drop out to the last return.
std::string_view FileSystems::fileSystemTypeName(EFileSystem kind)
{
    switch (kind) {
    case fsUnknown:
        return "Unknown";
    case fsFAT12:
        return "FAT12";
    case fsFAT16:
        return "FAT16";
    case fsFAT32:
        return "FAT32";
    case fsExFAT:
        return "ExFAT";
    case fsNTFS:
        return "NTFS";
    }
    return "<Unknown>";
}
