// TSL::OperationBenchmarkRandomRead: the benchmark of kind okBenchmarkRandomRead.
#pragma once

#include "tsl/src/Operation/OperationRandomRead.h"

namespace TSL {

// Adds no state or override: the run is that of OperationRandomRead, shared with the diagnostic of
// the same pattern.
class OperationBenchmarkRandomRead : public OperationRandomRead {
public:
    // Fixes the kind; callers choose only the device.
    explicit OperationBenchmarkRandomRead(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationRandomRead(okBenchmarkRandomRead, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
