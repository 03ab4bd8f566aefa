// TSL::OperationThread: the one worker of the diagnostics program. It runs the operations that
// were Pending when the user started the queue, in the order they were queued, opens each
// device once for the whole run through the guarded access (for writing when any of its
// operations writes), and before and after each operation waits until the GUI thread's poll
// has acknowledged its announcement, so the windows can confirm, show and stop the run.
#pragma once

#include "tsl/src/Operation/DeviceHandle.h"

#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Threads/Mutex.h"
#include "foundation/src/Threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DeviceAccess;

namespace TSL {

class Operation;
class OperationManager;
class TSLDevice;

class OperationThread : public Threads::Thread {
public:
    enum EEvent : int32_t { evNone = 0, evStarting = 1, evFinished = 2 };
    struct Announcement {
        EEvent FEvent = evNone;
        std::string FID;
    };

    explicit OperationThread(OperationManager* manager);
    /// Cancels the run and joins the thread: a worker never outlives the queue it works on.
    ~OperationThread() override;

    /// Builds the run list from the manager's Pending operations and starts the thread; false
    /// when nothing was started (nothing Pending). An operation whose device is no longer
    /// listed stays in the run and fails there with resNotReady and its reason, as not run.
    bool start() override;
    int32_t execute() override;

    /// The announcement waiting for its acknowledgement (evNone when none).
    Announcement takeAnnouncement() const;
    /// Clears the announcement last taken and lets the thread go on; cancel stops the run
    /// there. An announcement posted after that take stays for the next one.
    void acknowledge(bool cancel);
    /// Stops the run at the next announcement or tick; safe from any thread.
    void setCancelled() { FCancelled = true; }
    bool isCancelled() const { return FCancelled; }

    /// How long the thread sleeps between looks at its acknowledgement.
    static constexpr uint32_t WaitMilliseconds = 5;

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    using Pair = std::pair<Operation*, TSLDevice*>;
    struct Image {
        std::string FOperationID;
        std::string FPath;
    };

    void runOperation(const Pair& pair);
    void announceStart(const Pair& pair);
    void announceEnd(const Pair& pair);
    /// Failed as cancelled, "not run": an operation the run ended before.
    static void endNotRun(Operation* operation);
    void announce(EEvent event, const std::string& id);
    /// The image file of another queued backup or restore that writing the pair's device would
    /// change; empty when there is none.
    std::string imageOverwrittenBy(const Pair& pair) const;
    void registerHandles(const Pair& pair);
    void addHandleReference(const std::string& identifier, bool write);
    /// reason: the guard's finding when the open was refused.
    ErrorCodes::EResult acquireHandles(
        const Pair& pair, int& handle, std::string& reason, std::string& advice);
    void releaseHandles(const Pair& pair);
    void releaseHandle(const std::string& identifier);
    void cleanupHandles();

    Announcement FAnnouncement; // guarded by FHandshakeLock
    mutable Threads::Mutex FHandshakeLock;
    bool FAcknowledged = false; // guarded by FHandshakeLock
    uint64_t FPosted = 0; // announcements posted; guarded by FHandshakeLock
    mutable uint64_t FTaken = 0; // the one takeAnnouncement saw last; guarded likewise
    OperationManager* FManager; // not owned
    std::vector<Pair> FRunList; // built before the thread starts, read-only after; no device: gone
    std::vector<Image> FImages; // of every queued backup and restore; likewise
    std::map<std::string, DeviceHandle> FHandles; // the worker's alone
    std::unique_ptr<DeviceAccess> FAccess;
    std::atomic<bool> FCancelled { false };
};

} // namespace TSL
