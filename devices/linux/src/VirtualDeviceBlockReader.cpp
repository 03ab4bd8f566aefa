#include "devices/linux/src/VirtualDeviceBlockReader.h"

#include "foundation/linux/src/DescriptorIO.h"
#include "foundation/linux/src/UnbufferedReader.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

using namespace Devices::Linux;

VirtualDeviceBlockReader::VirtualDeviceBlockReader(
    int handle, uint32_t blockSize, uint32_t preferredBlockCount, uint64_t begin, uint64_t end)
    : FHandle(handle)
    , FBlockSize(blockSize)
    , FPreferredBlockCount(preferredBlockCount)
    , FBegin(begin)
    , FLength(end > begin ? end - begin : 0)
    , FUnbuffered(std::make_unique<Utils::Linux::UnbufferedReader>(handle))
{
    if (FBlockSize != 0)
        FBlockCount = FLength / FBlockSize + (FLength % FBlockSize != 0 ? 1 : 0);
    if (Utils::Linux::sizeOf(handle, FSourceSize) != 0)
        FSourceSize = FBegin + FLength;
    FHeld = FSourceSize > FBegin ? std::min(FLength, FSourceSize - FBegin) : 0;
}

VirtualDeviceBlockReader::~VirtualDeviceBlockReader()
{
    FUnbuffered.reset();
    Utils::Linux::closeHandle(FHandle);
}

ErrorCodes::EResult VirtualDeviceBlockReader::read(uint64_t first, uint32_t count, void* buffer)
{
    return readBlocks(first, count, buffer, false);
}

ErrorCodes::EResult VirtualDeviceBlockReader::reread(uint64_t first, uint32_t count, void* buffer)
{
    return readBlocks(first, count, buffer, true);
}

ErrorCodes::EResult VirtualDeviceBlockReader::readBlocks(uint64_t first, uint32_t count, void* buffer, bool again)
{
    if (first > FBlockCount || count > FBlockCount - first)
        return ErrorCodes::resOutOfBounds;
    // first < FBlockCount, so first × block size stays below FLength + block size.
    const uint64_t offset = first * FBlockSize;
    const uint64_t bytes = uint64_t(count) * FBlockSize;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint64_t inRange = offset < FLength ? std::min(bytes, FLength - offset) : 0;
    const uint64_t position = FBegin + offset;
    uint64_t done = 0;
    // A position beyond what the system can address lies past the source's end.
    if (inRange != 0 && position >= FBegin && position <= uint64_t(INT64_MAX)) {
        // readFully goes on after a short read, so a bad sector answers its error rather
        // than ending the data early; done stops short only at the source's end.
        // A medium that failed once is read past the page cache from then on, as a failing
        // disk must be: the kernel's read-ahead and retries would read each bad sector again.
        const bool direct = again || FMediumFailed.load(std::memory_order_relaxed);
        const int error = direct ? FUnbuffered->read(position, inRange, out, done)
                                 : Utils::Linux::readFully(FHandle, position, inRange, out, done);
        const uint64_t wanted = std::min(position + inRange, FSourceSize);
        if (error != 0 || (done < inRange && position + done < wanted)) {
            // Gone, or cut short since it was opened: never a bad sector, never zeros.
            const ErrorCodes::EResult result = Utils::Linux::resultOfRead(FHandle, error, wanted);
            if (result == ErrorCodes::resNotReady || error != 0) {
                if (error == EIO && result != ErrorCodes::resNotReady)
                    FMediumFailed.store(true, std::memory_order_relaxed);
                return result;
            }
        }
    }
    std::memset(out + done, 0, bytes - done);
    return ErrorCodes::resOK;
}

void VirtualDeviceBlockReader::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FHandle", FHandle)
        .member("FBlockSize", FBlockSize)
        .member("FPreferredBlockCount", FPreferredBlockCount)
        .member("FBegin", FBegin)
        .member("FLength", FLength)
        .member("FBlockCount", FBlockCount)
        .member("FSourceSize", FSourceSize);
}
