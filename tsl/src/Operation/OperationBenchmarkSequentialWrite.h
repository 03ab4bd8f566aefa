// TSL::OperationBenchmarkSequentialWrite: the benchmark of kind okBenchmarkSequentialWrite.
#pragma once

#include "tsl/src/Operation/OperationSequentialWrite.h"

namespace TSL {

// Adds no state or override: the run is that of OperationSequentialWrite, shared with the
// diagnostic of the same pattern.
class OperationBenchmarkSequentialWrite : public OperationSequentialWrite {
public:
    // Fixes the kind, so that callers choose only the device.
    explicit OperationBenchmarkSequentialWrite(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationSequentialWrite(
            okBenchmarkSequentialWrite, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
