/*
 * Keeps what queued jobs have in common: an ID, the device's identity and remembered variables, a
 * status and a stopwatch. The status is copied in and out whole under its lock, so a reader gets
 * one consistent set of values; the other members are used without a lock. Timed sections add up
 * in one total, and the remembered variables stand in for the device in exportDeviceVariables.
 */
#include "tsl/src/Operation/Operation.h"

#include "tsl/src/Operation/SectorIO.h"
#include "tsl/src/TSLDevice.h"

#include "application/src/VariableSet.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <cstdio>
#include <mutex>

namespace TSL {

namespace {

    // Unlocked, and advanced by each construction, so operations must be made on one thread.
    int32_t idCounter = 1;

    // A start below this counts as no open section.
    constexpr uint64_t NoSection = 1000000;

} // namespace

Operation::Operation(EOperationKind kind, std::string deviceIdentifier, DeviceIdentity identity)
    : FKind(kind)
    , FDeviceIdentifier(std::move(deviceIdentifier))
    , FDeviceIdentity(std::move(identity))
    , FID(newID())
{
}

Operation::~Operation() = default;

std::string Operation::newID()
{
    char text[32];
    // Five digits are a minimum: 1 gives ID00001, and 123456 gives ID123456.
    std::snprintf(text, sizeof(text), "ID%05i", idCounter++);
    return text;
}

OperationStatus Operation::getStatus() const
{
    std::lock_guard lock(FStatusLock);
    return FStatus;
}

void Operation::setStatus(const OperationStatus& status)
{
    std::lock_guard lock(FStatusLock);
    FStatus = status;
}

// On pass index 1 of 3 at progress 0.5 this gives 1/3 + 0.5/3 = 0.5. A pass count below one is
// taken as one, which avoids dividing by zero.
float Operation::getOverallProgress(const OperationStatus& status) const
{
    const float passes = float(FPassCount > 0 ? FPassCount : 1);
    return float(status.FPassIndex) / passes + status.FProgress / passes;
}

void Operation::describe(Translation::VariableSet& variables) const
{
    variables.replace("OperationName", operationKindName(FKind));
    variables.replace("OperationIOType", isWriteOperation(FKind) ? "Write" : "Read");
    variables.replace("OperationCategory", operationCategoryName(FKind));
    variables.replaceInt("OperationPassCount", FPassCount);
    variables.replace("OperationThroughputMeasured", "true");
}

void Operation::rememberDevice(const TSLDevice& device)
{
    // Cleared first so that no variable of an earlier call lingers.
    FRememberedDevice.clear();
    device.exportVariables(FRememberedDevice);
}

bool Operation::exportDeviceVariables(const TSLDevice* device, Translation::VariableSet& variables) const
{
    variables.replaceBool("DeviceRemoved", device == nullptr);
    // Once run, by the device as it was at Start: a write that destroyed its file system must
    // not cost the report the label the user knew it by.
    const bool run = getStatus().FState != osPending;
    // A listed device speaks for itself while the operation is pending, and also after a run if
    // nothing was remembered.
    if (device && !(run && !FRememberedDevice.variables().empty())) {
        device->exportVariables(variables);
        return true;
    }
    for (const auto& [name, value] : FRememberedDevice.variables())
        variables.set(name, value);
    // Set after the remembered values so the operation's own identifier stands, even when the
    // result is false.
    variables.set("Identifier", FDeviceIdentifier);
    return !FRememberedDevice.variables().empty();
}

void Operation::startTimer() { FTimerStart = SectorIO::nowMicroseconds(); }

uint64_t Operation::stopTimer()
{
    const uint64_t now = SectorIO::nowMicroseconds();
    // The wall clock may be set back during a run; such a section counts as nothing.
    const uint64_t added = FTimerStart >= NoSection && now > FTimerStart ? now - FTimerStart : 0;
    FElapsedTotal += added;
    // Closes the section, so a second stop adds nothing.
    FTimerStart = 0;
    return added;
}

uint64_t Operation::getElapsed() const
{
    // An open section is counted up to now without being closed.
    if (FTimerStart < NoSection)
        return FElapsedTotal;
    const uint64_t now = SectorIO::nowMicroseconds();
    return FElapsedTotal + (now > FTimerStart ? now - FTimerStart : 0);
}

// Leaves out the status, so dumping takes no lock.
void Operation::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FKind", operationKindName(FKind))
        .member("FDeviceIdentifier", FDeviceIdentifier)
        .member("FID", FID)
        .member("FPassCount", FPassCount);
}

} // namespace TSL
