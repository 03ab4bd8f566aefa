// KNApp on Linux: the temporary folder, free space by statvfs, and the scratch folder looked at
// through a descriptor opened without following links, so that a link or a folder planted
// by another user at its path is never written through. A work folder is held by flock on
// its descriptor, which the kernel lets go when a killed run ends.
#include "recovery/src/KNApp/WorkVolumeCalls.h"

#include "foundation/src/Files/FileSystemInternal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

int openFolderNoFollow(const std::string& path)
{
    int descriptor;
    do
        descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

} // namespace

std::string KNApp::userTemporaryFolder()
{
    std::string folder = Files::temporaryFolder();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

uint64_t KNApp::availableBytesOf(const std::string& folder)
{
    struct statvfs status { };
    int result;
    do
        result = ::statvfs(folder.c_str(), &status);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return 0;
    return uint64_t(status.f_bavail) * uint64_t(status.f_frsize);
}

bool KNApp::isSharedFolder(const std::string& folder)
{
    struct stat status { };
    if (::stat(folder.c_str(), &status) != 0)
        return true; // cannot tell: take the careful name
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 || status.st_uid != ::geteuid();
}

uint64_t KNApp::fileSystemOf(const std::string& folder)
{
    struct stat status { };
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return 0;
    // Device 0 names no real file system; kept apart from "unknown" all the same.
    return uint64_t(status.st_dev) + 1;
}

std::string KNApp::userIdText() { return std::to_string(::geteuid()); }

KNApp::EScratchFolderState KNApp::checkScratchFolder(const std::string& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? sfsMissing : sfsRefused;
    if (!S_ISDIR(status.st_mode))
        return sfsRefused;
    const int descriptor = openFolderNoFollow(path);
    if (descriptor < 0)
        return sfsRefused;
    EScratchFolderState state = sfsRefused;
    if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()) {
        // Ours: whatever let others in before is taken away.
        state = (status.st_mode & 07777) == 0700 || ::fchmod(descriptor, 0700) == 0 ? sfsOurs : sfsRefused;
    }
    ::close(descriptor);
    return state;
}

bool KNApp::makeScratchFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return checkScratchFolder(path) == sfsOurs;
}

bool KNApp::renameFolderAside(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

int KNApp::holdFolder(const std::string& path)
{
    const int descriptor = openFolderNoFollow(path);
    if (descriptor < 0)
        return -1;
    struct stat status { };
    int locked;
    do
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0 || ::fstat(descriptor, &status) != 0 || status.st_uid != ::geteuid()) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

void KNApp::releaseFolder(int held)
{
    if (held >= 0)
        ::close(held);
}

bool KNApp::isFolderAt(int held, const std::string& path)
{
    struct stat there { }, ours { };
    return ::lstat(path.c_str(), &there) == 0 && ::fstat(held, &ours) == 0 && S_ISDIR(there.st_mode)
        && there.st_dev == ours.st_dev && there.st_ino == ours.st_ino;
}
