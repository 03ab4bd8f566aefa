// KNApp::ScanThread: runs one scan of the engine on a thread of its own and is the engine's
// host. Every file the engine finds gets a work file of its size, filled by the engine's writer
// thread and identified once complete; found, completed and cancelled files go to the GUI
// thread as events through a queue of 32, whose full ring holds the scan back until the
// thread is asked to stop. The latest
// progress values are kept for the GUI to read. The scan waits while the user has paused it,
// and while no work file can be made: for lack of access until the user resumes or cancels,
// for lack of space until the user cancels (resume alone does not release it).
//
// The GUI thread calls pause, resume, cancel, the readers and popEvent; the engine calls the
// handlers on the scan thread (addErrorBlocks and currentSector also on its writer thread).
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Threads/BoundedQueue.h"
#include "foundation/src/Threads/Mutex.h"
#include "foundation/src/Threads/Thread.h"
#include "recovery/src/EventHandler.h"
#include "recovery/src/KNApp/ScanThreadEvent.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace KN {
class Korvane;
}

namespace KNApp {

class WorkDirectories;

class ScanThread : public Threads::Thread, public KN::EventHandler {
public:
    /// Nothing runs until start. The engine and the work directories outlive the thread.
    ScanThread(KN::Korvane* engine, std::string deviceName, WorkDirectories& workDirectories);
    /// Stops and joins a running scan; events still queued are deleted with their work files.
    ~ScanThread() override;

    int32_t execute() override;

    bool progress(
        uint64_t position, uint64_t end, uint64_t bytesPerSecondNow, uint64_t bytesPerSecondTotal) override;
    bool addErrorBlocks(uint64_t first, uint32_t count) override;
    bool currentSector(uint64_t first, uint32_t count) override;
    bool fileRecoverable(KN::RecoverableFile* file, KN::FileWriter** writer) override
    {
        return handleFileRecoverableEvent(file, writer);
    }
    bool fileRecoveryCompleted(KN::RecoverableFile* file, KN::FileWriter* writer) override
    {
        return handleFileRecoveryCompletedEvent(file, writer);
    }
    bool fileRecoveryCanceled(KN::RecoverableFile* file, KN::FileWriter* writer) override
    {
        return handleFileRecoveryCanceledEvent(file, writer);
    }

    bool handleFileRecoverableEvent(KN::RecoverableFile* file, KN::FileWriter** writer);
    bool handleFileRecoveryCompletedEvent(KN::RecoverableFile* file, KN::FileWriter* writer);
    bool handleFileRecoveryCanceledEvent(KN::RecoverableFile* file, KN::FileWriter* writer);

    void pause();
    /// Ends a pause and an access suspension, not a space suspension.
    void resume();
    /// Ends a pause and both suspensions: the user freed space or access, so the work file is
    /// tried again (and the scan suspends again when it still fails).
    void resumeAll();
    /// Cancels the engine's scan; ends both suspensions, not a pause.
    void cancel();
    /// True while the engine is held: paused, or suspended and not cancelled.
    bool isPaused() const;
    bool isSpaceSuspended() const;
    bool isAccessSuspended() const;

    /// How long the engine has been held by a waiting handler so far, in microseconds: the
    /// time a pause or a suspension took from the scan.
    uint64_t heldMicros() const;
    /// True while a handler waits.
    bool isHolding() const;
    /// The clock of the held time (microseconds); set before the thread starts.
    void setClock(std::function<uint64_t()> clock) { FClock = std::move(clock); }

    float getCurrentProgress() const;
    uint64_t getBPSNow() const;
    uint64_t getBPSTotal() const;
    uint64_t getCurrentSector() const;
    uint32_t getErrorBlocks() const;
    ErrorCodes::EResult getResult() const;

    /// The oldest event, handed to the caller (who deletes it); null when none is waiting.
    ScanThreadEvent* popEvent() { return FEvents.tryPop(); }

    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    /// Queues an event, waiting for room unless the thread is asked to stop; an event that
    /// cannot be queued is deleted.
    void queue(ScanThreadEvent* event);

private:
    /// Lists the blocks the scan could not read in the log, merged, each counted once.
    void logUnreadableRanges();
    /// Waits while the engine must be held; returns at once on a stop request.
    void hold();
    void wake();

    KN::Korvane* FEngine;
    std::string FDeviceName;
    WorkDirectories& FWorkDirectories;
    Threads::BoundedQueue<ScanThreadEvent> FEvents;

    mutable Threads::Mutex FProgressLock;
    ErrorCodes::EResult FResult = ErrorCodes::resOK;
    float FCurrentProgress = 0;
    uint64_t FBPSNow = 0;
    uint64_t FBPSTotal = 0;
    uint64_t FCurrentSector = 0;
    uint32_t FErrorBlocks = 0;

    // Written by the GUI thread, read by the scan and writer threads.
    std::atomic<bool> FPaused { false };
    std::atomic<bool> FSpaceSuspended { false };
    std::atomic<bool> FAccessSuspended { false };
    std::atomic<bool> FCanceled { false };
    // Lets a held handler wake at once when a flag changes instead of at its next look.
    std::mutex FHoldLock;
    std::condition_variable FHoldChanged;
    // The held time: the scan and writer threads may wait at once, which counts once.
    std::function<uint64_t()> FClock;
    mutable std::mutex FHeldLock;
    int FHolding = 0;
    uint64_t FHeldSince = 0;
    uint64_t FHeldMicros = 0;
};

} // namespace KNApp
