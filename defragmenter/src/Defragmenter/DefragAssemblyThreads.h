// ContentRecognition::DefragAssemblyThreads: threads that assemble files whose headers the
// reassembly manager has found ahead of the scan. Each thread reads through a view of its own;
// the manager takes every result on the scan's thread, in header order, when the scan reaches
// the header, so that what it delivers does not depend on the threads' timing.
#pragma once

#include "contentrecognition/src/ReassemblyOptions.h"
#include "defragmenter/src/Defragmenter/EAssembleResult.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace Utils {
class DataView;
}

namespace ContentRecognition {

class DefragContentAnalyzer;

class DefragAssemblyThreads {
public:
    /// One file to assemble. The threads touch it only between submit and the end of its
    /// assembly; its fields are read after finish.
    struct Job {
        std::shared_ptr<DefragContentAnalyzer> FAnalyzer;
        EAssembleResult FResult = arFailed;
        /// What left the analyzer's assembleFile, to be raised again on the scan's thread.
        std::exception_ptr FError;
        /// Guarded by the threads' lock.
        enum EState { jsNew, jsQueued, jsRunning, jsDone } FState = jsNew;
    };

    /// Starts the threads, each with a view from newView; source: the view the analyzers read
    /// again once their assembly is done (not owned; it outlives this object). No thread
    /// starts where newView gives no view.
    DefragAssemblyThreads(uint32_t threads, const ReassemblyOptions::ViewFactory& newView, Utils::DataView& source);
    /// Lets the running assemblies end, then joins the threads; queued jobs are dropped.
    ~DefragAssemblyThreads();
    DefragAssemblyThreads(const DefragAssemblyThreads&) = delete;
    DefragAssemblyThreads& operator=(const DefragAssemblyThreads&) = delete;

    uint32_t threadCount() const { return uint32_t(FThreads.size()); }

    /// Queues the job behind the others.
    void submit(const std::shared_ptr<Job>& job);
    /// True once a thread has assembled the job (waiting for that when it runs); false when it
    /// was still queued: it is taken off the queue and the caller assembles it.
    bool finish(const std::shared_ptr<Job>& job);
    /// True once a thread has assembled the job.
    bool isDone(const Job& job);
    /// Takes a queued job off the queue; a running one ends unheeded.
    void cancel(const std::shared_ptr<Job>& job);

private:
    class Worker;

    void run(Utils::DataView& view);

    Utils::DataView& FSource;
    std::mutex FLock;
    std::condition_variable FWork;
    std::condition_variable FDone;
    bool FStop = false;
    std::deque<std::shared_ptr<Job>> FQueue;
    std::vector<std::unique_ptr<Utils::DataView>> FViews;
    std::vector<std::unique_ptr<Worker>> FThreads;
};

} // namespace ContentRecognition
