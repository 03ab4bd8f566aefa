// A tmpfs of a few kilobytes mounted inside a scratch folder for one test, to run writes
// into a full disk; unmounted when the test ends. Mounting needs privileges: check
// mounted() and skip without them.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

class SmallTmpfs {
public:
    SmallTmpfs(const std::string& mountPoint, const std::string& size)
        : FPath(mountPoint)
    {
        if (::mkdir(FPath.c_str(), 0700) != 0 && errno != EEXIST) {
            FError = std::strerror(errno);
            return;
        }
        if (::mount("kn_test", FPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) != 0)
            FError = std::strerror(errno);
        else
            FMounted = true;
    }
    ~SmallTmpfs()
    {
        if (FMounted)
            ::umount2(FPath.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return FMounted; }
    const std::string& error() const { return FError; }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
    bool FMounted = false;
    std::string FError;
};
