// TSL::Operation: one queued job of the diagnostics program on one device. The wizard makes it
// on the GUI thread with the device's identity as chosen then; the operation thread runs
// prepare, tick until it answers false, and finish; the windows read its status, which only
// the operation's own lock guards.
#pragma once

#include "tsl/src/DeviceIdentity.h"
#include "tsl/src/Operation/OperationStatus.h"
#include "tsl/src/Operation/OperationTypes.h"

#include "application/src/VariableSet.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Threads/Mutex.h"

#include <cstdint>
#include <string>

namespace Log {
class ObjectDumper;
}
namespace TSL {

class TSLDevice;

class Operation {
public:
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    virtual ~Operation();

    /// "OperationName", "OperationIOType", "OperationCategory", "OperationPassCount"; each
    /// subclass adds its own after its base's.
    virtual void describe(Translation::VariableSet& variables) const;
    /// Binds the device (not owned, valid until finish) and sets the run up.
    virtual ErrorCodes::EResult prepare(TSLDevice* device) = 0;
    /// One slice of the work on the open device; true while the operation wants more.
    virtual bool tick(int handle) = 0;
    /// Always called, also after a failed prepare.
    virtual void finish() = 0;

    OperationStatus getStatus() const;
    void setStatus(const OperationStatus& status);

    EOperationKind getKind() const { return FKind; }
    const std::string& getDeviceIdentifier() const { return FDeviceIdentifier; }
    /// What the device was when the user chose it; the operation thread opens only that.
    const DeviceIdentity& getDeviceIdentity() const { return FDeviceIdentity; }
    const std::string& getID() const { return FID; }
    /// The device's variables as they were when it was queued or the run started (path, model,
    /// serial, label, size): what names it once it has run or gone from the list. GUI thread only.
    void rememberDevice(const TSLDevice& device);
    /// The same from variables kept elsewhere (a run of an earlier start).
    void rememberDevice(const Translation::VariableSet& variables) { FRememberedDevice = variables; }
    /// The device's present variables while it is listed and the operation waits, else those
    /// remembered, with "DeviceRemoved" telling whether it is listed; false when neither is known.
    bool exportDeviceVariables(const TSLDevice* device, Translation::VariableSet& variables) const;
    int32_t getPassCount() const { return FPassCount; }
    /// The fraction of all passes for a status whose progress counts one pass.
    float getOverallProgress(const OperationStatus& status) const;

    /// "ID%05i" of a counter that starts at 1; GUI thread only.
    static std::string newID();

    /// Timed sections around device I/O only, in microseconds of the system clock.
    void startTimer();
    uint64_t stopTimer();
    uint64_t getElapsed() const;

    virtual void dumpMembers(Log::ObjectDumper& dumper) const;

protected:
    Operation(EOperationKind kind, std::string deviceIdentifier, DeviceIdentity identity);
    void setPassCount(int32_t passCount) { FPassCount = passCount; }

private:
    const EOperationKind FKind;
    const std::string FDeviceIdentifier;
    const DeviceIdentity FDeviceIdentity;
    const std::string FID;
    Translation::VariableSet FRememberedDevice;
    OperationStatus FStatus; // guarded by FStatusLock
    mutable Threads::Mutex FStatusLock;
    uint64_t FElapsedTotal = 0;
    uint64_t FTimerStart = 0; // 0 while no section is open
    int32_t FPassCount = 1;
};

} // namespace TSL
