// KN::FileSystemFile: one file of a file system as the file-system scan offers it, taken out
// of the volume analyzer's tree: its names are the medium's, its data ranges byte ranges
// counted from the file system's first sector.
#pragma once

#include "foundation/src/Utils/ExtentSet.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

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
    /// Byte ranges of the file's data relative to FBase, in file order; null for none. Files
    /// naming one chain (cross-linked entries) share one set.
    std::shared_ptr<const Utils::ExtentSet> FRanges;
    /// The file system's geometry was found wrong and could not be mended, or the file's own
    /// chain or entry shows its data incomplete: the ranges may hold less or other data, so the
    /// file is never said to be whole.
    bool FUnverified = false;
    /// Why the walk of the file system takes the file for partial (a chain cut short, ...);
    /// empty when it does not. The file is then said to be partial whatever its size.
    std::string FPartialReason;
    /// Another entry of the volume names the same data and was listed first, and the copies of
    /// shared data already reach the volume's size: the data is not copied again for this one.
    bool FDataRepeated = false;

    bool hasData() const { return FRanges && !FRanges->empty(); }
    /// The bytes the ranges hold.
    uint64_t dataBytes() const { return FRanges ? FRanges->sum() : 0; }
    /// The size as far as the data holds it; less than FSize for a partial file.
    uint64_t heldSize() const { return std::min(FSize, dataBytes()); }
};

} // namespace KN
