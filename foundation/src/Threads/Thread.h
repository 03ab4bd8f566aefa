// Threads::Thread: the base of every worker thread. A derived class supplies execute;
// start runs it on a new thread, the owner polls isRunning, asks the body to stop through
// a flag that the body polls, and joins with wait. There is no suspend, resume or
// terminate: a thread cannot be paused or ended safely from outside, so a body ends by
// returning, and a body that must pause waits on its own flags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace Threads {

class ThreadImpl;

class Thread {
public:
    Thread();
    /// A thread that still runs is asked to stop and joined; it is never killed, since a
    /// killed thread would leave the heap or the log locks held. Derived classes stop and
    /// join their thread in their own destructor: by the time this one runs, the derived
    /// part that execute works on is gone.
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// Runs execute on a new thread. Answers false and changes nothing while a thread of
    /// this object runs; joins a thread that ended without being joined first. Every start
    /// clears the stop request and the exit code. False when no thread could be created.
    virtual bool start();

    /// The thread's body; its result becomes the exit code.
    virtual int32_t execute() = 0;

    /// Blocks until the thread has ended and keeps its exit code; at once when no thread
    /// is held.
    void wait();

    /// True while execute has not returned; once it has, joins the thread.
    bool isRunning();

    /// Levels 0 (idle) to 4 (highest) are accepted and ignored: an unprivileged Linux
    /// process cannot raise a thread's priority again once lowered, and nothing here
    /// depends on priorities.
    void setPriority(int32_t level);

    /// Asks execute to return; execute polls stopRequested. Safe from any thread.
    void requestStop();
    bool stopRequested() const;

    /// Stores the name and gives it to the system thread (cut to 15 bytes), where debuggers,
    /// top and /proc show it. Called from execute, from the owner, or before start.
    void setName(const std::string& name);
    std::string name() const;

    /// 0 from start until the thread is joined, then execute's result; -1 when the thread
    /// could not be joined.
    int32_t exitCode() const;

    /// The system's id of the running thread; 0 when none is held.
    uint32_t threadId() const;

    /// Derived threads write these first, then their own.
    virtual void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    // Shared with the running thread, which may outlive an object that its own body destroys.
    std::shared_ptr<ThreadImpl> FImpl;
};

} // namespace Threads
