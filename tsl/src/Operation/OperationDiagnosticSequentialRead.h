// TSL::OperationDiagnosticSequentialRead: the diagnostic of kind okDiagnosticSequentialRead.
#pragma once

#include "tsl/src/Operation/OperationSequentialRead.h"

namespace TSL {

// Adds no state or override: the run is that of OperationSequentialRead, shared with the benchmark
// of the same pattern.
class OperationDiagnosticSequentialRead : public OperationSequentialRead {
public:
    // Fixes the kind, so that callers choose only the device.
    explicit OperationDiagnosticSequentialRead(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationSequentialRead(
            okDiagnosticSequentialRead, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
