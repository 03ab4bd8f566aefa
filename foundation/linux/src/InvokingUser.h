// Utils::Linux::InvokingUser: what the program saves for the user belongs to the user. Run
// through pkexec or sudo (as root, PKEXEC_UID or SUDO_UID set), saved files and folders are
// handed to the user who started it; in any case they get the ordinary modes under the
// user's umask (0666 and 0777 less the mask), whatever private mode they were written with.
// Work files are not handed over: they stay private.
#pragma once

#include <sys/types.h>

namespace Utils::Linux {

class InvokingUser {
public:
    /// Reads the environment and the umask once.
    InvokingUser();

    /// The process's own instance.
    static const InvokingUser& instance();

    /// True when running as root on behalf of another user (the ids below are valid).
    bool known() const { return FKnown; }
    uid_t uid() const { return FUid; }
    gid_t gid() const { return FGid; }
    mode_t umask() const { return FUmask; }

    /// Gives the entry name in the folder (a link is not followed) its ordinary mode and, when
    /// known, the invoking user as owner. Answers 0 or the errno of the first failure.
    int handOver(int folder, const char* name, bool isFolder) const;
    /// The same for an open descriptor.
    int handOver(int handle, bool isFolder) const;

private:
    bool FKnown = false;
    uid_t FUid = 0;
    gid_t FGid = 0;
    mode_t FUmask = 022;
};

} // namespace Utils::Linux
