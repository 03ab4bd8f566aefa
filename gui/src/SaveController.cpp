/*
 * Stands between the running save and the page: events come in by item key, are matched to items
 * of the scan result, counted in bytes and passed on to the page. Bytes of ended files and the
 * running file's part are kept apart, and rate and time left are computed from their sum. A
 * finished file without a loaded thumbnail can leave its key waiting until the scan result reports
 * a change of that item. The end of the run drops that key.
 */
#include "gui/src/SaveController.h"

#include "foundation/src/Utils/Time.h"
#include "gui/src/BasePage.h"
#include "gui/src/KNController.h"
#include "gui/src/SaveUI.h"
#include "gui/src/WindowMain.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"

using KNApp::ScanResultItem;

namespace {

KNController& controller() { return *KNController::instance; }

} // namespace

int SaveController::percentOf(uint32_t saved, uint32_t failed, uint32_t total)
{
    if (total == 0)
        return 0;
    // The quotient in single precision, then times a double 100: the page's figures depend on
    // this exact order.
    const float share = float(saved + failed) / float(total);
    return int(share * 100.0);
}

SaveController::SaveController(SaveUI* ui)
    : FUI(ui)
{
    KNController& program = controller();
    KNApp::ScanResult* result = program.scanResult();
    // Both handlers are set and the total is summed before startSave, so that the first event
    // already finds everything in place.
    result->setEventHandler(this);
    program.setSaveEventHandler(this);
    if (WindowMain* window = program.mainWindow())
        window->updateButtons();
    if (BasePage* page = program.page())
        page->updateControls();
    for (uint64_t i = 0; i < result->getItemCount(); ++i)
        if (const ScanResultItem* item = result->getItem(i); item && item->getKeep())
            FBytesTotal += item->getFileSize();
    program.startSave();
}

SaveController::~SaveController()
{
    KNController* program = KNController::instance;
    if (!program)
        return;
    // Another driver may have registered since. Its handlers must stay, so each is cleared only
    // while it is still this one.
    if (KNApp::ScanResult* result = program->scanResult(); result && result->getEventHandler() == this)
        result->setEventHandler(nullptr);
    if (program->getSaveEventHandler() == this)
        program->setSaveEventHandler(nullptr);
}

bool SaveController::isFinished() const { return !controller().isSaving(); }

int SaveController::saveProgressPercent() const
{
    const KNController& program = controller();
    return percentOf(uint32_t(program.getSavedCount()), uint32_t(program.getFailedCount()),
        uint32_t(program.getTotalCount()));
}

uint64_t SaveController::bytesPerSecond() const
{
    const uint64_t start = controller().saveStartTime().value();
    const uint64_t now = Utils::Time::now();
    if (start == 0 || now <= start)
        return 0;
    // The factor turns a time in microseconds into a rate per second: 3000000 bytes in 2000000
    // give 1500000. Working in double keeps the product from overflowing.
    return uint64_t(double(bytesDone()) * 1000000.0 / double(now - start));
}

int64_t SaveController::secondsLeft() const
{
    const uint64_t rate = bytesPerSecond();
    const uint64_t done = bytesDone();
    if (rate == 0 || done == 0)
        return -1;
    // Rounded up, so that a run with bytes left does not show 0: 600 bytes at 250 per second give
    // (600 + 249) / 250 = 3. The comparison comes first because the unsigned difference would wrap
    // if more was done than was counted at the start.
    return done >= FBytesTotal ? 0 : int64_t((FBytesTotal - done + rate - 1) / rate);
}

// ---- save events ----

void SaveController::fileSaveStarted(const std::string& key, const std::string& target)
{
    ScanResultItem* item = controller().scanResult()->itemByKey(key);
    FRunningDone = 0;
    FUI->fileSaveStarted(target);
    if (item && item->getThumbnailState() == ScanResultItem::isLoaded)
        FUI->showItem(item->getThumbnailBitmap());
}

void SaveController::fileSaveCompleted(const std::string& key, const std::string& target)
{
    ScanResultItem* item = controller().scanResult()->itemByKey(key);
    // Comes before the null test, so that the running part is dropped even when the item has left
    // the result.
    fileHandled(key);
    if (!item)
        return;
    if (item->getThumbnailState() == ScanResultItem::isLoaded) {
        FUI->showItem(item->getThumbnailBitmap());
    } else if (FAwaitedKey.empty()) {
        // One thumbnail at a time: a long run must not flood the cache with requests.
        if (item->getThumbnailState() == ScanResultItem::isIdle)
            item->requestThumbnail();
        // An item that is neither loaded nor idle gets no new request, but its key still holds
        // back the others until it answers.
        FAwaitedKey = item->getKey();
    }
    item->setSaveResult(0);
    FUI->fileSaved(item, target);
}

void SaveController::fileSaveFailed(
    const std::string& key, const std::string& target, ErrorCodes::EResult result)
{
    ScanResultItem* item = controller().scanResult()->itemByKey(key);
    if (!item)
        return;
    fileHandled(key);
    item->setSaveResult(int32_t(result));
    FUI->fileFailed(item, target, result);
}

void SaveController::fileSaveProgress(const std::string&, const std::string& target, uint64_t done, uint64_t)
{
    FRunningDone = done;
    FUI->fileSaveProgress(target);
}

void SaveController::fileHandled(const std::string& key)
{
    // The full size replaces the running part; keeping both would count the file twice. Failed
    // files come through here too, so the sum means bytes handled, not bytes written.
    FRunningDone = 0;
    if (const ScanResultItem* item = controller().scanResult()->itemByKey(key))
        FBytesDone += item->getFileSize();
}

void SaveController::runEnded()
{
    FAwaitedKey.clear();
    FRunningDone = 0;
    FUI->showItem(wxBitmap());
    FUI->fileSaveStarted(std::string());
}

void SaveController::saveCompleted()
{
    runEnded();
    FUI->saveCompleted();
}

void SaveController::saveFailed(ErrorCodes::EResult result)
{
    runEnded();
    FUI->saveFailed(result);
}

bool SaveController::askOutOfSpace() { return FUI->askOutOfSpace(); }

bool SaveController::askWriteError() { return FUI->askWriteError(); }

void SaveController::thumbnailChanged(ScanResultItem* item)
{
    if (!item || FAwaitedKey.empty() || item->getKey() != FAwaitedKey)
        return;
    // Cleared whatever the state, so that a thumbnail that did not load does not keep later files
    // from asking for theirs.
    FAwaitedKey.clear();
    if (controller().isSaving() && item->getThumbnailState() == ScanResultItem::isLoaded)
        FUI->showItem(item->getThumbnailBitmap());
}

// ---- stop ----

void SaveController::confirmStop()
{
    KNController& program = controller();
    // Files that end while the question is open are still counted and listed, but the run
    // can neither end nor act on a stop until it is answered.
    if (program.isSaving())
        program.holdSave();
    const bool stop = FUI->askConfirmCancel();
    if (stop) {
        if (!program.isSaving())
            return;
        program.cancelSave();
    }
    // Both answers come through here while the run lives: No lets the queue go on, Yes lets it act
    // on the cancel set just before.
    if (program.isSaving())
        program.releaseSave();
}
