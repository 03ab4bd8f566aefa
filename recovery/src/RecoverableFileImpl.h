// KN::RecoverableFileImpl: the record behind a KN::RecoverableFile.
#pragma once

#include "fileinf/src/FileTypes.h"

#include <cstdint>
#include <string>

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
    /// The medium claims more bytes than its data can hold: FSize is what is there.
    bool FPartial = false;
    /// Byte offset of the file's first byte on the device.
    uint64_t FOffset = 0;
    FileInf::EFileType FFileType = FileInf::ftUnknown;
};

} // namespace KN
