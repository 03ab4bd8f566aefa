// Image::ImageCache with its pool and producer threads: deliveries only in tick, expiry of the
// least recently used data at the limit, requests again, cancelled and removed requests, and a
// shutdown while the threads are busy. The fake converter decodes, with a gate file to hold a
// worker in the middle of a request.
#include "recovery/src/Image/ImageCache.h"

#include "foundation/tests/LogCapture.h"
#include "recovery/src/Image/ImageCacheEventHandler.h"
#include "recovery/src/Image/ImageData.h"
#include "recovery/tests/ImageTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace FileInf;
using namespace Image;
using namespace ImageTest;

namespace {

struct Event {
    std::string FName;
    EImageParseResult FResult = ipCanceled;
    bool FExpired = false;
    uint32_t FWidth = 0;

    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& event)
{
    return out << event.FName << (event.FExpired ? " expired" : " ") << event.FResult << " " << event.FWidth;
}

class Recorder : public ImageCacheEventHandler {
public:
    void handleImageData(ImageCache*, const std::string& name, EImageParseResult result, const ImageData* data) override
    {
        FEvents.push_back({ name, result, false, data ? data->width() : 0 });
    }
    void handleImageDataExpired(ImageCache*, const std::string& name) override
    {
        FEvents.push_back({ name, ipCanceled, true, 0 });
    }
    std::vector<Event> take() { return std::exchange(FEvents, {}); }
    bool empty() const { return FEvents.empty(); }

private:
    std::vector<Event> FEvents;
};

// A preview cache of 512 × 512 pictures (1 MiB each at 32 bits) with one producer thread.
struct CacheFixture {
    explicit CacheFixture(bool preferThumbnail = false, uint32_t timeLimit = 30000)
        : Cache(std::make_unique<ImageCache>(fakeConverterPath(), 512, 512, preferThumbnail, timeLimit))
    {
        Cache->setThreadCount(1);
        Cache->setEventHandler(&Events);
    }

    // A raw file whose converter output is a width × height picture.
    std::string addRaw(const std::string& name, uint32_t width = 512, uint32_t height = 512)
    {
        const std::string file = Folder.path(name);
        writeBytes(file, "raw");
        writeBytes(file + ".half", pixmap(width, height));
        Cache->addImage(name, file, ftCR2);
        return file;
    }

    // Ticks until the handler has heard something; what it heard in that tick.
    std::vector<Event> tickUntilEvents()
    {
        EXPECT_TRUE(until([&] { return !Events.empty(); }, [&] { Cache->tick(); }));
        return Events.take();
    }

    ScratchFolder Folder;
    Recorder Events;
    std::unique_ptr<ImageCache> Cache;
};

bool anyContains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

} // namespace

TEST(ImageCacheTest, LeastRecentlyUsedDataExpiresAtTheLimit)
{
    CacheFixture f;
    f.Cache->setMaxSize(1);
    EXPECT_EQ(f.Cache->maxSize(), 4u);
    for (const char* name : { "a", "b", "c", "d", "e" })
        f.addRaw(name);
    for (const char* name : { "a", "b", "c", "d" }) {
        f.Cache->requestImageData(name);
        EXPECT_EQ(f.tickUntilEvents(), (std::vector<Event> { { name, ipSuccess, false, 512 } }));
    }
    EXPECT_EQ(f.Cache->currentSize(), 4u << 20);
    // "a" used again: "b" is now the least recently used.
    f.Cache->touchByName("a");
    f.Cache->requestImageData("e");
    EXPECT_EQ(f.tickUntilEvents(), (std::vector<Event> { { "e", ipSuccess, false, 512 }, { "b", ipCanceled, true, 0 } }));
    EXPECT_EQ(f.Cache->currentSize(), 4u << 20);

    // Known data is delivered again without decoding; expired data is decoded again.
    f.Cache->requestImageData("a");
    f.Cache->requestImageData("b");
    EXPECT_EQ(f.tickUntilEvents(), (std::vector<Event> { { "a", ipSuccess, false, 512 } }));
    EXPECT_EQ(f.Folder.calls("a").size(), 1u);
    EXPECT_EQ(f.tickUntilEvents(), (std::vector<Event> { { "b", ipSuccess, false, 512 }, { "c", ipCanceled, true, 0 } }));
    EXPECT_EQ(f.Folder.calls("b").size(), 2u);
}

TEST(ImageCacheTest, LimitsAboveFourGiBAreKept)
{
    CacheFixture f;
    // 4096 MiB is 2^32 bytes: a 32-bit product would make the limit 0.
    f.Cache->setMaxSize(4096);
    f.addRaw("a");
    f.Cache->requestImageData("a");
    EXPECT_EQ(f.tickUntilEvents(), (std::vector<Event> { { "a", ipSuccess, false, 512 } }));
    f.Cache->tick();
    EXPECT_TRUE(f.Events.empty());
}

TEST(ImageCacheTest, RequestsAgain)
{
    CacheFixture f;
    const std::string file = f.addRaw("a", 8, 4);
    writeBytes(file + ".gate", "");
    f.Cache->requestImageData("a");
    ASSERT_TRUE(until([&] { return !f.Folder.calls("a").empty(); }));
    f.Cache->tick();
    EXPECT_TRUE(f.Events.empty());
    // Pending: the current result, Canceled, goes out, and the real one when it arrives.
    f.Cache->requestImageData("a");
    f.Cache->tick();
    EXPECT_EQ(f.Events.take(), (std::vector<Event> { { "a", ipCanceled, false, 0 } }));
    std::filesystem::remove(file + ".gate");
    EXPECT_EQ(f.tickUntilEvents(), (std::vector<Event> { { "a", ipSuccess, false, 8 } }));
    EXPECT_EQ(f.Folder.calls("a").size(), 1u);

    // A failure stays known and is delivered again without decoding.
    const std::string bad = f.addRaw("bad");
    writeBytes(bad + ".half", "garbage\n");
    f.Cache->requestImageData("bad");
    EXPECT_EQ(f.tickUntilEvents(), (std::vector<Event> { { "bad", ipFailed, false, 0 } }));
    f.Cache->requestImageData("bad");
    f.Cache->tick();
    EXPECT_EQ(f.Events.take(), (std::vector<Event> { { "bad", ipFailed, false, 0 } }));
    EXPECT_EQ(f.Folder.calls("bad").size(), 1u);

    // Files without a decoder answer Unsupported.
    f.Cache->addImage("song", file, ftMP3);
    f.Cache->requestImageData("song");
    EXPECT_EQ(f.tickUntilEvents(), (std::vector<Event> { { "song", ipUnsupported, false, 0 } }));
}

TEST(ImageCacheTest, CancelledAndRemovedRequests)
{
    CacheFixture f;
    LogTest::LogCapture log;
    const std::string a = f.addRaw("a", 8, 4);
    f.addRaw("b", 8, 4);
    f.addRaw("c", 8, 4);
    writeBytes(a + ".gate", "");
    f.Cache->requestImageData("a");
    ASSERT_TRUE(until([&] { return !f.Folder.calls("a").empty(); }));
    // The one worker is busy with "a": "b" and "c" wait in the queue.
    f.Cache->requestImageData("b");
    f.Cache->requestImageData("c");
    f.Cache->cancelImageData("a");
    f.Cache->cancelImageData("b");
    f.Cache->removeImage("c");
    std::filesystem::remove(a + ".gate");
    std::vector<std::string> messages;
    ASSERT_TRUE(until(
        [&] {
            for (const std::string& message : log.messages())
                messages.push_back(message);
            return anyContains(messages, "No pending request for " + a);
        },
        [&] { f.Cache->tick(); }));
    EXPECT_TRUE(f.Events.empty());
    EXPECT_TRUE(f.Folder.calls("b").empty());
    EXPECT_TRUE(f.Folder.calls("c").empty());
    EXPECT_EQ(f.Cache->itemCount(), 2u);

    // "a" has no known result: asking again decodes again.
    f.Cache->requestImageData("a");
    EXPECT_EQ(f.tickUntilEvents(), (std::vector<Event> { { "a", ipSuccess, false, 8 } }));
    EXPECT_EQ(f.Folder.calls("a").size(), 2u);
}

TEST(ImageCacheTest, NamesAndFileNames)
{
    CacheFixture f(true);
    LogTest::LogCapture log;
    const std::string first = f.Folder.path("first");
    const std::string second = f.Folder.path("second");
    std::filesystem::copy_file(samplePath("sample.jpg"), first);
    std::filesystem::copy_file(samplePath("sample.png"), second);
    f.Cache->addImage("x", first, ftJFIFJPEG);
    f.Cache->addImage("x", second, ftPNG); // kept as it was
    f.Cache->requestImageData("x");
    // The thumbnail tries the converter (which has nothing here), then the kit; no enlarging.
    EXPECT_EQ(f.tickUntilEvents(), (std::vector<Event> { { "x", ipSuccess, false, 37 } }));
    EXPECT_EQ(f.Folder.calls("first").size(), 2u);
    EXPECT_TRUE(f.Folder.calls("second").empty());

    f.Cache->changeFileName("y", second);
    EXPECT_TRUE(anyContains(log.messages(), "Could not find y in ItemsByName"));
}

TEST(ImageCacheTest, ShutdownWithBusyThreadsEnds)
{
    // No time limit that could end the converter: the shutdown must.
    CacheFixture f(false, 3600 * 1000);
    f.Cache->setThreadCount(2);
    for (const char* name : { "a", "b" }) {
        const std::string file = f.addRaw(name, 8, 4);
        writeBytes(file + ".hang", "");
        f.Cache->requestImageData(name);
    }
    ASSERT_TRUE(until([&] { return !f.Folder.calls("a").empty() && !f.Folder.calls("b").empty(); },
        [&] { f.Cache->tick(); }));
    f.Cache.reset();
    EXPECT_TRUE(f.Events.empty());
}

TEST(ImageCacheTest, ThreadCounts)
{
    ImageProducerPool pool(fakeConverterPath());
    EXPECT_GE(pool.threadCount(), 1u);
    pool.setThreadCount(0);
    EXPECT_EQ(pool.targetThreadCount(), 1u);
    // Surplus threads end after their current request and are reaped by later calls.
    ASSERT_TRUE(until([&] { return pool.threadCount() == 1; }, [&] { pool.ensureThreads(); }));
    pool.setThreadCount(3);
    EXPECT_EQ(pool.threadCount(), 3u);
}
