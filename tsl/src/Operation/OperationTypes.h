// The kinds, states and categories of the diagnostics program's operations, with their name
// texts. The kind fixes the category, whether the device is written and the class.
#pragma once

#include <cstdint>

namespace TSL {

enum EOperationKind : int32_t {
    okDiagnosticSequentialRead = 0,
    okDiagnosticRandomRead = 1,
    okDiagnosticButterflyRead = 2,
    okDiagnosticSequentialWrite = 3,
    okDiagnosticRandomWrite = 4,
    okDiagnosticButterflyWrite = 5,
    okBenchmarkSequentialRead = 6,
    okBenchmarkRandomRead = 7,
    okBenchmarkButterflyRead = 8,
    okBenchmarkSequentialWrite = 9,
    okBenchmarkRandomWrite = 10,
    okBenchmarkButterflyWrite = 11,
    okRepairBackup = 12,
    okRepairWipe = 13,
    okRepairFormat = 14,
    okRepairRestore = 15,
};

enum EOperationState : int32_t {
    osPending = 0,
    osInitializing = 1,
    osRunning = 2,
    osFinalizing = 3,
    osCompleted = 4,
    osFailed = 5,
};

enum class EOperationCategory { Diagnostic, Benchmark, Repair };

enum EFormatFileSystem : int32_t { ffsFAT = 0, ffsNTFS = 1 };

enum EWipeMethod : int32_t { wmZero = 0, wmRandom = 1, wmTwoPassRandom = 2 };

/// The empty text for a value outside the lists.
const char* operationKindName(EOperationKind kind);
const char* operationStateName(EOperationState state);
const char* operationCategoryName(EOperationKind kind);
const char* fileSystemName(EFormatFileSystem fileSystem);

/// Every kind but the six reads and the backup writes to its device.
bool isWriteOperation(EOperationKind kind);
bool isDiagnosticOperation(EOperationKind kind);
bool isBenchmarkOperation(EOperationKind kind);
bool isRepairOperation(EOperationKind kind);

} // namespace TSL
