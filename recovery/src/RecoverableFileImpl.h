// KN::RecoverableFileImpl: the record behind a KN::RecoverableFile.
#pragma once

#include "fileinf/src/FileTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace FileInf {
class FileInfo;
}

namespace KN {

struct RecoverableFileImpl {
    bool FContentRecovered = true;
    /// As read from the medium: data, never a path.
    std::string FName;
    /// A static text, or null for a file found by its content.
    const char* FFileSystem = nullptr;
    /// The named containing directories, outermost first, each followed by "/".
    std::string FOriginalPath;
    bool FDeleted = true;
    uint64_t FSize = 0;
    /// The medium claims more bytes than its data can hold (FSize is what is there), or the
    /// data may not be the file's own: FPartialReason says which.
    bool FPartial = false;
    std::string FPartialReason;
    /// Byte ranges [begin, end) of the file that could not be read and were written as zeros.
    std::vector<std::pair<uint64_t, uint64_t>> FUnreadable;
    /// Why nothing of the file could be saved (it lies past the end of the source, the source
    /// went away); empty for a copy that was cancelled or failed at its target.
    std::string FFailureReason;
    /// Byte offset of the file's first byte on the device.
    uint64_t FOffset = 0;
    /// A file-system file's: the byte offset of its file system on the device, and how many
    /// file systems the scan found files in.
    uint64_t FVolumeOffset = 0;
    uint32_t FVolumeCount = 0;
    FileInf::EFileType FFileType = FileInf::ftUnknown;
    /// What the walk that found the file learned of all its bytes, as identifying them would
    /// tell it; null when that walk did not tell it all.
    std::shared_ptr<const FileInf::FileInfo> FIdentified;
};

} // namespace KN
