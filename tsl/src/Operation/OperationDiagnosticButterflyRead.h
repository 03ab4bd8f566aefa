// TSL::OperationDiagnosticButterflyRead: the diagnostic of kind okDiagnosticButterflyRead.
#pragma once

#include "tsl/src/Operation/OperationButterflyRead.h"

namespace TSL {

// Adds no state or override: the visiting order is that of OperationButterflyRead, shared with the
// benchmark of the same pattern.
class OperationDiagnosticButterflyRead : public OperationButterflyRead {
public:
    // Fixes the kind, so callers choose only the device.
    explicit OperationDiagnosticButterflyRead(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationButterflyRead(okDiagnosticButterflyRead, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
