/*
 * Asks the kernel, the C library, the environment and a few system files about the process and the
 * machine. Each function queries afresh and keeps no state between calls. Failures come back as
 * false with an error text or as an empty result. localDataFolder builds on userHomeFolder, so
 * both follow the same choice of home.
 */
#include "application/linux/src/SystemInfo.h"

#include <limits.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace Linux {

bool programFile(std::string& folder, std::string& name, std::string& error)
{
    std::string path(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and cuts a long path silently, so a result that fills the whole
    // buffer is treated as too long.
    if (length <= 0 || size_t(length) >= path.size()) {
        error = length < 0 ? std::strerror(errno) : "path too long";
        return false;
    }
    path.resize(size_t(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        error = "program path without '/'";
        return false;
    }
    // The slash stays with the folder: "/opt/app/run" gives "/opt/app/" and "run".
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
    return true;
}

bool startupFolder(std::string& folder, std::string& error)
{
    std::string path(PATH_MAX, '\0');
    // getcwd fails with ENOENT once the folder was removed; "(unreachable)" prefixes come
    // only from the raw system call, not from glibc's getcwd.
    if (!getcwd(path.data(), path.size())) {
        error = std::strerror(errno);
        return false;
    }
    // Cuts the buffer at getcwd's terminator; otherwise the slash would land after the padding
    // zeros.
    path.resize(std::strlen(path.c_str()));
    folder = path + "/";
    return true;
}

std::string computerName()
{
    // The zeroed array and the size less one keep the last byte zero, so the name is terminated
    // even if gethostname cuts it.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

bool hasAdministratorRights() { return ::geteuid() == 0; }

std::string userHomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    // getpwuid_r returns 0 with found null when the user has no entry, so both are checked. pw_dir
    // points into buffer and is copied into the result before buffer goes. The lookup uses the
    // real user ID, not the effective one.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir == '/')
        return found->pw_dir;
    return {};
}

std::string localDataFolder()
{
    // Relative values are to be ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return data;
    const std::string home = userHomeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

std::string kernelRelease()
{
    struct utsname names {};
    return uname(&names) == 0 ? std::string(names.release) : std::string();
}

std::vector<std::string> osLines()
{
    std::vector<std::string> lines;
    struct utsname names {};
    if (uname(&names) == 0)
        lines.push_back(std::string("uname: ") + names.sysname + " " + names.release + " " + names.version + " "
            + names.machine);
    std::ifstream release("/etc/os-release");
    // The second path is tried only if the first does not open; if neither does, the loop below
    // reads nothing and the uname line stands alone.
    if (!release)
        release.open("/usr/lib/os-release");
    std::string line;
    while (std::getline(release, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        if (key != "NAME" && key != "VERSION_ID" && key != "PRETTY_NAME")
            continue;
        std::string value = line.substr(equals + 1);
        // Strips one matching pair of quotes: "\"12\"" becomes 12. The size check keeps a lone
        // quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        lines.push_back("os-release: " + key + "=" + value);
    }
    return lines;
}

} // namespace Linux
