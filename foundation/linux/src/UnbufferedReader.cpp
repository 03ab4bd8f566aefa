#include "foundation/linux/src/UnbufferedReader.h"

#include "foundation/linux/src/DescriptorIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Utils::Linux;

namespace {

// The bounce buffer: one request moves at most this much.
constexpr uint64_t BufferBytes = uint64_t(1) << 20;

} // namespace

UnbufferedReader::UnbufferedReader(int handle)
    : FSource(handle)
{
}

UnbufferedReader::~UnbufferedReader()
{
    closeHandle(FHandle);
    std::free(FBuffer);
}

int UnbufferedReader::open()
{
    const std::string path = "/proc/self/fd/" + std::to_string(FSource);
    int handle;
    do
        handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_DIRECT);
    while (handle < 0 && errno == EINTR);
    // The alignment direct reads need: a block device's logical sector, a file's as its file
    // system reports it. A file system that reports none is read without read-ahead instead:
    // a guessed alignment could make one bad sector cost its neighbours again.
    uint32_t alignment = 0;
    struct statx status { };
    if (handle >= 0 && ::statx(handle, "", AT_EMPTY_PATH, STATX_TYPE | STATX_DIOALIGN, &status) == 0) {
        int sectorSize = 0;
        if (S_ISBLK(status.stx_mode) && ::ioctl(handle, BLKSSZGET, &sectorSize) == 0 && sectorSize > 0)
            alignment = uint32_t(sectorSize);
        else if (S_ISREG(status.stx_mode) && (status.stx_mask & STATX_DIOALIGN) != 0)
            alignment = status.stx_dio_offset_align;
    }
    if (alignment != 0 && alignment <= BufferBytes && (alignment & (alignment - 1)) == 0) {
        FAlignment = alignment;
        FBuffer = static_cast<uint8_t*>(std::aligned_alloc(std::max<uint32_t>(FAlignment, 4096), BufferBytes));
        if (FBuffer) {
            FHandle = handle;
            FDirect = true;
            return 0;
        }
    }
    closeHandle(handle);
    return openWithoutReadAhead();
}

int UnbufferedReader::openWithoutReadAhead()
{
    closeHandle(FHandle);
    FHandle = -1;
    FDirect = false;
    // A descriptor of its own, so that the main one keeps its read-ahead.
    const std::string path = "/proc/self/fd/" + std::to_string(FSource);
    int handle;
    do
        handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        handle = ::fcntl(FSource, F_DUPFD_CLOEXEC, 0);
    if (handle < 0)
        return errno;
    ::posix_fadvise(handle, 0, 0, POSIX_FADV_RANDOM);
    FHandle = handle;
    return 0;
}

int UnbufferedReader::read(uint64_t offset, uint64_t bytes, void* buffer, uint64_t& done)
{
    done = 0;
    const std::lock_guard lock(FLock);
    if (FHandle < 0) {
        if (const int error = open(); error != 0)
            return error;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    if (FDirect) {
        const int error = readDirect(offset, bytes, out, done);
        if (error != EINVAL)
            return error;
        // The file system refuses direct reads after all: read with read-ahead turned off.
        if (const int reopenError = openWithoutReadAhead(); reopenError != 0)
            return reopenError;
        done = 0;
    }
    return readFully(FHandle, offset, bytes, out, done);
}

int UnbufferedReader::readDirect(uint64_t offset, uint64_t bytes, uint8_t* out, uint64_t& done)
{
    while (done < bytes) {
        const uint64_t at = offset + done;
        const uint64_t alignedAt = at / FAlignment * FAlignment;
        const uint64_t skip = at - alignedAt;
        const uint64_t wanted = std::min(bytes - done + skip, BufferBytes);
        const uint64_t alignedBytes = (wanted + FAlignment - 1) / FAlignment * FAlignment;
        const uint64_t limit = std::min(alignedBytes, BufferBytes);
        ssize_t got;
        do
            got = ::pread(FHandle, FBuffer, size_t(limit), off_t(alignedAt));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return errno;
        if (uint64_t(got) <= skip)
            return 0; // the end of the source
        const uint64_t useful = std::min(uint64_t(got) - skip, bytes - done);
        std::memcpy(out + done, FBuffer + skip, useful);
        done += useful;
        if (uint64_t(got) < limit)
            return 0;
    }
    return 0;
}
