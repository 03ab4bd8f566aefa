#include "recovery/src/WriterThread.h"

#include "deviceutils/src/BlockReaderCacheNew.h"
#include "deviceutils/src/BlockReaderCacheViewNew.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/Time.h"
#include "recovery/src/FileWriter.h"
#include "recovery/src/RecoverableFile.h"
#include "recovery/src/RecoverableFileImpl.h"
#include "recovery/src/WriteRequest.h"
#include "recovery/src/WriterHelper.h"

#include <algorithm>

namespace KN {

WriterThread::WriterThread(
    std::shared_ptr<DeviceUtils::BlockReaderCacheNew> cache, uint64_t virtualOffset, uint32_t threadCount)
    : FCache(std::move(cache))
    , FVirtualOffset(virtualOffset)
    , FThreadCount(std::max<uint32_t>(threadCount, 1))
    , FCopySlots(std::make_unique<CopySlot[]>(FThreadCount))
{
    setName("WriterThread");
    // The helpers exist before the first thread runs: it joins them when it stops.
    for (uint32_t slot = 1; slot < FThreadCount; ++slot)
        FHelpers.push_back(std::make_unique<WriterHelper>(*this, slot));
    start();
}

WriterThread::~WriterThread()
{
    FCancel.store(true);
    requestStop();
    wait();
    // Joined again here for a first thread that never ran.
    for (const auto& helper : FHelpers)
        helper->wait();
    WriteRequest* request = nullptr;
    while (FFinished.pop(request))
        delete request;
    // A thread that never ran leaves its requests where they were.
    while (FRequests.pop(request))
        delete request;
}

bool WriterThread::submit(const ExtentList& extents, RecoverableFile* file, FileWriter* writer)
{
    ++FRequestCount;
    noteQueued(extents);
    FRequests.push(new WriteRequest { extents, file, writer, false, {} });
    return true;
}

bool WriterThread::trySubmit(const ExtentList& extents, RecoverableFile* file, FileWriter* writer)
{
    auto* request = new WriteRequest { extents, file, writer, false, {} };
    // Noted before the push: a thread may take the request at once.
    noteQueued(extents);
    if (!FRequests.boundedPush(request)) {
        FQueuedStarts.pop_back();
        delete request;
        return false;
    }
    ++FRequestCount;
    return true;
}

uint64_t WriterThread::lowestStart(const ExtentList& extents) const
{
    uint64_t start = NotCopying;
    for (const auto& [offset, length] : extents)
        if (length != 0)
            start = std::min(start, offset - FVirtualOffset);
    return start;
}

void WriterThread::noteQueued(const ExtentList& extents)
{
    forgetTaken();
    FQueuedStarts.push_back(lowestStart(extents));
}

void WriterThread::forgetTaken()
{
    const uint64_t taken = FTaken.load(std::memory_order_acquire);
    while (FQueuedBase < taken && !FQueuedStarts.empty()) {
        FQueuedStarts.pop_front();
        ++FQueuedBase;
    }
}

bool WriterThread::take(WriteRequest*& request, std::atomic<uint64_t>* copyPosition)
{
    if (!FRequests.pop(request))
        return false;
    if (copyPosition)
        copyPosition->store(lowestStart(request->FExtents), std::memory_order_release);
    FTaken.fetch_add(1, std::memory_order_release);
    return true;
}

void WriterThread::reserve(uint32_t count) { FRequests.reserve(count); }

bool WriterThread::popFinished(WriteRequest*& request)
{
    if (!FFinished.pop(request))
        return false;
    --FRequestCount;
    return true;
}

bool WriterThread::takeFinished(RecoverableFile*& file, FileWriter*& writer, bool& failed)
{
    WriteRequest* request = nullptr;
    if (!popFinished(request))
        return false;
    file = request->FFile;
    writer = request->FWriter;
    failed = request->FFailed;
    delete request;
    return true;
}

void WriterThread::cancel()
{
    LOG_DEBUG(this) << name() << " cancel issued";
    FCancel.store(true);
}

uint64_t WriterThread::getCopyPosition()
{
    // Every request is counted as queued until a thread took it, and as copying (at its
    // start) before that thread counts it taken: none slips through in between.
    forgetTaken();
    uint64_t lowest = NotCopying;
    for (uint32_t slot = 0; slot < FThreadCount; ++slot)
        lowest = std::min(lowest, FCopySlots[slot].FPosition.load(std::memory_order_acquire));
    for (const uint64_t start : FQueuedStarts)
        lowest = std::min(lowest, start);
    return lowest;
}

int32_t WriterThread::execute()
{
    setName("WriterThread");
    work(0);
    // The helpers see the same stop request.
    for (const auto& helper : FHelpers)
        helper->wait();
    // Nothing is copied any more; what is left goes back failed, its writer untouched.
    WriteRequest* request = nullptr;
    while (take(request, nullptr)) {
        request->FFailed = true;
        FFinished.push(request);
    }
    return 0;
}

void WriterThread::work(uint32_t slot)
{
    std::atomic<uint64_t>& copyPosition = FCopySlots[slot].FPosition;
    DeviceUtils::BlockReaderCacheViewNew view(FCache.get());
    for (;;) {
        WriteRequest* request = nullptr;
        if (stopRequested())
            return;
        if (!take(request, &copyPosition)) {
            // Short: a writer that wakes late falls behind the scan and finds its chunks evicted.
            Utils::sleepMs(2);
            continue;
        }
        if (FCancel.load()) {
            request->FFailed = true;
            request->FWriter->abort();
        } else {
            copy(*request, view, copyPosition);
        }
        copyPosition.store(NotCopying, std::memory_order_relaxed);
        FFinished.push(request);
    }
}

void WriterThread::copy(
    WriteRequest& request, DeviceUtils::BlockReaderCacheViewNew& view, std::atomic<uint64_t>& copyPosition)
{
    const uint64_t chunk = std::max<uint32_t>(FCache->chunkSize(), 1);
    const uint64_t piece = std::max<uint64_t>(chunk / 4, 1);
    // A file's later extents may lie before its current one (a reassembled file): the scan
    // must keep those in the cache too.
    const size_t count = request.FExtents.size();
    std::vector<uint64_t> laterStart(count + 1, NotCopying);
    for (size_t i = count; i-- > 0;) {
        const auto& [offset, length] = request.FExtents[i];
        laterStart[i] = length == 0 ? laterStart[i + 1] : std::min(laterStart[i + 1], offset - FVirtualOffset);
    }
    std::vector<std::pair<uint64_t, uint64_t>> unreadable;
    uint64_t fileOffset = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto& [offset, length] = request.FExtents[i];
        if (FCancel.load()) {
            // Its later extents are never copied: the file is not whole.
            request.FFailed = true;
            break;
        }
        uint64_t position = offset - FVirtualOffset;
        const uint64_t end = position + length;
        while (position != end) {
            // A piece never crosses into the next chunk: the view then answers from the chunk
            // itself instead of copying two chunks together.
            const uint64_t toChunkEnd = chunk - position % chunk;
            const auto n = uint32_t(std::min({ piece, end - position, toChunkEnd }));
            copyPosition.store(std::min(position, laterStart[i + 1]), std::memory_order_relaxed);
            unreadable.clear();
            const uint8_t* bytes = view.dataFilled(position, n, unreadable);
            if (!bytes || !request.FWriter->write(bytes, n)) {
                request.FFailed = true;
                break;
            }
            for (const auto& [begin, stop] : unreadable) {
                const uint64_t at = fileOffset + (begin - position);
                auto& listed = request.FUnreadable;
                if (!listed.empty() && listed.back().second == at)
                    listed.back().second = at + (stop - begin);
                else
                    listed.emplace_back(at, at + (stop - begin));
            }
            position += n;
            fileOffset += n;
            if (stopRequested() || FCancel.load()) {
                LOG_DEBUG(this) << name() << " cancel detected";
                request.FFailed = true;
                break;
            }
        }
    }
    if (request.FFailed) {
        request.FWriter->abort();
        return;
    }
    // Known to the host before finish, which may say where the file went and what it is.
    if (request.FFile)
        request.FFile->FImpl->FUnreadable = request.FUnreadable;
    request.FWriter->finish();
}

void WriterThread::dumpMembers(Log::ObjectDumper& dumper) const
{
    Threads::Thread::dumpMembers(dumper);
    dumper.member("FVirtualOffset", FVirtualOffset)
        .member("FThreadCount", FThreadCount)
        .member("FRequestCount", FRequestCount.load())
        .member("FCancel", FCancel.load());
}

} // namespace KN
