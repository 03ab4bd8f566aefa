// ContentRecognition::DefragAssemblyThreads.
#include "defragmenter/src/Defragmenter/DefragAssemblyThreads.h"

#include "defragmenter/src/Defragmenter/DefragContentAnalyzer.h"
#include "foundation/src/Threads/Thread.h"
#include "foundation/src/Utils/DataView.h"

#include <algorithm>
#include <new>
#include <string>

using namespace ContentRecognition;

// Runs file assemblies on a fixed set of threads that share one job queue. submit queues a job,
// run takes the front one, and finish either takes a queued job back for the caller or waits for
// its end. FLock guards the queue, FStop and each state change. FResult and FError are written
// outside the lock but before jsDone is set under it, so whoever has seen jsDone under the lock
// may read them.
class DefragAssemblyThreads::Worker : public Threads::Thread {
public:
    Worker(DefragAssemblyThreads& owner, Utils::DataView& view)
        : FOwner(owner)
        , FView(view)
    {
    }
    ~Worker() override { wait(); }

    int32_t execute() override
    {
        FOwner.run(FView);
        return 0;
    }

private:
    DefragAssemblyThreads& FOwner;
    Utils::DataView& FView;
};

DefragAssemblyThreads::DefragAssemblyThreads(
    uint32_t threads, const ReassemblyOptions::ViewFactory& newView, Utils::DataView& source)
    : FSource(source)
{
    // An empty factory, a null view or a failed start ends the loop with fewer threads, or none;
    // threadCount tells how many run.
    for (uint32_t i = 0; i < threads && newView; ++i) {
        std::unique_ptr<Utils::DataView> view = newView();
        if (!view)
            break;
        auto worker = std::make_unique<Worker>(*this, *view);
        worker->setName("KN assembly " + std::to_string(i + 1));
        if (!worker->start())
            break;
        FViews.push_back(std::move(view));
        FThreads.push_back(std::move(worker));
    }
}

DefragAssemblyThreads::~DefragAssemblyThreads()
{
    {
        const std::lock_guard lock(FLock);
        // Set under the lock, or a worker between testing the condition and going to sleep would
        // miss the notification and never end.
        FStop = true;
        FQueue.clear();
    }
    FWork.notify_all();
    // The threads go before the views they read.
    FThreads.clear();
    FViews.clear();
}

void DefragAssemblyThreads::submit(const std::shared_ptr<Job>& job)
{
    {
        const std::lock_guard lock(FLock);
        job->FState = Job::jsQueued;
        FQueue.push_back(job);
    }
    FWork.notify_one();
}

bool DefragAssemblyThreads::finish(const std::shared_ptr<Job>& job)
{
    std::unique_lock lock(FLock);
    // A cancelled job, back at jsNew, comes here too: the erase finds nothing and the caller still
    // assembles it.
    if (job->FState != Job::jsRunning && job->FState != Job::jsDone) {
        // Not taken yet: the scan's thread is as quick to assemble it as any.
        FQueue.erase(std::remove(FQueue.begin(), FQueue.end(), job), FQueue.end());
        job->FState = Job::jsNew;
        return false;
    }
    FDone.wait(lock, [&job] { return job->FState == Job::jsDone; });
    return true;
}

bool DefragAssemblyThreads::isDone(const Job& job)
{
    const std::lock_guard lock(FLock);
    return job.FState == Job::jsDone;
}

void DefragAssemblyThreads::cancel(const std::shared_ptr<Job>& job)
{
    const std::lock_guard lock(FLock);
    if (job->FState == Job::jsQueued) {
        FQueue.erase(std::remove(FQueue.begin(), FQueue.end(), job), FQueue.end());
        job->FState = Job::jsNew;
    }
}

void DefragAssemblyThreads::run(Utils::DataView& view)
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(FLock);
            FWork.wait(lock, [this] { return FStop || !FQueue.empty(); });
            if (FStop)
                return;
            job = std::move(FQueue.front());
            FQueue.pop_front();
            job->FState = Job::jsRunning;
        }
        job->FAnalyzer->readThrough(view);
        try {
            // An exception must not leave the thread, which would end the process; it is kept in
            // the job instead.
            job->FResult = job->FAnalyzer->assembleFile();
        } catch (...) {
            job->FResult = arFailed;
            job->FError = std::current_exception();
        }
        // The analyzer outlives this thread's view: later reads go through the scan's.
        job->FAnalyzer->readThrough(FSource);
        {
            const std::lock_guard lock(FLock);
            job->FState = Job::jsDone;
        }
        FDone.notify_all();
    }
}
