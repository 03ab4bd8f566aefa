// TSL::OperationStatus: where an operation stands, always copied whole under the operation's
// lock, so the windows never see half of an update.
#pragma once

#include "tsl/src/Operation/OperationTypes.h"

#include "foundation/src/ErrorCodes/EResult.h"

#include <cstdint>
#include <string>

namespace Translation {
class VariableSet;
}

namespace TSL {

struct OperationStatus {
    float FProgress = 0; // fraction of the current pass, 0 to 1
    int32_t FPassIndex = 0;
    uint64_t FElapsed = 0; // microseconds of timed device I/O
    EOperationState FState = osPending;
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    uint64_t FCurrentSector = 0; // device blocks reached
    uint64_t FIOByteCount = 0;
    std::string FReason; // why the operation was refused or not run; empty otherwise

    /// "OperationStatusProgressPercent", "OperationStatusPassIndex", "OperationStatusUSElapsed",
    /// "OperationStatusMSElapsed", "OperationStatusSecondsElapsed", "OperationStatusState",
    /// "OperationStatusResult", "OperationStatusCurrentSector", "OperationStatusIOByteCount", "OperationStatusReason".
    void exportVariables(Translation::VariableSet& variables) const;
};

} // namespace TSL
