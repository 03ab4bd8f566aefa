// TSL::OperationDiagnosticSequentialWrite: the diagnostic of kind okDiagnosticSequentialWrite.
#pragma once

#include "tsl/src/Operation/OperationSequentialWrite.h"

namespace TSL {

// Adds no state or override: the run is that of OperationSequentialWrite, shared with the
// benchmark of the same pattern.
class OperationDiagnosticSequentialWrite : public OperationSequentialWrite {
public:
    // Fixes the kind, so that callers choose only the device.
    explicit OperationDiagnosticSequentialWrite(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationSequentialWrite(
            okDiagnosticSequentialWrite, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
