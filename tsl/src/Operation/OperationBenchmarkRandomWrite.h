// TSL::OperationBenchmarkRandomWrite: the benchmark of kind okBenchmarkRandomWrite.
#pragma once

#include "tsl/src/Operation/OperationRandomWrite.h"

namespace TSL {

// Adds no state or override: the run is that of OperationRandomWrite, shared with the diagnostic
// of the same pattern.
class OperationBenchmarkRandomWrite : public OperationRandomWrite {
public:
    // Fixes the kind; callers choose only the device.
    explicit OperationBenchmarkRandomWrite(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationRandomWrite(okBenchmarkRandomWrite, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
