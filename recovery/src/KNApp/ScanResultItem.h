// KNApp::ScanResultItem: one file a scan found: what the engine said about it, the work file
// that holds its copy and the identification of that copy, whether the user keeps it, the name
// it will be saved under, and its thumbnail and preview with the state of their production.
// Items belong to their KNApp::ScanResult; everything runs on the GUI thread.
//
// Target names come from the medium and are data: every suggested name is one path component
// (Files::safeFileName), and a rename to a name that is not one is refused.
#pragma once

#include "fileinf/src/FileTypes.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "recovery/src/Image/EImageParseResult.h"

#include <wx/bitmap.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace FileInf {
class FileInfo;
}
namespace Files {
class File;
}
namespace Image {
class ImageData;
}
namespace Log {
class ObjectDumper;
}

namespace KNApp {

class ScanResult;
class ScanThreadEventFileRecoverable;
class ScanThreadEventFileRecoveryCanceled;
class ScanThreadEventFileRecoveryCompleted;

class ScanResultItem {
public:
    enum EImageState : int32_t {
        isIdle = 0, // nothing requested
        isGenerating = 1, // requested from the cache
        isUnsupported = 2,
        isFailed = 3,
        isLoaded = 4, // the bitmap is present
    };
    enum ERecoveryState : int32_t {
        rsRecovering = 0,
        rsRecovered = 1,
        rsCanceled = 2,
    };

    /// Makes the item of a recoverable event (content or file system), registers its target
    /// name and appends it to the owner, which owns it from then on. A present file takes its
    /// own name from a deleted item named after its entry (not by the user), which is renamed
    /// to its next free number.
    static ScanResultItem* create(ScanResult& owner, const ScanThreadEventFileRecoverable& event);
    /// Only create makes items.
    class CreateKey {
        friend class ScanResultItem;
        explicit CreateKey() = default;
    };
    ScanResultItem(CreateKey, ScanResult& owner, const ScanThreadEventFileRecoverable& event);
    /// Deletes a work file still owned.
    ~ScanResultItem();
    ScanResultItem(const ScanResultItem&) = delete;
    ScanResultItem& operator=(const ScanResultItem&) = delete;

    /// Takes the item out of its result (the listener hears of it while it is whole), deletes
    /// the work file it still owns, and hands the item to the caller: dropping the answer
    /// deletes it. Null when the item was no longer in the result.
    std::unique_ptr<ScanResultItem> destroy();

    /// Takes over the event's work file and identification and registers the picture with
    /// both caches; a file that is not a picture gets Unsupported pictures at once.
    void handleRecoveryCompletedEvent(ScanThreadEventFileRecoveryCompleted& event);
    void handleRecoveryCanceledEvent(const ScanThreadEventFileRecoveryCanceled& event);

    /// Canceled makes both pictures Failed; Recovered registers the picture with the caches.
    /// The listener's itemChanged comes last: it may delete a canceled item.
    void setRecoveryState(ERecoveryState state);
    void setThumbnailState(EImageState state);
    void setPreviewState(EImageState state);

    /// Only while Idle: asks the cache and becomes Generating, without a notification.
    void requestThumbnail();
    void requestPreview();
    /// Only while Generating: withdraws the request and becomes Idle, without a notification.
    void cancelThumbnail();
    void cancelPreview();

    void handleThumbnailData(Image::EImageParseResult result, const Image::ImageData* data);
    void handlePreviewData(Image::EImageParseResult result, const Image::ImageData* data);
    void thumbnailExpired();
    void previewExpired();

    /// The picture to show now: the owner's placeholder for the state and category, or the
    /// decoded one. Never asks for a picture.
    wxBitmap getThumbnailBitmap();
    /// As getThumbnailBitmap; an idle preview of a recovered item is asked for here.
    wxBitmap getPreviewBitmap();
    /// The decoded picture as a 32-bit bitmap, alpha 255; a thumbnail is centred on the
    /// thumbnail size when the owner forces it. Invalid for data without a picture.
    wxBitmap bitmapFromImageData(const Image::ImageData& data, bool thumbnail) const;

    /// The name the engine reported, repaired and made one safe path component, then made
    /// unique among the owner's target names; a file without a usable name is numbered
    /// "File001" and on, per extension.
    std::string suggestTargetFileName();
    /// A deleted FAT 8.3 name whose first character became "_": "_MG" → "IMG", "_SC" → "DSC",
    /// "_VI" with the extension "AVI" → "AVI". Anything else stays.
    static std::string repairShortName(const std::string& name);
    /// True for a change of letter case only, else when no item uses the name in any letter
    /// case; false for a name that is not one safe path component.
    bool canRenameTo(const std::string& name) const;
    /// False, changing nothing, when canRenameTo refuses.
    bool setTargetFileName(const std::string& name);

    /// Always true.
    bool setKeep(bool keep);
    /// Closes the work file's handle and drops the object; the file stays on disk.
    void closeWorkFile();
    /// After a save: a work file still held is deleted; pictures are decoded from the path.
    void setWorkFileName(const std::string& path);

    /// The last save's result code: 0 saved, else the failure's code; -1 before any save.
    int32_t getSaveResult() const { return FSaveResult; }
    void setSaveResult(int32_t result) { FSaveResult = result; }

    void* getUserData() const { return FUserData; }
    void setUserData(void* data) { FUserData = data; }
    const std::string& getKey() const { return FKey; }
    const std::string& getWorkFileName() const { return FWorkFileName; }
    const std::string& getFileNameSuggestion() const { return FFileNameSuggestion; }
    const std::string& getExtension() const { return FExtension; }
    const std::string& getFileSystem() const { return FFileSystem; }
    const std::string& getOriginalPath() const { return FOriginalPath; }
    uint64_t getFileSize() const { return FFileSize; }
    bool isContentRecovered() const { return FContentRecovered; }
    bool isOriginalDeleted() const { return FOriginalDeleted; }
    /// Only part of the file is there (its work file holds zeros where the source could not be
    /// read, or less than its entry says): the reason, empty when it is whole.
    const std::string& getPartialReason() const { return FPartialReason; }
    bool isPartial() const { return !FPartialReason.empty(); }
    /// Why a canceled item's file could not be had from the source (it lies past its end, the
    /// source went away); empty when its copy was only cancelled.
    const std::string& getFailureReason() const { return FFailureReason; }
    bool getKeep() const { return FKeep; }
    FileInf::EFileType getFileType() const { return FFileType; }
    /// The file-type table's category of the file type; selects the placeholders.
    FileInf::EFileCategory getCategory() const;
    EImageState getThumbnailState() const { return FThumbnailState; }
    EImageState getPreviewState() const { return FPreviewState; }
    ERecoveryState getRecoveryState() const { return FRecoveryState; }
    /// Why a cancelled copy ended: resCancelled for a stop, else the work file's write error
    /// (resOutOfSpace for a full work volume); resOK otherwise.
    ErrorCodes::EResult getRecoveryResult() const { return FRecoveryResult; }
    const std::string& getTargetPath() const { return FTargetPath; }
    const std::string& getTargetFileName() const { return FTargetFileName; }
    const FileInf::FileInfo& getFileInfo() const { return *FFileInfo; }
    /// Null before the recovery completed and after the file was closed for a save.
    Files::File* getWorkFile() const { return FWorkFile.get(); }
    ScanResult& getOwner() const { return FOwner; }
    /// Invalid unless the state is Loaded.
    const wxBitmap& getLoadedThumbnail() const { return FThumbnailBitmap; }
    const wxBitmap& getLoadedPreview() const { return FPreviewBitmap; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    void registerPictures();
    void deleteWorkFile();
    /// Identification named the copy more precisely than the scan: its type and extension,
    /// and a numbered name to match, replace the scan's.
    void takeIdentifiedType();
    /// The entry's name repaired and made one safe path component; empty without a usable one.
    std::string entryName() const;
    /// For a present file of the file system: the deleted item, named after its entry and not
    /// by the user, that holds this file's own name; else null.
    ScanResultItem* deletedNamesake() const;

    void* FUserData = nullptr; // the listener's
    std::string FKey;
    std::string FWorkFileName;
    std::string FFileNameSuggestion;
    std::string FExtension;
    std::string FFileSystem;
    std::string FOriginalPath;
    uint64_t FFileSize = 0;
    bool FContentRecovered = true;
    bool FOriginalDeleted = true;
    std::string FPartialReason;
    std::string FFailureReason;
    bool FKeep = true;
    int32_t FSaveResult = -1;
    FileInf::EFileType FFileType = FileInf::ftUnknown;
    EImageState FThumbnailState = isIdle;
    EImageState FPreviewState = isIdle;
    ERecoveryState FRecoveryState = rsRecovering;
    ErrorCodes::EResult FRecoveryResult = ErrorCodes::resOK;
    std::string FTargetPath;
    bool FNamedByUser = false;
    wxBitmap FPreviewBitmap;
    wxBitmap FThumbnailBitmap;
    std::unique_ptr<FileInf::FileInfo> FFileInfo;
    ScanResult& FOwner; // owns this item
    std::unique_ptr<Files::File> FWorkFile;
    std::string FTargetFileName;
};

/// "Idle", "Generating", "Unsupported", "Failed", "Loaded"; null for other values.
const char* imageStateText(ScanResultItem::EImageState state);
/// "Recovering", "Recovered", "Canceled"; null for other values.
const char* recoveryStateText(ScanResultItem::ERecoveryState state);
std::ostream& operator<<(std::ostream& out, ScanResultItem::EImageState state);
std::ostream& operator<<(std::ostream& out, ScanResultItem::ERecoveryState state);

} // namespace KNApp
