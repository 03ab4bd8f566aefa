/*
 * Overwrites a device from its first block to its last, one request per tick, in one or more
 * passes. The prepare step takes the geometry from the device, sizes the buffer and seeds the
 * generator, so it has to come before the first tick. A tick returns true while blocks or passes
 * remain and false at the end or on a failed write; the result in the status tells these two
 * apart.
 */
#include "tsl/src/Operation/OperationWipe.h"

#include "tsl/src/Operation/PatternRandom.h"
#include "tsl/src/Operation/SectorIO.h"
#include "tsl/src/TSLDevice.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cstring>

namespace TSL {

namespace {

    constexpr uint32_t BlocksPerTick = 1024;

} // namespace

OperationWipe::OperationWipe(std::string deviceIdentifier, DeviceIdentity identity)
    : OperationIO(okRepairWipe, std::move(deviceIdentifier), std::move(identity))
{
}

ErrorCodes::EResult OperationWipe::prepare(TSLDevice* device)
{
    FPosition = 0;
    FPassIndex = 0;
    FBlockSize = device ? device->getBlockSize() : 0;
    FBlockCount = device ? device->getBlockCount() : 0;
    resizeBuffer(size_t(BlocksPerTick) * FBlockSize);
    // For wmZero these zeros are the data written, as tick refills the buffer only for the random
    // methods.
    if (getBuffer())
        std::memset(getBuffer(), 0, getBufferSize());
    if (FWipeMethod == wmTwoPassRandom)
        setPassCount(2);
    // The generator's state is per thread, so this seed counts only if tick runs on the same
    // thread.
    PatternRandom::seed(uint32_t(SectorIO::nowMicroseconds() / 1000));
    return ErrorCodes::resOK;
}

bool OperationWipe::tick(int handle)
{
    if (FWipeMethod == wmRandom || FWipeMethod == wmTwoPassRandom) {
        uint8_t* bytes = getBuffer();
        for (size_t i = 0; i < getBufferSize(); ++i)
            // The generator gives 15 bits: its top 8 make every byte value.
            bytes[i] = uint8_t(PatternRandom::next() >> 7);
    }
    // The last request of a pass may be shorter: 2500 blocks go as 1024, 1024 and 452.
    const uint32_t count = uint32_t(std::min<uint64_t>(BlocksPerTick, FBlockCount - FPosition));
    ErrorCodes::EResult result = ErrorCodes::resOK;
    if (count != 0) {
        startTimer();
        result = doWrite(handle, FPosition, count);
        stopTimer();
    }
    // A failed request counts nothing: the status names where the writing stopped.
    if (result == ErrorCodes::resOK)
        FPosition += count;

    const int32_t passes = getPassCount();
    OperationStatus status = getStatus();
    const auto store = [&] {
        const double fraction = FBlockCount ? double(FPosition) / double(FBlockCount) : 0.0;
        status.FPassIndex = FPassIndex;
        status.FCurrentSector = FPosition;
        // Of this pass, as every operation's: the views add the passes before it.
        status.FProgress = float(fraction);
        status.FElapsed = getElapsed();
        // Finished passes count too: 200 blocks into the second pass over 1000 blocks of 512
        // bytes, this is 512 * (1000 + 200) = 614400.
        status.FIOByteCount = uint64_t(FBlockSize) * (uint64_t(FPassIndex) * FBlockCount + FPosition);
        status.FResult = result;
        if (result != ErrorCodes::resOK) {
            status.FFailedBlock = FPosition;
            status.FFailedBlockCount = count;
        }
        setStatus(status);
    };
    store();
    if (result != ErrorCodes::resOK)
        return false;
    if (FPosition < FBlockCount)
        return true;
    if (FPassIndex + 1 >= passes)
        return false;
    ++FPassIndex;
    FPosition = 0;
    // Stored again so that the status shows the new pass from 0; the byte count stays the same, as
    // the finished pass now counts through FPassIndex.
    store();
    return true;
}

void OperationWipe::finish() { }

void OperationWipe::dumpMembers(Log::ObjectDumper& dumper) const
{
    OperationIO::dumpMembers(dumper);
    dumper.member("FWipeMethod", int32_t(FWipeMethod))
        .member("FPosition", FPosition)
        .member("FPassIndex", FPassIndex);
}

} // namespace TSL
