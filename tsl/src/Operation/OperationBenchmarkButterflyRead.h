// TSL::OperationBenchmarkButterflyRead: the benchmark of kind okBenchmarkButterflyRead.
#pragma once

#include "tsl/src/Operation/OperationButterflyRead.h"

namespace TSL {

// Adds no state or override: the visiting order is that of OperationButterflyRead, shared with the
// diagnostic of the same pattern.
class OperationBenchmarkButterflyRead : public OperationButterflyRead {
public:
    // Fixes the kind, so callers choose only the device.
    explicit OperationBenchmarkButterflyRead(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationButterflyRead(okBenchmarkButterflyRead, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
