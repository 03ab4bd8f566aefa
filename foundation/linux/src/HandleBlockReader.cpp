// Utils::HandleBlockReader on Linux: pread loops on an owned descriptor.
#include "foundation/src/Utils/HandleBlockReader.h"

#include "foundation/src/Log/ObjectDumper.h"

#include "foundation/linux/src/DescriptorIO.h"
#include "foundation/linux/src/UnbufferedReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Utils;

// Takes ownership of the handle. The unbuffered reader is built on the same descriptor and must
// not outlive it.
HandleBlockReader::HandleBlockReader(
    int handle, uint32_t blockSize, uint64_t blockCount, uint32_t preferredBlockCount)
    : FHandle(handle)
    , FBlockSize(blockSize)
    , FBlockCount(blockCount)
    , FPreferredBlockCount(preferredBlockCount)
    , FUnbuffered(std::make_unique<Linux::UnbufferedReader>(handle))
{
}

HandleBlockReader::~HandleBlockReader()
{
    // Released while the descriptor it was built on is still open.
    FUnbuffered.reset();
    Linux::closeHandle(FHandle);
    FHandle = -1;
}

// The block count is rounded down: 1000 bytes in blocks of 512 give one block, and the last 488
// bytes cannot be reached. The output pointer is set only on success.
ErrorCodes::EResult HandleBlockReader::openReadOnly(const std::string& path, uint32_t blockSize,
    uint32_t preferredBlockCount, std::unique_ptr<HandleBlockReader>& reader)
{
    if (blockSize == 0)
        return ErrorCodes::resInvalidParameter;
    int handle;
    do
        handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return Linux::resultOfErrno(errno);
    uint64_t bytes = 0;
    // No object owns the descriptor yet, so a failure here has to close it by hand.
    if (const int error = Linux::sizeOf(handle, bytes); error != 0) {
        Linux::closeHandle(handle);
        return Linux::resultOfErrno(error);
    }
    reader = std::make_unique<HandleBlockReader>(handle, blockSize, bytes / blockSize, preferredBlockCount);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult HandleBlockReader::read(uint64_t first, uint32_t count, void* buffer)
{
    return readBlocks(first, count, buffer, false);
}

// Goes past the page cache even when no read has failed, so a cached copy cannot answer.
ErrorCodes::EResult HandleBlockReader::reread(uint64_t first, uint32_t count, void* buffer)
{
    return readBlocks(first, count, buffer, true);
}

ErrorCodes::EResult HandleBlockReader::readBlocks(uint64_t first, uint32_t count, void* buffer, bool again)
{
    // Subtracting instead of adding avoids wraparound. With 10 blocks, first 8 and count 3 is
    // refused as 3 > 2, while first 10 and count 0 passes.
    if (first > FBlockCount || count > FBlockCount - first)
        return ErrorCodes::resOutOfBounds;
    uint64_t offset = 0;
    // File offsets are signed 64-bit, so a product that fits uint64_t can still be too large.
    if (__builtin_mul_overflow(first, uint64_t(FBlockSize), &offset) || offset > uint64_t(INT64_MAX))
        return ErrorCodes::resOutOfBounds;
    // Widened before multiplying: 0x100000 blocks of 4096 bytes are 2^32, which would become 0 in
    // 32 bits.
    const uint64_t bytes = uint64_t(count) * FBlockSize;
    uint64_t done = 0;
    // A medium that failed once is read past the page cache from then on, as a failing disk
    // must be: the kernel's read-ahead and retries would read each bad sector again and again.
    const bool direct = again || FMediumFailed.load(std::memory_order_relaxed);
    const int error = direct ? FUnbuffered->read(offset, bytes, buffer, done)
                             : Linux::readFully(FHandle, offset, bytes, buffer, done);
    if (error == 0 && done == bytes)
        return ErrorCodes::resOK;
    // A device gone (its size dropped to 0, its medium out) is told apart from a bad sector.
    const ErrorCodes::EResult result = Linux::resultOfRead(FHandle, error, offset + bytes);
    // A missing medium does not count as a bad one. The flag is not cleared here again, and
    // relaxed order is enough because it guards no other data.
    if (error == EIO && result != ErrorCodes::resNotReady)
        FMediumFailed.store(true, std::memory_order_relaxed);
    return result;
}

void HandleBlockReader::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FHandle", FHandle)
        .member("FBlockSize", FBlockSize)
        .member("FBlockCount", FBlockCount)
        .member("FPreferredBlockCount", FPreferredBlockCount);
}
