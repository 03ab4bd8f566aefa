// Files::Linux: the system calls behind the file-system helpers, and the pieces of them that
// tests reach directly (time conversion, mount table parsing).
#pragma once

#include "foundation/src/Files/FileSystemInternal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Files::Linux {

/// Microseconds since 1970-01-01 UTC of a system time; 0 for a time before 1970 or one that
/// does not fit.
uint64_t microsecondsOf(int64_t seconds, uint32_t nanoseconds);

/// The mount points listed in the text of /proc/self/mountinfo, in its order, with the
/// kernel's octal escapes ("\040" for a space) undone.
std::vector<std::string> mountPointsOf(const std::string& mountInfo);

/// The attributes of the entry `name` of an open folder, without following a symbolic link:
/// a link answers its own times, size 0, isReparsePoint, and isDirectory when it leads to a
/// folder. Answers 0 or the Windows-space error code.
uint32_t entryAttributes(int folder, const char* name, FileAttributes& attributes);

/// The move of Files::Folder::moveHere where renaming without replacing is not supported: a
/// link under the name (which fails on an existing entry), then the source's name removed; on
/// failure nothing stays changed. Answers 0 or the errno. Defined in Folder.cpp.
int moveByLink(int folder, const char* source, const char* name);

} // namespace Files::Linux
