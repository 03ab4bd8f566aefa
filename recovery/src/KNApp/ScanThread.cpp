/*
 * Runs one engine scan and answers the engine's callbacks, each of which first passes through
 * hold(), the one place where a pause or a suspension stops the engine. Control comes in through
 * atomic flags that are set before wake() is called. Results go out as events in FEvents and as
 * counters under FProgressLock. A writer made for a found file goes to the engine and comes back
 * to the completed or the cancelled handler, which deletes it. No handler waits in hold() with
 * FProgressLock or the work directories' lock taken, so the GUI's readers never block on a paused
 * scan.
 */
#include "recovery/src/KNApp/ScanThread.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/Time.h"
#include "recovery/src/Korvane.h"
#include "recovery/src/KNApp/FileWriter.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableContent.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableFileSystem.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCanceled.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCompleted.h"
#include "recovery/src/KNApp/WorkDirectories.h"
#include "recovery/src/RecoverableFile.h"

#include <chrono>
#include <string>
#include <thread>

using namespace KNApp;

namespace {

// How long a held handler sleeps between looks at the stop request.
constexpr auto HoldStep = std::chrono::milliseconds(100);

} // namespace

ScanThread::ScanThread(KN::Korvane* engine, std::string deviceName, WorkDirectories& workDirectories)
    : FEngine(engine)
    , FDeviceName(std::move(deviceName))
    , FWorkDirectories(workDirectories)
    , FClock(&Utils::Time::now)
{
}

ScanThread::~ScanThread()
{
    // Order matters: the stop request must be set before wake(), or a held handler would look,
    // find itself still paused and sleep on.
    if (isRunning()) {
        requestStop();
        if (FEngine)
            (void)FEngine->cancelScan();
        wake();
        // The thread may be blocked on a full queue: keep taking events until it has ended.
        while (isRunning()) {
            // Deleting a completed event also removes the work file it still holds, so draining
            // here leaves none of those on disk.
            while (ScanThreadEvent* event = FEvents.tryPop())
                delete event;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    wait();
}

int32_t ScanThread::execute()
{
    setName("ScanThread");
    // The name is tried as a logical, then a physical, then a virtual device; the first match
    // wins. With no match the scan never starts and the outcome is resNotFound.
    KN::DeviceRef* device = FEngine->findLogicalDevice(FDeviceName.c_str());
    if (!device)
        device = FEngine->findPhysicalDevice(FDeviceName.c_str());
    if (!device)
        device = FEngine->findVirtualDevice(FDeviceName.c_str());
    if (!device) {
        const std::lock_guard guard(FProgressLock);
        FResult = ErrorCodes::resNotFound;
        return 0;
    }
    // The engine holds this object only for the length of the scan; the handler is taken off again
    // before the result is published.
    FEngine->setEventHandler(this);
    ErrorCodes::EResult result = FCanceled.load() ? ErrorCodes::resCancelled : FEngine->scan(device);
    FEngine->setEventHandler(nullptr);
    logUnreadableRanges();
    // A cancel that came before the engine was scanning never reached the engine: the scan
    // stopped at its first callback, and the read that this broke is the cancel too.
    if (FCanceled.load() && (result == ErrorCodes::resOK || result == ErrorCodes::resDataViewError))
        result = ErrorCodes::resCancelled;
    const std::lock_guard guard(FProgressLock);
    FResult = result;
    // The thread's return value is 0 on every path; callers learn the outcome from getResult().
    return 0;
}

void ScanThread::logUnreadableRanges()
{
    const auto ranges = FEngine->getUnreadableRanges();
    if (ranges.empty())
        return;
    // Ranges (100, 8) and (300, 1) give 9 blocks and the text "100+8, 300+1".
    uint64_t blocks = 0;
    std::string text;
    for (const auto& [first, count] : ranges) {
        blocks += count;
        text += (text.empty() ? "" : ", ") + std::to_string(first) + "+" + std::to_string(count);
    }
    LOG_WARNING(this) << blocks << " unreadable blocks (first+count): " << text;
}

bool ScanThread::isPaused() const
{
    // A stop request overrides everything, so that the destructor can never wait for a handler
    // that itself waits for the user.
    if (stopRequested())
        return false;
    const bool canceled = FCanceled.load();
    // Cancelling lifts the two suspensions but not a pause: a scan that is paused and cancelled
    // stays held until resume(), resumeAll() or a stop request.
    return FPaused.load() || (FAccessSuspended.load() && !canceled) || (FSpaceSuspended.load() && !canceled);
}

bool ScanThread::isSpaceSuspended() const { return FSpaceSuspended.load() && !FCanceled.load(); }

bool ScanThread::isAccessSuspended() const { return FAccessSuspended.load() && !FCanceled.load(); }

void ScanThread::wake()
{
    // Taking the lock orders the flag change before a held handler's next look.
    { const std::lock_guard guard(FHoldLock); }
    FHoldChanged.notify_all();
}

// Called at the start of every handler, on the scan thread or the writer thread. Held time runs
// from the first handler that waits to the last that leaves: one waiting from 1,000,000 to
// 3,000,000 and another from 2,000,000 to 5,000,000 add 4,000,000 microseconds, not 5,000,000.
void ScanThread::hold()
{
    if (!isPaused())
        return;
    {
        const std::lock_guard held(FHeldLock);
        if (FHolding++ == 0)
            FHeldSince = FClock();
    }
    {
        std::unique_lock guard(FHoldLock);
        // The timed wait also covers a stop request that arrives without a wake(): it is seen at
        // the next look.
        while (isPaused())
            FHoldChanged.wait_for(guard, HoldStep);
    }
    const std::lock_guard held(FHeldLock);
    if (--FHolding == 0) {
        const uint64_t now = FClock();
        // The comparison keeps a clock that stepped back from wrapping the unsigned difference
        // into a huge time.
        FHeldMicros += now > FHeldSince ? now - FHeldSince : 0;
    }
}

uint64_t ScanThread::heldMicros() const
{
    const std::lock_guard held(FHeldLock);
    if (FHolding == 0)
        return FHeldMicros;
    // A wait still in progress counts up to now, so the value grows while the scan is held.
    const uint64_t now = FClock();
    return FHeldMicros + (now > FHeldSince ? now - FHeldSince : 0);
}

bool ScanThread::isHolding() const
{
    const std::lock_guard held(FHeldLock);
    return FHolding > 0;
}

void ScanThread::pause()
{
    FPaused.store(true);
    wake();
}

// A space suspension stays in force, so after this call the scan may still be held; resumeAll() is
// what retries a full volume.
void ScanThread::resume()
{
    FPaused.store(false);
    FAccessSuspended.store(false);
    wake();
}

void ScanThread::resumeAll()
{
    FPaused.store(false);
    FSpaceSuspended.store(false);
    FAccessSuspended.store(false);
    wake();
}

void ScanThread::cancel()
{
    if (FEngine)
        (void)FEngine->cancelScan();
    FCanceled.store(true);
    wake();
}

bool ScanThread::progress(
    uint64_t position, uint64_t end, uint64_t bytesPerSecondNow, uint64_t bytesPerSecondTotal)
{
    hold();
    {
        const std::lock_guard guard(FProgressLock);
        // Divided as doubles, because a float cannot hold large byte positions exactly: 250 of
        // 1000 gives 0.25. An end of 0 reads as no progress instead of dividing by zero.
        FCurrentProgress = end == 0 ? 0.0f : float(double(position) / double(end));
        FBPSNow = bytesPerSecondNow;
        FBPSTotal = bytesPerSecondTotal;
    }
    return !stopRequested();
}

bool ScanThread::addErrorBlocks(uint64_t, uint32_t count)
{
    hold();
    {
        const std::lock_guard guard(FProgressLock);
        FErrorBlocks += count;
    }
    return !stopRequested();
}

bool ScanThread::currentSector(uint64_t first, uint32_t count)
{
    hold();
    {
        const std::lock_guard guard(FProgressLock);
        // Holds the sector after the last one reported: first 2048 with count 128 stores 2176.
        FCurrentSector = first + count;
    }
    return !stopRequested();
}

// Takes ownership of the event. Fill in every field before calling, since the GUI thread may pop
// and delete it before this returns.
void ScanThread::queue(ScanThreadEvent* event)
{
    // The GUI thread that drains the ring may itself be waiting for this thread to end: once
    // asked to stop, the event goes (with its work file) instead of waiting for room.
    if (!FEvents.push(event, [this] { return stopRequested(); }))
        delete event;
}

// Keeps trying until a work file exists or the scan is to end. A failed try sets a suspension
// flag, so the next turn waits in hold() until the user lifts it, then tries again. On false the
// writer stays null and no event is queued.
bool ScanThread::handleFileRecoverableEvent(KN::RecoverableFile* file, KN::FileWriter** writer)
{
    *writer = nullptr;
    std::unique_ptr<Files::File> workFile;
    for (;;) {
        hold();
        // FCanceled is checked too because a cancel releases hold(); without it the loop would go
        // on asking for a work file.
        if (stopRequested() || FCanceled.load())
            return false;
        ErrorCodes::EResult result = ErrorCodes::resOK;
        {
            // The lock covers the creation only and is dropped before the next hold(), so the work
            // directories stay usable while the scan is suspended.
            const std::lock_guard guard(FWorkDirectories.lock());
            workFile = FWorkDirectories.createFile(file->getSize(), result);
        }
        if (workFile)
            break;
        if (result == ErrorCodes::resOutOfSpace) {
            FSpaceSuspended.store(true);
        } else {
            if (result != ErrorCodes::resAccessDenied)
                LOG_ERROR(this) << "Could not create work file: " << int32_t(result);
            FAccessSuspended.store(true);
        }
    }
    // Copied before the file moves into the writer. This path is the key by which the GUI matches
    // the later completed or cancelled event to this one.
    const std::string key = workFile->fileName();
    *writer = new FileWriter(std::move(workFile));

    ScanThreadEventFileRecoverable* event;
    if (file->isContentRecovered()) {
        auto* content = new ScanThreadEventFileRecoverableContent;
        content->FFileType = file->getFileType();
        event = content;
    } else {
        auto* fileSystem = new ScanThreadEventFileRecoverableFileSystem;
        // A null name must become an empty text, as a std::string cannot be assigned from a null
        // pointer.
        fileSystem->FFileSystem = file->getFileSystem() ? file->getFileSystem() : "";
        fileSystem->FOriginalPath = file->getOriginalPath();
        fileSystem->FOriginalDeleted = file->isOriginalDeleted();
        event = fileSystem;
    }
    event->FName = file->getName();
    event->FSize = file->getSize();
    event->FKey = key;
    event->FOffset = file->getOffset();
    // Queued before the engine gets control back with the writer, so the GUI sees this event ahead
    // of the file's completed or cancelled one.
    queue(event);
    return true;
}

bool ScanThread::handleFileRecoveryCompletedEvent(KN::RecoverableFile* file, KN::FileWriter* writer)
{
    hold();
    // The cast relies on the engine handing back the writer that handleFileRecoverableEvent made.
    auto* own = static_cast<FileWriter*>(writer);
    if (stopRequested()) {
        delete own;
        return false;
    }
    // The open file leaves the writer before the writer is deleted; the event built below becomes
    // its owner.
    std::unique_ptr<Files::File> workFile = own->takeFile();
    const std::string key = own->fileName();
    delete own;
    // The scan's walk of the file may have learned all that identifying its copy would.
    std::unique_ptr<FileInf::FileInfo> info
        = workFile && file && workFile->size() == file->getSize() ? file->learnedIdentification() : nullptr;
    // Knowledge from the scan is used only when the copy has the file's full size. Otherwise the
    // copy itself is read here, before the event is queued, and a missing work file gets an empty
    // identification.
    if (!info)
        info = workFile ? FileInf::identifyStream(*workFile) : std::make_unique<FileInf::FileInfo>();
    auto* completed = new ScanThreadEventFileRecoveryCompleted(std::move(workFile), std::move(info), key);
    if (file)
        completed->FPartialReason = file->getPartialReason();
    queue(completed);
    return true;
}

bool ScanThread::handleFileRecoveryCanceledEvent(KN::RecoverableFile* file, KN::FileWriter* writer)
{
    hold();
    auto* own = static_cast<FileWriter*>(writer);
    // A work volume that filled up while the file was written is a loss, not a stop: the
    // reason goes with it.
    auto* canceled = new ScanThreadEventFileRecoveryCanceled(own->fileName(),
        own->writeError() != ErrorCodes::resOK ? own->writeError() : ErrorCodes::resCancelled);
    if (file)
        canceled->FReason = file->getFailureReason();
    queue(canceled);
    delete own;
    return true;
}

// Each reader locks for one value, so two readers called in a row may return values from different
// callbacks.
float ScanThread::getCurrentProgress() const
{
    const std::lock_guard guard(FProgressLock);
    return FCurrentProgress;
}

uint64_t ScanThread::getBPSNow() const
{
    const std::lock_guard guard(FProgressLock);
    return FBPSNow;
}

uint64_t ScanThread::getBPSTotal() const
{
    const std::lock_guard guard(FProgressLock);
    return FBPSTotal;
}

uint64_t ScanThread::getCurrentSector() const
{
    const std::lock_guard guard(FProgressLock);
    return FCurrentSector;
}

uint32_t ScanThread::getErrorBlocks() const
{
    const std::lock_guard guard(FProgressLock);
    return FErrorBlocks;
}

ErrorCodes::EResult ScanThread::getResult() const
{
    const std::lock_guard guard(FProgressLock);
    return FResult;
}

void ScanThread::dumpMembers(Log::ObjectDumper& dumper) const
{
    Threads::Thread::dumpMembers(dumper);
    // One lock over the whole dump makes the counters a consistent set; the flags are atomics and
    // may change between two reads.
    const std::lock_guard guard(FProgressLock);
    dumper.member("FCurrentProgress", FCurrentProgress)
        .member("FBPSNow", FBPSNow)
        .member("FBPSTotal", FBPSTotal)
        .member("FCurrentSector", FCurrentSector)
        .member("FErrorBlocks", FErrorBlocks)
        .member("FResult", int32_t(FResult))
        .member("FPaused", FPaused.load())
        .member("FSpaceSuspended", FSpaceSuspended.load())
        .member("FAccessSuspended", FAccessSuspended.load())
        .member("FCanceled", FCanceled.load());
}
