/*
 * Copies the image to the device one buffer per tick, using the position, image and status
 * handling of its base class.
 */
#include "tsl/src/Operation/OperationRestore.h"

namespace TSL {

OperationRestore::OperationRestore(std::string deviceIdentifier, DeviceIdentity identity)
    : OperationBackupRestore(okRepairRestore, std::move(deviceIdentifier), std::move(identity))
{
}

bool OperationRestore::tick(int handle)
{
    const uint32_t count = nextCount();
    ErrorCodes::EResult result = ErrorCodes::resOK;
    // The image read passes no offset, so file and device stay in step only while both use the
    // same count.
    if (count != 0) {
        result
            = FImage ? FImage->read(getBuffer(), size_t(count) * FBlockSize) : ErrorCodes::resInternalError;
        if (result != ErrorCodes::resOK) {
            storeStatus(result);
            return false;
        }
        // Only the device write, including its flush, is timed; reading the image is not.
        startTimer();
        result = doWrite(handle, FPosition, count);
        stopTimer();
    }
    if (result != ErrorCodes::resOK) {
        // A failed request counts nothing: the status names where the writing stopped.
        storeStatus(result, count);
        return false;
    }
    // Moves on only after write and flush succeeded.
    FPosition += count;
    storeStatus(result);
    return endTick();
}

} // namespace TSL
