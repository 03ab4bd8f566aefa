// Files: what the file-system helpers need from the platform; defined in
// foundation/linux/src/FileSystemCalls.cpp.
#pragma once

#include "foundation/src/Utils/Time.h"

#include <cstdint>
#include <string>

namespace Files {

/// What the system tells of one file-system object.
struct FileAttributes {
    uint64_t size = 0;
    Utils::Time lastWriteTime; // 0 when the system gives none
    Utils::Time creationTime;
    Utils::Time lastAccessTime;
    bool isDirectory = false;
    bool isReparsePoint = false; // a symbolic link
};

/// The attributes of what the path names, symbolic links followed; a dangling link answers
/// the link itself. Answers 0 or the Windows-space error code (2 or 3: not found).
uint32_t queryAttributes(const std::string& path, FileAttributes& attributes);

/// The user's temporary folder, separators normalised, ending with one '/'.
std::string temporaryFolder();

enum ECreateNewResult : uint8_t { cnrCreated, cnrExists, cnrFailed };

/// Creates the file only when no object of that name exists (links included), empty and of
/// mode 0600, in one step.
ECreateNewResult createNewFile(const std::string& path);

} // namespace Files
