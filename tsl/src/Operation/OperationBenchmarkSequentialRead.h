// TSL::OperationBenchmarkSequentialRead: the benchmark of kind okBenchmarkSequentialRead.
#pragma once

#include "tsl/src/Operation/OperationSequentialRead.h"

namespace TSL {

// Adds no state or override: the run is that of OperationSequentialRead, shared with the
// diagnostic of the same pattern.
class OperationBenchmarkSequentialRead : public OperationSequentialRead {
public:
    // Fixes the kind, so callers choose only the device.
    explicit OperationBenchmarkSequentialRead(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationSequentialRead(okBenchmarkSequentialRead, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
