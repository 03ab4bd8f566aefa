// Files: questions and actions on the file system (is it a file or a folder, how large,
// create, delete, which mount holds it), unique temporary files and the listing of a tree.
// Paths are UTF-8 with '/' between their parts. Nothing here throws or reports the
// system's error: failures answer false, 0 or an empty text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Files {

/// True when the path names something that is not a folder, or when its attributes cannot
/// be read for a reason other than "not found" (a missing part or a part that is no folder).
/// Symbolic links are followed; a link that leads nowhere still counts as a file.
bool isFile(const std::string& path);

/// True when the path names a folder (symbolic links followed), or when its attributes
/// cannot be read for a reason other than "not found".
bool isDirectory(const std::string& path);

/// The size in bytes of what the path names; 0 for a folder and on failure.
uint64_t fileSizeOf(const std::string& path);

/// Creates one folder; false when it cannot be made, also when the name exists already.
bool createDirectory(const std::string& path);

/// Creates every missing folder of the path, parents first. True only when the whole path
/// is a folder afterwards (or the path is empty); false as soon as a creation fails, also
/// when a part exists as a file.
bool createDirectories(const std::string& path);

/// Deletes a regular file. Anything else (a folder, a link, a device node) is left alone
/// and answers false.
bool deleteFile(const std::string& path);

/// Removes an empty folder.
bool removeDirectory(const std::string& path);

/// The mount point of the file system that holds the path, ending with '/' ("/" for the
/// root file system). A path that does not exist yet answers for its nearest existing
/// parent; a relative path is taken from the current folder. Empty on failure.
std::string volumePathOf(const std::string& path);

/// Creates a new, empty file of mode 0600 in the temporary folder ($TMPDIR when it names a
/// folder, else /tmp) and answers its path: the pattern with its first '%' replaced by a
/// random decimal number. The file is created in one step that fails on any existing name,
/// so no other file is ever reused or truncated. Empty when the pattern has no '%' or the
/// file cannot be made; the caller owns (and deletes) the file.
std::string tempFileName(const std::string& pattern);

/// Appends the paths of every file below the root, relative to it, breadth first: the root's
/// own files, then those of each deeper level. Folders are not listed; symbolic links to
/// folders are neither listed nor followed. The result is appended to, not cleared.
void listDirectoryTree(const std::string& root, std::vector<std::string>& result);

} // namespace Files
