/*
 * Opens device nodes read-only and asks the kernel for sizes, write protection and the presence of
 * a disc. accessOf and readSizes take a path, open it through openReadOnly and close the handle
 * themselves, while sizesOf and discPresent work on a handle that stays the caller's. Sizes come
 * with an errno value as the result, 0 for success.
 */
#include "devices/linux/src/BlockNode.h"

#include "devices/linux/src/Sysfs.h"
#include "foundation/linux/src/DescriptorIO.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Devices::Linux;

int BlockNode::openReadOnly(const std::string& node, int& error)
{
    int handle;
    // O_NONBLOCK lets an optical drive open without a disc in it, so that discPresent can be asked
    // afterwards.
    do
        handle = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (handle < 0 && errno == EINTR);
    error = handle < 0 ? errno : 0;
    return handle;
}

int BlockNode::sizesOf(int handle, uint32_t fallbackSectorSize, Sizes& sizes)
{
    sizes = {};
    struct stat status { };
    if (::fstat(handle, &status) != 0)
        return errno;
    if (S_ISREG(status.st_mode)) {
        sizes.SectorSize = fallbackSectorSize;
        sizes.Bytes = uint64_t(status.st_size);
        return 0;
    }
    if (!S_ISBLK(status.st_mode))
        return ENOTBLK;
    int sectorSize = 0;
    uint64_t bytes = 0;
    if (::ioctl(handle, BLKSSZGET, &sectorSize) != 0 || ::ioctl(handle, BLKGETSIZE64, &bytes) != 0)
        return errno;
    int readOnly = 0;
    // A failure here is not an error; the flag just keeps its initial value.
    if (::ioctl(handle, BLKROGET, &readOnly) == 0)
        sizes.DeviceReadOnly = readOnly != 0;
    sizes.SectorSize = sectorSize > 0 ? uint32_t(sectorSize) : 0;
    sizes.Bytes = bytes;
    return 0;
}

bool BlockNode::discPresent(int handle)
{
    const int status = ::ioctl(handle, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    if (status < 0)
        return true; // no optical drive: its size decides
    return status == CDS_DISC_OK;
}

bool BlockNode::mayWrite(const std::string& node) { return ::access(node.c_str(), W_OK) == 0; }

BlockNode::Access BlockNode::accessOf(const std::string& node, const std::string& sysfsReadOnly)
{
    Access access;
    access.ReadOnly = Sysfs::number(sysfsReadOnly).value_or(0) != 0;
    int error = 0;
    const int handle = openReadOnly(node, error);
    if (handle < 0)
        return access;
    access.Read = true;
    int readOnly = 0;
    if (::ioctl(handle, BLKROGET, &readOnly) == 0 && readOnly != 0)
        access.ReadOnly = true;
    Utils::Linux::closeHandle(handle);
    // Judged from the permissions of the node; it is not opened for writing.
    access.Write = !access.ReadOnly && mayWrite(node);
    return access;
}

int BlockNode::readSizes(const std::string& node, const std::string& sysfsSize, uint32_t fallbackSectorSize,
    bool optical, Sizes& sizes)
{
    sizes = {};
    // A size that cannot be read counts as 1 here, so only a real 0 means that there is no medium.
    if (!sysfsSize.empty() && Sysfs::number(sysfsSize).value_or(1) == 0)
        return ENOMEDIUM;
    int error = 0;
    const int handle = openReadOnly(node, error);
    if (handle < 0) {
        // A node this user may not open still has the size the kernel gives everyone, so that
        // the drive can be shown for what it is.
        const uint64_t sectors = sysfsSize.empty() ? 0 : Sysfs::number(sysfsSize).value_or(0);
        // Sizes may be filled in although an error is returned. The kernel counts in units of 512
        // bytes whatever the sector size, so 2048 units are 1048576 bytes even with 4096-byte
        // sectors.
        if ((error == EACCES || error == EPERM) && sectors != 0 && fallbackSectorSize != 0) {
            sizes.SectorSize = fallbackSectorSize;
            sizes.Bytes = sectors * 512;
        }
        return error;
    }
    if (optical && !discPresent(handle))
        error = ENOMEDIUM;
    else
        error = sizesOf(handle, fallbackSectorSize, sizes);
    Utils::Linux::closeHandle(handle);
    return error;
}
