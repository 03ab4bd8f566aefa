// Devices::Linux::VirtualDeviceImpl: the source is held on one read-only descriptor; each
// reader gets a duplicate of it, so the device's file and every reader see the same file
// even when its name is later given to another one.
#include "devices/linux/src/VirtualDeviceImpl.h"

#include "devices/linux/src/PathDevice.h"
#include "devices/linux/src/VirtualDeviceBlockReader.h"
#include "foundation/linux/src/DescriptorIO.h"
#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/BlockWriter.h"
#include "foundation/src/Utils/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <utility>

using namespace Devices::Linux;

namespace {

std::string resolvedPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> text(::realpath(path.c_str(), nullptr), &std::free);
    return text ? std::string(text.get()) : std::string();
}

std::string deviceNumberText(dev_t number)
{
    return std::to_string(major(number)) + ":" + std::to_string(minor(number));
}

// The whole device a partition belongs to, from sysfs; 0 when the device is no partition.
dev_t wholeDeviceOf(dev_t partition)
{
    const std::string node = "/sys/dev/block/" + deviceNumberText(partition);
    if (::access((node + "/partition").c_str(), F_OK) != 0)
        return 0;
    const std::string real = resolvedPath(node);
    const size_t cut = real.rfind('/');
    if (real.empty() || cut == std::string::npos || cut == 0)
        return 0;
    // Read with O_CLOEXEC: a stream would leak its descriptor into a child another thread starts.
    const int handle = ::open((real.substr(0, cut) + "/dev").c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return 0;
    char text[32] = {};
    uint64_t done = 0;
    const int error = Utils::Linux::readFully(handle, 0, sizeof(text) - 1, text, done);
    Utils::Linux::closeHandle(handle);
    unsigned majorNumber = 0, minorNumber = 0;
    if (error != 0 || std::sscanf(text, "%u:%u", &majorNumber, &minorNumber) != 2)
        return 0;
    return makedev(majorNumber, minorNumber);
}

} // namespace

VirtualDeviceImpl::VirtualDeviceImpl(DeviceManager* manager, std::string fileName, uint64_t beginOffset,
    uint64_t endOffset, uint32_t blockSize)
    : FManager(manager)
    , FBlockSize(blockSize)
    , FFileName(std::move(fileName))
    , FBeginOffset(beginOffset)
    , FEndOffset(endOffset)
{
    uint64_t size = 0;
    if (open()) {
        if (const int error = Utils::Linux::sizeOf(FHandle, size); error != 0) {
            FLastError = ErrorCodes::Linux::fromErrno(error);
            LOG_WARNING(this) << "Could not read the size of " << FFileName << ": "
                              << Utils::systemErrorDescription(int32_t(FLastError));
            Utils::Linux::closeHandle(FHandle);
            FHandle = -1;
        }
    }
    FReady = FHandle >= 0;
    // A source that could not be opened has no size: its range stays empty.
    if (FBeginOffset == FEndOffset && FReady)
        FEndOffset = size;
    const uint64_t length = FEndOffset > FBeginOffset ? FEndOffset - FBeginOffset : 0;
    if (FBlockSize != 0)
        FBlockCount = length / FBlockSize + (length % FBlockSize != 0 ? 1 : 0);
}

VirtualDeviceImpl::~VirtualDeviceImpl() { Utils::Linux::closeHandle(FHandle); }

// Errno of why the open source cannot serve as an image; 0 when it can.
int VirtualDeviceImpl::checkSource(int handle, bool& blockDevice, uint64_t& deviceNumber)
{
    struct stat status { };
    if (::fstat(handle, &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode))
        return EINVAL; // FIFOs, sockets and character devices have no blocks to scan
    // The sharing rule of every other open of a file: a file that is being created
    // exclusively (an image still being written) is refused.
    if (S_ISREG(status.st_mode) && ::flock(handle, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? EBUSY : errno;
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    blockDevice = S_ISBLK(status.st_mode);
    deviceNumber = blockDevice ? uint64_t(status.st_rdev) : 0;
    return 0;
}

bool VirtualDeviceImpl::open()
{
    // Non-blocking for the open only: opening a FIFO would otherwise wait for a writer.
    int handle;
    do
        handle = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (handle < 0 && errno == EINTR);
    const int error = handle < 0 ? errno : checkSource(handle, FBlockDevice, FDeviceNumber);
    if (error != 0) {
        Utils::Linux::closeHandle(handle);
        FLastError = ErrorCodes::Linux::fromErrno(error);
        LOG_WARNING(this) << "Could not open " << FFileName << ": "
                          << Utils::systemErrorDescription(int32_t(FLastError));
        return false;
    }
    FHandle = handle;
    FResolvedPath = resolvedPath(FFileName);
    return true;
}

ErrorCodes::EResult VirtualDeviceImpl::openBlockReader(std::unique_ptr<Utils::BlockReader>& reader)
{
    if (FHandle < 0)
        return ErrorCodes::resNotReady;
    const int handle = ::fcntl(FHandle, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) {
        const int error = errno;
        LOG_ERROR(this) << "Could not duplicate the descriptor of " << FFileName << ": "
                        << Utils::systemErrorDescription(int32_t(ErrorCodes::Linux::fromErrno(error)));
        return Utils::Linux::resultOfErrno(error);
    }
    reader = std::make_unique<VirtualDeviceBlockReader>(
        handle, FBlockSize, FOptimalBlockCount, FBeginOffset, FEndOffset);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult VirtualDeviceImpl::openBlockWriter(std::unique_ptr<Utils::BlockWriter>&)
{
    return ErrorCodes::resAccessDenied;
}

bool VirtualDeviceImpl::containsPath(const char* path) const
{
    if (!path || !*path)
        return false;
    std::string name(path);
    Files::normalizeSeparators(name);
    // Exact comparison: names that differ only in letter case are different files here.
    if (!FResolvedPath.empty() && resolvedPath(name) == FResolvedPath)
        return true;
    return FBlockDevice && onThisBlockDevice(name);
}

bool VirtualDeviceImpl::onThisBlockDevice(const std::string& path) const
{
    struct stat status { };
    if (!PathDevice::statusOfNearest(path, status))
        return false;
    if (S_ISBLK(status.st_mode) && uint64_t(status.st_rdev) == FDeviceNumber)
        return true; // another node of the same device
    if (uint64_t(status.st_dev) == FDeviceNumber)
        return true;
    const dev_t whole = wholeDeviceOf(status.st_dev);
    return whole != 0 && uint64_t(whole) == FDeviceNumber;
}
