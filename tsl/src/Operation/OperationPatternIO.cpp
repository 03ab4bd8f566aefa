/*
 * Runs a read or write test as a series of equal requests whose order the subclass supplies.
 * prepare turns the parameters into a region and a step count, restarts the subclass's order and
 * fills the buffer for write kinds. Each tick then performs a batch of steps and publishes
 * progress, until the state is no longer osRunning. Region start, length and step count are all
 * kept in whole requests, so no step reaches past the region.
 */
#include "tsl/src/Operation/OperationPatternIO.h"

#include "tsl/src/Operation/PatternRandom.h"
#include "tsl/src/Operation/SectorIO.h"
#include "tsl/src/TSLDevice.h"

#include "application/src/VariableSet.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace TSL {

namespace {

    std::atomic<uint32_t> settleMilliseconds { 100 };

    constexpr uint32_t BlocksPerTick = 1024;
    constexpr uint32_t DefaultBlocksPerOperation = 32;

} // namespace

OperationPatternIO::OperationPatternIO(
    EOperationKind kind, std::string deviceIdentifier, DeviceIdentity identity)
    : OperationIO(kind, std::move(deviceIdentifier), std::move(identity))
    , FWrite(isWriteOperation(kind))
{
}

void OperationPatternIO::setSettleMilliseconds(uint32_t milliseconds) { settleMilliseconds = milliseconds; }

void OperationPatternIO::describe(Translation::VariableSet& variables) const
{
    OperationIO::describe(variables);
    variables.replaceUInt64("OperationBlocksPerOperation", FBlocksPerOperation);
    variables.replaceInt("OperationStartPositionPercent", int32_t(double(FStartPosition) * 100 + 0.1));
    variables.replaceInt("OperationMaxMB", FMaxMB);
    variables.replaceInt("OperationMaxTime", FMaxSeconds);
}

void OperationPatternIO::clampParameters()
{
    // Must run before prepare divides by this value; 0 becomes 32 here instead of a division by
    // zero.
    if (FBlocksPerOperation < 1 || FBlocksPerOperation > 1024)
        FBlocksPerOperation = DefaultBlocksPerOperation;
    if (isBenchmarkOperation(getKind()) && FMaxMB < 1)
        FMaxMB = 1;
    if (FMaxSeconds < 0)
        FMaxSeconds = 0;
    if (!(FStartPosition >= 0)) // NaN too
        FStartPosition = 0;
    if (FStartPosition > 0.99f)
        FStartPosition = 0.99f;
}

ErrorCodes::EResult OperationPatternIO::prepare(TSLDevice* device)
{
    SectorIO::pause(settleMilliseconds);
    PatternRandom::seed(uint32_t(SectorIO::nowMicroseconds() / 1000));
    clampParameters();

    FDevice = device;
    FBlockSize = device ? device->getBlockSize() : 0;
    const uint64_t deviceBlocks = device ? device->getBlockCount() : 0;
    // Blocks at the device's end that do not fill a whole request are left out: 1000010 blocks at
    // 32 a request give 1000000.
    FBlockCount = deviceBlocks / FBlocksPerOperation * FBlocksPerOperation;
    resizeBuffer(size_t(FBlocksPerOperation) * FBlockSize);

    uint64_t length = FBlockCount;
    FRegionStart = 0;
    if (isBenchmarkOperation(getKind()) && FBlockSize != 0) {
        // With 512-byte blocks, 100 MiB is 204800 blocks, or 6400 steps of 32. A smaller device
        // caps the length at its own size.
        length = std::min<uint64_t>(uint64_t(FMaxMB) * 1048576u / FBlockSize, FBlockCount);
        length = length / FBlocksPerOperation * FBlocksPerOperation;
        const EOperationKind kind = getKind();
        if (kind != okBenchmarkRandomRead && kind != okBenchmarkRandomWrite) {
            uint64_t start = uint64_t(float(FBlockCount) * FStartPosition);
            start = start / FBlocksPerOperation * FBlocksPerOperation;
            // A region that would run off the end is moved back, not shortened. With 1000000
            // usable blocks, a length of 204800 and a start at 0.99, the rounded start 989984
            // becomes 795200. The subtraction cannot wrap, because length never exceeds
            // FBlockCount.
            if (start > FBlockCount - length)
                start = FBlockCount - length;
            FRegionStart = start;
        }
    }
    FStepCount = length / FBlocksPerOperation;
    // From here on FBlockCount is the region's length, not the device's; tick measures progress
    // against it. The start had to be worked out before this.
    FBlockCount = length;
    reset(FStepCount);

    if (FWrite) {
        uint8_t* bytes = getBuffer();
        for (size_t i = 0; i < getBufferSize(); ++i)
            bytes[i] = uint8_t(PatternRandom::next() >> 8);
    }
    FNextStep = 0;
    FBlockZeroWritten = false;
    FStepsPerTick = std::max<uint32_t>(BlocksPerTick / FBlocksPerOperation, 1);
    return ErrorCodes::resOK;
}

bool OperationPatternIO::tick(int handle)
{
    OperationStatus status = getStatus();
    if (FWrite && !FBlockZeroWritten) {
        // The device's own first block, outside the region and the measured time.
        FBlockZeroWritten = true;
        if (FBlockSize != 0) {
            const ErrorCodes::EResult result = doWrite(handle, 0, 1);
            if (result != ErrorCodes::resOK) {
                status.FState = osFailed;
                status.FResult = result;
                status.FFailedBlock = 0;
                status.FFailedBlockCount = 1;
                setStatus(status);
                return false;
            }
        }
    }

    ErrorCodes::EResult result = ErrorCodes::resOK;
    startTimer();
    // A batch of 32 steps at 32 blocks each lets the status and the time limit be looked at about
    // every 1024 blocks. With no steps at all the loop is skipped and the tick ends the run.
    for (uint32_t i = 0; i < FStepsPerTick && FNextStep < FStepCount; ++i) {
        const uint64_t first = next() * FBlocksPerOperation + FRegionStart;
        result = FWrite ? doWrite(handle, first, FBlocksPerOperation)
                        : doRead(handle, first, FBlocksPerOperation);
        if (result != ErrorCodes::resOK) {
            // The user is shown where the device failed, not only the log.
            status.FFailedBlock = first;
            status.FFailedBlockCount = FBlocksPerOperation;
            break;
        }
        // Counts successful requests only, so the byte count and position below leave out a failed
        // one.
        ++FNextStep;
    }
    stopTimer();

    const uint64_t elapsed = getElapsed();
    status.FCurrentSector = FNextStep * FBlocksPerOperation;
    const double dataFraction = FBlockCount ? double(status.FCurrentSector) / double(FBlockCount) : 0.0;
    const double timeFraction = FMaxSeconds ? double(elapsed / 1000) / (double(FMaxSeconds) * 1000.0) : 0.0;
    // Whichever limit is nearer drives the progress: 4 s of a 10 s limit with a quarter of the
    // region done shows 0.4.
    status.FProgress = float(std::max(dataFraction, timeFraction));
    status.FElapsed = elapsed;
    status.FIOByteCount = FNextStep * (uint64_t(FBlocksPerOperation) * FBlockSize);
    // The limit is checked once per tick, after the batch, so a run can exceed it by the rest of
    // that batch.
    if ((FMaxSeconds != 0 && elapsed >= uint64_t(FMaxSeconds) * 1000000u) || FNextStep >= FStepCount)
        status.FState = osFinalizing;
    // Comes after the finalizing check so that a failure wins when the time limit is reached in
    // the same tick.
    if (result != ErrorCodes::resOK)
        status.FState = osFailed;
    status.FResult = result;
    setStatus(status);
    return status.FState == osRunning;
}

void OperationPatternIO::finish()
{
    FDevice = nullptr;
    SectorIO::pause(settleMilliseconds);
}

void OperationPatternIO::dumpMembers(Log::ObjectDumper& dumper) const
{
    OperationIO::dumpMembers(dumper);
    dumper.member("FBlocksPerOperation", FBlocksPerOperation)
        .member("FMaxMB", FMaxMB)
        .member("FMaxSeconds", FMaxSeconds)
        .member("FRegionStart", FRegionStart)
        .member("FStepCount", FStepCount);
}

} // namespace TSL
