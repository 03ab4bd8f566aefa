// TSL::OperationManager: the queue of the diagnostics program. It owns the operations the
// wizards made, runs them on its OperationThread in the order they were queued, and carries the
// thread's announcements and status changes to its listeners from the controller's tick.
// GUI thread only.
#pragma once

#include "tsl/src/Operation/OperationStatus.h"
#include "tsl/src/Operation/OperationThread.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class DeviceAccess;

namespace TSL {

class Operation;
class OperationManagerEventHandler;
class TSLDevice;

class OperationManager {
public:
    /// The wrapper of a device identifier, null when the device is gone.
    using DeviceLookup = std::function<TSLDevice*(const std::string& identifier)>;
    /// The guarded access a run opens its devices through.
    using AccessFactory = std::function<std::unique_ptr<DeviceAccess>()>;

    OperationManager();
    OperationManager(const OperationManager&) = delete;
    OperationManager& operator=(const OperationManager&) = delete;
    /// Cancels and joins a run still going, then deletes every operation.
    virtual ~OperationManager();

    void setDeviceLookup(DeviceLookup lookup) { FLookup = std::move(lookup); }
    /// Tests give a fake; without one the system's guarded access is used.
    void setAccessFactory(AccessFactory factory) { FAccessFactory = std::move(factory); }
    TSLDevice* lookupDevice(const std::string& identifier) const;
    std::unique_ptr<DeviceAccess> createAccess() const;

    /// Takes the operation; it runs after every operation queued before it.
    void addOperation(std::unique_ptr<Operation> operation);
    /// Nothing while a run lasts or for an id not queued.
    void removeOperation(const std::string& id);
    Operation* findOperation(const std::string& id) const;
    int32_t getOperationCount() const { return int32_t(FOperations.size()); }
    /// In queue order; null outside the range.
    Operation* getOperation(int32_t index) const;
    bool hasPendingOperations() const;

    void addEventHandler(OperationManagerEventHandler* handler) { FHandlers.insert(handler); }
    void removeEventHandler(OperationManagerEventHandler* handler) { FHandlers.erase(handler); }

    /// Starts a run over the Pending operations; nothing while one lasts.
    void start();
    /// Stops the run and waits until the worker has ended; the next poll reports the end.
    void cancel();
    /// Asks the worker to stop at its next check, without waiting for it.
    void requestCancel();
    /// One step of the handshake with the worker; the controller's tick calls it.
    void poll();
    bool isThreadActive() const { return FThread != nullptr; }

private:
    void relay(const OperationThread::Announcement& announcement);
    bool notifyStarting();
    bool notifyFinished();

    std::map<uint64_t, std::unique_ptr<Operation>> FOperations; // by the number queued
    uint64_t FNextNumber = 1;
    std::set<OperationManagerEventHandler*> FHandlers; // not owned
    std::unique_ptr<OperationThread> FThread;
    OperationStatus FLastStatus;
    Operation* FCurrent = nullptr; // not owned
    DeviceLookup FLookup;
    AccessFactory FAccessFactory;
};

} // namespace TSL
