#include "tsl/src/Operation/OperationManager.h"

#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationManagerEventHandler.h"
#include "tsl/src/Operation/OperationThread.h"
#include "tsl/src/TSLDevice.h"

namespace TSL {

namespace {

    bool sameStatus(const OperationStatus& a, const OperationStatus& b)
    {
        return a.FProgress == b.FProgress && a.FPassIndex == b.FPassIndex && a.FElapsed == b.FElapsed
            && a.FState == b.FState && a.FResult == b.FResult && a.FCurrentSector == b.FCurrentSector
            && a.FIOByteCount == b.FIOByteCount && a.FReason == b.FReason;
    }

} // namespace

OperationManager::OperationManager() = default;

OperationManager::~OperationManager()
{
    // The worker borrows the operations: it ends before they go.
    FThread.reset();
    FOperations.clear();
}

TSLDevice* OperationManager::lookupDevice(const std::string& identifier) const
{
    return FLookup ? FLookup(identifier) : nullptr;
}

std::unique_ptr<DeviceAccess> OperationManager::createAccess() const
{
    return FAccessFactory ? FAccessFactory() : DeviceAccess::create();
}

void OperationManager::addOperation(std::unique_ptr<Operation> operation)
{
    if (!operation)
        return;
    const std::string id = operation->getID();
    if (const TSLDevice* device = lookupDevice(operation->getDeviceIdentifier()))
        operation->rememberDevice(*device);
    FOperations.emplace(FNextNumber++, std::move(operation));
    for (OperationManagerEventHandler* handler : FHandlers)
        handler->onOperationAdded(id);
}

void OperationManager::removeOperation(const std::string& id)
{
    if (FThread)
        return;
    for (auto it = FOperations.begin(); it != FOperations.end(); ++it) {
        if (it->second->getID() != id)
            continue;
        std::unique_ptr<Operation> removed = std::move(it->second);
        FOperations.erase(it);
        for (OperationManagerEventHandler* handler : FHandlers)
            handler->onOperationRemoved(id);
        return;
    }
}

Operation* OperationManager::findOperation(const std::string& id) const
{
    for (const auto& [number, operation] : FOperations)
        if (operation->getID() == id)
            return operation.get();
    return nullptr;
}

Operation* OperationManager::getOperation(int32_t index) const
{
    if (index < 0 || index >= getOperationCount())
        return nullptr;
    auto it = FOperations.begin();
    std::advance(it, index);
    return it->second.get();
}

bool OperationManager::hasPendingOperations() const
{
    for (const auto& [number, operation] : FOperations)
        if (operation->getStatus().FState == osPending)
            return true;
    return false;
}

void OperationManager::start()
{
    if (FThread)
        return;
    // What the run writes may take the label the user knows the device by: each operation keeps
    // the device as it is now, to name it by once it has run.
    for (const auto& [number, operation] : FOperations)
        if (operation->getStatus().FState == osPending)
            if (const TSLDevice* device = lookupDevice(operation->getDeviceIdentifier()))
                operation->rememberDevice(*device);
    FThread = std::make_unique<OperationThread>(this);
    FCurrent = nullptr;
    FLastStatus = {};
    // One that did not start is found ended by the next poll.
    (void)FThread->start();
}

void OperationManager::cancel()
{
    if (!FThread)
        return;
    requestCancel();
    FThread->wait();
}

void OperationManager::requestCancel()
{
    if (FThread)
        FThread->setCancelled();
}

void OperationManager::poll()
{
    if (!FThread)
        return;
    relay(FThread->takeAnnouncement());
    if (FThread->isRunning())
        return;
    // A run cancelled while it waited leaves its last announcement behind.
    relay(FThread->takeAnnouncement());
    FThread.reset();
    FCurrent = nullptr;
    for (OperationManagerEventHandler* handler : FHandlers)
        handler->onAllOperationsFinished();
}

// By the event itself, not by whether an operation is current: the end of an operation whose
// start was never relayed (the run was cancelled while it waited) must not pass for a start,
// and every start and end is reported once and in order.
void OperationManager::relay(const OperationThread::Announcement& announcement)
{
    if (announcement.FEvent == OperationThread::evStarting) {
        FCurrent = findOperation(announcement.FID);
        FLastStatus = FCurrent ? FCurrent->getStatus() : OperationStatus {};
        const bool ok = notifyStarting();
        FThread->acknowledge(!ok);
    } else if (announcement.FEvent == OperationThread::evFinished) {
        if (!FCurrent || FCurrent->getID() != announcement.FID) {
            FCurrent = findOperation(announcement.FID);
            (void)notifyStarting();
        }
        const bool ok = notifyFinished();
        FThread->acknowledge(!ok);
        FCurrent = nullptr;
    } else if (FCurrent) {
        const OperationStatus status = FCurrent->getStatus();
        if (sameStatus(status, FLastStatus))
            return;
        FLastStatus = status;
        const std::string id = FCurrent->getID();
        for (OperationManagerEventHandler* handler : FHandlers)
            handler->onOperationStatusChanged(id);
    }
}

bool OperationManager::notifyStarting()
{
    const std::string id = FCurrent ? FCurrent->getID() : std::string();
    bool ok = true;
    for (OperationManagerEventHandler* handler : FHandlers)
        ok = handler->onOperationStarting(id) && ok;
    return ok;
}

bool OperationManager::notifyFinished()
{
    const std::string id = FCurrent ? FCurrent->getID() : std::string();
    bool ok = true;
    for (OperationManagerEventHandler* handler : FHandlers)
        ok = handler->onOperationFinished(id) && ok;
    return ok;
}

} // namespace TSL
