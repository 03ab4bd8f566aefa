// Utils::HandleBlockWriter on Linux: pwrite loops on an owned descriptor.
#include "foundation/src/Utils/HandleBlockWriter.h"

#include "foundation/src/Log/ObjectDumper.h"

#include "foundation/linux/src/DescriptorIO.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Utils;

HandleBlockWriter::HandleBlockWriter(
    int handle, uint32_t blockSize, uint64_t blockCount, uint32_t preferredBlockCount)
    : FHandle(handle)
    , FBlockSize(blockSize)
    , FBlockCount(blockCount)
    , FPreferredBlockCount(preferredBlockCount)
{
}

// The result of this flush is lost; a caller who must know that the data arrived calls flush()
// before destroying the writer.
HandleBlockWriter::~HandleBlockWriter()
{
    if (FHandle >= 0) {
        (void)flush();
        Linux::closeHandle(FHandle);
        FHandle = -1;
    }
}

// Opens existing targets only, since O_CREAT is not passed. As with reading, the size is divided
// into whole blocks and a partial block at the end stays out of reach. The writer is handed out
// only once every check has passed.
ErrorCodes::EResult HandleBlockWriter::openForWriting(const std::string& path, uint32_t blockSize,
    uint32_t preferredBlockCount, std::unique_ptr<HandleBlockWriter>& writer)
{
    if (blockSize == 0)
        return ErrorCodes::resInvalidParameter;
    // Look before opening: the open mode depends on the kind, and nothing but a block device
    // or an existing regular file is ever written here.
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return Linux::resultOfErrno(errno);
    // On a block device O_EXCL without O_CREAT makes the open fail with EBUSY while the device is
    // in use, for example mounted. Regular files get no such flag, as its effect without O_CREAT
    // is undefined for them.
    const bool device = S_ISBLK(status.st_mode);
    if (!device && !S_ISREG(status.st_mode))
        return ErrorCodes::resInvalidParameter;
    int handle;
    do
        handle = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | (device ? O_EXCL : 0));
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return Linux::resultOfErrno(errno);
    // Device number, inode and kind together identify the file that was looked at, so a path that
    // now leads elsewhere is refused before anything is written.
    struct stat opened { };
    if (::fstat(handle, &opened) != 0 || (opened.st_mode & S_IFMT) != (status.st_mode & S_IFMT)
        || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) {
        Linux::closeHandle(handle);
        return ErrorCodes::resInvalidParameter; // replaced between the look and the open
    }
    uint64_t bytes = 0;
    if (const int error = Linux::sizeOf(handle, bytes); error != 0) {
        Linux::closeHandle(handle);
        return Linux::resultOfErrno(error);
    }
    writer = std::make_unique<HandleBlockWriter>(handle, blockSize, bytes / blockSize, preferredBlockCount);
    return ErrorCodes::resOK;
}

// The range must lie within the blocks counted at opening, so a write does not extend a file.
// Success means the kernel took the bytes; flush() is what waits for the medium.
ErrorCodes::EResult HandleBlockWriter::write(uint64_t first, uint32_t count, const void* buffer)
{
    // With 100 blocks, first 98 and count 2 passes, count 3 is refused, and no sum can wrap.
    if (first > FBlockCount || count > FBlockCount - first)
        return ErrorCodes::resOutOfBounds;
    uint64_t offset = 0;
    if (__builtin_mul_overflow(first, uint64_t(FBlockSize), &offset) || offset > uint64_t(INT64_MAX))
        return ErrorCodes::resOutOfBounds;
    const uint64_t bytes = uint64_t(count) * FBlockSize;
    uint64_t done = 0;
    if (const int error = Linux::writeFully(FHandle, offset, bytes, buffer, done); error != 0)
        return Linux::resultOfErrno(error);
    // Fewer bytes than asked without an errno is still a failure, reported as its own result.
    return done < bytes ? ErrorCodes::resIncompleteIO : ErrorCodes::resOK;
}

ErrorCodes::EResult HandleBlockWriter::flush()
{
    if (FHandle < 0)
        return ErrorCodes::resNotReady;
    if (::fsync(FHandle) != 0)
        return Linux::resultOfErrno(errno);
    return ErrorCodes::resOK;
}

void HandleBlockWriter::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FHandle", FHandle)
        .member("FBlockSize", FBlockSize)
        .member("FBlockCount", FBlockCount)
        .member("FPreferredBlockCount", FPreferredBlockCount);
}
