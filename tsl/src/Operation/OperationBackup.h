// TSL::OperationBackup: the raw copy of every block of a device, in block order, into an image
// file (kind okRepairBackup). The device is only read.
#pragma once

#include "tsl/src/Operation/OperationBackupRestore.h"

namespace TSL {

class OperationBackup : public OperationBackupRestore {
public:
    explicit OperationBackup(std::string deviceIdentifier, DeviceIdentity identity = {});
    bool tick(int handle) override;
};

} // namespace TSL
