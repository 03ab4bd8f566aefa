#include "tsl/src/Operation/OperationBackup.h"

#include "tsl/src/Operation/SectorIO.h"

#include <cstring>

namespace TSL {

OperationBackup::OperationBackup(std::string deviceIdentifier, DeviceIdentity identity)
    : OperationBackupRestore(okRepairBackup, std::move(deviceIdentifier), std::move(identity))
{
}

ErrorCodes::EResult OperationBackup::readBlockByBlock(int handle, uint32_t count)
{
    uint8_t* const buffer = getBuffer();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* at = buffer + size_t(i) * FBlockSize;
        const uint32_t code = SectorIO::read(handle, (FPosition + i) * FBlockSize, at, FBlockSize);
        if (code == 0)
            continue;
        // Only a medium error is passed by; a device that went away or ended early, or a
        // descriptor that cannot read, has nothing more to give.
        if (code == SectorIO::ShortTransfer)
            return ErrorCodes::resIncompleteIO;
        if (const ErrorCodes::EResult result = ErrorCodes::fromWin32Error(code); result != ErrorCodes::resIOError)
            return result;
        std::memset(at, 0, FBlockSize);
        const uint64_t block = FPosition + i;
        if (!FUnreadable.empty() && FUnreadable.back().first + FUnreadable.back().second == block)
            ++FUnreadable.back().second;
        else
            FUnreadable.emplace_back(block, 1);
    }
    return ErrorCodes::resOK;
}

bool OperationBackup::tick(int handle)
{
    const uint32_t count = nextCount();
    ErrorCodes::EResult result = ErrorCodes::resOK;
    if (count != 0) {
        startTimer();
        result = doRead(handle, FPosition, count);
        // A failing disk is copied to its end: what cannot be read becomes zeros, listed.
        if (result == ErrorCodes::resIOError)
            result = readBlockByBlock(handle, count);
        stopTimer();
    }
    if (result != ErrorCodes::resOK) {
        // A failed request counts nothing: the status names where the copy stopped, and the
        // image holds exactly the blocks before it.
        storeStatus(result, count);
        return false;
    }
    FPosition += count;
    storeStatus(result);
    if (count != 0) {
        // The file is written outside the timed section: the figures are the device's.
        result
            = FImage ? FImage->write(getBuffer(), size_t(count) * FBlockSize) : ErrorCodes::resInternalError;
        if (result != ErrorCodes::resOK) {
            storeStatus(result);
            return false;
        }
    }
    return endTick();
}

} // namespace TSL
