// A FUSE file system for the save thread's and the work files' tests: it serves the files of
// one folder and passes everything through, except that syncing fails as chosen, as a disk
// that fails or fills up at the last moment does, or that deleting is slow, as on a busy disk.
//
//   sync_failing_fs FOLDER MOUNTPOINT file|space|folder|slow-unlink
//
// file: syncing a file answers EIO; space: syncing a file answers ENOSPC; folder: syncing the
// folder answers EIO; slow-unlink: every file deleted takes 10 ms, and nothing else is served
// meanwhile. It returns once mounted and serves in the background until unmounted
// (fusermount3 -u MOUNTPOINT).
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

std::string backing;
int fileSyncError = 0;
int folderSyncError = 0;
bool slowUnlink = false;

std::string real(const char* path) { return backing + path; }

int result(int value) { return value < 0 ? -errno : 0; }

int getAttributes(const char* path, struct stat* status, fuse_file_info*)
{
    return result(::lstat(real(path).c_str(), status));
}

int readDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    DIR* folder = ::opendir(real(path).c_str());
    if (!folder)
        return -errno;
    while (const dirent* entry = ::readdir(folder))
        fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0));
    ::closedir(folder);
    return 0;
}

int createFile(const char* path, mode_t mode, fuse_file_info* info)
{
    const int handle = ::open(real(path).c_str(), info->flags | O_CREAT | O_CLOEXEC, mode);
    if (handle < 0)
        return -errno;
    info->fh = uint64_t(handle);
    return 0;
}

int openFile(const char* path, fuse_file_info* info)
{
    const int handle = ::open(real(path).c_str(), info->flags | O_CLOEXEC);
    if (handle < 0)
        return -errno;
    info->fh = uint64_t(handle);
    return 0;
}

int readFile(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info)
{
    const ssize_t got = ::pread(int(info->fh), buffer, size, offset);
    return got < 0 ? -errno : int(got);
}

int writeFile(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* info)
{
    const ssize_t put = ::pwrite(int(info->fh), buffer, size, offset);
    return put < 0 ? -errno : int(put);
}

int allocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* info)
{
    return result(::fallocate(int(info->fh), mode, offset, length));
}

int truncateFile(const char* path, off_t size, fuse_file_info* info)
{
    return result(info ? ::ftruncate(int(info->fh), size) : ::truncate(real(path).c_str(), size));
}

int changeMode(const char* path, mode_t mode, fuse_file_info*) { return result(::chmod(real(path).c_str(), mode)); }

int syncFile(const char*, int, fuse_file_info* info)
{
    if (fileSyncError != 0)
        return -fileSyncError;
    return result(::fsync(int(info->fh)));
}

int syncFolder(const char*, int, fuse_file_info*) { return -folderSyncError; }

int flushFile(const char*, fuse_file_info*) { return 0; }

int releaseFile(const char*, fuse_file_info* info) { return result(::close(int(info->fh))); }

int unlinkFile(const char* path)
{
    if (slowUnlink) {
        timespec pause { 0, 10 * 1000 * 1000 };
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) { }
    }
    return result(::unlink(real(path).c_str()));
}

int makeFolder(const char* path, mode_t mode) { return result(::mkdir(real(path).c_str(), mode)); }

int removeFolder(const char* path) { return result(::rmdir(real(path).c_str())); }

// A copy takes its name by a rename that never replaces.
int renameEntry(const char* from, const char* to, unsigned int flags)
{
    return result(::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}

int changeOwner(const char* path, uid_t uid, gid_t gid, fuse_file_info*)
{
    return result(::lchown(real(path).c_str(), uid, gid));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER MOUNTPOINT file|space|folder|slow-unlink\n", argv[0]);
        return 2;
    }
    backing = argv[1];
    const std::string mode = argv[3];
    if (mode == "file")
        fileSyncError = EIO;
    else if (mode == "space")
        fileSyncError = ENOSPC;
    else if (mode == "folder")
        folderSyncError = EIO;
    else if (mode == "slow-unlink")
        slowUnlink = true;
    else {
        std::fprintf(stderr, "unknown mode: %s\n", argv[3]);
        return 2;
    }

    fuse_operations operations {};
    operations.getattr = getAttributes;
    operations.readdir = readDirectory;
    operations.create = createFile;
    operations.open = openFile;
    operations.read = readFile;
    operations.write = writeFile;
    operations.fallocate = allocate;
    operations.truncate = truncateFile;
    operations.chmod = changeMode;
    operations.chown = changeOwner;
    operations.rename = renameEntry;
    operations.fsync = syncFile;
    operations.fsyncdir = syncFolder;
    operations.flush = flushFile;
    operations.release = releaseFile;
    operations.unlink = unlinkFile;
    operations.mkdir = makeFolder;
    operations.rmdir = removeFolder;

    // Single-threaded; without -f fuse_main returns to the caller only once mounted.
    char* arguments[] = { argv[0], argv[2], const_cast<char*>("-s"), const_cast<char*>("-o"),
        const_cast<char*>("fsname=syncfail,subtype=syncfail"), nullptr };
    return fuse_main(5, arguments, &operations, nullptr);
}
