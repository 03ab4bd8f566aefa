/*
 * Spreads a list of files over as many blank discs as it takes, one step per tick().
 * startWriting() moves the files that should fit from FPendingFiles to FWritingFiles and starts a
 * thread on them; pollThread() passes on its reports, books the files it marked and puts the
 * others back for the next disc. start() has to come first, as it finds the FDevice that the ticks
 * use without a check. A run ends in CompletedOK or Failed, and no step leads back to Idle, so a
 * controller serves one run.
 */
#include "discrec/src/BurnController.h"

#include "discrec/src/BurnThread.h"
#include "discrec/src/BurnUI.h"
#include "discrec/src/DiscRec/Device.h"
#include "discrec/src/DiscRec/Drives.h"
#include "discrec/src/DiscRec/Manager.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "recovery/src/KNApp/KNBaseController.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

constexpr uint64_t SectorSize = 2048;

std::deque<BurnController::PendingFile> programFiles()
{
    // Without a controller or a scan result the list is empty, and start() then answers
    // resInvalidRequestType.
    KNApp::KNBaseController* controller = KNApp::KNBaseController::instance;
    if (!controller || !controller->scanResult())
        return {};
    return BurnController::collectPendingFiles(
        *controller->scanResult(), [controller](KNApp::EDataTypeCategory category) {
            return controller->getCategoryFolderName(category);
        });
}

} // namespace

const char* BurnController::stateName(EState state)
{
    // Indexed by the value of EState: a new state needs its name at the same position.
    static const char* const Names[] = { "Idle", "WaitingForMedia", "CheckingMedia", "BuildingImage",
        "InitializingWrite", "Writing", "FinalizingWrite", "CompletedOK", "Failed" };
    return state >= Idle && state <= Failed ? Names[state] : "<Unknown>";
}

BurnController::BurnController(BurnUI& ui)
    : BurnController(ui, programFiles(), nullptr)
{
}

// Members are initialized in the order of their declaration, so FDrives must stay declared before
// FManager, which is built from it.
BurnController::BurnController(
    BurnUI& ui, std::deque<PendingFile> files, std::shared_ptr<DiscRec::Drives> drives)
    : FUI(ui)
    , FPendingFiles(std::move(files))
    , FDrives(drives ? std::move(drives) : DiscRec::machineDrives())
    , FManager(std::make_unique<DiscRec::Manager>(FDrives))
{
    for (PendingFile& file : FPendingFiles) {
        // A mark brought in by the caller must not count; only a burn thread says that a file was
        // written.
        file.FWritten = false;
        FPendingSize += file.FSize;
    }
    // The totals stay fixed from here on; pollThread() moves sizes and counts from pending to
    // completed, so the two always add up to the total.
    FTotalSize = FPendingSize;
    FTotalCount = FPendingCount = uint32_t(FPendingFiles.size());
}

// Defined here because the unique_ptr members need the complete BurnThread and Manager, which the
// header only declares.
BurnController::~BurnController() = default;

std::deque<BurnController::PendingFile> BurnController::collectPendingFiles(
    const KNApp::ScanResult& result, const std::function<std::string(KNApp::EDataTypeCategory)>& folderName)
{
    std::deque<PendingFile> files;
    for (uint64_t index = 0; index < result.getItemCount(); ++index) {
        const KNApp::ScanResultItem* item = result.getItem(index);
        // Only what the save put into the save folder: a file whose save stopped or failed is
        // not among the results the user keeps.
        if (!item || !item->getKeep() || item->getRecoveryState() != KNApp::ScanResultItem::rsRecovered
            || item->getSaveResult() != 0)
            continue;
        PendingFile file;
        // A Linux path as it stands: '\' is a character of a name here, not a separator.
        file.FPath = item->getWorkFileName();
        file.FFolder = folderName(KNApp::KNBaseController::dataCategoryOfFileCategory(item->getCategory()));
        file.FSize = item->getFileSize();
        files.push_back(std::move(file));
    }
    return files;
}

std::unique_ptr<BurnThread> BurnController::createThread(
    std::deque<PendingFile>& files, const std::string& recorderID)
{
    // The thread works on the list itself, not on a copy: its FWritten marks arrive in
    // FWritingFiles that way.
    return std::make_unique<BurnThread>(files, recorderID, FDrives);
}

ErrorCodes::EResult BurnController::start(const std::string& recorderID)
{
    // Also refuses a controller whose run has ended, since its state is then CompletedOK or
    // Failed.
    if (FState != Idle)
        return ErrorCodes::resActive;
    if (FPendingFiles.empty())
        return ErrorCodes::resInvalidRequestType;
    FManager->rescanDevices();
    FDevice = FManager->getDevice(recorderID);
    if (!FDevice)
        return ErrorCodes::resNotFound;
    FErrorCode = ErrorCodes::resOK;
    setState(WaitingForMedia);
    // One tick handles one state: with a disc already loaded, this one goes no further than
    // CheckingMedia.
    tick();
    return FErrorCode;
}

void BurnController::cancel()
{
    // The state stays as it is until pollThread() finds the thread ended and takes over its
    // result.
    if (FThread) {
        FThread->cancel();
        return;
    }
    FErrorCode = ErrorCodes::resCancelled;
    setState(Failed);
}

void BurnController::tick()
{
    // The calls to FUI may lead back into tick(); FInTick makes such an inner call return at once
    // instead of handling a half-changed state.
    if (FInTick || FState == Idle || FState == CompletedOK || FState == Failed)
        return;
    FInTick = true;
    switch (FState) {
    case WaitingForMedia:
        tickWaitingForMedia();
        break;
    case CheckingMedia:
        tickCheckingMedia();
        break;
    // The states from BuildingImage to FinalizingWrite, in which a thread is at work.
    default:
        pollThread();
        break;
    }
    FInTick = false;
}

void BurnController::setState(EState state)
{
    // Reports of the same state keep coming while a disc is written; the window hears of real
    // changes only.
    if (state == FState)
        return;
    LOG_DEBUG(this) << "Change state " << stateName(FState) << "->" << stateName(state);
    FState = state;
    FUI.stateChanged(state);
}

void BurnController::ejectMedium()
{
    // Nothing more can be done about a tray that does not open; the next tick looks again.
    std::ignore = FDevice->eject();
}

void BurnController::tickWaitingForMedia()
{
    const DiscRec::EMediaLoadState state = FDevice->loadState();
    // Any other state, even BecomingReady, is left for CheckingMedia to judge.
    if (state == DiscRec::NoMedia || state == DiscRec::Unknown)
        return;
    LOG_DEBUG(this) << "WFM: Current state " << state;
    setState(CheckingMedia);
}

void BurnController::tickCheckingMedia()
{
    const DiscRec::EMediaLoadState state = FDevice->loadState();
    switch (state) {
    // The drive is still reading the disc in: the state stays, and the next tick asks again.
    case DiscRec::BecomingReady:
        return;
    case DiscRec::LoadedBlank:
        startWriting();
        return;
    case DiscRec::NoMedia:
    case DiscRec::Unknown:
        setState(WaitingForMedia);
        return;
    // A disc is loaded but not blank: it goes out, and the wait begins for another one.
    default:
        LOG_DEBUG(this) << "CM: Current state " << state;
        ejectMedium();
        setState(WaitingForMedia);
        return;
    }
}

void BurnController::startWriting()
{
    FMediaType = FDevice->mediaType();
    // A negative count is taken as no room at all.
    uint64_t remaining = uint64_t(std::max<int64_t>(FDevice->freeSectors(), 0));
    uint64_t smallest = std::numeric_limits<uint64_t>::max();
    // First fit in list order: a file that does not fit stays, later smaller ones may still go.
    // The image keeps room for its folders itself and refuses what does not fit after all.
    for (auto file = FPendingFiles.begin(); file != FPendingFiles.end();) {
        smallest = std::min(smallest, file->FSize);
        // Rounded up to whole sectors: 2049 bytes take 2, 4096 bytes also 2, an empty file none.
        const uint64_t sectors = file->FSize / SectorSize + (file->FSize % SectorSize != 0);
        // Strictly less, so at least one sector stays free. With 100 sectors, files of 60, 50 and
        // 30 go as follows: 60 fits and leaves 40, 50 stays behind, 30 fits and leaves 10.
        if (sectors < remaining) {
            remaining -= sectors;
            FWritingFiles.push_back(std::move(*file));
            file = FPendingFiles.erase(file);
        } else {
            ++file;
        }
    }

    if (!FWritingFiles.empty()) {
        // Announced before FThread exists; a tick from within this call is held off by FInTick, or
        // pollThread() would use a null pointer.
        setState(BuildingImage);
        FThread = createThread(FWritingFiles, FDevice->getID());
        if (FThread)
            FThread->setExpectedIdentity(*FDevice);
        if (!FThread || !FThread->start()) {
            // A thread that never ran would count as a finished disc and the same blank disc
            // would start the round again: the run fails instead.
            LOG_ERROR(this) << "the burn thread could not be started";
            // The thread refers to FWritingFiles, so it goes before the list is emptied.
            FThread.reset();
            putBack();
            FMediaType = DiscRec::Unsupported;
            FErrorCode = ErrorCodes::resInternalError;
            setState(Failed);
        }
        return;
    }
    if (FPendingFiles.empty()) {
        FErrorCode = ErrorCodes::resOK;
        setState(CompletedOK);
        return;
    }
    // No file fits, but the run does not fail: the state stays CheckingMedia, and once the tray is
    // open the next tick returns to WaitingForMedia for a larger disc.
    ejectMedium();
    FUI.mediaTooSmall(smallest);
    LOG_WARNING(this) << "Failing: " << FPendingFiles.size() << " PendingFiles";
    for (const PendingFile& file : FPendingFiles)
        LOG_WARNING(this) << "  PendingFile: " << file.FPath << " (" << file.FSize << ")";
}

void BurnController::putBack()
{
    // At the front, so these files get the first chance on the next disc: A and C put back before
    // a waiting B give A, C, B.
    FPendingFiles.insert(FPendingFiles.begin(), std::make_move_iterator(FWritingFiles.begin()),
        std::make_move_iterator(FWritingFiles.end()));
    FWritingFiles.clear();
}

void BurnController::pollThread()
{
    DiscRec::RecordingState report;
    while (FThread->popMessage(report)) {
        switch (report.state) {
        case DiscRec::Validating:
        case DiscRec::Formatting:
        case DiscRec::Initializing:
        case DiscRec::Calibrating:
            setState(InitializingWrite);
            break;
        case DiscRec::Writing:
            setState(Writing);
            // The fraction becomes a whole percentage, cut off: 0.429 is shown as 42.
            FUI.writeProgress(int32_t(report.progress * 100.0));
            break;
        case DiscRec::Finalizing:
        // Completed is not yet the end for the controller: the thread still ejects the disc, and
        // its result decides.
        case DiscRec::Completed:
            setState(FinalizingWrite);
            break;
        default:
            break;
        }
    }
    if (FThread->isRunning())
        return;
    FThread->wait();
    const ErrorCodes::EResult result = FThread->getResult();
    FThread.reset();

    // Nothing of a failed disc is booked, not even files already marked as written; the completed
    // numbers cover earlier discs only.
    if (result != ErrorCodes::resOK) {
        FErrorCode = result;
        FMediaType = DiscRec::Unsupported;
        putBack();
        setState(Failed);
        return;
    }
    // The thread has been joined: its marks on the files are visible here.
    std::deque<PendingFile> refused;
    // Files of 10, 20 and 30 bytes with the second one unmarked move 40 bytes and 2 files from
    // pending to completed.
    for (PendingFile& file : FWritingFiles) {
        if (file.FWritten) {
            FCompletedSize += file.FSize;
            FPendingSize -= file.FSize;
            ++FCompletedCount;
            --FPendingCount;
        } else {
            refused.push_back(std::move(file));
        }
    }
    FWritingFiles = std::move(refused);
    putBack();
    // FMediaType was read before the write, as the disc may be out by now. Any type other than
    // these two counts as a DVD.
    if (FMediaType == DiscRec::CDR || FMediaType == DiscRec::CDRW)
        ++FConsumedCD;
    else
        ++FConsumedDVD;
    FMediaType = DiscRec::Unsupported;
    setState(FPendingFiles.empty() ? CompletedOK : WaitingForMedia);
}

void BurnController::PendingFile::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FPath", FPath);
    dumper.member("FFolder", FFolder);
    dumper.member("FSize", FSize);
    dumper.member("FWritten", FWritten);
}

void BurnController::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FTotalSize", FTotalSize);
    dumper.member("FCompletedSize", FCompletedSize);
    dumper.member("FPendingSize", FPendingSize);
    dumper.member("FTotalCount", FTotalCount);
    dumper.member("FCompletedCount", FCompletedCount);
    dumper.member("FPendingCount", FPendingCount);
    dumper.member("FConsumedCD", FConsumedCD);
    dumper.member("FConsumedDVD", FConsumedDVD);
    dumper.member("FState", stateName(FState));
    dumper.member("FErrorCode", FErrorCode);
}
