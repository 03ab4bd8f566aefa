// TSL::OperationDiagnosticButterflyWrite: the diagnostic of kind okDiagnosticButterflyWrite.
#pragma once

#include "tsl/src/Operation/OperationButterflyWrite.h"

namespace TSL {

// Adds no state or override: the run is that of OperationButterflyWrite, shared with the benchmark
// of the same pattern.
class OperationDiagnosticButterflyWrite : public OperationButterflyWrite {
public:
    // Fixes the kind, so that callers choose only the device.
    explicit OperationDiagnosticButterflyWrite(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationButterflyWrite(
            okDiagnosticButterflyWrite, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
