// The twelve diagnostics and benchmarks by kind, for the wizards and the tests.
#pragma once

#include "tsl/src/Operation/OperationPatternIO.h"

#include <memory>
#include <string>

namespace TSL {

/// The operation of a diagnostic or benchmark kind; null for a repair kind or another value.
std::unique_ptr<OperationPatternIO> createPatternOperation(
    EOperationKind kind, std::string deviceIdentifier, DeviceIdentity identity = {});

} // namespace TSL
