// TSL::OperationBackup: the raw copy of every block of a device, in block order, into an image
// file (kind okRepairBackup). The device is only read. A request that fails is read again
// block by block; a block that stays unreadable is written as zeros in its place and listed
// in the status, and the copy goes on to the end, which then counts as completed with errors.
#pragma once

#include "tsl/src/Operation/OperationBackupRestore.h"

namespace TSL {

class OperationBackup : public OperationBackupRestore {
public:
    explicit OperationBackup(std::string deviceIdentifier, DeviceIdentity identity = {});
    bool tick(int handle) override;

private:
    ErrorCodes::EResult readBlockByBlock(int handle, uint32_t count);
};

} // namespace TSL
