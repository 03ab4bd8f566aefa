// Linux::: what the controller learns about the process and the machine: the program file
// (/proc/self/exe), the start-up folder, the computer name, the user's home and local data
// folders, and the OS lines of the system-information log.
#pragma once

#include <string>
#include <vector>

namespace Linux {

/// Folder (with a trailing '/') and file name of the running program; false with the error
/// text when /proc/self/exe cannot be read.
bool programFile(std::string& folder, std::string& name, std::string& error);

/// The current directory followed by '/'; false with the error text when it is gone.
bool startupFolder(std::string& folder, std::string& error);

/// The host name; empty when it cannot be read.
std::string computerName();

/// Whether the program runs with the rights pkexec or sudo give (effective user root): then a
/// device it cannot open is refused by the system, not for want of rights it could be given.
bool hasAdministratorRights();

/// $HOME when absolute, else the home folder of the user's passwd entry; empty when neither.
std::string userHomeFolder();

/// $XDG_DATA_HOME when absolute, else home + "/.local/share"; empty without a home.
std::string localDataFolder();

/// The kernel's release text (uname); empty when it cannot be read.
std::string kernelRelease();

/// "uname: sysname release version machine" and the NAME, VERSION_ID and PRETTY_NAME lines of
/// /etc/os-release (or /usr/lib/os-release) as "os-release: KEY=value", quotes removed.
std::vector<std::string> osLines();

} // namespace Linux
