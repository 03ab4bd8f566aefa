/*
 * Maps a diagnostic or benchmark kind to a new object of the class that carries it out, handed to
 * the caller as the common base OperationPatternIO. The kind only selects the class and is not
 * passed on to the constructor, so a case paired with the wrong class would build a different
 * operation without any error here. The caller owns the result and has to test it for null before
 * use.
 */
#include "tsl/src/Operation/PatternOperations.h"

#include "tsl/src/Operation/OperationBenchmarkButterflyRead.h"
#include "tsl/src/Operation/OperationBenchmarkButterflyWrite.h"
#include "tsl/src/Operation/OperationBenchmarkRandomRead.h"
#include "tsl/src/Operation/OperationBenchmarkRandomWrite.h"
#include "tsl/src/Operation/OperationBenchmarkSequentialRead.h"
#include "tsl/src/Operation/OperationBenchmarkSequentialWrite.h"
#include "tsl/src/Operation/OperationDiagnosticButterflyRead.h"
#include "tsl/src/Operation/OperationDiagnosticButterflyWrite.h"
#include "tsl/src/Operation/OperationDiagnosticRandomRead.h"
#include "tsl/src/Operation/OperationDiagnosticRandomWrite.h"
#include "tsl/src/Operation/OperationDiagnosticSequentialRead.h"
#include "tsl/src/Operation/OperationDiagnosticSequentialWrite.h"

namespace TSL {

std::unique_ptr<OperationPatternIO> createPatternOperation(
    EOperationKind kind, std::string deviceIdentifier, DeviceIdentity identity)
{
    // The identifier and identity arrive by value and are moved on; as a single case runs, they
    // are moved from at most once.
    switch (kind) {
    case okDiagnosticSequentialRead:
        return std::make_unique<OperationDiagnosticSequentialRead>(
            std::move(deviceIdentifier), std::move(identity));
    case okDiagnosticRandomRead:
        return std::make_unique<OperationDiagnosticRandomRead>(
            std::move(deviceIdentifier), std::move(identity));
    case okDiagnosticButterflyRead:
        return std::make_unique<OperationDiagnosticButterflyRead>(
            std::move(deviceIdentifier), std::move(identity));
    // The three kinds from here on write, so isWriteOperation is true for them and the worker
    // opens their device for writing.
    case okDiagnosticSequentialWrite:
        return std::make_unique<OperationDiagnosticSequentialWrite>(
            std::move(deviceIdentifier), std::move(identity));
    case okDiagnosticRandomWrite:
        return std::make_unique<OperationDiagnosticRandomWrite>(
            std::move(deviceIdentifier), std::move(identity));
    case okDiagnosticButterflyWrite:
        return std::make_unique<OperationDiagnosticButterflyWrite>(
            std::move(deviceIdentifier), std::move(identity));
    // The benchmarks repeat the order of the diagnostics six values higher: random read is 1 there
    // and 7 here.
    case okBenchmarkSequentialRead:
        return std::make_unique<OperationBenchmarkSequentialRead>(
            std::move(deviceIdentifier), std::move(identity));
    case okBenchmarkRandomRead:
        return std::make_unique<OperationBenchmarkRandomRead>(
            std::move(deviceIdentifier), std::move(identity));
    case okBenchmarkButterflyRead:
        return std::make_unique<OperationBenchmarkButterflyRead>(
            std::move(deviceIdentifier), std::move(identity));
    case okBenchmarkSequentialWrite:
        return std::make_unique<OperationBenchmarkSequentialWrite>(
            std::move(deviceIdentifier), std::move(identity));
    case okBenchmarkRandomWrite:
        return std::make_unique<OperationBenchmarkRandomWrite>(
            std::move(deviceIdentifier), std::move(identity));
    case okBenchmarkButterflyWrite:
        return std::make_unique<OperationBenchmarkButterflyWrite>(
            std::move(deviceIdentifier), std::move(identity));
    // Repair kinds, 12 to 15, end here like values outside the enum. A pattern kind added without
    // its own case would also give null, and this default can keep the compiler from warning about
    // it.
    default:
        return nullptr;
    }
}

} // namespace TSL
