/*
 * Turns scan events into items and hands decoded pictures to them, with the item's key as the link
 * throughout. A scan event either creates an item, which enters the result through addItem, or is
 * passed to the item found under its key. Picture requests go to the two caches by key, and the
 * answers come back through handleImageData and handleImageDataExpired, which look the key up
 * again because the item may be gone by then. FItems owns the items while the two maps hold plain
 * pointers, so removeItem has to keep all three in step.
 */
#include "recovery/src/KNApp/ScanResult.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/CaseMapping.h"
#include "foundation/src/Utils/FreedMemory.h"
#include "recovery/src/Image/ImageCache.h"
#include "recovery/src/KNApp/ScanResultEventHandler.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverable.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCanceled.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCompleted.h"

#include <wx/dcmemory.h>

#include <algorithm>
#include <limits>

using namespace KNApp;

namespace {

constexpr uint64_t MiB = 1048576;

// Boxes beyond any picture the loader accepts are clamped, so that the products below stay
// far inside 64 bits.
uint64_t boxPixels(int32_t width, int32_t height)
{
    // A zero or negative side gives 0 pixels, and cacheLimit then keeps the configured size. At
    // the upper clamp the largest product is 40 * 4 * 10^10 bytes, about 1.6 * 10^12.
    const auto side = [](int32_t value) { return uint64_t(std::clamp<int32_t>(value, 0, 100000)); };
    return side(width) * side(height);
}

// A cache with room for fewer than `fewest` pictures of the box (4 bytes a pixel) gets room
// for `enough`.
uint32_t cacheLimit(uint32_t mebibytes, uint64_t pixels, uint64_t fewest, uint64_t enough)
{
    // For a 200 x 150 thumbnail box, 30 pictures need 3,600,000 bytes: 4 MiB is kept as given, 3
    // MiB is too little.
    if (uint64_t(mebibytes) * MiB >= fewest * 4 * pixels)
        return mebibytes;
    // The division rounds down to whole MiB: 40 pictures of 200 x 150 take 4,800,000 bytes, which
    // gives 4 MiB, in fact room for 34.
    return uint32_t(std::min<uint64_t>(enough * 4 * pixels / MiB, std::numeric_limits<uint32_t>::max()));
}

} // namespace

ScanResult::ScanResult(uint32_t thumbnailCacheMiB, int32_t thumbnailWidth, int32_t thumbnailHeight,
    uint32_t previewCacheMiB, int32_t previewMaxWidth, int32_t previewMaxHeight, const std::string& converterPath)
    : FThumbnailWidth(thumbnailWidth)
    , FThumbnailHeight(thumbnailHeight)
{
    const uint32_t thumbnailLimit = cacheLimit(thumbnailCacheMiB, boxPixels(thumbnailWidth, thumbnailHeight), 30, 40);
    const uint32_t previewLimit = cacheLimit(previewCacheMiB, boxPixels(previewMaxWidth, previewMaxHeight), 5, 8);

    // Limit and listener are set on both caches before either is given its thread.
    FThumbnailCache = std::make_unique<Image::ImageCache>(converterPath, thumbnailWidth, thumbnailHeight, true);
    FThumbnailCache->setMaxSize(thumbnailLimit);
    FThumbnailCache->setEventHandler(this);
    FPreviewCache = std::make_unique<Image::ImageCache>(converterPath, previewMaxWidth, previewMaxHeight, false);
    FPreviewCache->setMaxSize(previewLimit);
    FPreviewCache->setEventHandler(this);
    FThumbnailCache->setThreadCount(1);
    FPreviewCache->setThreadCount(1);
}

ScanResult::~ScanResult()
{
    // Without caches, removing the items touches no cache.
    FThumbnailCache->setEventHandler(nullptr);
    // The cache pointer is null from here on, which is why the methods that use a cache test it
    // first: clear() below still runs removeItem for the remaining items.
    FThumbnailCache.reset();
    FPreviewCache->setEventHandler(nullptr);
    FPreviewCache.reset();
    clear();
}

void ScanResult::handleScanThreadEvent(ScanThreadEvent* event)
{
    if (!event)
        return;
    // FType alone decides the casts below, so an event must carry the type that belongs to its
    // class. Both recoverable kinds share one class.
    switch (event->FType) {
    case steFileRecoverableContent:
    case steFileRecoverableFileSystem:
        ScanResultItem::create(*this, static_cast<const ScanThreadEventFileRecoverable&>(*event));
        break;
    case steFileRecoveryCanceled: {
        const auto& canceled = static_cast<const ScanThreadEventFileRecoveryCanceled&>(*event);
        if (ScanResultItem* item = itemByKey(canceled.FKey))
            item->handleRecoveryCanceledEvent(canceled);
        break;
    }
    case steFileRecoveryCompleted: {
        // Not const, unlike the other events, because the item takes the work file and the
        // identification out of it.
        auto& completed = static_cast<ScanThreadEventFileRecoveryCompleted&>(*event);
        if (ScanResultItem* item = itemByKey(completed.FKey))
            item->handleRecoveryCompletedEvent(completed);
        break;
    }
    default:
        break;
    }
}

void ScanResult::addItem(std::unique_ptr<ScanResultItem> item)
{
    // The plain pointer is taken before the move empties the unique_ptr. The item is in the list
    // and the key map before the listener is called, so the listener can already look it up.
    ScanResultItem* added = item.get();
    FItems.push_back(std::move(item));
    FItemsByKey.emplace(added->getKey(), added);
    if (FEventHandler)
        FEventHandler->itemAdded(added);
}

std::unique_ptr<ScanResultItem> ScanResult::removeItem(ScanResultItem* item)
{
    const auto found = std::find_if(
        FItems.begin(), FItems.end(), [item](const std::unique_ptr<ScanResultItem>& held) { return held.get() == item; });
    if (found == FItems.end())
        return nullptr;
    // Another item of the same key (none in practice: keys are work files) keeps its entry.
    const auto byKey = FItemsByKey.find(item->getKey());
    if (byKey != FItemsByKey.end() && byKey->second == item)
        FItemsByKey.erase(byKey);
    if (!item->getTargetFileName().empty())
        FUsedTargetNames.erase(Utils::toLower(item->getTargetFileName()));
    // Ownership moves out before the slot is erased; otherwise the erase would delete the item
    // that the caches, the listener and the caller still need. When the listener is called, the
    // item is whole but no longer counted or found by key.
    std::unique_ptr<ScanResultItem> removed = std::move(*found);
    FItems.erase(found);
    if (FThumbnailCache && FPreviewCache && removed->getRecoveryState() == ScanResultItem::rsRecovered) {
        FThumbnailCache->removeImage(removed->getKey());
        FPreviewCache->removeImage(removed->getKey());
    }
    if (FEventHandler)
        FEventHandler->itemRemoved(removed.get());
    return removed;
}

void ScanResult::clear()
{
    const bool held = !FItems.empty();
    // Ends only because destroy() takes the item out of FItems; an item that stayed at the front
    // would keep the loop running forever.
    while (!FItems.empty())
        FItems.front()->destroy();
    FNameCounters.clear();
    // The items, their thumbnails and the decoders' pictures leave free memory in the
    // allocator that the next scan may never need.
    if (held)
        Utils::returnFreedMemory();
}

ScanResultItem* ScanResult::getItem(uint64_t index) const
{
    return index < FItems.size() ? FItems[size_t(index)].get() : nullptr;
}

ScanResultItem* ScanResult::itemByKey(const std::string& key) const
{
    const auto found = FItemsByKey.find(key);
    return found == FItemsByKey.end() ? nullptr : found->second;
}

uint64_t ScanResult::keptCount() const
{
    // Counted anew over the whole list at each call, so no counter has to follow changes of an
    // item's keep flag.
    return uint64_t(std::count_if(
        FItems.begin(), FItems.end(), [](const std::unique_ptr<ScanResultItem>& item) { return item->getKeep(); }));
}

bool ScanResult::isTargetNameUsed(const std::string& name) const
{
    // Names are folded before they touch the map, so "A.JPG" and "a.jpg" are one entry. Any new
    // access to FUsedTargetNames has to fold the same way.
    return FUsedTargetNames.count(Utils::toLower(name)) != 0;
}

void ScanResult::registerTargetName(const std::string& name, ScanResultItem* item)
{
    FUsedTargetNames.emplace(Utils::toLower(name), item);
}

void ScanResult::releaseTargetName(const std::string& name) { FUsedTargetNames.erase(Utils::toLower(name)); }

ScanResultItem* ScanResult::targetNameHolder(const std::string& name) const
{
    const auto found = FUsedTargetNames.find(Utils::toLower(name));
    return found == FUsedTargetNames.end() ? nullptr : found->second;
}

int32_t ScanResult::nextNameNumber(const std::string& prefix, const std::string& extension)
{
    // A pair not seen before starts as 0 in the map and the increment comes first, so it yields 1.
    // Each pair counts by itself: "a" with "jpg" and "a" with "png" both begin at 1.
    return ++FNameCounters[prefix + ";" + extension];
}

void ScanResult::requestThumbnailData(const ScanResultItem& item)
{
    if (FThumbnailCache)
        FThumbnailCache->requestImageData(item.getKey());
}

void ScanResult::requestPreviewData(const ScanResultItem& item)
{
    if (FPreviewCache)
        FPreviewCache->requestImageData(item.getKey());
}

void ScanResult::cancelThumbnailData(const ScanResultItem& item)
{
    if (FThumbnailCache)
        FThumbnailCache->cancelImageData(item.getKey());
}

void ScanResult::cancelPreviewData(const ScanResultItem& item)
{
    if (FPreviewCache)
        FPreviewCache->cancelImageData(item.getKey());
}

void ScanResult::touchThumbnail(const ScanResultItem& item)
{
    if (FThumbnailCache)
        FThumbnailCache->touchByName(item.getKey());
}

void ScanResult::touchPreview(const ScanResultItem& item)
{
    if (FPreviewCache)
        FPreviewCache->touchByName(item.getKey());
}

void ScanResult::tickCaches()
{
    if (FThumbnailCache)
        FThumbnailCache->tick();
    if (FPreviewCache)
        FPreviewCache->tick();
}

void ScanResult::notifyItemWorkFileNameChanged(ScanResultItem* item, const std::string& oldWorkFileName)
{
    // The item must already carry its new work file name, as the new name is read from it. The
    // caches keep the picture under the unchanged key and only learn another path.
    LOG_DEBUG(this) << "Work File Name changed for " << item->getKey() << ": " << oldWorkFileName << " -> "
                    << item->getWorkFileName();
    if (FPreviewCache)
        FPreviewCache->changeFileName(item->getKey(), item->getWorkFileName());
    if (FThumbnailCache)
        FThumbnailCache->changeFileName(item->getKey(), item->getWorkFileName());
}

void ScanResult::handleImageData(
    Image::ImageCache* cache, const std::string& name, Image::EImageParseResult result, const Image::ImageData* data)
{
    ScanResultItem* item = itemByKey(name);
    if (!item)
        return;
    // Both caches report to this one handler, so the sender's address tells thumbnail from
    // preview.
    if (cache == FThumbnailCache.get())
        item->handleThumbnailData(result, data);
    else
        item->handlePreviewData(result, data);
}

void ScanResult::handleImageDataExpired(Image::ImageCache* cache, const std::string& name)
{
    ScanResultItem* item = itemByKey(name);
    if (!item)
        return;
    if (cache == FThumbnailCache.get())
        item->thumbnailExpired();
    else
        item->previewExpired();
}

wxBitmap ScanResult::renderItemBitmap(const wxBitmap& bitmap) const
{
    if (!bitmap.IsOk() || FThumbnailWidth <= 0 || FThumbnailHeight <= 0)
        return bitmap;
    if (bitmap.GetWidth() == FThumbnailWidth && bitmap.GetHeight() == FThumbnailHeight) {
        // Assigning a wxBitmap only shares its data; UnShare gives the result pixels of its own,
        // so drawing on one cannot alter the other.
        wxBitmap copy = bitmap;
        copy.UnShare();
        return copy;
    }
    wxBitmap canvas(FThumbnailWidth, FThumbnailHeight, bitmap.GetDepth());
    {
        wxMemoryDC dc(canvas);
        // The picture is centred, not scaled. On a 160 x 120 canvas a 100 x 80 picture lands at
        // (30, 20); one 200 wide starts at -20 and loses 20 pixels on each side. The inner block
        // ends the DC, and with it the hold on the canvas, before the bitmap is returned.
        dc.DrawBitmap(bitmap, (FThumbnailWidth - bitmap.GetWidth()) / 2, (FThumbnailHeight - bitmap.GetHeight()) / 2,
            false);
    }
    return canvas;
}

void ScanResult::setPlaceholder(EPlaceholder row, FileInf::EFileCategory category, const wxBitmap& picture)
{
    // Both values index a fixed array, so they are checked before use here and in getPlaceholder.
    if (row >= PlaceholderRows || category >= CategoryCount)
        return;
    FPlaceholders[row][category] = renderItemBitmap(picture);
}

wxBitmap ScanResult::getPlaceholder(EPlaceholder row, FileInf::EFileCategory category) const
{
    if (row >= PlaceholderRows || category >= CategoryCount)
        return wxNullBitmap;
    return FPlaceholders[row][category];
}

void ScanResult::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FForceThumbSize", FForceThumbSize).member("FErrorCode", int32_t(FErrorCode));
}
