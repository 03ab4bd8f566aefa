#include "tsl/src/Operation/OperationThread.h"

#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/ImageFile.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationBackupRestore.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/Operation/SectorIO.h"
#include "tsl/src/TSLDevice.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <mutex>

namespace TSL {

namespace {

    const char* const RemovedAdvice = "Connect it again and press Rescan to queue it anew.";

} // namespace

OperationThread::OperationThread(OperationManager* manager)
    : FManager(manager)
{
}

OperationThread::~OperationThread()
{
    FCancelled = true;
    requestStop();
    wait();
}

bool OperationThread::start()
{
    FRunList.clear();
    FImages.clear();
    for (int32_t index = 0; index < FManager->getOperationCount(); ++index) {
        Operation* operation = FManager->getOperation(index);
        // Images made earlier count as much as those of this run: the user has them.
        if (const auto* copy = dynamic_cast<const OperationBackupRestore*>(operation);
            copy && !copy->FFileName.empty())
            FImages.push_back({ operation->getID(), copy->FFileName });
        OperationStatus status = operation->getStatus();
        if (status.FState != osPending)
            continue;
        // A device that is no longer listed costs only its own operations: they end as not run,
        // with the reason, in their place of the run, and the others run with this Start.
        FRunList.emplace_back(operation, FManager->lookupDevice(operation->getDeviceIdentifier()));
    }
    if (FRunList.empty())
        return false;
    FAccess = FManager->createAccess();
    return Threads::Thread::start();
}

int32_t OperationThread::execute()
{
    for (const Pair& pair : FRunList)
        registerHandles(pair);
    size_t next = 0;
    for (; next < FRunList.size(); ++next) {
        const Pair& pair = FRunList[next];
        announceStart(pair);
        if (FCancelled) {
            endNotRun(pair.first);
            announceEnd(pair);
            ++next;
            break;
        }
        runOperation(pair);
        announceEnd(pair);
        if (FCancelled) {
            ++next;
            break;
        }
    }
    // What a cancel or a failure that ends the run left behind did not run: said so, rather
    // than waiting for a Start that this run will not give.
    for (; next < FRunList.size(); ++next)
        endNotRun(FRunList[next].first);
    cleanupHandles();
    return 0;
}

OperationThread::Announcement OperationThread::takeAnnouncement() const
{
    std::lock_guard lock(FHandshakeLock);
    FTaken = FPosted;
    return FAnnouncement;
}

void OperationThread::acknowledge(bool cancel)
{
    std::lock_guard lock(FHandshakeLock);
    if (cancel)
        FCancelled = true;
    if (FTaken != FPosted)
        return;
    FAnnouncement = {};
    FAcknowledged = true;
}

void OperationThread::announce(EEvent event, const std::string& id)
{
    {
        std::lock_guard lock(FHandshakeLock);
        FAnnouncement = { event, id };
        FAcknowledged = false;
        ++FPosted;
    }
    for (;;) {
        SectorIO::pause(WaitMilliseconds);
        std::lock_guard lock(FHandshakeLock);
        if (FAcknowledged) {
            FAcknowledged = false;
            return;
        }
        // A cancelled run leaves its last announcement for the poll to relay once.
        if (FCancelled)
            return;
    }
}

void OperationThread::announceStart(const Pair& pair)
{
    OperationStatus status = pair.first->getStatus();
    status.FState = osInitializing;
    pair.first->setStatus(status);
    announce(evStarting, pair.first->getID());
}

void OperationThread::announceEnd(const Pair& pair) { announce(evFinished, pair.first->getID()); }

void OperationThread::endNotRun(Operation* operation)
{
    OperationStatus status = operation->getStatus();
    if (status.FState != osPending && status.FState != osInitializing)
        return;
    status.FState = osFailed;
    status.FResult = ErrorCodes::resCancelled;
    status.FReason = "not run";
    operation->setStatus(status);
}

void OperationThread::runOperation(const Pair& pair)
{
    Operation* operation = pair.first;
    if (!pair.second) {
        // Never prepared: there is nothing to finish.
        OperationStatus status = operation->getStatus();
        status.FState = osFailed;
        status.FResult = ErrorCodes::resNotReady;
        status.FReason = std::string("not run: ") + DeviceAccess::RemovedMessage;
        status.FAdvice = RemovedAdvice;
        operation->setStatus(status);
        LOG_WARNING(this) << "Not run: " << operation->getDeviceIdentifier() << " is no longer listed";
        return;
    }
    auto fail = [operation](ErrorCodes::EResult result, const std::string& reason = {},
                    const std::string& advice = {}) {
        OperationStatus status = operation->getStatus();
        status.FState = osFailed;
        status.FResult = result;
        if (!reason.empty())
            status.FReason = reason;
        if (!advice.empty())
            status.FAdvice = advice;
        operation->setStatus(status);
        operation->finish();
    };
    if (isWriteOperation(operation->getKind())) {
        if (const std::string image = imageOverwrittenBy(pair); !image.empty()) {
            LOG_WARNING(this) << "Refused to write " << pair.second->getUniquePath()
                              << ": it would change the image " << image << " of a queued operation";
            return fail(ErrorCodes::resInvalidParameter, "it would change the image " + image);
        }
    }
    ErrorCodes::EResult result = operation->prepare(pair.second);
    if (result != ErrorCodes::resOK)
        return fail(result);
    int handle = -1;
    const bool format = operation->getKind() == okRepairFormat;
    if (!format) {
        std::string reason, advice;
        result = acquireHandles(pair, handle, reason, advice);
        // Gone before it was touched: the same words as for a device no longer listed.
        if (reason == DeviceAccess::RemovedMessage) {
            reason = "not run: " + reason;
            advice = RemovedAdvice;
        }
        if (handle < 0)
            return fail(result != ErrorCodes::resOK ? result : ErrorCodes::resInternalError, reason, advice);
    }
    OperationStatus status = operation->getStatus();
    status.FState = osRunning;
    operation->setStatus(status);

    while (!FCancelled && operation->tick(handle)) { }

    status = operation->getStatus();
    const OperationStatus ended = status;
    status.FState = osFinalizing;
    operation->setStatus(status);
    if (!format)
        releaseHandles(pair);
    status = ended;
    if (ended.FResult != ErrorCodes::resOK)
        status.FState = osFailed;
    else if (FCancelled) {
        status.FState = osFailed;
        status.FResult = ErrorCodes::resCancelled;
    } else {
        status.FState = osCompleted;
        // Completed with errors: a backup that went past unreadable blocks is never plain success.
        if (status.FUnreadableBlocks != 0)
            status.FResult = ErrorCodes::resIOError;
    }
    operation->setStatus(status);
    operation->finish();
}

// A restore's own image is its own prepare's to check; any other queued image is data the user
// made or still needs.
std::string OperationThread::imageOverwrittenBy(const Pair& pair) const
{
    const std::string node = pair.second->getUniquePath();
    for (const Image& image : FImages)
        if (image.FOperationID != pair.first->getID() && ImageFile::overwrittenByWriting(image.FPath, node))
            return image.FPath;
    return {};
}

// The guarded access checks the volumes of a disk that is written (none may be mounted or
// held) and claims the disk for this process alone, which keeps the kernel from mounting or
// claiming its volumes meanwhile: the volumes need no handles of their own.
void OperationThread::registerHandles(const Pair& pair)
{
    if (pair.first->getKind() == okRepairFormat || !pair.second)
        return;
    addHandleReference(pair.first->getDeviceIdentifier(), isWriteOperation(pair.first->getKind()));
}

void OperationThread::addHandleReference(const std::string& identifier, bool write)
{
    DeviceHandle& entry = FHandles[identifier];
    ++entry.FReferenceCount;
    if (write)
        entry.FWrite = true;
}

ErrorCodes::EResult OperationThread::acquireHandles(
    const Pair& pair, int& handle, std::string& reason, std::string& advice)
{
    handle = -1;
    const auto found = FHandles.find(pair.first->getDeviceIdentifier());
    if (found == FHandles.end())
        return ErrorCodes::resInternalError;
    DeviceHandle& entry = found->second;
    if (entry.FHandle >= 0) {
        handle = entry.FHandle;
        return ErrorCodes::resOK;
    }
    const std::string path = pair.second->getUniquePath();
    const DeviceAccess::Outcome outcome = FAccess->open(path, pair.first->getDeviceIdentity(), entry.FWrite);
    if (outcome.Result != ErrorCodes::resOK) {
        LOG_WARNING(this) << "Cannot open " << path << ": " << outcome.Message;
        reason = outcome.Message;
        advice = outcome.Advice;
        return outcome.Result;
    }
    entry.FHandle = outcome.Handle;
    handle = outcome.Handle;
    return ErrorCodes::resOK;
}

void OperationThread::releaseHandles(const Pair& pair)
{
    if (pair.first->getKind() == okRepairFormat || !pair.second)
        return;
    releaseHandle(pair.first->getDeviceIdentifier());
}

void OperationThread::releaseHandle(const std::string& identifier)
{
    const auto found = FHandles.find(identifier);
    if (found == FHandles.end())
        return;
    if (--found->second.FReferenceCount > 0)
        return;
    if (found->second.FHandle >= 0)
        FAccess->close(found->second.FHandle);
    FHandles.erase(found);
}

void OperationThread::cleanupHandles()
{
    for (auto& [identifier, entry] : FHandles) {
        if (entry.FHandle < 0)
            continue;
        if (entry.FReferenceCount != 0)
            LOG_WARNING(this) << "RefCount != 0 for " << identifier << ": " << entry.FReferenceCount;
        FAccess->close(entry.FHandle);
    }
    FHandles.clear();
}

void OperationThread::dumpMembers(Log::ObjectDumper&) const { }

} // namespace TSL
