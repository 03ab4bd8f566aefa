#include "tsl/src/Operation/ImageFile.h"

#include "devices/linux/src/BlockStack.h"
#include "foundation/linux/src/DescriptorIO.h"
#include "foundation/linux/src/ErrnoMapping.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace TSL {

namespace {

    ErrorCodes::EResult resultOfErrno(int error)
    {
        return ErrorCodes::fromWin32Error(ErrorCodes::Linux::fromErrno(error));
    }

    bool sameFile(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    std::string sysBlock(dev_t device)
    {
        return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    }

    std::string firstLine(const std::string& path)
    {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }

    // The disk a partition lies on; the device itself for anything else.
    dev_t wholeDisk(dev_t device)
    {
        if (firstLine(sysBlock(device) + "/partition").empty())
            return device;
        const std::string parent = firstLine(sysBlock(device) + "/../dev");
        unsigned int majorNumber = 0;
        unsigned int minorNumber = 0;
        if (std::sscanf(parent.c_str(), "%u:%u", &majorNumber, &minorNumber) != 2)
            return device;
        return makedev(majorNumber, minorNumber);
    }

    // The path's own status, or its folder's when it does not exist yet.
    bool statusOfNearest(const std::string& path, struct stat& status)
    {
        if (::stat(path.c_str(), &status) == 0)
            return true;
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "."
            : slash == 0                                      ? "/"
                                                              : path.substr(0, slash);
        return ::stat(folder.c_str(), &status) == 0;
    }

    // A look before opening: opening a FIFO or a device node can have effects of its own.
    ErrorCodes::EResult lookAt(const std::string& path, struct stat& status, bool& exists)
    {
        exists = ::lstat(path.c_str(), &status) == 0;
        if (!exists)
            return errno == ENOENT ? ErrorCodes::resOK : resultOfErrno(errno);
        return S_ISREG(status.st_mode) ? ErrorCodes::resOK : ErrorCodes::resInvalidParameter;
    }

} // namespace

ImageFile::~ImageFile()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

ErrorCodes::EResult ImageFile::create(const std::string& path)
{
    if (isOpen() || path.empty())
        return ErrorCodes::resInvalidParameter;
    struct stat before { };
    bool exists = false;
    ErrorCodes::EResult result = lookAt(path, before, exists);
    if (result != ErrorCodes::resOK)
        return result;
    // Not truncated by the open, nor here: an existing image is dropped only by the first write
    // or a completed run, so a backup that fails before it read anything leaves it as it was.
    const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (handle < 0)
        return errno == ELOOP ? ErrorCodes::resInvalidParameter : resultOfErrno(errno);
    struct stat opened { };
    if (::fstat(handle, &opened) != 0)
        result = resultOfErrno(errno);
    else if (!S_ISREG(opened.st_mode) || (exists && !sameFile(before, opened)))
        result = ErrorCodes::resInvalidParameter;
    if (result != ErrorCodes::resOK) {
        ::close(handle);
        return result;
    }
    FHandle = handle;
    FWritten = true;
    FEmptyPending = true;
    FSize = 0;
    FPosition = 0;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult ImageFile::openForReading(const std::string& path)
{
    if (isOpen() || path.empty())
        return ErrorCodes::resInvalidParameter;
    struct stat before { };
    bool exists = false;
    ErrorCodes::EResult result = lookAt(path, before, exists);
    if (result != ErrorCodes::resOK)
        return result;
    if (!exists)
        return resultOfErrno(ENOENT);
    // Non-blocking: a FIFO put in the file's place meanwhile would wait for a writer.
    const int handle = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (handle < 0)
        return errno == ELOOP ? ErrorCodes::resInvalidParameter : resultOfErrno(errno);
    struct stat opened { };
    if (::fstat(handle, &opened) != 0)
        result = resultOfErrno(errno);
    else if (!S_ISREG(opened.st_mode) || !sameFile(before, opened))
        result = ErrorCodes::resInvalidParameter;
    if (result != ErrorCodes::resOK) {
        ::close(handle);
        return result;
    }
    // Only a hint: the read is the same without it.
    (void)::posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
    FHandle = handle;
    FWritten = false;
    FEmptyPending = false;
    FSize = uint64_t(opened.st_size);
    FPosition = 0;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult ImageFile::write(const void* buffer, size_t bytes)
{
    if (!isOpen() || !FWritten)
        return ErrorCodes::resInvalidParameter;
    if (const ErrorCodes::EResult emptied = emptyIfPending(); emptied != ErrorCodes::resOK)
        return emptied;
    uint64_t done = 0;
    const int error = Utils::Linux::writeFully(FHandle, FPosition, bytes, buffer, done);
    FPosition += done;
    if (error != 0)
        return resultOfErrno(error);
    return done == bytes ? ErrorCodes::resOK : ErrorCodes::fromWin32Error(0);
}

ErrorCodes::EResult ImageFile::read(void* buffer, size_t bytes)
{
    if (!isOpen())
        return ErrorCodes::resInvalidParameter;
    uint64_t done = 0;
    const int error = Utils::Linux::readFully(FHandle, FPosition, bytes, buffer, done);
    FPosition += done;
    if (error != 0)
        return resultOfErrno(error);
    return done == bytes ? ErrorCodes::resOK : ErrorCodes::fromWin32Error(0);
}

ErrorCodes::EResult ImageFile::emptyIfPending()
{
    if (!FEmptyPending)
        return ErrorCodes::resOK;
    if (::ftruncate(FHandle, 0) != 0)
        return resultOfErrno(errno);
    FEmptyPending = false;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult ImageFile::close()
{
    if (!isOpen())
        return ErrorCodes::resOK;
    // A completed image of nothing replaces the old one too.
    const bool emptied = emptyIfPending() == ErrorCodes::resOK;
    // An image counts only once it is on the medium: a full disk or a network file system can
    // report the failure only here.
    const bool synced = !FWritten || ::fsync(FHandle) == 0;
    const bool closed = ::close(FHandle) == 0;
    FHandle = -1;
    return emptied && synced && closed ? ErrorCodes::resOK : ErrorCodes::resIOError;
}

bool ImageFile::liesOnDevice(const std::string& path, const std::string& deviceNode)
{
    struct stat node { };
    struct stat image { };
    if (path.empty() || ::stat(deviceNode.c_str(), &node) != 0 || !statusOfNearest(path, image))
        return false;
    if (sameFile(node, image))
        return true;
    if (!S_ISBLK(node.st_mode))
        return false;
    if (S_ISBLK(image.st_mode) && image.st_rdev == node.st_rdev)
        return true;
    // The whole disks compared: a failing disk is not written, whichever of its parts is read.
    if (image.st_dev == node.st_rdev || wholeDisk(image.st_dev) == wholeDisk(node.st_rdev))
        return true;
    const std::string backing = firstLine(sysBlock(node.st_rdev) + "/loop/backing_file");
    struct stat backingStatus { };
    return !backing.empty() && ::stat(backing.c_str(), &backingStatus) == 0 && sameFile(backingStatus, image);
}

bool ImageFile::overwrittenByWriting(const std::string& path, const std::string& deviceNode)
{
    struct stat node { };
    struct stat image { };
    if (path.empty() || ::stat(deviceNode.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)
        || !statusOfNearest(path, image))
        return false;
    if (S_ISBLK(image.st_mode))
        return image.st_rdev == node.st_rdev;
    if (image.st_dev == node.st_rdev || wholeDisk(image.st_dev) == node.st_rdev)
        return true;
    const std::string backing = firstLine(sysBlock(node.st_rdev) + "/loop/backing_file");
    struct stat backingStatus { };
    return !backing.empty() && ::stat(backing.c_str(), &backingStatus) == 0 && sameFile(backingStatus, image);
}

bool ImageFile::backsLoopDevice(const std::string& path) { return Devices::Linux::BlockStack().backsLoopDevice(path); }

} // namespace TSL
