#include "deviceutils/src/BlockReaderCacheNew.h"

#include "deviceutils/src/BlockReaderCacheChunk.h"
#include "deviceutils/src/BlockReaderCacheRequest.h"
#include "deviceutils/src/BlockReaderCacheThread.h"
#include "deviceutils/src/ChunkMemory.h"
#include "deviceutils/src/DefectHandler.h"
#include "deviceutils/src/ReadCompletionHandler.h"
#include "deviceutils/src/Stopwatch.h"
#include "foundation/src/Log/LogMacros.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <new>

using namespace DeviceUtils;

namespace {

constexpr uint32_t ReadAheadGroup = 4;
constexpr uint64_t StatisticsPeriod = 1000;

// Appends a run, joining it to the previous one when it continues it with the same result.
void appendRun(std::vector<BlockReaderCacheReport>& runs, ErrorCodes::EResult result, uint64_t first, uint32_t count)
{
    if (!runs.empty()) {
        BlockReaderCacheReport& last = runs.back();
        if (last.FResult == result && last.FFirstBlock + last.FBlockCount == first) {
            last.FBlockCount += count;
            return;
        }
    }
    runs.push_back({ result, first, count });
}

} // namespace

BlockReaderCacheNew::BlockReaderCacheNew(std::shared_ptr<Utils::BlockReader> source, uint32_t chunkSize)
    : FSource(std::move(source))
    , FChunkSize(chunkSize)
{
    FPeriod.clear();
    FTotal.clear();
    if (FSource) {
        FSourceBlockSize = FSource->blockSize();
        FSourceBlockCount = FSource->blockCount();
    }
    // A chunk that does not hold whole blocks would make chunks overlap or skip bytes.
    if (!FSource || chunkSize == 0 || FSourceBlockSize == 0 || chunkSize % FSourceBlockSize != 0) {
        LOG_ERROR(this) << "chunk size " << chunkSize << " is not a multiple of the block size "
                        << FSourceBlockSize;
        FStatus = ErrorCodes::resInvalidConfiguration;
        return;
    }
    const unsigned __int128 bytes = static_cast<unsigned __int128>(FSourceBlockCount) * FSourceBlockSize;
    FChunkCount = uint64_t((bytes + chunkSize - 1) / chunkSize);
    FReadAheadChunks = uint32_t(DefaultReadAheadBytes / chunkSize);
    FThread = std::make_unique<BlockReaderCacheThread>(*this);
    FThread->setPriority(4);
    if (!FThread->start())
        throw std::bad_alloc();
}

BlockReaderCacheNew::~BlockReaderCacheNew()
{
    if (!FThread)
        return;
    FStop = true;
    // The thread takes no request once it has seen the stop flag, so the queued ones are
    // answered at once, even while the thread still hangs in a device read.
    cancelQueuedRequests();
    {
        const std::lock_guard lock(FWakeLock);
    }
    FWake.notify_all();
    FThread.reset();
    cancelQueuedRequests();
    FTable.clear();
    for (void* block : FBufferBlocks)
        releaseChunkMemory(block, bufferBlockBytes());
}

void BlockReaderCacheNew::cancelQueuedRequests()
{
    BlockReaderCacheRequest* request = nullptr;
    while (FRequests.pop(request))
        request->answer(ErrorCodes::resCancelled, nullptr);
}

ErrorCodes::EResult BlockReaderCacheNew::create(std::shared_ptr<Utils::BlockReader> source, uint32_t chunkSize,
    std::shared_ptr<BlockReaderCacheNew>& cache)
{
    auto made = std::make_shared<BlockReaderCacheNew>(std::move(source), chunkSize);
    if (made->status() != ErrorCodes::resOK) {
        cache.reset();
        return made->status();
    }
    cache = std::move(made);
    return ErrorCodes::resOK;
}

template <class F> void BlockReaderCacheNew::bothStatistics(F&& change)
{
    change(FPeriod);
    change(FTotal);
}

std::shared_ptr<BlockReaderCacheChunk> BlockReaderCacheNew::getChunk(uint64_t index)
{
    ErrorCodes::EResult failure = ErrorCodes::resOK;
    return getChunk(index, failure);
}

std::shared_ptr<BlockReaderCacheChunk> BlockReaderCacheNew::getChunk(
    uint64_t index, ErrorCodes::EResult& failure)
{
    failure = FStatus;
    if (FStatus != ErrorCodes::resOK)
        return {};
    if (FPeriod.FRequests.load(std::memory_order_relaxed) == StatisticsPeriod) {
        const std::lock_guard lock(FStatisticsLock);
        if (FPeriod.FRequests.load(std::memory_order_relaxed) == StatisticsPeriod) {
            writeStatistics();
            FPeriod.clear();
        }
    }
    bothStatistics([](BlockReaderCacheStatistics& s) { ++s.FRequests; });

    std::shared_ptr<BlockReaderCacheChunk> chunk;
    {
        const std::lock_guard lock(FTableLock);
        if (const auto found = FTable.find(index); found != FTable.end()) {
            BlockReaderCacheEntry& entry = *found->second;
            bothStatistics([](BlockReaderCacheStatistics& s) { ++s.FImmediateHits; });
            {
                const std::lock_guard entryLock(entry.FLock);
                if (entry.FUseCount == 0)
                    bothStatistics([](BlockReaderCacheStatistics& s) { ++s.FChunksUsed; });
            }
            // A caller that hits moves the read-ahead on as one that misses does.
            FLastHit.store(index, std::memory_order_relaxed);
            if (!entry.FData) {
                failure = entry.FResult == ErrorCodes::resOK ? ErrorCodes::resInternalError : entry.FResult;
                return {};
            }
            // Pinned while the table lock is held, so no eviction comes in between.
            chunk = std::make_shared<BlockReaderCacheChunk>(entry);
        }
    }
    if (chunk) {
        // An idle reader thread goes on reading ahead at once (a lost wake-up costs 1 ms).
        FWake.notify_one();
        return chunk;
    }

    BlockReaderCacheRequest request(index);
    FRequests.push(&request);
    FPendingRequests.fetch_add(1);
    {
        const std::lock_guard lock(FWakeLock);
    }
    FWake.notify_one();
    Stopwatch stopwatch;
    stopwatch.start();
    flushReports();
    request.wait();
    stopwatch.stop();
    failure = request.FResult;
    if (request.FResult == ErrorCodes::resCancelled)
        return {}; // the cache is going away: touch nothing of it
    const uint64_t waited = stopwatch.elapsedNanoseconds();
    bothStatistics([waited](BlockReaderCacheStatistics& s) {
        s.FWaitTime += waited;
        ++s.FWaits;
    });
    // The read just waited for is reported before the caller goes on, so that a device that
    // vanished during the last chunks is not missed.
    flushReports();
    if (request.FResult != ErrorCodes::resOK || !request.FChunk) {
        if (failure == ErrorCodes::resOK)
            failure = ErrorCodes::resInternalError;
        return {};
    }
    return std::move(request.FChunk);
}

void BlockReaderCacheNew::flushReports()
{
    for (;;) {
        BlockReaderCacheReport report;
        {
            const std::lock_guard lock(FReportLock);
            if (FReports.empty())
                return;
            report = FReports.front();
            FReports.pop_front();
        }
        if (report.FResult == ErrorCodes::resOK) {
            if (FReadCompletionHandler)
                FReadCompletionHandler->readCompleted(report.FFirstBlock, report.FBlockCount);
        } else if (FDefectHandler) {
            FDefectHandler->defectDetected(report.FResult, report.FFirstBlock, report.FBlockCount);
        }
    }
}

void BlockReaderCacheNew::threadMain()
{
    // The system thread's name is set by the thread object; priorities are left alone.
    requestLoop();
}

void BlockReaderCacheNew::idleWait()
{
    std::unique_lock lock(FWakeLock);
    FWake.wait_for(lock, std::chrono::milliseconds(1),
        [this] { return FStop.load() || FPendingRequests.load() > 0 || FLastHit.load() != NoChunk; });
}

void BlockReaderCacheNew::answer(BlockReaderCacheRequest& request, BlockReaderCacheEntry& entry)
{
    if (entry.FData)
        request.answer(ErrorCodes::resOK, std::make_shared<BlockReaderCacheChunk>(entry));
    else
        request.answer(entry.FResult == ErrorCodes::resOK ? ErrorCodes::resInternalError : entry.FResult, nullptr);
}

void BlockReaderCacheNew::requestLoop()
{
    // The read-ahead window [next, end) of chunk indexes. Every chunk handed out moves its end
    // to the distance past that chunk, so that the thread reads on while callers work through
    // what it read; a miss also restarts it right after the chunk missed.
    uint64_t next = 0;
    uint64_t end = 0;
    const auto handedOut = [this, &next, &end](uint64_t index) {
        next = std::max(next, index + 1);
        end = std::max(end, std::min<uint64_t>(index + 1 + FReadAheadChunks, FChunkCount));
    };
    while (!FStop.load()) {
        if (const uint64_t hit = FLastHit.exchange(NoChunk, std::memory_order_relaxed); hit != NoChunk)
            handedOut(hit);
        BlockReaderCacheRequest* request = nullptr;
        if (FPendingRequests.load() > 0) {
            FPendingRequests.fetch_sub(1);
            if (!FRequests.pop(request))
                request = nullptr;
        }
        if (request) {
            const uint64_t index = request->FIndex;
            // Only this thread changes the table, so it may look without the lock.
            if (const auto found = FTable.find(index); found != FTable.end()) {
                BlockReaderCacheEntry& entry = *found->second;
                bothStatistics([](BlockReaderCacheStatistics& s) { ++s.FDelayedHits; });
                {
                    const std::lock_guard entryLock(entry.FLock);
                    if (entry.FUseCount == 0)
                        bothStatistics([](BlockReaderCacheStatistics& s) { ++s.FChunksUsed; });
                }
                answer(*request, entry);
                handedOut(index);
                continue;
            }
            bothStatistics([](BlockReaderCacheStatistics& s) { ++s.FMisses; });
            if (index >= FChunkCount) {
                request->answer(ErrorCodes::resEndOfFile, nullptr);
                idleWait();
                continue;
            }
            BlockReaderCacheEntry* entry = readAndAdd(index);
            answer(*request, *entry);
            next = index + 1;
            end = std::min<uint64_t>(index + 1 + FReadAheadChunks, FChunkCount);
            evictChunks();
            continue;
        }
        if (next < end) {
            bothStatistics([](BlockReaderCacheStatistics& s) { ++s.FReadAheadGroups; });
            next += readAhead(next);
            evictChunks();
        } else {
            idleWait();
        }
    }
    FSpares.clear();
}

uint8_t* BlockReaderCacheNew::takeBuffer()
{
    // Buffers are carved from large blocks and kept for reuse until the cache goes: a scan
    // holds about the memory limit's worth of chunks all along, and recycled buffers that stay
    // in a few large pages take the system's copy at full speed.
    if (FSpares.empty()) {
        const size_t perBlock = bufferBlockBytes() / FChunkSize;
        auto* block = static_cast<uint8_t*>(allocateChunkMemory(bufferBlockBytes()));
        FBufferBlocks.push_back(block);
        for (size_t i = perBlock; i-- > 0;)
            FSpares.push_back(block + i * FChunkSize);
    }
    uint8_t* buffer = FSpares.back();
    FSpares.pop_back();
    return buffer;
}

uint32_t BlockReaderCacheNew::readAhead(uint64_t index)
{
    uint32_t i = 0;
    for (; i < ReadAheadGroup; ++i) {
        if (FStop.load())
            return i;
        const uint64_t at = index + i;
        if (FTable.count(at) != 0)
            continue;
        if (at >= FChunkCount)
            return ReadAheadGroup;
        BlockReaderCacheEntry* entry = readAndAdd(at);
        // A chunk read ahead waits at the young end of the release list until a caller pins it.
        const std::lock_guard entryLock(entry->FLock);
        markReleased(*entry);
    }
    return i;
}

void BlockReaderCacheNew::readSingleBlocks(
    uint64_t first, uint32_t count, uint8_t* buffer, std::vector<BlockReaderCacheReport>& runs)
{
    // Block by block past the system's read-ahead: a bad sector is read once more, never once
    // per smaller run, and no good neighbour fails with it.
    bool deviceGone = false;
    for (uint32_t done = 0; done < count; ++done) {
        if (deviceGone) {
            appendRun(runs, ErrorCodes::resNotReady, first + done, count - done);
            return;
        }
        const ErrorCodes::EResult result
            = FSource->reread(first + done, 1, buffer + size_t(done) * FSourceBlockSize);
        deviceGone = result == ErrorCodes::resNotReady;
        appendRun(runs, result, first + done, 1);
        // A device that went away says nothing about the block; any other failure does.
        if (result != ErrorCodes::resOK && !deviceGone) {
            const auto before = FKnownBad.lower_bound(first + done);
            if (before != FKnownBad.begin()) {
                BlockReaderCacheReport& last = std::prev(before)->second;
                if (last.FResult == result && last.FFirstBlock + last.FBlockCount == first + done) {
                    ++last.FBlockCount;
                    continue;
                }
            }
            FKnownBad.emplace(first + done, BlockReaderCacheReport { result, first + done, 1 });
        }
    }
}

void BlockReaderCacheNew::readRun(
    uint64_t first, uint32_t count, uint8_t* buffer, std::vector<BlockReaderCacheReport>& runs)
{
    const ErrorCodes::EResult result = FSource->read(first, count, buffer);
    if (result == ErrorCodes::resOK || result == ErrorCodes::resNotReady)
        appendRun(runs, result, first, count);
    else
        readSingleBlocks(first, count, buffer, runs); // one bad sector must not cost the whole run
}

std::vector<BlockReaderCacheReport> BlockReaderCacheNew::knownBadRuns(uint64_t first, uint32_t count) const
{
    std::vector<BlockReaderCacheReport> found;
    const uint64_t end = first + count;
    auto at = FKnownBad.upper_bound(first);
    if (at != FKnownBad.begin())
        --at;
    for (; at != FKnownBad.end() && at->first < end; ++at) {
        const BlockReaderCacheReport& run = at->second;
        const uint64_t begin = std::max(first, run.FFirstBlock);
        const uint64_t stop = std::min(end, run.FFirstBlock + run.FBlockCount);
        if (begin < stop)
            found.push_back({ run.FResult, begin, uint32_t(stop - begin) });
    }
    return found;
}

BlockReaderCacheEntry* BlockReaderCacheNew::readAndAdd(uint64_t index)
{
    const uint32_t blocksPerChunk = FChunkSize / FSourceBlockSize;
    const uint64_t first = index * blocksPerChunk;
    const uint32_t count = uint32_t(std::min<uint64_t>(blocksPerChunk, FSourceBlockCount - first));

    uint8_t* const buffer = takeBuffer();

    // The runs read, reported to the handlers; and every run of the chunk in order, the known
    // bad ones (neither read nor reported again) among them.
    std::vector<BlockReaderCacheReport> runs;
    std::vector<BlockReaderCacheReport> outcome;
    const std::vector<BlockReaderCacheReport> knownBad = knownBadRuns(first, count);
    uint64_t at = first;
    const auto readUpTo = [&](uint64_t end) {
        if (at < end) {
            const size_t before = runs.size();
            readRun(at, uint32_t(end - at), buffer + size_t(at - first) * FSourceBlockSize, runs);
            outcome.insert(outcome.end(), runs.begin() + std::ptrdiff_t(before), runs.end());
        }
    };
    for (const BlockReaderCacheReport& bad : knownBad) {
        readUpTo(bad.FFirstBlock);
        outcome.push_back(bad);
        at = bad.FFirstBlock + bad.FBlockCount;
    }
    readUpTo(first + count);
    const size_t readBytes = size_t(count) * FSourceBlockSize;
    std::memset(buffer + readBytes, 0, FChunkSize - readBytes);

    ErrorCodes::EResult entryResult = ErrorCodes::resOK;
    bool anyRead = false;
    std::vector<ChunkByteRange> unreadable;
    uint32_t goneFrom = FChunkSize;
    for (const BlockReaderCacheReport& run : outcome) {
        if (run.FResult == ErrorCodes::resOK) {
            anyRead = true;
            continue;
        }
        const uint32_t begin = uint32_t(run.FFirstBlock - first) * FSourceBlockSize;
        const uint32_t length = run.FBlockCount * FSourceBlockSize;
        // A device gone is what a reader must hear of, before any bad sector beside it.
        if (entryResult == ErrorCodes::resOK || run.FResult == ErrorCodes::resNotReady)
            entryResult = run.FResult;
        if (run.FResult == ErrorCodes::resNotReady)
            goneFrom = std::min(goneFrom, begin);
        std::memset(buffer + begin, 0, length);
        if (!unreadable.empty() && unreadable.back().FEnd == begin)
            unreadable.back().FEnd = begin + length;
        else
            unreadable.push_back({ begin, begin + length });
    }
    if (!anyRead) {
        FSpares.push_back(buffer);
        unreadable.clear();
    }
    auto entry = std::make_unique<BlockReaderCacheEntry>(
        *this, entryResult, FChunkSize, index, anyRead ? buffer : nullptr, std::move(unreadable), goneFrom);

    {
        const std::lock_guard lock(FReportLock);
        FReports.insert(FReports.end(), runs.begin(), runs.end());
    }

    BlockReaderCacheEntry* added = entry.get();
    const std::lock_guard lock(FTableLock);
    auto& slot = FTable[index];
    if (slot)
        LOG_TRACE(this) << "Reread of " << index;
    slot = std::move(entry);
    return added;
}

void BlockReaderCacheNew::evictChunks()
{
    const uint64_t limit = FMemoryLimit;
    if (uint64_t(FChunkSize) * FTable.size() <= limit)
        return;
    const std::lock_guard lock(FTableLock);
    while (uint64_t(FChunkSize) * FTable.size() > limit) {
        uint64_t number = 0;
        uint64_t index = 0;
        {
            const std::lock_guard releaseLock(FReleaseLock);
            if (FReleaseList.empty())
                return;
            const auto oldest = FReleaseList.begin();
            number = oldest->first;
            index = oldest->second;
            FReleaseList.erase(oldest);
        }
        const auto found = FTable.find(index);
        if (found == FTable.end())
            return;
        BlockReaderCacheEntry& entry = *found->second;
        {
            const std::lock_guard entryLock(entry.FLock);
            if (entry.FReleaseNumber != number)
                continue; // a stale listing: the entry was released again since
            entry.FReleaseNumber.reset();
            if (entry.FReferenceCount > 0)
                continue; // pinned again
            if (entry.FUseCount == 0)
                bothStatistics([](BlockReaderCacheStatistics& s) { ++s.FChunksUnused; });
        }
        if (entry.FData)
            FSpares.push_back(entry.FData);
        FTable.erase(found);
    }
}

void BlockReaderCacheNew::markReleased(BlockReaderCacheEntry& entry)
{
    const std::lock_guard lock(FReleaseLock);
    if (entry.FReleaseNumber)
        FReleaseList.erase(*entry.FReleaseNumber);
    const uint64_t number = FReleaseCounter++;
    entry.FReleaseNumber = number;
    FReleaseList.emplace(number, entry.FIndex);
}

void BlockReaderCacheNew::writeStatistics()
{
    const auto write = [this](const char* title, const BlockReaderCacheStatistics& s) {
        const uint64_t requests = std::max<uint64_t>(s.FRequests, 1);
        const uint64_t used = s.FChunksUsed;
        const uint64_t unused = s.FChunksUnused;
        LOG_LINE_AT(Log::lvTrace, "DeviceUtils::BlockReaderCacheNew::getChunk", KN_LOG_FILE).setObject(*this)
            << title << Log::fieldName("WaitTime")
            << s.FWaitTime.load() / std::max<uint64_t>(s.FWaits.load(), 1) / 1000000
            << Log::fieldName("ImmediateCacheHitPercent") << s.FImmediateHits.load() * 100 / requests
            << Log::fieldName("DelayedCacheHitPercent") << s.FDelayedHits.load() * 100 / requests
            << Log::fieldName("CacheMissPercent") << s.FMisses.load() * 100 / requests
            << Log::fieldName("UnusedCachePercent") << unused * 100 / std::max<uint64_t>(used + unused, 1)
            << Log::fieldName("ImmediateCacheHits") << s.FImmediateHits.load()
            << Log::fieldName("DelayedCacheHits") << s.FDelayedHits.load()
            << Log::fieldName("CacheMisses") << s.FMisses.load()
            << Log::fieldName("NonImmediateReadAheadCount") << s.FReadAheadGroups.load();
    };
    LOG_LINE_AT(Log::lvTrace, "DeviceUtils::BlockReaderCacheNew::getChunk", KN_LOG_FILE).setObject(*this)
        << Log::fieldName("Requests") << FTotal.FRequests.load();
    write("Period: ", FPeriod);
    write("Total : ", FTotal);
}
