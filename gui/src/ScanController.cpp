/*
 * Links the scan result and the thumbnail strip in both directions. A found item becomes a strip
 * item, reachable through the item's user data, while strip events come in as positions and go
 * back to items through the key stored in the strip item. Thumbnail requests follow a half-open
 * range of positions that is moved with the view and must be walked afresh after a removal. The
 * page's tick polls the scan for suspensions and its end, and destroys cancelled items there,
 * outside the result's own calls. Handlers are attached before the scan starts and detached on
 * destruction.
 */
#include "gui/src/ScanController.h"

#include "foundation/src/Utils/TextFormat.h"
#include "gui/src/BasePage.h"
#include "gui/src/KNController.h"
#include "gui/src/ScanUI.h"
#include "gui/src/WindowMain.h"
#include "gui/wxutils/src/WXThumbnails.h"
#include "gui/wxutils/src/WXThumbnailsItem.h"
#include "recovery/src/Image/ImageCache.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "recovery/src/KNApp/ScanThread.h"

#include <wx/app.h>
#include <wx/dcscreen.h>

#include <algorithm>
#include <cmath>

using KNApp::ScanResultItem;

namespace {

KNController& controller() { return *KNController::instance; }

// Null once the link has been cut by itemRemoved or discardResults, so callers test the result
// before use.
WXUtils::WXThumbnailsItem* stripItemOf(const ScanResultItem* item)
{
    return static_cast<WXUtils::WXThumbnailsItem*>(item->getUserData());
}

wxString labelOf(const ScanResultItem& item)
{
    // The name comes from the medium: shown with its control bytes made visible.
    return wxString::FromUTF8(Utils::displayText(item.getTargetFileName()));
}

} // namespace

ScanController::Look ScanController::computeLook(
    int64_t screenWidth, int64_t pitch, int64_t cacheMiB, int64_t imageWidth, int64_t imageHeight)
{
    if (screenWidth <= 0 || pitch <= 0 || cacheMiB <= 0 || imageWidth <= 0 || imageHeight <= 0)
        return {};
    const int64_t visible = screenWidth / pitch;
    // Four bytes for each pixel. With a screen of 1920, a pitch of 160, 8 MiB and images of 200 x
    // 150, 12 are visible and 8388608 / 120000 = 69 fit; the look-ahead becomes 69 - 12 - 7 = 50,
    // and 50 + 12 + 5 leaves two free.
    const int64_t fitting = cacheMiB * 1048576 / (imageWidth * imageHeight * 4);
    // The smallest cache that passes holds seven more than are visible and gives a look-ahead of 0
    // with the look-behind still 5; one less turns both off.
    if (fitting - visible - 5 < 2)
        return {};
    // The cap keeps the result within int even for a huge cache.
    const int64_t ahead = std::min<int64_t>(fitting - visible - 7, 1 << 20);
    return { int(ahead), 5 };
}

ScanController::ScanController(ScanUI* ui)
    : FUI(ui)
{
    KNController& program = controller();
    KNApp::ScanResult* result = program.scanResult();
    // Attached before startScan, so that the first items found already reach the strip.
    result->setEventHandler(this);
    WXUtils::WXThumbnails* strip = FUI->thumbnails();
    strip->setEventHandler(this);

    const wxSize screen = wxScreenDC().GetSize();
    const KNApp::ScanResultSetup& setup = program.scanResultSetup();
    FLook = computeLook(
        screen.GetWidth(), strip->getPitch(), setup.FThumbCacheMB, setup.FThumbWidth, setup.FThumbHeight);

    if (!program.isScanRunning() && program.getScanMode() != KNApp::smContentOverlapping)
        program.setScanMode(KNApp::smContentOverlapping);
    program.applyEnabledDataTypeCategories();
    // A scan that cannot start because another scan or a save runs must not look completed.
    FStartRefused = program.isScanRunning() || program.isSaving();
    // Counting as ended keeps the tick from following a scan that this controller did not start.
    if (FStartRefused)
        FScanEnded = true;
    else
        program.startScan();
    refreshControls();
}

ScanController::~ScanController()
{
    // The program or its result may be gone before the page, so both are tested before any use.
    if (KNController::instance && controller().scanResult()) {
        KNApp::ScanResult* result = controller().scanResult();
        // A later controller may have taken over the result; its handler must stay. Detaching also
        // comes before the items are destroyed, so that no notification from that reaches this
        // object.
        if (result->getEventHandler() == this)
            result->setEventHandler(nullptr);
        // Items whose recovery was cancelled leave the result even when the page goes first.
        for (const std::string& key : FCanceledKeys)
            if (ScanResultItem* item = result->itemByKey(key))
                item->destroy();
    }
    FCanceledKeys.clear();
    FUI->thumbnails()->setEventHandler(nullptr);
    FPreviewKey.clear();
}

// Goes by key and not by a kept pointer, so a position outside the strip and an item that has left
// the result both give null. Callers must expect that.
KNApp::ScanResultItem* ScanController::itemAt(int index) const
{
    WXUtils::WXThumbnails* strip = FUI->thumbnails();
    if (index < 0 || index >= strip->getItemCount())
        return nullptr;
    return controller().scanResult()->itemByKey(strip->getItem(index)->FKey);
}

void ScanController::refreshControls()
{
    KNController& program = controller();
    if (WindowMain* window = program.mainWindow())
        window->updateButtons();
    if (BasePage* page = program.page())
        page->updateControls();
}

// ---- progress and control ----

int ScanController::progressPercent() const
{
    KNController& program = controller();
    if (!program.isScanRunning()) {
        // Ended is noted by the tick or by a refused start, not by the thread stopping; until then
        // a scan that does not run counts as not begun.
        if (!FScanEnded)
            return 0;
        // A stopped or failed scan did not search the rest: its bar stays where it ended.
        return program.scanResult()->getErrorCode() == ErrorCodes::resOK ? 100 : FLastPercent;
    }
    // Truncated, so a share of 0.999 still shows 99. The tick keeps this figure, and a scan
    // stopped after a last reading of 42 stays at 42.
    return int(program.getScanProgress() * 100.0);
}

bool ScanController::isScanPaused() const { return controller().isScanPaused(); }

void ScanController::pause()
{
    controller().pauseScan();
    refreshControls();
    // Scripts that drive the program see Resume come on.
    controller().requestWindowDump();
}

void ScanController::resume()
{
    // Reset before the thread goes on, so that a suspension right after it prompts again.
    FSuspendPrompt = 0;
    if (KNApp::ScanThread* thread = controller().scanThread())
        thread->resumeAll();
    refreshControls();
    controller().requestWindowDump();
}

void ScanController::confirmCancel()
{
    KNController& program = controller();
    // Read before the pause below, since afterwards a pause of the user's own could not be told
    // from the one made for the question.
    const bool pausedBefore = isScanPaused();
    if (program.isScanRunning()) {
        program.pauseScan();
        refreshControls();
    }
    const int answer = program.showMessage(program.text("Scan.MessageConfirmCancel"),
        program.text("Scan.CaptionConfirmCancel"), wxYES_NO | wxNO_DEFAULT | wxCENTRE,
        wxTheApp->GetTopWindow());
    if (answer == wxYES) {
        // The thread may have ended while the question was open.
        if (KNApp::ScanThread* thread = program.scanThread()) {
            // Cancel is set before the waits are lifted, so that the thread wakes with the stop
            // already in place.
            thread->cancel();
            thread->resumeAll();
        }
    } else if (!pausedBefore) {
        // Lifts just the pause made for the question; a scan the user had paused earlier stays
        // paused after No.
        program.resumeScan();
    }
    refreshControls();
}

void ScanController::tick()
{
    // Comes before the test for the end, so that items cancelled late are still destroyed on the
    // ticks after the scan.
    disposeCanceled();
    if (FScanEnded)
        return;
    KNController& program = controller();
    if (program.isScanRunning()) {
        FLastPercent = progressPercent();
        const int32_t reason = program.getScanSuspendReason();
        // The stored reason keeps later ticks from repeating the message while the suspension
        // lasts; resume clears it.
        if ((reason == 1 || reason == 2) && FSuspendPrompt == 0) {
            // Set before the message: the tick keeps running inside its loop.
            FSuspendPrompt = reason;
            program.updateControls();
            const char* message = reason == 1 ? "Scan.MessagePausedOutOfSpace" : "Scan.MessagePausedAccess";
            const char* caption = reason == 1 ? "Scan.CaptionPausedOutOfSpace" : "Scan.CaptionPausedAccess";
            (void)program.showMessage(
                program.text(message), program.text(caption), wxOK | wxCENTRE, wxTheApp->GetTopWindow());
        }
    } else {
        if (KNApp::ScanResult* result = program.scanResult()) {
            if (Image::ImageCache* cache = result->getThumbnailCache())
                cache->tick();
            if (Image::ImageCache* cache = result->getPreviewCache())
                cache->tick();
        }
        // Set before the controls are refreshed, so that whoever asks for the state from there
        // already sees the scan as ended.
        FScanEnded = true;
        refreshControls();
        // Scripts that drive the program see Next come on.
        program.requestWindowDump();
    }
    // Reached on the tick that finds the end as well, which gives the page its final figure. Later
    // ticks return early.
    if (BasePage* page = program.page())
        page->refreshPage();
}

void ScanController::discardResults()
{
    KNApp::ScanResult& result = *controller().scanResult();
    // Links are cut before the strip is emptied: no item may keep a pointer to a strip item that
    // is gone, and an itemRemoved call during the clearing then finds nothing to take out of the
    // strip.
    for (uint64_t i = 0; i < result.getItemCount(); ++i)
        result.getItem(i)->setUserData(nullptr);
    FSelectedItem = nullptr;
    FPreviewKey.clear();
    if (FInfoItem) {
        FInfoItem = nullptr;
        FUI->showItemInfo(nullptr);
    }
    FUI->thumbnails()->clear();
    FRequestFirst = FRequestEnd = 0;
    result.clear();
}

void ScanController::disposeCanceled()
{
    if (FCanceledKeys.empty())
        return;
    std::vector<std::string> keys;
    // The list is taken over first, because destroying an item may lead to notifications that add
    // to the member while it is being walked. Keys are looked up again, since an item may have
    // gone meanwhile.
    keys.swap(FCanceledKeys);
    KNApp::ScanResult* result = controller().scanResult();
    for (const std::string& key : keys)
        if (ScanResultItem* item = result->itemByKey(key))
            if (item->getRecoveryState() == ScanResultItem::rsCanceled)
                item->destroy();
}

// ---- strip ----

void ScanController::onVisibleRangeChanged(WXUtils::WXThumbnails* strip)
{
    // The new range is half-open, cut to the strip. With a look of 50 and 5 and positions 100 to
    // 111 in view it is 95 to 162; one step on makes it 96 to 163, so only 162 is asked for and
    // only 95 withdrawn.
    const int count = strip->getItemCount();
    const int first = strip->getFirstVisibleIndex();
    const int end = int(std::min<int64_t>(count, int64_t(strip->getVisibleEnd()) + FLook.ahead));
    const int start = std::max(0, first - FLook.behind);
    // Only what enters or leaves the range is asked for or withdrawn: the look-ahead spans
    // hundreds of items, and a scroll step moves it by one. What stays keeps its state through
    // the scan result's notifications.
    const bool whole = FRequestsMoved;
    FRequestsMoved = false;
    const auto wasRequested
        = [&](int index) { return !whole && index >= FRequestFirst && index < FRequestEnd; };
    auto request = [&](int index) {
        if (wasRequested(index))
            return;
        ScanResultItem* item = itemAt(index);
        if (!item)
            return;
        // Items not yet recovered are passed over here; itemChanged asks for them once they are
        // recovered and still near the view.
        if (item->getRecoveryState() == ScanResultItem::rsRecovered)
            item->requestThumbnail();
        strip->getItem(index)->setBitmap(item->getThumbnailBitmap());
    };
    // In view first, so that those decode first; then ahead, then behind.
    for (int index = std::max(first, 0); index < end; ++index)
        request(index);
    for (int index = start; index < first && index < count; ++index)
        request(index);
    auto withdraw = [&](int from, int to) {
        for (int index = std::max(from, 0); index < to && index < count; ++index)
            if (ScanResultItem* item = itemAt(index))
                item->cancelThumbnail();
    };
    // The bounds keep each withdrawal inside the old range. After a jump from 95..162 to 500..567
    // the first call withdraws the whole old range, and the second, from 500 to 162, does nothing.
    withdraw(FRequestFirst, std::min(FRequestEnd, start));
    withdraw(std::max(FRequestFirst, end), FRequestEnd);
    FRequestFirst = start;
    FRequestEnd = end;
}

void ScanController::onSelectionChanged(WXUtils::WXThumbnails*, int index)
{
    KNApp::ScanResult* result = controller().scanResult();
    // The preview still awaited for the former selection is withdrawn first, which keeps it to one
    // request at a time.
    if (!FPreviewKey.empty()) {
        if (ScanResultItem* item = result->itemByKey(FPreviewKey))
            item->cancelPreview();
        FPreviewKey.clear();
    }
    ScanResultItem* item = index < 0 ? nullptr : itemAt(index);
    FSelectedItem = item;
    if (item != FInfoItem) {
        FInfoItem = item;
        FUI->showItemInfo(item);
    }
    if (!item)
        return;
    if (item->getRecoveryState() == ScanResultItem::rsRecovered
        && item->getPreviewState() == ScanResultItem::isIdle) {
        // The key is stored before the request, so that an answer given within the call is
        // recognised by previewChanged. The page keeps its present picture until that answer.
        FPreviewKey = item->getKey();
        item->requestPreview();
        return;
    }
    // There is nothing to preview yet. The key is remembered, and itemChanged makes the request
    // when the recovery is done.
    if (item->getRecoveryState() == ScanResultItem::rsRecovering)
        FPreviewKey = item->getKey();
    FUI->setPreview(item->getPreviewBitmap());
}

void ScanController::onCheckChanged(WXUtils::WXThumbnails* strip, int index)
{
    // This flag decides whether SaveController counts the file into the bytes of its run.
    if (ScanResultItem* item = itemAt(index))
        item->setKeep(strip->getItem(index)->isChecked());
}

void ScanController::onHoverChanged(WXUtils::WXThumbnails*, int index)
{
    ScanResultItem* item = index >= 0 ? itemAt(index) : nullptr;
    // With the pointer over no item the details fall back to the selected one, or to none without
    // a selection.
    if (!item)
        item = FSelectedItem;
    if (item != FInfoItem) {
        FInfoItem = item;
        FUI->showItemInfo(item);
    }
}

bool ScanController::canRename(WXUtils::WXThumbnails*, int index, const wxString& name)
{
    ScanResultItem* item = itemAt(index);
    // canRenameTo also refuses what is not one safe file name ("../x", "a/b", ".").
    return item && item->canRenameTo(name.utf8_string());
}

void ScanController::rename(WXUtils::WXThumbnails* strip, int index)
{
    if (ScanResultItem* item = itemAt(index))
        (void)item->setTargetFileName(strip->getItem(index)->getLabel().utf8_string());
}

// ---- scan result ----

void ScanController::itemAdded(ScanResultItem* item)
{
    WXUtils::WXThumbnails* strip = FUI->thumbnails();
    WXUtils::WXThumbnailsItem* stripItem = strip->insertItem(strip->getItemCount(), labelOf(*item));
    // User data leads from the item to its strip item and the key below leads back; itemAt and the
    // notifications need both.
    item->setUserData(stripItem);
    stripItem->FKey = item->getKey();
    stripItem->setBitmap(item->getThumbnailBitmap());
}

void ScanController::itemChanged(ScanResultItem* item)
{
    WXUtils::WXThumbnailsItem* stripItem = stripItemOf(item);
    if (stripItem) {
        WXUtils::WXThumbnails* strip = FUI->thumbnails();
        const int index = stripItem->getIndex();
        // Measured against the present view and not the stored range, with the same margins as
        // onVisibleRangeChanged.
        if (index >= strip->getFirstVisibleIndex() - FLook.behind
            && int64_t(index) < int64_t(strip->getVisibleEnd()) + FLook.ahead
            && item->getRecoveryState() == ScanResultItem::rsRecovered)
            item->requestThumbnail();
        stripItem->setBitmap(item->getThumbnailBitmap());
    }
    // Serves a selection made while the item was still being recovered. The key stays set until
    // previewChanged brings the answer.
    if (!FPreviewKey.empty() && item->getKey() == FPreviewKey
        && item->getRecoveryState() == ScanResultItem::rsRecovered) {
        if (item->getPreviewState() == ScanResultItem::isIdle)
            item->requestPreview();
        FUI->setPreview(item->getPreviewBitmap());
    }
    // The scan result still works on the item after this call: it is destroyed on the tick.
    if (item->getRecoveryState() == ScanResultItem::rsCanceled)
        FCanceledKeys.push_back(item->getKey());
}

void ScanController::thumbnailChanged(ScanResultItem* item)
{
    WXUtils::WXThumbnailsItem* stripItem = stripItemOf(item);
    if (!stripItem)
        return;
    // A thumbnail the cache let go while its item stays in the requested range is asked for
    // again: range changes only ask for the items that enter it.
    const int index = stripItem->getIndex();
    // While a removal is pending the positions no longer match the stored range, so nothing is
    // asked for here; the next range change walks all of it anyway.
    if (item->getThumbnailState() == ScanResultItem::isIdle
        && item->getRecoveryState() == ScanResultItem::rsRecovered && index >= FRequestFirst
        && index < FRequestEnd && !FRequestsMoved)
        item->requestThumbnail();
    stripItem->setBitmap(item->getThumbnailBitmap());
}

void ScanController::previewChanged(ScanResultItem* item)
{
    if (FPreviewKey.empty() || item->getKey() != FPreviewKey)
        return;
    FUI->setPreview(item->getPreviewBitmap());
    // The first answer ends the wait, with or without a picture, so later changes of this item's
    // preview do not touch the page.
    FPreviewKey.clear();
}

void ScanController::itemRenamed(ScanResultItem* item)
{
    // A rename in the strip shows already; a numbered name that follows the type identification
    // found (File001.zip becoming File001.odt) does not.
    if (WXUtils::WXThumbnailsItem* stripItem = stripItemOf(item)) {
        const wxString label = labelOf(*item);
        if (stripItem->getLabel() != label)
            stripItem->setLabel(label);
    }
    if (item == FInfoItem)
        FUI->showItemInfo(item);
}

void ScanController::itemRemoved(ScanResultItem* item)
{
    // Both members are plain pointers to the item and must be dropped before it goes, or the next
    // hover or selection would use a dead one.
    if (item == FSelectedItem)
        FSelectedItem = nullptr;
    if (item == FInfoItem) {
        FInfoItem = nullptr;
        FUI->showItemInfo(nullptr);
    }
    if (WXUtils::WXThumbnailsItem* stripItem = stripItemOf(item)) {
        item->setUserData(nullptr);
        // Set before the removal, so that a range change raised from within removeItem already
        // walks the whole range.
        FRequestsMoved = true;
        FUI->thumbnails()->removeItem(stripItem->getIndex());
    }
}
