// Image::ImageCache: decoded pictures of named files within a memory limit, produced in the
// background by the cache's pool. Used on the GUI thread only; results reach the event handler
// during tick.
#pragma once

#include "fileinf/src/FileTypes.h"
#include "recovery/src/Image/ImageCacheItem.h"
#include "recovery/src/Image/ImageProducerPool.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Image {

class ImageCacheEventHandler;
struct ImageRequest;
struct ImageResponse;

class ImageCache {
public:
    static constexpr uint32_t DefaultMaxSizeMiB = 128;
    static constexpr uint32_t MinMaxSizeMiB = 4;

    /// preferThumbnail: requests ask for a thumbnail of at most width × height; otherwise for
    /// the full image scaled into that box.
    ImageCache(const std::string& converterPath, int32_t width, int32_t height, bool preferThumbnail,
        uint32_t converterTimeLimit = ImageLoader::DefaultConverterTimeLimitMilliseconds);
    /// Removes every entry, then stops the producer threads.
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    void setEventHandler(ImageCacheEventHandler* handler) { FEventHandler = handler; }
    /// MiB; values below 4 become 4.
    void setMaxSize(uint32_t mebibytes) { FMaxSize = mebibytes < MinMaxSizeMiB ? MinMaxSizeMiB : mebibytes; }
    void setThreadCount(uint32_t count) { FPool.setThreadCount(count); }

    /// Registers a name; a name already registered keeps its entry unchanged.
    void addImage(const std::string& name, const std::string& fileName, FileInf::EFileType fileType);
    void removeImage(const std::string& name);
    void changeFileName(const std::string& name, const std::string& fileName);
    /// The known result goes out at the next tick; without one a request is submitted.
    void requestImageData(const std::string& name);
    void cancelImageData(const std::string& name);
    void touchByName(const std::string& name);
    /// Takes the responses, hands out the deliveries and expires data over the limit; never
    /// waits.
    void tick();

    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    bool preferThumbnail() const { return FPreferThumbnail; }
    uint32_t maxSize() const { return FMaxSize; }
    uint64_t currentSize() const { return FCurrentSize; }
    uint64_t itemCount() const { return FItemsByName.size(); }
    ImageProducerPool& pool() { return FPool; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    void handleResponse(ImageCacheItem& item, ImageResponse& response);
    void touch(ImageCacheItem& item);

    int32_t FWidth;
    int32_t FHeight;
    bool FPreferThumbnail;
    uint32_t FMaxSize = DefaultMaxSizeMiB;
    uint64_t FCurrentSize = 0;
    ImageProducerPool FPool;
    ImageCacheEventHandler* FEventHandler = nullptr;
    std::map<std::string, std::unique_ptr<ImageCacheItem>> FItemsByName;
    std::map<ImageRequest*, ImageCacheItem*> FPendingRequests;
    std::list<ImageCacheItem*> FUseOrder;
    std::set<std::string> FDeliveries;
};

} // namespace Image
