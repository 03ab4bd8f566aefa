// TSL::OperationRestore: writes an image file of exactly the device's size back onto every block
// of the device (kind okRepairRestore); every device write is flushed.
#pragma once

#include "tsl/src/Operation/OperationBackupRestore.h"

namespace TSL {

class OperationRestore : public OperationBackupRestore {
public:
    explicit OperationRestore(std::string deviceIdentifier, DeviceIdentity identity = {});
    bool tick(int handle) override;
};

} // namespace TSL
