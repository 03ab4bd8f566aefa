// Image::ImageProducerThread: every step looks at the abort flag and the request's cancelled
// flag, so a cancelled request costs at most the step under way.
#include "recovery/src/Image/ImageProducerThread.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "recovery/src/Image/ImageData.h"
#include "recovery/src/Image/ImageKit.h"
#include "recovery/src/Image/ImageLoader.h"
#include "recovery/src/Image/ImageProducerPool.h"
#include "recovery/src/Image/ImageRequest.h"
#include "recovery/src/Image/ImageResponse.h"

#include <chrono>
#include <mutex>
#include <thread>

using namespace Image;

namespace {
// An idle worker looks at the queue again after this pause, so a new request or a stop can go
// unnoticed for about that long.
constexpr uint32_t IdleMilliseconds = 50;
}

ImageProducerThread::ImageProducerThread(ImageProducerPool& pool)
    : FPool(pool)
{
}

ImageProducerThread::~ImageProducerThread()
{
    // The order matters: the stop request ends the loop in execute, abort cuts short a decoding
    // under way, and only then is the join quick. The join must come before the members go,
    // because execute still uses FLoader and FLock.
    requestStop();
    abort();
    wait();
}

void ImageProducerThread::abort()
{
    // Shares the lock with the creation of the loader in execute. Either the loader exists and is
    // aborted here, or execute finds FAbort set once it has made the loader and aborts it itself;
    // no abort falls between the two.
    std::lock_guard<Threads::Mutex> lock(FLock);
    FAbort = true;
    if (FLoader)
        FLoader->abort();
}

bool ImageProducerThread::stopped(ImageRequest& request)
{
    if (FAbort || request.FCancelled) {
        // An abort of the thread is written back into the request, so whoever receives the
        // response sees it as cancelled even though nobody cancelled it through the pool.
        request.FCancelled = true;
        return true;
    }
    return false;
}

int32_t ImageProducerThread::execute()
{
    setName("ImageProducerThread");
    // The toolkit's messages of this thread go nowhere: a worker never raises a message box.
    ImageKit::QuietLog quiet;
    {
        std::lock_guard<Threads::Mutex> lock(FLock);
        FLoader = std::make_unique<ImageLoader>(FPool.converterPath());
        FLoader->setConverterTimeLimit(FPool.converterTimeLimit());
        if (FAbort)
            FLoader->abort();
    }
    // An abort alone does not end this loop: requests are still taken and answered as cancelled
    // until a stop is requested.
    while (!stopRequested()) {
        ImageRequest* request = FPool.takeRequest();
        if (!request) {
            std::this_thread::sleep_for(std::chrono::milliseconds(IdleMilliseconds));
            continue;
        }
        // Each request taken is answered, cancelled or not. The raw pointer passes ownership to
        // the pool, and the call blocks while the ring is full.
        FPool.postResponse(process(request).release());
    }
    return 1;
}

std::unique_ptr<ImageResponse> ImageProducerThread::process(ImageRequest* request)
{
    auto response = std::make_unique<ImageResponse>();
    // From here the response owns the request, so every early return below hands it back too. Both
    // results start as ipCanceled, which is why a plain return is enough when nothing has been
    // decoded.
    response->FRequest.reset(request);
    if (stopped(*request))
        return response;

    if (request->FThumbnailWidth >= 1 && request->FThumbnailHeight >= 1) {
        auto data = std::make_unique<ImageData>();
        response->FThumbnailResult = FLoader->load(request->FFilePath, request->FFileType, *data,
            ImageLoader::ThumbnailMode, request->FThumbnailWidth, request->FThumbnailHeight);
        // FDataResult stays ipCanceled: after a failed thumbnail the full image is not tried.
        if (response->FThumbnailResult != ipSuccess)
            return response;
        if (stopped(*request)) {
            // load has already stored ipSuccess here, so the cancellation must be written over it;
            // otherwise the response would claim a thumbnail it does not carry.
            response->FThumbnailResult = ipCanceled;
            return response;
        }
        if (!data->fitInto(request->FThumbnailWidth, request->FThumbnailHeight)) {
            response->FThumbnailResult = ipFailed;
            return response;
        }
        response->FThumbnailData = std::move(data);
    } else {
        // A thumbnail nobody asked for counts as success, as the initial ipCanceled would read as
        // a cancelled request.
        response->FThumbnailResult = ipSuccess;
    }

    // A cancellation at this point keeps the finished thumbnail and leaves only FDataResult as
    // ipCanceled.
    if (stopped(*request))
        return response;
    if (request->FDataWidth >= 1 && request->FDataHeight >= 1) {
        auto data = std::make_unique<ImageData>();
        response->FDataResult = FLoader->load(request->FFilePath, request->FFileType, *data, ImageLoader::FullImageMode);
        if (response->FDataResult != ipSuccess)
            return response;
        if (stopped(*request)) {
            response->FDataResult = ipCanceled;
            return response;
        }
        // A picture that cannot be fitted keeps its decoded size.
        (void)data->fitInto(request->FDataWidth, request->FDataHeight);
        response->FImageData = std::move(data);
    } else {
        response->FDataResult = ipSuccess;
    }
    return response;
}

void ImageProducerThread::dumpMembers(Log::ObjectDumper& dumper) const
{
    Threads::Thread::dumpMembers(dumper);
    dumper.member("FAbort", FAbort.load());
}
