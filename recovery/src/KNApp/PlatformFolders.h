// KNApp: the folders of the system that the recovery controller asks for
// (recovery/linux/src/PlatformFolders.cpp).
#pragma once

#include <string>

namespace KNApp {

/// The mount point of the volume that holds the running system; a volume or a disk with a
/// volume mounted there is the system device. Mount points are compared as they are.
std::string systemVolumePath();

/// The home folder of the user the program saves for: run as root on behalf of another user
/// (pkexec, sudo), that user's own from the password database, where it exists; else home.
std::string savingUserHome(const std::string& home);

/// The user's documents folder below the home folder (the XDG user directories, else the
/// home folder itself), created when it is missing (for the user the program saves for);
/// false when it cannot be given.
bool documentsFolder(const std::string& home, std::string& folder);

/// The save folder when no documents folder can be given.
std::string fallbackSaveDirectory(const std::string& home);

} // namespace KNApp
