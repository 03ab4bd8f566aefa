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
    std::string FAdvice; // what the user can do about that reason; empty when nothing fits
    // The device request that ended a failed run: its first block and its length in blocks
    // (0 when no device request failed).
    uint64_t FFailedBlock = 0;
    uint32_t FFailedBlockCount = 0;
    // A backup's blocks that could not be read and are zeros in the image, and where they are.
    uint64_t FUnreadableBlocks = 0;
    std::string FUnreadableRanges;

    /// "OperationStatusProgressPercent", "OperationStatusPassIndex", "OperationStatusUSElapsed",
    /// "OperationStatusMSElapsed", "OperationStatusSecondsElapsed", "OperationStatusState",
    /// "OperationStatusResult", "OperationStatusCurrentSector", "OperationStatusIOByteCount",
    /// "OperationStatusReason", "OperationStatusAdvice", "OperationStatusFailedBlock",
    /// "OperationStatusFailedBlockLast" (both empty when no device request failed),
    /// "OperationStatusUnreadableBlocks", "OperationStatusUnreadableRanges".
    void exportVariables(Translation::VariableSet& variables) const;
};

} // namespace TSL
