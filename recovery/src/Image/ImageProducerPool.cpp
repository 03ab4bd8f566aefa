// Image::ImageProducerPool: the pool lock guards the queue, the ring lock the ring; no
// operation holds both.
#include "recovery/src/Image/ImageProducerPool.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "recovery/src/Image/ImageKit.h"
#include "recovery/src/Image/ImageProducerThread.h"
#include "recovery/src/Image/ImageRequest.h"
#include "recovery/src/Image/ImageResponse.h"
#include "recovery/src/Image/linux/ProcessorCount.h"

#include <chrono>
#include <mutex>
#include <thread>

using namespace Image;

namespace {
// Keeps a set of worker threads between a queue of requests grouped by priority and a ring of
// finished responses. submit fills the queue that takeRequest empties; postResponse fills the ring
// that nextResponse empties, with two semaphores counting its free and filled slots. FThreads is
// used without a lock, so the calls that reach ensureThreads belong on one thread.
constexpr uint32_t ShutdownPollMilliseconds = 50;
}

ImageProducerPool::ImageProducerPool(std::string converterPath, uint32_t converterTimeLimit)
    : FConverterPath(std::move(converterPath))
    , FConverterTimeLimit(converterTimeLimit)
{
    // The kit's decoders are registered before the first worker can use them.
    ImageKit::initialize();
    const uint32_t processors = Linux::processorCount();
    // Leaves one processor free where there are several: 8 give 7 threads, 1 gives 1.
    FTargetCount = processors > 1 ? processors - 1 : 1;
    ensureThreads();
}

ImageProducerPool::~ImageProducerPool() { shutdown(); }

void ImageProducerPool::shutdown()
{
    if (FShutDown)
        return;
    // Set first, so that nextResponse below no longer calls ensureThreads and the destructor's
    // later call returns at once.
    FShutDown = true;
    {
        std::lock_guard<Threads::Mutex> lock(FLock);
        for (auto& [priority, requests] : FQueue)
            for (ImageRequest* request : requests)
                delete request;
        FQueue.clear();
    }
    // With a target of 0, ensureThreads starts nothing and only reaps.
    FTargetCount = 0;
    for (auto& thread : FThreads) {
        thread->requestStop();
        thread->abort();
    }
    while (!FThreads.empty()) {
        ensureThreads();
        if (FThreads.empty())
            break;
        // The ring must be emptied while waiting: a thread blocked in postResponse on a full ring
        // could not end.
        std::this_thread::sleep_for(std::chrono::milliseconds(ShutdownPollMilliseconds));
        while (ImageResponse* response = nextResponse())
            delete response;
    }
    while (ImageResponse* response = nextResponse())
        delete response;
}

void ImageProducerPool::setThreadCount(uint32_t count)
{
    if (FShutDown)
        return;
    FTargetCount = count == 0 ? 1 : count;
    ensureThreads();
}

void ImageProducerPool::ensureThreads()
{
    for (auto it = FThreads.begin(); it != FThreads.end();) {
        if (!(*it)->isRunning())
            it = FThreads.erase(it); // joined by isRunning; the destructor finds nothing to wait for
        else
            ++it;
    }
    while (FThreads.size() < FTargetCount) {
        auto thread = std::make_unique<ImageProducerThread>(*this);
        if (!thread->start())
            break;
        FThreads.push_back(std::move(thread));
    }
    // Surplus threads end after their current request; a later call reaps them.
    uint64_t surplus = FThreads.size() > FTargetCount ? FThreads.size() - FTargetCount : 0;
    // Taken from the front, so repeated calls pick the same threads: with 7 threads and a target
    // of 4, the first 3 are asked to stop.
    for (auto it = FThreads.begin(); surplus > 0 && it != FThreads.end(); ++it, --surplus)
        (*it)->requestStop();
}

// The copy belongs to the queue until takeRequest hands it out, which can happen before this
// returns. The pointer serves as the handle for cancel.
ImageRequest* ImageProducerPool::submit(const ImageRequest& request)
{
    ensureThreads();
    auto* copy = new ImageRequest(request);
    std::lock_guard<Threads::Mutex> lock(FLock);
    FQueue[copy->FPriority].push_back(copy);
    return copy;
}

void ImageProducerPool::cancel(ImageRequest* request)
{
    ensureThreads();
    if (!request || request->FCancelled)
        return;
    std::lock_guard<Threads::Mutex> lock(FLock);
    // The mark is for a request already taken out of the queue. One still queued is deleted here,
    // and the caller's pointer is dead afterwards.
    request->FCancelled = true;
    auto queue = FQueue.find(request->FPriority);
    if (queue == FQueue.end())
        return;
    for (auto it = queue->second.begin(); it != queue->second.end(); ++it) {
        if (*it == request) {
            queue->second.erase(it);
            delete request;
            // Dropping an emptied queue keeps takeRequest from stopping at a priority without
            // requests.
            if (queue->second.empty())
                FQueue.erase(queue);
            return;
        }
    }
}

ImageResponse* ImageProducerPool::nextResponse()
{
    if (!FShutDown)
        ensureThreads();
    // Does not block; null means that no response is ready. A returned response is the caller's to
    // delete.
    if (!FFilledSlots.wait(0))
        return nullptr;
    ImageResponse* response = nullptr;
    {
        std::lock_guard<Threads::Mutex> lock(FRingLock);
        response = FRing[FReadIndex];
        FRing[FReadIndex] = nullptr;
        FReadIndex = (FReadIndex + 1) % RingSize;
    }
    // Released only after the slot is emptied, or postResponse could overwrite a response not yet
    // read.
    FFreeSlots.release();
    return response;
}

ImageRequest* ImageProducerPool::takeRequest()
{
    std::lock_guard<Threads::Mutex> lock(FLock);
    auto queue = FQueue.begin();
    if (queue == FQueue.end())
        return nullptr;
    if (queue->second.empty()) {
        FQueue.erase(queue);
        return nullptr;
    }
    ImageRequest* request = queue->second.front();
    queue->second.pop_front();
    if (queue->second.empty())
        FQueue.erase(queue);
    return request;
}

void ImageProducerPool::postResponse(ImageResponse* response)
{
    // Waits before taking the ring lock; waiting with it held would keep nextResponse from freeing
    // a slot. A null response would end shutdown's emptying loops early.
    FFreeSlots.wait();
    {
        std::lock_guard<Threads::Mutex> lock(FRingLock);
        FRing[FWriteIndex] = response;
        FWriteIndex = (FWriteIndex + 1) % RingSize;
    }
    FFilledSlots.release();
}

void ImageProducerPool::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FConverterPath", FConverterPath)
        .member("FTargetCount", FTargetCount)
        .member("Threads", uint32_t(FThreads.size()));
}
