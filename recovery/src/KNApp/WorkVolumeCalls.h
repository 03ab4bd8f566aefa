// KNApp: what the work directories need from the system (recovery/linux/src/WorkVolumeCalls.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace KNApp {

/// The user's temporary folder ($TMPDIR when it names a folder, else the system's), without a
/// trailing separator; the root keeps its "/".
std::string userTemporaryFolder();

/// Bytes the calling user may still write on the file system that holds the folder (the
/// blocks available to unprivileged users); 0 when it cannot be asked.
uint64_t availableBytesOf(const std::string& folder);

/// True when users other than the owner may create entries in the folder: a name made there
/// could be taken or replaced by someone else first.
bool isSharedFolder(const std::string& folder);

/// The file system that holds the folder (its device number), 0 when the folder is not there
/// or cannot be looked at.
uint64_t fileSystemOf(const std::string& folder);

/// The calling user's id in decimal.
std::string userIdText();

enum EScratchFolderState : uint8_t {
    sfsMissing, ///< nothing of that name
    sfsOurs, ///< a folder (not a link) that belongs to the calling user; its mode is now 0700
    sfsRefused, ///< anything else: a link, a file, someone else's folder, or no answer
};

/// Looks at the scratch folder without following a link.
EScratchFolderState checkScratchFolder(const std::string& path);

/// Creates the folder with mode 0700 (its parent must exist); true when it is then ours.
bool makeScratchFolder(const std::string& path);

/// Renames a folder within its parent, never over an entry that exists; false when not done.
bool renameFolderAside(const std::string& from, const std::string& to);

/// Opens a folder of ours (not through a link) and locks it for as long as the returned handle
/// is held: no other holder, in this process or another, gets it until releaseFolder or the
/// end of the process. -1 when it is not ours or someone holds it.
int holdFolder(const std::string& path);
void releaseFolder(int held);
/// True while the held folder is still the one at the path (not removed or replaced).
bool isFolderAt(int held, const std::string& path);

} // namespace KNApp
