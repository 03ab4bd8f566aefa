#include "tsl/src/Operation/OperationBackup.h"

namespace TSL {

OperationBackup::OperationBackup(std::string deviceIdentifier, DeviceIdentity identity)
    : OperationBackupRestore(okRepairBackup, std::move(deviceIdentifier), std::move(identity))
{
}

bool OperationBackup::tick(int handle)
{
    const uint32_t count = nextCount();
    ErrorCodes::EResult result = ErrorCodes::resOK;
    if (count != 0) {
        startTimer();
        result = doRead(handle, FPosition, count);
        stopTimer();
    }
    if (result != ErrorCodes::resOK) {
        // A failed request counts nothing: the status names where the copy stopped, and the
        // image holds exactly the blocks before it.
        storeStatus(result);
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
