// The tests' FUSE file system (sync_failing_fs, in the mode given) over a folder, mounted for
// the object's lifetime.
#pragma once

#include "devices/linux/tests/LoopDisks.h"

#include <filesystem>
#include <string>

#ifdef SYNC_FAILING_FS
// Mounts in the constructor and unmounts in the destructor. A failed mount throws nothing and only
// leaves mounted() false, so a test must ask it first: the mount point is then just a plain
// folder.
class SyncFailingMount {
public:
    SyncFailingMount(const std::string& folder, const std::string& mountPoint, const std::string& mode)
        : FMountPoint(mountPoint)
    {
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(mountPoint);
        FMounted = LoopTest::run({ SYNC_FAILING_FS, folder, mountPoint, mode }).status == 0;
    }
    ~SyncFailingMount()
    {
        // The lazy unmount detaches the mount point even while something still holds it open,
        // which makes the plain one fail as busy.
        if (FMounted && LoopTest::run({ "/usr/bin/fusermount3", "-u", FMountPoint }).status != 0)
            LoopTest::run({ "/bin/umount", "-l", FMountPoint });
    }
    SyncFailingMount(const SyncFailingMount&) = delete;
    SyncFailingMount& operator=(const SyncFailingMount&) = delete;

    bool mounted() const { return FMounted; }

private:
    std::string FMountPoint;
    bool FMounted = false;
};
#endif
