// TSL::OperationDiagnosticRandomWrite: the diagnostic of kind okDiagnosticRandomWrite.
#pragma once

#include "tsl/src/Operation/OperationRandomWrite.h"

namespace TSL {

// Adds no state or override: the run is that of OperationRandomWrite, shared with the benchmark of
// the same pattern.
class OperationDiagnosticRandomWrite : public OperationRandomWrite {
public:
    // Fixes the kind; callers choose only the device.
    explicit OperationDiagnosticRandomWrite(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationRandomWrite(okDiagnosticRandomWrite, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
