/*
 * Publishes a status snapshot as named text variables, overwriting the values of an earlier
 * export.
 */
#include "tsl/src/Operation/OperationStatus.h"

#include "application/src/VariableSet.h"

namespace TSL {

void OperationStatus::exportVariables(Translation::VariableSet& variables) const
{
    // The 0.1 keeps a progress stored as 0.29 (just below in binary) at 29.
    variables.replaceInt("OperationStatusProgressPercent", int32_t(double(FProgress) * 100 + 0.1));
    variables.replaceInt("OperationStatusPassIndex", FPassIndex);
    variables.replaceUInt64("OperationStatusUSElapsed", FElapsed);
    // Whole units, rounded down: 2999999 microseconds give 2999 milliseconds and 2 seconds.
    variables.replaceUInt64("OperationStatusMSElapsed", FElapsed / 1000);
    variables.replaceUInt64("OperationStatusSecondsElapsed", FElapsed / 1000000);
    variables.replace("OperationStatusState", operationStateName(FState));
    variables.replace("OperationStatusResult", ErrorCodes::resultName(FResult));
    variables.replaceUInt64("OperationStatusCurrentSector", FCurrentSector);
    variables.replaceUInt64("OperationStatusIOByteCount", FIOByteCount);
    variables.replace("OperationStatusReason", FReason);
    variables.replace("OperationStatusAdvice", FAdvice);
    // The count, not the block number, tells whether a request failed, since block 0 can fail too.
    // The last block is inclusive: 32 blocks from 64 end at 95.
    if (FFailedBlockCount != 0) {
        variables.replaceUInt64("OperationStatusFailedBlock", FFailedBlock);
        variables.replaceUInt64("OperationStatusFailedBlockLast", FFailedBlock + FFailedBlockCount - 1);
    } else {
        // Blanks both names so that a failure exported earlier does not linger in the same
        // variable set.
        variables.replace("OperationStatusFailedBlock", "");
        variables.replace("OperationStatusFailedBlockLast", "");
    }
    variables.replaceUInt64("OperationStatusUnreadableBlocks", FUnreadableBlocks);
    variables.replace("OperationStatusUnreadableRanges", FUnreadableRanges);
}

} // namespace TSL
