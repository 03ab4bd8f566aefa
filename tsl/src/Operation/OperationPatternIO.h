// TSL::OperationPatternIO: the run of the diagnostics and benchmarks. It visits the steps of a
// region of the device (the whole device for a diagnostic, a size in MiB at a start position
// for a benchmark) in the order of its subclass, one request of FBlocksPerOperation blocks a
// step, about 1024 blocks a tick, and ends at the region's end, the time limit or the first
// failing request. Write kinds write one pseudo-random buffer (bytes below 128) everywhere.
#pragma once

#include "tsl/src/Operation/OperationIO.h"

#include <cstdint>

namespace TSL {

class OperationPatternIO : public OperationIO {
public:
    /// Adds "OperationBlocksPerOperation", "OperationStartPositionPercent", "OperationMaxMB"
    /// and "OperationMaxTime".
    void describe(Translation::VariableSet& variables) const override;
    ErrorCodes::EResult prepare(TSLDevice* device) override;
    bool tick(int handle) override;
    void finish() override;

    /// Starts the order over for steps 0 to n-1.
    virtual void reset(uint64_t n) = 0;
    /// The next step index; at most n calls after a reset.
    virtual uint64_t next() = 0;

    uint32_t FBlocksPerOperation = 1;
    float FStartPosition = 0; // fraction of the device where a benchmark's region starts
    int32_t FMaxMB = 0; // a benchmark's region
    int32_t FMaxSeconds = 0; // a benchmark's time limit; 0 for none

    uint64_t getRegionStart() const { return FRegionStart; }
    uint64_t getStepCount() const { return FStepCount; }
    uint32_t getStepsPerTick() const { return FStepsPerTick; }

    /// The settling pause before a run and after it; tests shorten it.
    static void setSettleMilliseconds(uint32_t milliseconds);

    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    OperationPatternIO(EOperationKind kind, std::string deviceIdentifier, DeviceIdentity identity);

private:
    /// Parameters a page or a stored default may have left out of range, brought into it.
    void clampParameters();

    uint64_t FRegionStart = 0;
    uint64_t FStepCount = 0;
    uint64_t FNextStep = 0;
    uint32_t FStepsPerTick = 1;
    TSLDevice* FDevice = nullptr; // not owned; bound from prepare to finish
    bool FWrite = false;
    bool FBlockZeroWritten = false;
};

} // namespace TSL
