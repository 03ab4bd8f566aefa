// TSL::OperationBenchmarkButterflyWrite: the benchmark of kind okBenchmarkButterflyWrite.
#pragma once

#include "tsl/src/Operation/OperationButterflyWrite.h"

namespace TSL {

// Adds no state or override: the run is that of OperationButterflyWrite, shared with the
// diagnostic of the same pattern.
class OperationBenchmarkButterflyWrite : public OperationButterflyWrite {
public:
    // Fixes the kind, so callers choose only the device.
    explicit OperationBenchmarkButterflyWrite(std::string deviceIdentifier, DeviceIdentity identity = {})
        : OperationButterflyWrite(okBenchmarkButterflyWrite, std::move(deviceIdentifier), std::move(identity))
    {
    }
};

} // namespace TSL
