// Image::ImageProducerThread: a worker of an Image::ImageProducerPool. Takes requests, decodes
// them through its own Image::ImageLoader, shrinks the pictures into the requested boxes and
// posts the responses.
#pragma once

#include "foundation/src/Threads/Mutex.h"
#include "foundation/src/Threads/Thread.h"

#include <atomic>
#include <memory>

namespace Image {

class ImageLoader;
class ImageProducerPool;
struct ImageRequest;
struct ImageResponse;

class ImageProducerThread : public Threads::Thread {
public:
    explicit ImageProducerThread(ImageProducerPool& pool);
    /// Asks the thread to stop, aborts its decoding and joins it.
    ~ImageProducerThread() override;

    int32_t execute() override;

    /// Makes the current decoding give up (a converter child is terminated at its next poll)
    /// and every later request answer as cancelled. Safe from any thread.
    void abort();

    void dumpMembers(Log::ObjectDumper& dumper) const override;

private:
    std::unique_ptr<ImageResponse> process(ImageRequest* request);
    bool stopped(ImageRequest& request);

    Threads::Mutex FLock;
    ImageProducerPool& FPool;
    std::unique_ptr<ImageLoader> FLoader;
    std::atomic<bool> FAbort { false };
};

} // namespace Image
