/*
 * Turns operation enumerators into fixed texts and sorts kinds into categories by their numeric
 * value. The kind and state tables are indexed by that value, and the categories are the ranges 0
 * to 5, 6 to 11 and 12 to 15, so an enumerator that is added or renumbered has to be carried into
 * tables, bounds and ranges together.
 */
#include "tsl/src/Operation/OperationTypes.h"

namespace TSL {

const char* operationKindName(EOperationKind kind)
{
    static const char* const Names[] = { "DiagnosticSequentialRead", "DiagnosticRandomRead",
        "DiagnosticButterflyRead", "DiagnosticSequentialWrite", "DiagnosticRandomWrite",
        "DiagnosticButterflyWrite", "BenchmarkSequentialRead", "BenchmarkRandomRead",
        "BenchmarkButterflyRead", "BenchmarkSequentialWrite", "BenchmarkRandomWrite",
        "BenchmarkButterflyWrite", "RepairBackup", "RepairWipe", "RepairFormat", "RepairRestore" };
    // The bounds are tested before the lookup, so a value from outside the enum gives the empty
    // text rather than a read past the table; 13 gives "RepairWipe".
    return kind >= 0 && kind < 16 ? Names[kind] : "";
}

const char* operationStateName(EOperationState state)
{
    static const char* const Names[]
        = { "Pending", "Initializing", "Running", "Finalizing", "Completed", "Failed" };
    return state >= 0 && state < 6 ? Names[state] : "";
}

const char* operationCategoryName(EOperationKind kind)
{
    if (isDiagnosticOperation(kind))
        return "Diagnostic";
    if (isBenchmarkOperation(kind))
        return "Benchmark";
    if (isRepairOperation(kind))
        return "Repair";
    return "";
}

const char* fileSystemName(EFormatFileSystem fileSystem)
{
    switch (fileSystem) {
    case ffsFAT:
        return "FAT";
    case ffsNTFS:
        return "NTFS";
    }
    return "";
}

bool isWriteOperation(EOperationKind kind)
{
    switch (kind) {
    case okDiagnosticSequentialRead:
    case okDiagnosticRandomRead:
    case okDiagnosticButterflyRead:
    case okBenchmarkSequentialRead:
    case okBenchmarkRandomRead:
    case okBenchmarkButterflyRead:
    case okRepairBackup:
        return false;
    // A kind not listed above counts as writing, so the worker checks it against the queued images
    // and opens its device for writing.
    default:
        return true;
    }
}

bool isDiagnosticOperation(EOperationKind kind) { return kind >= 0 && kind < 6; }

bool isBenchmarkOperation(EOperationKind kind) { return kind >= 6 && kind < 12; }

bool isRepairOperation(EOperationKind kind) { return kind >= 12 && kind < 16; }

} // namespace TSL
