// DevOp::DeviceOperationManager: opens one disk or volume, finds out once how the drive can be
// commanded, and runs operations on it. A failed open is kept as the persistent result and
// answered for every later operation, so callers may construct and go on without checking.
#pragma once

#include "devop/src/DeviceOperationManagerImpl.h"

#include <memory>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace DevOp {

class Operation;

class DeviceOperationManager {
public:
    /// Opens `path` without exclusive access.
    explicit DeviceOperationManager(const std::string& path);
    /// Sets the preset (amNotProbed probes), then opens.
    DeviceOperationManager(const std::string& path, bool wantExclusive, EAccessMethod preset);
    /// Adopts an open descriptor with the given rights; the descriptor stays the caller's.
    DeviceOperationManager(const std::string& path, int handle, bool exclusive, bool write, bool read, bool query);
    DeviceOperationManager(const std::string& path, int handle, bool exclusive, bool write, bool read, bool query,
        EAccessMethod preset);
    /// Over a given implementation (tests): sets the preset, then opens.
    DeviceOperationManager(std::unique_ptr<DeviceOperationManagerImpl> impl, const std::string& path,
        bool wantExclusive, EAccessMethod preset);
    ~DeviceOperationManager();
    DeviceOperationManager(const DeviceOperationManager&) = delete;
    DeviceOperationManager& operator=(const DeviceOperationManager&) = delete;

    /// prepare, execution, then executionCompleted on resOK or executionFailed otherwise. A
    /// manager whose open failed answers the persistent result and calls no hook.
    ErrorCodes::EResult performOperation(Operation& operation);

    ErrorCodes::EResult getPersistentResult() const { return FPersistentResult; }
    /// -1 without an implementation.
    int getHandle() const;
    EAccessMethod getAccessMethod() const;
    EDeviceType getDeviceType() const;
    bool isExclusive() const;
    bool hasWriteAccess() const;
    bool hasReadAccess() const;
    bool hasQueryAccess() const;
    bool isSMARTOnly() const;
    std::string getPath() const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    void keep(ErrorCodes::EResult result);

    std::unique_ptr<DeviceOperationManagerImpl> FImpl;
    ErrorCodes::EResult FPersistentResult = ErrorCodes::resOK;
};

} // namespace DevOp
