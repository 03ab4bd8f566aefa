/*
 * Moves whole requests at explicit offsets with pread and pwrite, so the descriptor's own file
 * position is neither used nor changed. The transfer loops answer a raw errno and a count; a
 * transfer that merely stopped early shows as 0 with done below bytes. A reader's errno then goes
 * to resultOfRead, which asks sizeOf about the source again before it settles on a result code.
 */
#include "foundation/linux/src/DescriptorIO.h"

#include "foundation/linux/src/ErrnoMapping.h"

#include <algorithm>
#include <cerrno>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One system call moves at most this much, well inside what read and write accept.
constexpr uint64_t MaxPiece = uint64_t(1) << 30;

} // namespace

int Utils::Linux::readFully(int handle, uint64_t offset, uint64_t bytes, void* buffer, uint64_t& done)
{
    done = 0;
    while (done < bytes) {
        // Capped per call: a request of 3 GiB takes at least three rounds.
        const size_t piece = size_t(std::min(bytes - done, MaxPiece));
        const ssize_t got
            = ::pread(handle, static_cast<uint8_t*>(buffer) + done, piece, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // End of the source: the answer is still 0, so callers must compare done with bytes.
        if (got == 0)
            break;
        done += uint64_t(got);
    }
    return 0;
}

int Utils::Linux::writeFully(int handle, uint64_t offset, uint64_t bytes, const void* buffer, uint64_t& done)
{
    done = 0;
    while (done < bytes) {
        const size_t piece = size_t(std::min(bytes - done, MaxPiece));
        const ssize_t put
            = ::pwrite(handle, static_cast<const uint8_t*>(buffer) + done, piece, off_t(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (put == 0)
            break;
        done += uint64_t(put);
    }
    return 0;
}

int Utils::Linux::sizeOf(int handle, uint64_t& bytes)
{
    struct stat status { };
    if (::fstat(handle, &status) != 0)
        return errno;
    // fstat reports no useful st_size for a block device; the driver has to be asked.
    if (S_ISBLK(status.st_mode)) {
        if (::ioctl(handle, BLKGETSIZE64, &bytes) != 0)
            return errno;
        return 0;
    }
    bytes = uint64_t(status.st_size);
    return 0;
}

ErrorCodes::EResult Utils::Linux::resultOfErrno(int error)
{
    return ErrorCodes::fromWin32Error(ErrorCodes::Linux::fromErrno(error));
}

ErrorCodes::EResult Utils::Linux::resultOfRead(int handle, int error, uint64_t end)
{
    switch (error) {
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ENOTCONN:
    case ECONNABORTED:
    case ESHUTDOWN:
        return ErrorCodes::resNotReady;
    case 0:
    case EIO: {
        // A pulled card or a reset bridge often answers EIO, and its size drops to 0: that is
        // the source gone, not a bad sector. So is a file cut short under the reader.
        uint64_t size = 0;
        const int sizeError = sizeOf(handle, size);
        // With end at 4096, a size that now reads 1024 means the source is gone; 4096 or more
        // leaves the read error its own result.
        if (sizeError == ENXIO || sizeError == ENODEV || sizeError == ENOMEDIUM || sizeError == ENOTCONN
            || sizeError == ECONNABORTED || sizeError == ESHUTDOWN || (sizeError == 0 && size < end))
            return ErrorCodes::resNotReady;
        return error == 0 ? ErrorCodes::resIncompleteIO : resultOfErrno(error);
    }
    default:
        return resultOfErrno(error);
    }
}

void Utils::Linux::closeHandle(int handle)
{
    if (handle >= 0)
        ::close(handle);
}
