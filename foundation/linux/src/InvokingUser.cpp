/*
 * Works out once which user stands behind a root process and gives finished files and folders to
 * that user. The constructor takes the umask first, then the ids from the environment, and
 * instance() shares one such object. Handing over by name opens the entry, checks its kind and
 * passes the descriptor on to the overload that changes owner and mode.
 */
#include "foundation/linux/src/InvokingUser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Utils::Linux;

namespace {

// Accepts a whole decimal number from 1 to 0xFFFFFFFE; "1000x" fails because parsing stops at the
// x. Zero is root, and 0xFFFFFFFF would tell chown to leave the owner unchanged. The value may be
// altered even when the answer is false.
bool parseId(const char* text, unsigned long& value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return errno == 0 && end && *end == '\0' && value != 0 && value < 0xFFFFFFFFul;
}

// The umask without changing it: reading it by setting it would race with other threads
// creating files.
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    // Used when the file cannot be read or has no such line.
    return 022;
}

} // namespace

InvokingUser::InvokingUser()
    : FUmask(currentUmask())
{
    // Without root the ids stay unknown, but the umask is already set for handOver.
    if (::geteuid() != 0)
        return;
    unsigned long uid = 0;
    unsigned long gid = 0;
    if (parseId(std::getenv("PKEXEC_UID"), uid)) {
        // pkexec names the user only: the group is the user's own.
        const passwd* user = ::getpwuid(uid_t(uid));
        gid = user ? user->pw_gid : uid;
    } else if (parseId(std::getenv("SUDO_UID"), uid)) {
        if (!parseId(std::getenv("SUDO_GID"), gid)) {
            const passwd* user = ::getpwuid(uid_t(uid));
            gid = user ? user->pw_gid : uid;
        }
    } else {
        return;
    }
    FKnown = true;
    FUid = uid_t(uid);
    FGid = gid_t(gid);
}

const InvokingUser& InvokingUser::instance()
{
    static const InvokingUser user;
    return user;
}

int InvokingUser::handOver(int folder, const char* name, bool isFolder) const
{
    // Through a descriptor of the entry itself: a link put in its place is never followed.
    const int handle = ::openat(folder, name,
        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (isFolder ? O_DIRECTORY : 0));
    if (handle < 0)
        return errno;
    struct stat status { };
    int error = ::fstat(handle, &status) != 0 ? errno
        : (isFolder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode)) ? handOver(handle, isFolder)
                                                                         : EPERM;
    ::close(handle);
    return error;
}

int InvokingUser::handOver(int handle, bool isFolder) const
{
    // The owner changes first, so a failure here leaves the mode as it was. With umask 022 a file
    // then gets 0644 and a folder 0755.
    if (FKnown && ::fchown(handle, FUid, FGid) != 0)
        return errno;
    if (::fchmod(handle, (isFolder ? 0777 : 0666) & ~FUmask) != 0)
        return errno;
    return 0;
}
