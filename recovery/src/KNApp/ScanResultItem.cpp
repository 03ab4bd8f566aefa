/*
 * Turns a scan's "file recoverable" event into an item with a unique target name, then carries
 * that item through recovery, picture decoding, renaming and removal. The constructor copies what
 * the event says. A completed event later brings the work file and its identification, which may
 * correct the type and a numbered name, and a canceled event stores the reason instead. Thumbnail
 * and preview each run their own small state machine: a request goes to the owner, and the answer
 * comes back as image data that becomes a bitmap or a final state. The owner's table of used
 * target names is shared by its items, so a name is released before its replacement is registered.
 * Listener calls come after the item's own fields are set, because the listener reads them and may
 * delete a canceled item.
 */
#include "recovery/src/KNApp/ScanResultItem.h"

#include "contentrecognition/src/TypeRefinement.h"
#include "fileinf/src/FileInfo.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Files/SafeFileName.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/CaseMapping.h"
#include "recovery/src/Image/ImageCache.h"
#include "recovery/src/Image/ImageData.h"
#include "recovery/src/KNApp/DeletedEntryName.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultEventHandler.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableContent.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableFileSystem.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCanceled.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCompleted.h"

#include <wx/image.h>

#include <cstdio>

using namespace KNApp;

namespace {

// Counted in UTF-8 bytes, not characters, so a name in a non-Latin script reaches the limit with
// fewer letters.
constexpr size_t MaxNameBytes = 255;

// The longest prefix of a valid UTF-8 text that has at most `bytes` bytes.
std::string cutUTF8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    // text[end] is the first byte that would be dropped. While it is a continuation byte
    // (10xxxxxx) the cut lies inside a character, so it moves back to that character's lead byte.
    // "aé" is 61 C3 A9: cut to 2 bytes, end goes from 2 to 1 and "a" remains.
    size_t end = bytes;
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// stem + suffix + "." + extension within the length of one file name; the suffix is kept
// whole, so that numbered candidates never fold into one another.
std::string candidateName(const std::string& stem, const std::string& suffix, const std::string& extension)
{
    // The suffix and the dot are reserved first, then the extension, and the stem gets what is
    // left. With " (12)" and "jpg" that is 5 + 1 + 3 bytes, leaving 246 for the stem.
    const size_t fixed = suffix.size() + 1;
    std::string ext = extension;
    // Only an extension that could not fit even with an empty stem is shortened. The subtraction
    // needs a suffix well below the limit, which holds because numberSuffix yields at most 14
    // bytes.
    if (fixed + ext.size() > MaxNameBytes)
        ext = cutUTF8(ext, MaxNameBytes - fixed);
    const std::string base = cutUTF8(stem, MaxNameBytes - fixed - ext.size());
    return base + suffix + "." + ext;
}

std::string numberSuffix(int32_t number)
{
    char text[32];
    std::snprintf(text, sizeof text, " (%i)", number);
    return text;
}

// The number-th candidate of a safe name: the name itself for 0, then "stem (n).ext".
std::string numberedName(const std::string& name, int32_t number)
{
    return candidateName(
        Files::baseNameOf(name), number ? numberSuffix(number) : "", Files::extensionOf(name));
}

// Three digits are the minimum width, not a limit: 7 gives "File007" and 1000 gives "File1000".
std::string fileNumber(int32_t number)
{
    char text[32];
    std::snprintf(text, sizeof text, "File%03i", number);
    return text;
}

} // namespace

ScanResultItem* ScanResultItem::create(ScanResult& owner, const ScanThreadEventFileRecoverable& event)
{
    auto item = std::make_unique<ScanResultItem>(CreateKey(), owner, event);
    // The raw pointer outlives the move into the owner at the end, after which the local
    // unique_ptr is null.
    ScanResultItem* created = item.get();
    // Files are found in the order of the medium, so a deleted entry of a present file's name
    // (an earlier photo, an empty leftover entry) may have taken it: the present file is the
    // one the user knows by that name, the deleted one moves to its next number.
    ScanResultItem* namesake = created->deletedNamesake();
    // The order matters: the deleted item's name is released so that the new item's search finds
    // it free, and the new item registers it before the deleted one searches again. With "A.JPG"
    // held by a deleted item, the present file gets "A.JPG" and the deleted one "A (1).JPG", or
    // the next free number.
    if (namesake)
        owner.releaseTargetName(namesake->FTargetFileName);
    item->FTargetFileName = item->suggestTargetFileName();
    owner.registerTargetName(created->FTargetFileName, created);
    if (namesake) {
        namesake->FTargetFileName = namesake->suggestTargetFileName();
        owner.registerTargetName(namesake->FTargetFileName, namesake);
        // The listener hears of this rename before the new item is handed to the owner.
        if (ScanResultEventHandler* handler = owner.getEventHandler())
            handler->itemRenamed(namesake);
    }
    owner.addItem(std::move(item));
    return created;
}

// An empty FileInfo is made at once because getFileInfo dereferences the pointer, also before the
// recovery has completed.
ScanResultItem::ScanResultItem(CreateKey, ScanResult& owner, const ScanThreadEventFileRecoverable& event)
    : FFileInfo(std::make_unique<FileInf::FileInfo>())
    , FOwner(owner)
{
    FWorkFileName = event.FKey;
    // The key starts as the work file's path but stays fixed when setWorkFileName changes that
    // path, so the caches can go on finding the item's pictures by it.
    FKey = FWorkFileName;
    FFileSize = event.FSize;
    FFileNameSuggestion = event.FName;
    // The event's dynamic type decides how the item is filled. A content find knows its type and
    // takes the extension from the type table, while a file system find knows its name and derives
    // the type from the name's extension.
    if (const auto* content = dynamic_cast<const ScanThreadEventFileRecoverableContent*>(&event)) {
        FContentRecovered = true;
        FFileType = content->FFileType;
        // The table may have no extension for a type, and assigning a null pointer to a
        // std::string is undefined.
        if (const char* extension = FileInf::fileTypeDefinition(FFileType).FExtension)
            FExtension = extension;
    } else if (const auto* found = dynamic_cast<const ScanThreadEventFileRecoverableFileSystem*>(&event)) {
        FContentRecovered = false;
        FFileSystem = found->FFileSystem;
        FOriginalPath = found->FOriginalPath;
        FOriginalDeleted = found->FOriginalDeleted;
        FFileType = FileInf::fileTypeFromExtension(Files::extensionOf(FFileNameSuggestion));
    }
}

ScanResultItem::~ScanResultItem() { deleteWorkFile(); }

std::unique_ptr<ScanResultItem> ScanResultItem::destroy()
{
    // The returned pointer keeps this object alive while its work file is deleted below. When the
    // result no longer holds the item, self is null and the caller must be keeping the item alive.
    std::unique_ptr<ScanResultItem> self = FOwner.removeItem(this);
    deleteWorkFile();
    return self;
}

// Ends with no work file held, so the destructor's call after destroy does nothing. The results of
// closing and removing are ignored: if the removal fails, the file stays on disk and the item no
// longer knows it.
void ScanResultItem::deleteWorkFile()
{
    if (!FWorkFile)
        return;
    // Closed first, because Windows normally refuses to delete a file that is still open.
    if (FWorkFile->isOpen())
        (void)FWorkFile->close();
    (void)FWorkFile->remove();
    FWorkFile.reset();
}

void ScanResultItem::handleRecoveryCompletedEvent(ScanThreadEventFileRecoveryCompleted& event)
{
    LOG_DEBUG(this) << "handleRecoveryCompletedEvent " << event.FKey;
    if (event.FWorkFile)
        FWorkFile = std::move(event.FWorkFile);
    // Replaced only by a non-null object, which keeps FFileInfo valid for the dereferences below
    // and in getFileInfo.
    if (event.FFileInfo)
        FFileInfo = std::move(event.FFileInfo);
    FPartialReason = event.FPartialReason;
    // What identification cannot tell, the scan did: a carved Ogg stream stays audio.
    if (FFileInfo->fileType() == FileInf::ftUnknown && FFileType != FileInf::ftUnknown)
        FFileInfo->setFileType(FFileType);
    else if (FContentRecovered && ContentRecognition::refinesScannedType(FFileType, FFileInfo->fileType()))
        takeIdentifiedType();
    // Decided by the identified type, not by FFileType. These setters notify the listener while
    // the item's recovery state is still the old one.
    if (FileInf::fileTypeDefinition(FFileInfo->fileType()).FCategory != FileInf::fcImage) {
        setThumbnailState(isUnsupported);
        setPreviewState(isUnsupported);
    }
    // The handle is closed before the listener hears of the item, so that nothing of the
    // item is touched after the notification.
    if (FWorkFile && FWorkFile->isOpen())
        (void)FWorkFile->close();
    // A second completed event still replaces the work file and identification above, but neither
    // registers the pictures again nor notifies.
    if (FRecoveryState != rsRecovered) {
        FRecoveryState = rsRecovered;
        // Registered before itemChanged, since a listener that calls getPreviewBitmap from there
        // already triggers a request for the preview.
        registerPictures();
        if (ScanResultEventHandler* handler = FOwner.getEventHandler())
            handler->itemChanged(this);
    }
}

void ScanResultItem::handleRecoveryCanceledEvent(const ScanThreadEventFileRecoveryCanceled& event)
{
    LOG_DEBUG(this) << "handleRecoveryCanceledEvent " << event.FKey << " Result " << int32_t(event.FResult);
    // Result and reason are stored before the state changes, because the listener told by
    // setRecoveryState may read them and may delete the item. Nothing may touch the item after
    // that call.
    FRecoveryResult = event.FResult;
    FFailureReason = event.FReason;
    setRecoveryState(rsCanceled);
}

// Both caches use the same key and read from the work file's path. Either cache may be absent.
void ScanResultItem::registerPictures()
{
    if (Image::ImageCache* cache = FOwner.getThumbnailCache())
        cache->addImage(FKey, FWorkFileName, FFileInfo->fileType());
    if (Image::ImageCache* cache = FOwner.getPreviewCache())
        cache->addImage(FKey, FWorkFileName, FFileInfo->fileType());
}

void ScanResultItem::setRecoveryState(ERecoveryState state)
{
    if (state == FRecoveryState)
        return;
    FRecoveryState = state;
    // The picture states change first, so a cancellation reaches the listener as thumbnailChanged,
    // previewChanged and then itemChanged. A picture that is already Failed sends no call of its
    // own.
    if (state == rsCanceled) {
        setThumbnailState(isFailed);
        setPreviewState(isFailed);
    } else if (state == rsRecovered) {
        registerPictures();
    }
    // Last: the listener may delete a canceled item.
    if (ScanResultEventHandler* handler = FOwner.getEventHandler())
        handler->itemChanged(this);
}

// The new state is stored before the call, so the listener reads it from the item. Setting the
// present state again is silent, which keeps repeated events from causing repeated redraws.
void ScanResultItem::setThumbnailState(EImageState state)
{
    if (state == FThumbnailState)
        return;
    FThumbnailState = state;
    if (ScanResultEventHandler* handler = FOwner.getEventHandler())
        handler->thumbnailChanged(this);
}

void ScanResultItem::setPreviewState(EImageState state)
{
    if (state == FPreviewState)
        return;
    FPreviewState = state;
    if (ScanResultEventHandler* handler = FOwner.getEventHandler())
        handler->previewChanged(this);
}

void ScanResultItem::requestThumbnail()
{
    if (FThumbnailState != isIdle)
        return;
    // The state is set only after the owner returns, so an answer must not be delivered from
    // inside this call: Generating would overwrite it.
    FOwner.requestThumbnailData(*this);
    FThumbnailState = isGenerating;
}

void ScanResultItem::requestPreview()
{
    if (FPreviewState != isIdle)
        return;
    FOwner.requestPreviewData(*this);
    FPreviewState = isGenerating;
}

void ScanResultItem::cancelThumbnail()
{
    // A picture that is Loaded, Failed or Unsupported is left as it is, since there is no request
    // to withdraw.
    if (FThumbnailState != isGenerating)
        return;
    FOwner.cancelThumbnailData(*this);
    FThumbnailState = isIdle;
}

void ScanResultItem::cancelPreview()
{
    if (FPreviewState != isGenerating)
        return;
    FOwner.cancelPreviewData(*this);
    FPreviewState = isIdle;
}

void ScanResultItem::handleThumbnailData(Image::EImageParseResult result, const Image::ImageData* data)
{
    switch (result) {
    case Image::ipSuccess: {
        // A success without data, or with data that cannot be converted, ends as Failed and not as
        // Loaded with an invalid bitmap.
        wxBitmap bitmap = data ? bitmapFromImageData(*data, true) : wxNullBitmap;
        if (!bitmap.IsOk()) {
            setThumbnailState(isFailed);
            break;
        }
        // The bitmap is stored before the state, because the state change makes the listener fetch
        // it.
        FThumbnailBitmap = bitmap;
        setThumbnailState(isLoaded);
        break;
    }
    case Image::ipUnsupported:
        setThumbnailState(isUnsupported);
        break;
    case Image::ipFailed:
        setThumbnailState(isFailed);
        break;
    case Image::ipCanceled:
        // Back to Idle and not Failed, so that the thumbnail can be requested again.
        setThumbnailState(isIdle);
        break;
    }
}

void ScanResultItem::handlePreviewData(Image::EImageParseResult result, const Image::ImageData* data)
{
    switch (result) {
    case Image::ipSuccess: {
        // Passing false keeps the picture at its decoded size; the forced thumbnail size does not
        // apply to previews.
        wxBitmap bitmap = data ? bitmapFromImageData(*data, false) : wxNullBitmap;
        if (!bitmap.IsOk()) {
            setPreviewState(isFailed);
            break;
        }
        FPreviewBitmap = bitmap;
        setPreviewState(isLoaded);
        break;
    }
    case Image::ipUnsupported:
        setPreviewState(isUnsupported);
        break;
    case Image::ipFailed:
        setPreviewState(isFailed);
        break;
    case Image::ipCanceled:
        setPreviewState(isIdle);
        break;
    }
}

// Drops the bitmap and returns to Idle, so the listener sees a placeholder again and a new request
// becomes possible.
void ScanResultItem::thumbnailExpired()
{
    FThumbnailBitmap = wxNullBitmap;
    setThumbnailState(isIdle);
}

void ScanResultItem::previewExpired()
{
    FPreviewBitmap = wxNullBitmap;
    setPreviewState(isIdle);
}

wxBitmap ScanResultItem::getThumbnailBitmap()
{
    switch (FThumbnailState) {
    // Idle and Generating look the same, which is why requestThumbnail and cancelThumbnail can
    // switch between them without notifying.
    case isIdle:
    case isGenerating:
        return FOwner.getPlaceholder(ScanResult::phThumbnailIdle, getCategory());
    case isUnsupported:
        return FOwner.getPlaceholder(ScanResult::phThumbnailUnsupported, getCategory());
    case isFailed:
        return FOwner.getPlaceholder(ScanResult::phThumbnailFailed, getCategory());
    case isLoaded:
        // The owner is told of each use of a loaded thumbnail; handing out a placeholder does not
        // count as one.
        FOwner.touchThumbnail(*this);
        return FThumbnailBitmap;
    }
    return wxNullBitmap;
}

wxBitmap ScanResultItem::getPreviewBitmap()
{
    // Tested before the preview state, so nothing is requested for a file that has no finished
    // copy. A canceled item also gets the idle placeholder here, although its preview state is
    // Failed.
    if (FRecoveryState != rsRecovered)
        return FOwner.getPlaceholder(ScanResult::phPreviewIdle, getCategory());
    switch (FPreviewState) {
    case isIdle:
        FOwner.requestPreviewData(*this);
        // Set directly and not through setPreviewState, so a listener that fetches the bitmap
        // while drawing is not called back from its own call.
        FPreviewState = isGenerating;
        return FOwner.getPlaceholder(ScanResult::phPreviewIdle, getCategory());
    case isGenerating:
        return FOwner.getPlaceholder(ScanResult::phPreviewIdle, getCategory());
    case isUnsupported:
        return FOwner.getPlaceholder(ScanResult::phPreviewUnsupported, getCategory());
    case isFailed:
        return FOwner.getPlaceholder(ScanResult::phPreviewFailed, getCategory());
    case isLoaded:
        FOwner.touchPreview(*this);
        return FPreviewBitmap;
    }
    return wxNullBitmap;
}

wxBitmap ScanResultItem::bitmapFromImageData(const Image::ImageData& data, bool thumbnail) const
{
    const uint32_t width = data.width();
    const uint32_t height = data.height();
    // Bytes per pixel: 24 bits give 3 and 32 bits give 4. Other depths, such as 8 or 16 bits,
    // yield an invalid bitmap, which the callers turn into Failed.
    const uint32_t step = data.bitsPerPixel() / 8;
    if (width == 0 || height == 0 || (step != 3 && step != 4) || !data.pixels())
        return wxNullBitmap;
    // The false skips clearing the pixels, as the loop below writes every one of them.
    wxImage image(int(width), int(height), false);
    image.InitAlpha();
    // wxImage keeps colour and alpha in separate arrays, so one pointer advances three bytes per
    // pixel and the other one byte.
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    if (!rgb || !alpha)
        return wxNullBitmap;
    // The data's rows are bottom first, blue-green-red.
    for (uint32_t y = 0; y < height; ++y) {
        // Flips the picture: at height 480 the first output row comes from row 479 and the last
        // from row 0. With 4 bytes per pixel the fourth is skipped, not used as alpha.
        const uint8_t* pixel = data.row(height - 1 - y);
        for (uint32_t x = 0; x < width; ++x, pixel += step) {
            *rgb++ = pixel[2];
            *rgb++ = pixel[1];
            *rgb++ = pixel[0];
            *alpha++ = 255;
        }
    }
    wxBitmap bitmap(image, 32);
    // A difference in either dimension is enough: with a 160 x 160 cache, a 160 x 120 thumbnail is
    // rendered anew and a 160 x 160 one is returned as it is.
    if (thumbnail && FOwner.getForceThumbSize() && FOwner.getThumbnailCache()
        && (bitmap.GetWidth() != FOwner.getThumbnailCache()->width()
            || bitmap.GetHeight() != FOwner.getThumbnailCache()->height()))
        return FOwner.renderItemBitmap(bitmap);
    return bitmap;
}

void ScanResultItem::takeIdentifiedType()
{
    // The type is taken over even when the extension, and with it the name, stays the same.
    FFileType = FFileInfo->fileType();
    const char* extension = FileInf::fileTypeDefinition(FFileType).FExtension;
    if (!extension || FExtension == extension)
        return;
    FExtension = extension;
    // A name the user chose stays; the numbered one follows the type.
    if (FNamedByUser || !FFileNameSuggestion.empty())
        return;
    // Numbers are sought per extension, so the new name may carry a different number as well as a
    // different extension. The listener gets itemRenamed before the itemChanged of the completed
    // recovery.
    FOwner.releaseTargetName(FTargetFileName);
    FTargetFileName = suggestTargetFileName();
    FOwner.registerTargetName(FTargetFileName, this);
    if (ScanResultEventHandler* handler = FOwner.getEventHandler())
        handler->itemRenamed(this);
}

std::string ScanResultItem::entryName() const
{
    // A deleted FAT entry has lost its first character: named as kn_recover names it.
    const std::string name = DeletedEntryName::savedName(FFileNameSuggestion);
    // The name comes from the medium: one path component, whatever it holds.
    return name.empty() ? name : Files::safeFileName(name);
}

ScanResultItem* ScanResultItem::deletedNamesake() const
{
    // Only a present file found through the file system may claim a name; carved files and deleted
    // entries take the next free one.
    if (FContentRecovered || FOriginalDeleted)
        return nullptr;
    const std::string name = entryName();
    if (name.empty())
        return nullptr;
    // This must be the same first candidate that suggestTargetFileName tries, or the wrong holder
    // would be moved. A carved file holding "File001.jpg" is not moved, so a present file of that
    // name becomes "File001 (1).jpg" if that is free.
    ScanResultItem* holder = FOwner.targetNameHolder(numberedName(name, 0));
    // A name the user chose, or one numbered for a file without a name, stays where it is.
    if (!holder || holder == this || holder->FContentRecovered || !holder->FOriginalDeleted
        || holder->FNamedByUser || holder->entryName().empty())
        return nullptr;
    return holder;
}

// An item's own registered name counts as used too, so a caller that wants it reconsidered
// releases it first.
std::string ScanResultItem::suggestTargetFileName()
{
    const std::string name = entryName();
    if (!name.empty()) {
        for (int32_t number = 0;; ++number) {
            const std::string candidate = numberedName(name, number);
            if (!FOwner.isTargetNameUsed(candidate))
                return candidate;
        }
    }
    // The owner's number is only a starting point. Each candidate is still checked, because a file
    // from the medium or a rename may already hold a name such as "File004.jpg".
    for (int32_t number = FOwner.nextNameNumber("File", FExtension);; ++number) {
        const std::string candidate = fileNumber(number) + "." + FExtension;
        if (!FOwner.isTargetNameUsed(candidate))
            return candidate;
    }
}

std::string ScanResultItem::repairShortName(const std::string& name)
{
    return DeletedEntryName::repairShortName(name);
}

bool ScanResultItem::canRenameTo(const std::string& name) const
{
    // A name is acceptable only if making it safe would change nothing; it is refused, not
    // silently corrected.
    if (Files::safeFileName(name) != name)
        return false;
    // The item's own name would show up as used in the lookup below, so "img.jpg" to "IMG.jpg" has
    // to be accepted before it.
    if (Utils::toLower(name) == Utils::toLower(FTargetFileName))
        return true;
    return !FOwner.isTargetNameUsed(name);
}

bool ScanResultItem::setTargetFileName(const std::string& name)
{
    // Confirming the present name does not mark it as chosen by the user, so create and
    // takeIdentifiedType may still change it.
    if (name == FTargetFileName)
        return true;
    if (!canRenameTo(name))
        return false;
    // Released before the new name is registered: names are compared without letter case, so after
    // a case-only change the release would otherwise remove the new entry.
    if (!FTargetFileName.empty())
        FOwner.releaseTargetName(FTargetFileName);
    FTargetFileName = name;
    // From here on deletedNamesake and takeIdentifiedType leave the name alone.
    FNamedByUser = true;
    if (!FTargetFileName.empty())
        FOwner.registerTargetName(FTargetFileName, this);
    if (ScanResultEventHandler* handler = FOwner.getEventHandler())
        handler->itemRenamed(this);
    return true;
}

bool ScanResultItem::setKeep(bool keep)
{
    FKeep = keep;
    return true;
}

// Unlike deleteWorkFile, this gives up responsibility for the file on disk: with FWorkFile null,
// neither destroy nor the destructor removes it.
void ScanResultItem::closeWorkFile()
{
    if (!FWorkFile)
        return;
    if (FWorkFile->isOpen())
        (void)FWorkFile->close();
    FWorkFile.reset();
}

void ScanResultItem::setWorkFileName(const std::string& path)
{
    // Deletes only a file the item still holds. After closeWorkFile there is nothing to delete and
    // only the path changes.
    deleteWorkFile();
    const std::string previous = FWorkFileName;
    FWorkFileName = path;
    // Called last, so the owner can read the new path from the item and gets the previous one as
    // an argument.
    FOwner.notifyItemWorkFileNameChanged(this, previous);
}

FileInf::EFileCategory ScanResultItem::getCategory() const
{
    // Follows FFileType, which identification replaces only for carved files. An item from the
    // file system keeps the category of its name's extension, whatever its content turned out to
    // be.
    return FileInf::fileTypeDefinition(FFileType).FCategory;
}

void ScanResultItem::dumpMembers(Log::ObjectDumper& dumper) const
{
    // A state outside its enum has no text, and building a std::string from null is undefined,
    // hence the "?" fallbacks.
    dumper.member("FKey", FKey)
        .member("FWorkFileName", FWorkFileName)
        .member("FFileNameSuggestion", FFileNameSuggestion)
        .member("FExtension", FExtension)
        .member("FFileSystem", FFileSystem)
        .member("FOriginalPath", FOriginalPath)
        .member("FFileSize", FFileSize)
        .member("FContentRecovered", FContentRecovered)
        .member("FOriginalDeleted", FOriginalDeleted)
        .member("FKeep", FKeep)
        .member("FFileType", uint32_t(FFileType))
        .member("FThumbnailState", std::string(imageStateText(FThumbnailState) ? imageStateText(FThumbnailState) : "?"))
        .member("FPreviewState", std::string(imageStateText(FPreviewState) ? imageStateText(FPreviewState) : "?"))
        .member("FRecoveryState",
            std::string(recoveryStateText(FRecoveryState) ? recoveryStateText(FRecoveryState) : "?"))
        .member("FTargetPath", FTargetPath)
        .member("FTargetFileName", FTargetFileName);
}

const char* KNApp::imageStateText(ScanResultItem::EImageState state)
{
    // Without a default case the compiler can warn when a new state is not handled; a value
    // outside the enum falls through to null.
    switch (state) {
    case ScanResultItem::isIdle:
        return "Idle";
    case ScanResultItem::isGenerating:
        return "Generating";
    case ScanResultItem::isUnsupported:
        return "Unsupported";
    case ScanResultItem::isFailed:
        return "Failed";
    case ScanResultItem::isLoaded:
        return "Loaded";
    }
    return nullptr;
}

const char* KNApp::recoveryStateText(ScanResultItem::ERecoveryState state)
{
    switch (state) {
    case ScanResultItem::rsRecovering:
        return "Recovering";
    case ScanResultItem::rsRecovered:
        return "Recovered";
    case ScanResultItem::rsCanceled:
        return "Canceled";
    }
    return nullptr;
}

std::ostream& KNApp::operator<<(std::ostream& out, ScanResultItem::EImageState state)
{
    if (const char* text = imageStateText(state))
        return out << text;
    // The cast is needed: streaming the enum itself would call this operator again without end. A
    // value of 9 prints as "(EImageState) 9".
    return out << "(EImageState) " << int32_t(state);
}

std::ostream& KNApp::operator<<(std::ostream& out, ScanResultItem::ERecoveryState state)
{
    if (const char* text = recoveryStateText(state))
        return out << text;
    return out << "(ERecoveryState) " << int32_t(state);
}
