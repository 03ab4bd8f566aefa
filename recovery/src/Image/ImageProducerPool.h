// Image::ImageProducerPool: the request queue, the response ring and the producer threads of
// one image cache. The cache (GUI thread) submits and cancels requests and takes responses
// without ever waiting; the workers take requests and post responses.
#pragma once

#include "foundation/src/Threads/Mutex.h"
#include "foundation/src/Threads/Semaphore.h"
#include "recovery/src/Image/ImageLoader.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace Image {

class ImageProducerThread;
struct ImageRequest;
struct ImageResponse;

class ImageProducerPool {
public:
    static constexpr uint32_t RingSize = 64;

    /// Starts one thread less than the processors this process may run on, at least one.
    explicit ImageProducerPool(std::string converterPath,
        uint32_t converterTimeLimit = ImageLoader::DefaultConverterTimeLimitMilliseconds);
    /// shutdown.
    ~ImageProducerPool();
    ImageProducerPool(const ImageProducerPool&) = delete;
    ImageProducerPool& operator=(const ImageProducerPool&) = delete;

    /// Drops the queued requests, aborts every thread (a converter child is terminated) and
    /// waits for them to end, draining the responses meanwhile.
    void shutdown();

    /// 0 counts as 1. Threads beyond the count end after their current request.
    void setThreadCount(uint32_t count);
    /// Reaps ended threads and starts or stops threads to meet the target count.
    void ensureThreads();

    /// Queues a copy of the template and returns the copy, which the pool owns while it waits.
    ImageRequest* submit(const ImageRequest& request);
    /// Marks the request cancelled; a request still queued is removed and deleted.
    void cancel(ImageRequest* request);
    /// The next response, or null; never waits. The caller owns it.
    ImageResponse* nextResponse();

    /// Worker side: the next request (the caller owns it), or null.
    ImageRequest* takeRequest();
    /// Worker side: waits while the ring is full.
    void postResponse(ImageResponse* response);

    const std::string& converterPath() const { return FConverterPath; }
    uint32_t converterTimeLimit() const { return FConverterTimeLimit; }
    uint32_t threadCount() const { return uint32_t(FThreads.size()); }
    uint32_t targetThreadCount() const { return FTargetCount; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::deque<std::unique_ptr<ImageProducerThread>> FThreads;
    std::string FConverterPath;
    uint32_t FConverterTimeLimit;
    Threads::Mutex FLock;
    std::map<int32_t, std::list<ImageRequest*>> FQueue;
    std::array<ImageResponse*, RingSize> FRing {};
    uint32_t FReadIndex = 0;
    uint32_t FWriteIndex = 0;
    Threads::Mutex FRingLock;
    Threads::Semaphore FFreeSlots { int32_t(RingSize), int32_t(RingSize) };
    Threads::Semaphore FFilledSlots { int32_t(RingSize), 0 };
    uint32_t FTargetCount = 1;
    bool FShutDown = false;
};

} // namespace Image
