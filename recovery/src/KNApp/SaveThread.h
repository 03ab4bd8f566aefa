// KNApp::SaveThread: brings finished work files to their places in the user's save folder, on a
// thread of its own, one job after another in the order queued. A file is moved where work file
// and target share a file system (its data is not copied), otherwise copied into a target
// reserved at full size first, synced with its folder, and only then is the work file deleted.
// An existing target is never replaced. Every job gives a started event and then a completed or
// a failed one; after an out-of-space or access-denied failure the thread pauses itself until
// the owner has asked the user and lifts the pause.
//
// A target is a folder and one name in it: the file is made or moved in relative to the open
// folder and never through a link, so it cannot land anywhere else.
//
// The GUI thread calls queueSave, setPaused and popEvent; the destructor ends the thread, also
// one that waits on a full event queue.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Threads/BoundedQueue.h"
#include "foundation/src/Threads/Thread.h"
#include "recovery/src/KNApp/SaveThreadEvent.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace KNApp {

class SaveThread : public Threads::Thread {
public:
    /// pretendSaveErrors: one job in 100 fails as out of space, one as access denied and one
    /// with another error, each logged as such (for trying the failure paths). Nothing runs
    /// until start.
    explicit SaveThread(bool pretendSaveErrors = false);
    /// Ends the thread after the file it works on; jobs not begun are dropped, events not taken
    /// are deleted.
    ~SaveThread() override;

    /// Appends a job: the work file (also the events' key) to the target path (a folder, '/',
    /// and the file's name in it).
    void queueSave(const std::string& workFile, const std::string& target);
    /// Takes the jobs not begun out of the queue, in their order (the owner queues them again,
    /// perhaps with other targets).
    std::deque<std::pair<std::string, std::string>> takeJobs();

    /// Set by the thread after an out-of-space or access-denied failure; the owner clears it
    /// once it has queued the file again. No job is taken while it is set.
    void setPaused(bool paused);
    bool isPaused() const { return FPaused.load(); }

    /// The oldest event, handed to the caller (who deletes it); null when none is waiting.
    SaveThreadEvent* popEvent() { return FEvents.tryPop(); }

    int32_t execute() override;

    /// Saves one file and reports it (started, then completed or failed).
    void doSave(const std::string& workFile, const std::string& target);
    /// The copy path: the target made new at full size, filled, synced, then the work file
    /// deleted. The work file stays after every failure; a target this call made goes again.
    ErrorCodes::EResult doCopyAndDelete(const std::string& source, const std::string& target,
        bool fakeAccessDenied, bool fakeOutOfSpace, bool fakeOtherError);

    /// A copy goes in pieces of at most this many bytes.
    static constexpr uint32_t CopyPiece = uint32_t(1) << 30;
    /// A file larger than this is copied in pieces of this size, with a progress event after
    /// each.
    static constexpr uint32_t ProgressPiece = uint32_t(8) << 20;

    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    /// What the destructor does: asks the thread to stop, takes events (deleting them) so that
    /// a thread waiting on a full queue can go on, and joins it. A derived class whose members
    /// the thread uses calls it from its own destructor.
    void shutDown();
    /// The fault-injection draw, 0 to 99: 0 out of space, 1 access denied, 2 another error.
    virtual uint32_t drawFault();

private:
    /// Queues an event; one the queue cannot take is deleted.
    void report(SaveThreadEvent* event);
    void wake();

    Threads::BoundedQueue<SaveThreadEvent> FEvents;
    std::mutex FJobLock;
    std::condition_variable FJobsChanged;
    std::deque<std::pair<std::string, std::string>> FJobs;
    std::atomic<bool> FPaused { false };
    const bool FPretendSaveErrors;
};

} // namespace KNApp
