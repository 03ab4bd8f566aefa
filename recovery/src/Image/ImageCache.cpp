// Image::ImageCache: entries with data sit in the use order, most recently used first; the
// least recently used expire when the data exceeds the limit.
#include "recovery/src/Image/ImageCache.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "recovery/src/Image/ImageCacheEventHandler.h"
#include "recovery/src/Image/ImageRequest.h"
#include "recovery/src/Image/ImageResponse.h"

using namespace Image;

// Registers files under a name, has their pictures decoded by the producer pool and keeps the
// decoded data within a byte limit. A request travels from requestImageData into the pool, and
// tick takes its response, announces the result to the event handler and then expires old data.
// FPendingRequests leads from a submitted request back to its entry, and FDeliveries collects the
// names to announce at the next tick. FCurrentSize is the byte sum of the held data, so code that
// adds or drops data must change it together with FUseOrder and the entry's FUsePosition.
ImageCache::ImageCache(const std::string& converterPath, int32_t width, int32_t height, bool preferThumbnail,
    uint32_t converterTimeLimit)
    : FWidth(width)
    , FHeight(height)
    , FPreferThumbnail(preferThumbnail)
    , FPool(converterPath, converterTimeLimit)
{
}

ImageCache::~ImageCache()
{
    // removeImage withdraws a request still in flight, which has to happen before the pool shuts
    // down. It also erases the entry, so begin() is read afresh in each round.
    while (!FItemsByName.empty())
        removeImage(FItemsByName.begin()->first);
    FDeliveries.clear();
    FUseOrder.clear();
    FPool.shutdown();
}

void ImageCache::addImage(const std::string& name, const std::string& fileName, FileInf::EFileType fileType)
{
    // The lookup creates a null slot for a new name, so a filled slot means the name is already
    // registered.
    auto& slot = FItemsByName[name];
    if (slot)
        return;
    LOG_DEBUG(this) << "addImage " << name << " File " << fileName << " Type " << uint32_t(fileType);
    slot = std::make_unique<ImageCacheItem>();
    slot->FName = name;
    slot->FFileName = fileName;
    slot->FFileType = fileType;
}

void ImageCache::removeImage(const std::string& name)
{
    auto found = FItemsByName.find(name);
    if (found == FItemsByName.end())
        return;
    ImageCacheItem& item = *found->second;
    if (item.FPendingRequest) {
        // Forgetting the request here makes tick drop a response that still turns up for it;
        // otherwise the map would lead to a deleted entry.
        FPendingRequests.erase(item.FPendingRequest);
        FPool.cancel(item.FPendingRequest);
        item.FPendingRequest = nullptr;
    }
    if (item.FData) {
        // FUseOrder holds plain pointers, so the node must go before the entry is destroyed.
        FCurrentSize -= item.FData->byteSize();
        if (item.FUsePosition)
            FUseOrder.erase(*item.FUsePosition);
        item.FUsePosition.reset();
    }
    FDeliveries.erase(name);
    const std::string removed = name; // name may live in the entry
    FItemsByName.erase(found);
    LOG_DEBUG(this) << "removed " << removed;
}

// Only requests submitted afterwards use the new path; a known result, held data or a request in
// flight stays as it is.
void ImageCache::changeFileName(const std::string& name, const std::string& fileName)
{
    auto found = FItemsByName.find(name);
    if (found != FItemsByName.end() && found->second) {
        found->second->FFileName = fileName;
        return;
    }
    LOG_ERROR(this) << "Could not find " << name << " in ItemsByName";
    LOG_ERROR(this) << "ItemsByName:";
    for (const auto& [registered, item] : FItemsByName)
        LOG_INFO(this) << registered;
}

void ImageCache::touch(ImageCacheItem& item)
{
    if (!item.FData || !item.FUsePosition)
        return;
    // splice relinks the node without copying it, so the positions stored in the other entries
    // stay valid.
    FUseOrder.splice(FUseOrder.begin(), FUseOrder, *item.FUsePosition);
    item.FUsePosition = FUseOrder.begin();
}

void ImageCache::requestImageData(const std::string& name)
{
    auto found = FItemsByName.find(name);
    if (found == FItemsByName.end() || !found->second)
        return;
    ImageCacheItem& item = *found->second;
    LOG_DEBUG(this) << "requestImageData " << name;
    touch(item);
    // A known result, a failure included, is delivered again from the entry without a second
    // decoding, and an entry has at most one request in flight.
    if (item.FResultKnown || item.FPendingRequest) {
        FDeliveries.insert(name);
        return;
    }
    ImageRequest request;
    request.FFilePath = item.FFileName;
    request.FFileType = item.FFileType;
    if (FPreferThumbnail) {
        request.FThumbnailWidth = FWidth;
        request.FThumbnailHeight = FHeight;
    } else {
        request.FDataWidth = FWidth;
        request.FDataHeight = FHeight;
    }
    request.FPriority = 1;
    ImageRequest* queued = FPool.submit(request);
    item.FPendingRequest = queued;
    // The address of the queued request is the key by which tick finds the entry again.
    FPendingRequests[queued] = &item;
}

// Withdraws the request and the waiting delivery but keeps data already held, so a later request
// can be answered from the entry.
void ImageCache::cancelImageData(const std::string& name)
{
    auto found = FItemsByName.find(name);
    if (found == FItemsByName.end() || !found->second)
        return;
    ImageCacheItem& item = *found->second;
    LOG_DEBUG(this) << "cancelImageData " << name;
    if (item.FPendingRequest) {
        FPendingRequests.erase(item.FPendingRequest);
        FPool.cancel(item.FPendingRequest);
        item.FPendingRequest = nullptr;
    }
    FDeliveries.erase(name);
}

void ImageCache::touchByName(const std::string& name)
{
    auto found = FItemsByName.find(name);
    if (found != FItemsByName.end() && found->second)
        touch(*found->second);
}

// Called by tick once the request has left FPendingRequests. It moves the picture out of the
// response, so the data passes to the entry without a copy.
void ImageCache::handleResponse(ImageCacheItem& item, ImageResponse& response)
{
    std::unique_ptr<ImageData> data;
    EImageParseResult result;
    if (FPreferThumbnail) {
        result = response.FThumbnailResult;
        data = std::move(response.FThumbnailData);
    } else {
        result = response.FDataResult;
        data = std::move(response.FImageData);
    }
    LOG_DEBUG(this) << "handleItemImageDataResponse " << item.FName << " Result " << result;
    // A result that arrives for an entry still holding data replaces it.
    if (item.FData) {
        FCurrentSize -= item.FData->byteSize();
        if (item.FUsePosition)
            FUseOrder.erase(*item.FUsePosition);
        item.FUsePosition.reset();
        item.FData.reset();
    }
    item.FLastResult = result;
    item.FResultKnown = true;
    item.FPendingRequest = nullptr;
    // Without data the result is still known, but the entry stays out of the use order and adds
    // nothing to the size.
    if (data) {
        LOG_DEBUG(this) << "Inserting " << item.FName << " in front";
        FCurrentSize += data->byteSize();
        item.FData = std::move(data);
        FUseOrder.push_front(&item);
        item.FUsePosition = FUseOrder.begin();
    }
    if (result != ipCanceled)
        FDeliveries.insert(item.FName);
}

// The order of the three steps matters: responses come first so that their results go out in the
// same tick, and expiry comes last so that even a picture larger than the whole limit is delivered
// before it is dropped.
void ImageCache::tick()
{
    while (ImageResponse* taken = FPool.nextResponse()) {
        // Taking ownership at once frees the response on the continue path too.
        std::unique_ptr<ImageResponse> response(taken);
        ImageRequest* request = response->FRequest.get();
        auto pending = FPendingRequests.find(request);
        if (pending == FPendingRequests.end()) {
            LOG_DEBUG(this) << "No pending request for " << (request ? request->FFilePath : std::string());
            continue;
        }
        ImageCacheItem* item = pending->second;
        FPendingRequests.erase(pending);
        if (item->FPendingRequest == request)
            handleResponse(*item, *response);
    }

    std::set<std::string> deliveries;
    // Names the handler requests during its calls land in the emptied set and wait for the next
    // tick, so the set being walked does not change.
    deliveries.swap(FDeliveries);
    for (const std::string& name : deliveries) {
        // Looked up anew for each name, because an earlier handler call may have removed the
        // entry.
        auto found = FItemsByName.find(name);
        if (found == FItemsByName.end() || !found->second)
            continue;
        ImageCacheItem& item = *found->second;
        touch(item);
        LOG_DEBUG(this) << "handleImageData " << name;
        if (FEventHandler)
            FEventHandler->handleImageData(this, name, item.FLastResult, item.FData.get());
    }

    // The widening comes before the multiplication, as 4096 MiB is already 2^32 bytes. The default
    // of 128 gives 134217728.
    const uint64_t limit = uint64_t(FMaxSize) * 1048576;
    while (FCurrentSize > limit && !FUseOrder.empty()) {
        ImageCacheItem* item = FUseOrder.back();
        FUseOrder.pop_back();
        item->FUsePosition.reset();
        LOG_DEBUG(this) << "Expiring " << item->FName << " image data - " << uint64_t(FUseOrder.size())
                        << " items left";
        if (item->FData)
            FCurrentSize -= item->FData->byteSize();
        item->FData.reset();
        // With the result forgotten, the next requestImageData submits a new request instead of
        // announcing an entry without data.
        item->FResultKnown = false;
        item->FLastResult = ipCanceled;
        // The copy outlives the entry if the handler removes it during the call.
        const std::string name = item->FName;
        if (FEventHandler)
            FEventHandler->handleImageDataExpired(this, name);
    }
}

void ImageCache::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FWidth", FWidth)
        .member("FHeight", FHeight)
        .member("FPreferThumbnail", FPreferThumbnail)
        .member("FMaxSize", FMaxSize)
        .member("FCurrentSize", FCurrentSize);
}
