// Threads::Thread over std::thread. The new thread waits behind a gate until start has
// stored everything it needs, as a thread created suspended and then resumed would.
#include "foundation/src/Threads/Thread.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Threads/CurrentThread.h"
#include "foundation/src/Utils/Random.h"
#include "foundation/src/Utils/Time.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace Threads {

class ThreadImpl {
public:
    explicit ThreadImpl(Thread& owner)
        : FOwner(owner)
    {
    }

    void run();
    void join();
    void openGate();

    // Written by the worker once execute has returned and by start before the worker
    // exists; read by the owner.
    std::atomic<bool> FFinished { true };
    // Written by the owner (or anyone), polled by execute.
    std::atomic<bool> FStopRequested { false };
    Thread& FOwner;
    std::thread FThread;
    std::atomic<uint32_t> FThreadId { 0 };
    int32_t FExitCode = 0;
    // execute's result, handed over by the join.
    int32_t FResult = 0;

    mutable std::mutex FNameLock;
    std::string FName;

    std::mutex FGateLock;
    std::condition_variable FGate;
    bool FGateOpen = false;
};

} // namespace Threads

using namespace Threads;

void ThreadImpl::openGate()
{
    // Notified under the lock: once the lock is released the new thread may run to its
    // end, and a body that deletes its own object takes this private part with it.
    std::lock_guard lock(FGateLock);
    FGateOpen = true;
    FGate.notify_one();
}

void ThreadImpl::run()
{
    {
        std::unique_lock lock(FGateLock);
        FGate.wait(lock, [this] { return FGateOpen; });
    }
    const uint32_t id = currentThreadId();
    FThreadId = id;
    // Draws of different threads and runs differ.
    Utils::seedRandom(id ^ Utils::tickCount());
    {
        std::lock_guard lock(FNameLock);
        if (!FName.empty())
            setCurrentThreadName(FName);
    }
    FResult = FOwner.execute();
    FFinished.store(true);
}

void ThreadImpl::join()
{
    if (!FThread.joinable())
        return;
    if (FThread.get_id() == std::this_thread::get_id()) {
        LOG_ERROR(&FOwner) << "A thread cannot wait for itself";
        return;
    }
    try {
        FThread.join();
        FExitCode = FResult;
    } catch (const std::system_error& error) {
        // The thread is gone without a result.
        LOG_ERROR(&FOwner) << "Joining failed: " << error.what();
        FExitCode = -1;
        FThread.detach();
    }
    FThreadId = 0;
}

Thread::Thread()
    : FImpl(std::make_shared<ThreadImpl>(*this))
{
}

Thread::~Thread()
{
    if (FImpl->FThread.joinable() && FImpl->FThread.get_id() == std::this_thread::get_id()) {
        // Destroyed by its own body, which is ending: the worker keeps the private part alive
        // until it has.
        FImpl->FThread.detach();
        return;
    }
    if (!FImpl->FFinished.load()) {
        LOG_ERROR(this) << "Destroyed while running; asking the thread to stop and waiting for it";
        FImpl->FStopRequested = true;
    }
    FImpl->join();
}

bool Thread::start()
{
    if (!FImpl->FFinished.load())
        return false;
    FImpl->join();
    FImpl->FFinished = false;
    FImpl->FStopRequested = false;
    FImpl->FExitCode = 0;
    FImpl->FResult = 0;
    FImpl->FGateOpen = false;
    try {
        FImpl->FThread = std::thread([impl = FImpl] { impl->run(); });
    } catch (const std::system_error& error) {
        LOG_ERROR(this) << "Cannot create a thread: " << error.what();
        FImpl->FThreadId = 0;
        FImpl->FFinished = true;
        return false;
    }
    FImpl->openGate();
    return true;
}

void Thread::wait() { FImpl->join(); }

bool Thread::isRunning()
{
    if (!FImpl->FFinished.load())
        return true;
    FImpl->join();
    return false;
}

void Thread::setPriority(int32_t) { }

void Thread::requestStop() { FImpl->FStopRequested = true; }

bool Thread::stopRequested() const { return FImpl->FStopRequested.load(); }

void Thread::setName(const std::string& name)
{
    std::lock_guard lock(FImpl->FNameLock);
    FImpl->FName = name;
    if (FImpl->FFinished.load())
        return;
    if (FImpl->FThreadId.load() == currentThreadId())
        setCurrentThreadName(name);
    else if (FImpl->FThread.joinable())
        setThreadName(FImpl->FThread, name);
}

std::string Thread::name() const
{
    std::lock_guard lock(FImpl->FNameLock);
    return FImpl->FName;
}

int32_t Thread::exitCode() const { return FImpl->FExitCode; }

uint32_t Thread::threadId() const { return FImpl->FThreadId.load(); }

void Thread::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FFinished", FImpl->FFinished.load())
        .member("FStopRequested", FImpl->FStopRequested.load())
        .member("FThreadId", FImpl->FThreadId.load())
        .member("FExitCode", FImpl->FExitCode)
        .member("FName", name());
}
