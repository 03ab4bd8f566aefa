#include "discrec/src/BackupSource.h"

#include "devices/linux/src/BlockStack.h"
#include "foundation/linux/src/ErrnoMapping.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file a loop device reads, as the kernel names it; empty for any other node.
std::string loopBackingFile(const struct stat& node)
{
    if (!S_ISBLK(node.st_mode))
        return {};
    std::ifstream in("/sys/dev/block/" + std::to_string(major(node.st_rdev)) + ":"
        + std::to_string(minor(node.st_rdev)) + "/loop/backing_file");
    std::string path;
    std::getline(in, path);
    return path;
}

} // namespace

int BackupSource::openForReading(const std::string& path, uint32_t& error)
{
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (handle < 0) {
        error = ErrorCodes::Linux::fromErrno(errno);
        return -1;
    }
    // Only a hint: the copy is the same without it.
    (void)::posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
    error = 0;
    return handle;
}

bool BackupSource::isSourceItself(const std::string& sourcePath, const std::string& targetPath)
{
    struct stat source { };
    struct stat target { };
    if (::stat(sourcePath.c_str(), &source) != 0 || ::stat(targetPath.c_str(), &target) != 0)
        return false; // a target that does not exist yet is no file of the source
    if (sameFile(source, target))
        return true;
    if (S_ISBLK(source.st_mode) && S_ISBLK(target.st_mode) && source.st_rdev == target.st_rdev)
        return true;
    const std::string backing = loopBackingFile(source);
    struct stat backingStatus { };
    return !backing.empty() && ::stat(backing.c_str(), &backingStatus) == 0
        && sameFile(backingStatus, target);
}

bool BackupSource::backsLoopDevice(const std::string& targetPath)
{
    return Devices::Linux::BlockStack().backsLoopDevice(targetPath);
}
