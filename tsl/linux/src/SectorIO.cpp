/*
 * Moves whole sector ranges at given offsets of an open descriptor, and supplies the flush, clock
 * and wait that go with them. The transfers and the flush share one convention: 0 for success,
 * otherwise a code mapped from errno, with ShortTransfer when a transfer ends early without an
 * error.
 */
#include "tsl/src/Operation/SectorIO.h"

#include "foundation/linux/src/DescriptorIO.h"
#include "foundation/linux/src/ErrnoMapping.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace TSL::SectorIO {

uint32_t read(int handle, uint64_t offset, void* buffer, size_t bytes)
{
    uint64_t done = 0;
    const int error = Utils::Linux::readFully(handle, offset, bytes, buffer, done);
    if (error != 0)
        return ErrorCodes::Linux::fromErrno(error);
    return done == bytes ? 0 : ShortTransfer;
}

uint32_t write(int handle, uint64_t offset, const void* buffer, size_t bytes)
{
    uint64_t done = 0;
    const int error = Utils::Linux::writeFully(handle, offset, bytes, buffer, done);
    if (error != 0)
        return ErrorCodes::Linux::fromErrno(error);
    return done == bytes ? 0 : ShortTransfer;
}

uint32_t flush(int handle)
{
    // EINVAL means the descriptor does not support syncing, which counts as success.
    if (::fdatasync(handle) != 0 && errno != EINVAL)
        return ErrorCodes::Linux::fromErrno(errno);
    return 0;
}

uint64_t nowMicroseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

void pause(uint32_t milliseconds)
{
    // 1500 ms becomes 1 s and 500000000 ns. An interrupted sleep writes the remainder back into
    // wait, so the loop finishes it.
    timespec wait { time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L };
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) { }
}

} // namespace TSL::SectorIO
