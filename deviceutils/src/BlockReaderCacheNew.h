// DeviceUtils::BlockReaderCacheNew: a read-ahead cache of fixed-size chunks over a block
// reader, filled by a reader thread of its own. The thread reads first the chunk a caller
// waits for and, while nobody waits, reads ahead of the last chunk handed out (hit or miss).
// Callers get chunks as shared handles that pin them; unpinned chunks are dropped oldest
// first while the table holds more than the memory limit. Chunk buffers are recycled and
// their memory is kept until the cache goes, so a scan allocates only while the table grows.
//
// Every block the thread reads is reported exactly once, a readable run to the
// ReadCompletionHandler and an unreadable one to the DefectHandler, on a thread that asked
// for a chunk, outside every cache lock. A chunk that fails to read is read again in smaller
// runs down to single blocks, so that one bad sector costs only its own block. A block that
// failed that single read is remembered: a chunk read again later (evicted, then asked for by
// another reader) skips it, so a bad sector is read at most twice and reported once.
//
// The owner keeps the cache alive longer than every view, handle and running getChunk, and
// calls flushReports before it destroys the cache.
#pragma once

#include "deviceutils/src/BlockReaderCacheEntry.h"
#include "deviceutils/src/BlockReaderCacheReport.h"
#include "deviceutils/src/BlockReaderCacheStatistics.h"
#include "deviceutils/src/ChunkMemory.h"
#include "deviceutils/src/LockFreeQueue.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Utils/BlockReader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace DeviceUtils {

class BlockReaderCacheChunk;
class BlockReaderCacheThread;
class DefectHandler;
class ReadCompletionHandler;
struct BlockReaderCacheRequest;

class BlockReaderCacheNew {
public:
    static constexpr uint64_t DefaultMemoryLimit = 536870912;
    static constexpr uint64_t DefaultReadAheadBytes = 134217728;

    /// Starts the reader thread. A chunk size that is 0 or not a multiple of the source's
    /// block size is refused: the cache then starts no thread, has no chunks, and status
    /// answers resInvalidConfiguration.
    BlockReaderCacheNew(std::shared_ptr<Utils::BlockReader> source, uint32_t chunkSize);
    /// Answers requests still queued with resCancelled, then stops and joins the thread. Reports
    /// not yet delivered are dropped: call flushReports first.
    ~BlockReaderCacheNew();

    BlockReaderCacheNew(const BlockReaderCacheNew&) = delete;
    BlockReaderCacheNew& operator=(const BlockReaderCacheNew&) = delete;

    /// The cache over the source, or resInvalidConfiguration (and none) for a chunk size the
    /// source's blocks do not divide.
    static ErrorCodes::EResult create(std::shared_ptr<Utils::BlockReader> source, uint32_t chunkSize,
        std::shared_ptr<BlockReaderCacheNew>& cache);

    ErrorCodes::EResult status() const { return FStatus; }

    /// Set by the owner after construction and before the first request.
    void setMemoryLimit(uint64_t bytes) { FMemoryLimit = bytes; }
    void setReadAheadChunks(uint32_t chunks) { FReadAheadChunks = chunks; }
    /// Handlers are not owned. A report whose handler is not set is dropped.
    void setReadCompletionHandler(ReadCompletionHandler* handler) { FReadCompletionHandler = handler; }
    void setDefectHandler(DefectHandler* handler) { FDefectHandler = handler; }

    uint32_t chunkSize() const { return FChunkSize; }
    uint64_t chunkCount() const { return FChunkCount; }
    /// The source's block count.
    uint64_t blockCount() const { return FSourceBlockCount; }
    uint32_t blockSize() const { return FSourceBlockSize; }
    const std::shared_ptr<Utils::BlockReader>& reader() const { return FSource; }

    /// The chunk, pinned while the handle lives; empty when no block of it could be read, when
    /// the index is at or past the chunk count, or when the cache is being destroyed. Any
    /// number of threads may call it at once.
    std::shared_ptr<BlockReaderCacheChunk> getChunk(uint64_t index);
    /// The same; when it answers none, failure says why (the read's result for a chunk of which
    /// nothing could be read, resNotReady when the device went away, resCancelled while the
    /// cache is being destroyed).
    std::shared_ptr<BlockReaderCacheChunk> getChunk(uint64_t index, ErrorCodes::EResult& failure);

    /// Delivers every queued report on the calling thread.
    void flushReports();

    /// Requests pushed for the reader thread and not yet taken by it.
    int32_t queuedRequests() const { return FPendingRequests.load(); }

    /// Counters since construction, for tests and tools.
    const BlockReaderCacheStatistics& totalStatistics() const { return FTotal; }

private:
    friend class BlockReaderCacheChunk;
    friend class BlockReaderCacheThread;

    void threadMain();
    void requestLoop();
    BlockReaderCacheEntry* readAndAdd(uint64_t index);
    void readSingleBlocks(
        uint64_t first, uint32_t count, uint8_t* buffer, std::vector<BlockReaderCacheReport>& runs);
    /// Reads [first, first + count) into buffer (at block first), in single blocks when the run
    /// fails as a whole.
    void readRun(uint64_t first, uint32_t count, uint8_t* buffer, std::vector<BlockReaderCacheReport>& runs);
    /// The known bad runs that overlap [first, first + count), clipped to it, in order.
    std::vector<BlockReaderCacheReport> knownBadRuns(uint64_t first, uint32_t count) const;
    /// Reads up to four chunks from index on; answers how far the window may move.
    uint32_t readAhead(uint64_t index);
    void evictChunks();
    void markReleased(BlockReaderCacheEntry& entry);
    void answer(BlockReaderCacheRequest& request, BlockReaderCacheEntry& entry);
    void idleWait();
    uint8_t* takeBuffer();
    /// The bytes of one block that chunk buffers are carved from: at least one chunk.
    size_t bufferBlockBytes() const { return std::max<size_t>(1, ChunkMemoryGranule / FChunkSize) * FChunkSize; }
    void cancelQueuedRequests();
    void writeStatistics();
    template <class F> void bothStatistics(F&& change);

    BlockReaderCacheStatistics FPeriod;
    BlockReaderCacheStatistics FTotal;
    // Set by the owner while the thread runs.
    std::atomic<uint64_t> FMemoryLimit { DefaultMemoryLimit };
    std::atomic<uint32_t> FReadAheadChunks { 0 };
    uint64_t FReleaseCounter = 0;
    uint64_t FChunkCount = 0;
    std::atomic<int32_t> FPendingRequests { 0 };
    static constexpr uint64_t NoChunk = ~uint64_t(0);
    // The chunk a caller last found in the table, for the reader thread's window.
    std::atomic<uint64_t> FLastHit { NoChunk };
    std::mutex FStatisticsLock;
    std::shared_ptr<Utils::BlockReader> FSource;
    uint32_t FChunkSize = 0;
    uint32_t FSourceBlockSize = 0;
    uint64_t FSourceBlockCount = 0;
    ErrorCodes::EResult FStatus = ErrorCodes::resOK;
    std::unique_ptr<BlockReaderCacheThread> FThread;
    std::atomic<bool> FStop { false };
    // Free chunk buffers, carved from FBufferBlocks; touched by the reader thread only.
    std::vector<uint8_t*> FSpares;
    // The memory of every chunk buffer, kept until the cache goes (see takeBuffer), then given
    // back to the system.
    std::vector<void*> FBufferBlocks;
    std::map<uint64_t, std::unique_ptr<BlockReaderCacheEntry>> FTable;
    // Blocks that failed their single read, by first block: never read again. Touched by the
    // reader thread only.
    std::map<uint64_t, BlockReaderCacheReport> FKnownBad;
    std::mutex FTableLock;
    std::map<uint64_t, uint64_t> FReleaseList;
    std::mutex FReleaseLock;
    Threads::LockFreeQueue<BlockReaderCacheRequest*> FRequests { 128 };
    std::deque<BlockReaderCacheReport> FReports;
    std::mutex FReportLock;
    ReadCompletionHandler* FReadCompletionHandler = nullptr; // not owned
    DefectHandler* FDefectHandler = nullptr; // not owned
    // Wakes the idle reader thread at once when a request arrives.
    std::mutex FWakeLock;
    std::condition_variable FWake;
};

} // namespace DeviceUtils
