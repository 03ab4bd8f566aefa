// KN::FileSystemFile: one file of a file system as the file-system scan offers it, taken out
// of the volume analyzer's tree: its names are the medium's, its data ranges byte ranges
// counted from the file system's first sector.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KN {

struct FileSystemFile {
    /// FileSystems::fileSystemTypeName of its file system (a static text).
    const char* FFileSystem = nullptr;
    std::string FName;
    /// The named containing directories, outermost first, each followed by "/".
    std::string FOriginalPath;
    uint64_t FSize = 0;
    bool FDeleted = false;
    /// Byte offset of the file system in the scan view (its first sector × 512).
    uint64_t FBase = 0;
    /// [begin, end) byte ranges of the file's data relative to FBase, in file order.
    std::vector<std::pair<uint64_t, uint64_t>> FRanges;

    /// The bytes the ranges hold.
    uint64_t dataBytes() const
    {
        uint64_t held = 0;
        for (const auto& [begin, end] : FRanges)
            held += end > begin ? end - begin : 0;
        return held;
    }
    /// The size as far as the data holds it; less than FSize for a partial file.
    uint64_t heldSize() const { return std::min(FSize, dataBytes()); }
};

} // namespace KN
