// KN::WriterThread: copies the bytes of every accepted file from the scan's read cache into
// the host's KN::FileWriter while the scan goes on. Requests come from the scan thread through
// one lock-free queue and go back through another, failed or not, exactly once each; the scan
// thread collects them and reports them to the host. It reads through a view of its own over
// the scan's cache, so it mostly finds the chunks the scan has just read. With more than one
// thread, helpers (KN::WriterHelper) take requests from the same queue, each file whole on one
// thread, so that files are copied side by side and may come back in another order. Bytes of
// the source that cannot be read cost only themselves: they are written as zeros and listed in
// the request, which comes back whole; a device that went away fails the file.
#pragma once

#include "deviceutils/src/LockFreeQueue.h"
#include "foundation/src/Threads/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace DeviceUtils {
class BlockReaderCacheNew;
class BlockReaderCacheViewNew;
}

namespace KN {

class FileWriter;
class RecoverableFile;
class WriterHelper;
struct WriteRequest;

class WriterThread : public Threads::Thread {
public:
    using ExtentList = std::vector<std::pair<uint64_t, uint64_t>>;

    /// Starts the thread at once, with threadCount - 1 helpers (at least none). The offset is
    /// subtracted from every extent offset.
    WriterThread(
        std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache, uint64_t virtualOffset, uint32_t threadCount = 1);
    /// Cancels, stops and joins the threads, then frees the requests still returned (without
    /// calling the host).
    ~WriterThread() override;

    /// Queues a copy of the request; never refuses (a node is allocated when none is free).
    bool submit(const ExtentList& extents, RecoverableFile* file, FileWriter* writer);
    /// Queues the request only when a free node is at hand; false and nothing queued otherwise.
    bool trySubmit(const ExtentList& extents, RecoverableFile* file, FileWriter* writer);
    /// Adds free nodes to the request queue.
    void reserve(uint32_t count);
    /// Requests queued and not yet collected. Scan thread only.
    uint32_t getPendingCount() const { return FRequestCount.load(std::memory_order_relaxed); }
    /// A returned request, now the caller's; pending is decremented. False when none is back.
    bool popFinished(WriteRequest*& request);
    /// One collection step without host calls: the returned file, writer and failed flag.
    bool takeFinished(RecoverableFile*& file, FileWriter*& writer, bool& failed);
    /// Every request still to be processed comes back failed with abort called; copies in
    /// progress stop after their current piece. Safe from any thread.
    void cancel();
    bool isCancelled() const { return FCancel.load(); }
    /// The lowest view position a pending request still reads: the slowest copy's next
    /// piece or a later extent of its file, or the start of a request no thread took yet.
    /// NotCopying while none is pending. Scan thread only (it alone submits).
    uint64_t getCopyPosition();
    static constexpr uint64_t NotCopying = ~uint64_t(0);
    uint32_t threadCount() const { return FThreadCount; }

    /// Runs the copies of the first thread; once stopped, joins the helpers and returns what
    /// is still queued failed.
    int32_t execute() override;
    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    friend class WriterHelper;
    // Where each thread's copy reads next; one cache line each, as every piece writes it.
    struct alignas(64) CopySlot {
        std::atomic<uint64_t> FPosition { NotCopying };
    };

    /// One thread's loop: takes requests until a stop is asked for.
    void work(uint32_t slot);
    /// Takes the next request off the queue and counts it as taken, after marking where it
    /// starts as the thread's copy position (when given).
    bool take(WriteRequest*& request, std::atomic<uint64_t>* copyPosition);
    /// Remembers where a request just queued starts reading.
    void noteQueued(const ExtentList& extents);
    /// Drops the starts of the requests taken since.
    void forgetTaken();
    /// The lowest view position the extents read, NotCopying for none.
    uint64_t lowestStart(const ExtentList& extents) const;
    void copy(WriteRequest& request, DeviceUtils::BlockReaderCacheViewNew& view,
        std::atomic<uint64_t>& copyPosition);

    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> FCache;
    uint64_t FVirtualOffset = 0;
    // 101 nodes each, one of them the dummy.
    Threads::LockFreeQueue<WriteRequest*> FRequests { 100 };
    Threads::LockFreeQueue<WriteRequest*> FFinished { 100 };
    // Changed on the scan thread only; atomic because dumps read it from any thread.
    std::atomic<uint32_t> FRequestCount { 0 };
    std::atomic<bool> FCancel { false };
    // Requests taken off the queue by any thread. The queue hands them out in the order they
    // were queued, so the ones past this count are still waiting.
    std::atomic<uint64_t> FTaken { 0 };
    // Scan thread only: where each request queued and perhaps not yet taken starts, oldest
    // first; the first one is request number FQueuedBase.
    std::deque<uint64_t> FQueuedStarts;
    uint64_t FQueuedBase = 0;
    uint32_t FThreadCount = 1;
    std::unique_ptr<CopySlot[]> FCopySlots;
    // Made last: they run on everything above.
    std::vector<std::unique_ptr<WriterHelper>> FHelpers;
};

} // namespace KN
