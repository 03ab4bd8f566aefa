// TSL::OperationDiagnosticRandomRead: the diagnostic of kind okDiagnosticRandomRead.
#pragma once

#include "tsl/src/Operation/OperationRandomRead.h"

namespace TSL {

// Adds no state or override: the run is that of OperationRandomRead, shared with the benchmark of
// the same pattern.
class OperationDiagnosticRandomRead : public OperationRandomRead {
public:
    // Fixes the kind; callers choose only the device.
    explicit OperationDiagnosticRandomRead(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationRandomRead(okDiagnosticRandomRead, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
