// KNApp::ScanResult: everything the scans have found, on the GUI thread. Turns the scan
// thread's events into items, owns the thumbnail and preview caches and the placeholder
// pictures, keeps the target names in use (compared without regard to letter case) so that
// every item saves under a name of its own, and tells one listener of every change.
#pragma once

#include "fileinf/src/FileTypes.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "recovery/src/Image/ImageCacheEventHandler.h"

#include <wx/bitmap.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace Image {
class ImageCache;
}
namespace Log {
class ObjectDumper;
}

namespace KNApp {

class ScanResultEventHandler;
class ScanResultItem;
class ScanThreadEvent;

class ScanResult : public Image::ImageCacheEventHandler {
public:
    /// The placeholder rows: one picture per file category each.
    enum EPlaceholder : uint32_t {
        phPreviewIdle = 0,
        phPreviewFailed = 1,
        phPreviewUnsupported = 2,
        phThumbnailIdle = 3,
        phThumbnailFailed = 4,
        phThumbnailUnsupported = 5,
    };
    static constexpr uint32_t PlaceholderRows = 6;
    static constexpr uint32_t CategoryCount = 7;

    /// Cache sizes in MiB, boxes in pixels. A thumbnail cache with room for fewer than 30
    /// thumbnails (4 bytes a pixel) gets room for 40, a preview cache with room for fewer than
    /// 5 previews room for 8; neither gets less than 4 MiB. Each cache decodes on one thread;
    /// the raw converter is the program at converterPath.
    ScanResult(uint32_t thumbnailCacheMiB, int32_t thumbnailWidth, int32_t thumbnailHeight,
        uint32_t previewCacheMiB, int32_t previewMaxWidth, int32_t previewMaxHeight, const std::string& converterPath);
    /// Stops the caches, then removes every item (the listener, if any, hears of each) and
    /// deletes the work files the items still own.
    ~ScanResult() override;
    ScanResult(const ScanResult&) = delete;
    ScanResult& operator=(const ScanResult&) = delete;

    /// One event of the scan thread; the caller keeps and deletes it. A completed event's work
    /// file and identification are taken over by its item. Unknown kinds and keys without an
    /// item change nothing.
    void handleScanThreadEvent(ScanThreadEvent* event);

    /// Called by an item only: appends it (the result owns it) and tells the listener.
    void addItem(std::unique_ptr<ScanResultItem> item);
    /// Called by an item only: takes it out of the result and hands it back; null when it is
    /// not in the result. The listener hears of it while it is whole.
    std::unique_ptr<ScanResultItem> removeItem(ScanResultItem* item);
    /// Destroys and deletes every item and starts the generated names at 1 again.
    void clear();

    uint64_t getItemCount() const { return FItems.size(); }
    /// Null for an index past the end.
    ScanResultItem* getItem(uint64_t index) const;
    /// The item whose key is exactly the text, or null.
    ScanResultItem* itemByKey(const std::string& key) const;
    uint64_t keptCount() const;

    /// Used target names, compared in lower case (Unicode simple case folding).
    bool isTargetNameUsed(const std::string& name) const;
    /// An entry already present stays unchanged.
    void registerTargetName(const std::string& name, ScanResultItem* item);
    void releaseTargetName(const std::string& name);
    /// The item that holds the target name in any letter case, or null.
    ScanResultItem* targetNameHolder(const std::string& name) const;
    /// 1 for the first call with a prefix and extension, then 2, 3 ...
    int32_t nextNameNumber(const std::string& prefix, const std::string& extension);

    void requestThumbnailData(const ScanResultItem& item);
    void requestPreviewData(const ScanResultItem& item);
    void cancelThumbnailData(const ScanResultItem& item);
    void cancelPreviewData(const ScanResultItem& item);
    /// Marks the item's decoded picture as just used, so that it expires last.
    void touchThumbnail(const ScanResultItem& item);
    void touchPreview(const ScanResultItem& item);
    /// Delivers decoded pictures and expires those over the limits.
    void tickCaches();
    /// A save moved the item's work file: later decoding reads it at its new place.
    void notifyItemWorkFileNameChanged(ScanResultItem* item, const std::string& oldWorkFileName);

    void handleImageData(Image::ImageCache* cache, const std::string& name, Image::EImageParseResult result,
        const Image::ImageData* data) override;
    void handleImageDataExpired(Image::ImageCache* cache, const std::string& name) override;

    /// A copy of the bitmap when it has the thumbnail size, else the bitmap drawn centred on a
    /// new one of the thumbnail size and of its colour depth. An invalid bitmap stays invalid.
    wxBitmap renderItemBitmap(const wxBitmap& bitmap) const;

    /// Stores renderItemBitmap of the picture for the category (0 Image to 6 Other); other
    /// categories are ignored.
    void setPlaceholder(EPlaceholder row, FileInf::EFileCategory category, const wxBitmap& picture);
    void setPreviewIdle(FileInf::EFileCategory category, const wxBitmap& picture)
    {
        setPlaceholder(phPreviewIdle, category, picture);
    }
    void setPreviewFailed(FileInf::EFileCategory category, const wxBitmap& picture)
    {
        setPlaceholder(phPreviewFailed, category, picture);
    }
    void setPreviewUnsupported(FileInf::EFileCategory category, const wxBitmap& picture)
    {
        setPlaceholder(phPreviewUnsupported, category, picture);
    }
    void setThumbnailIdle(FileInf::EFileCategory category, const wxBitmap& picture)
    {
        setPlaceholder(phThumbnailIdle, category, picture);
    }
    void setThumbnailFailed(FileInf::EFileCategory category, const wxBitmap& picture)
    {
        setPlaceholder(phThumbnailFailed, category, picture);
    }
    void setThumbnailUnsupported(FileInf::EFileCategory category, const wxBitmap& picture)
    {
        setPlaceholder(phThumbnailUnsupported, category, picture);
    }
    /// The stored picture; an invalid bitmap when none was set or the category is out of range.
    wxBitmap getPlaceholder(EPlaceholder row, FileInf::EFileCategory category) const;

    /// Installs the listener, or none with null. The listener is not owned.
    void setEventHandler(ScanResultEventHandler* handler) { FEventHandler = handler; }
    ScanResultEventHandler* getEventHandler() const { return FEventHandler; }

    /// Null once the result is being destroyed.
    Image::ImageCache* getThumbnailCache() const { return FThumbnailCache.get(); }
    Image::ImageCache* getPreviewCache() const { return FPreviewCache.get(); }

    bool getForceThumbSize() const { return FForceThumbSize; }
    void setForceThumbSize(bool force) { FForceThumbSize = force; }
    ErrorCodes::EResult getErrorCode() const { return FErrorCode; }
    void setErrorCode(ErrorCodes::EResult code) { FErrorCode = code; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    std::deque<std::unique_ptr<ScanResultItem>> FItems;
    std::unordered_map<std::string, ScanResultItem*> FItemsByKey; // not owning
    std::unordered_map<std::string, ScanResultItem*> FUsedTargetNames; // lower-cased; not owning
    std::unordered_map<std::string, int32_t> FNameCounters; // prefix ";" extension
    bool FForceThumbSize = false;
    ScanResultEventHandler* FEventHandler = nullptr; // not owned
    std::unique_ptr<Image::ImageCache> FThumbnailCache;
    std::unique_ptr<Image::ImageCache> FPreviewCache;
    ErrorCodes::EResult FErrorCode = ErrorCodes::resOK;
    int32_t FThumbnailWidth = 0;
    int32_t FThumbnailHeight = 0;
    std::array<std::array<wxBitmap, CategoryCount>, PlaceholderRows> FPlaceholders;
};

} // namespace KNApp
