// DevOp::DeviceOperationManagerImpl: the platform side of a device operation manager: one open
// device, how it is commanded, and the execution of operations on it.
#pragma once

#include "devop/src/EAccessMethod.h"
#include "devop/src/EDeviceType.h"
#include "foundation/src/ErrorCodes/EResult.h"

#include <memory>
#include <string>

namespace DevOp {

class Operation;

class DeviceOperationManagerImpl {
public:
    virtual ~DeviceOperationManagerImpl() = default;

    /// Opens the device read-only (exclusively first when asked) and settles how it is
    /// commanded. Never opens for writing.
    virtual ErrorCodes::EResult open(const std::string& path, bool wantExclusive) = 0;
    /// Adopts an open descriptor, which stays the caller's.
    virtual ErrorCodes::EResult setHandle(
        const std::string& path, int handle, bool exclusive, bool write, bool read, bool query)
        = 0;
    virtual ErrorCodes::EResult performOperation(Operation& operation) = 0;
    /// The open descriptor; -1 when none.
    virtual int getHandle() const = 0;
    virtual bool isSMARTOnly() const = 0;
    virtual std::string getPath() const = 0;

    bool isExclusive() const { return FExclusive; }
    bool hasWriteAccess() const { return FWriteAccess; }
    bool hasReadAccess() const { return FReadAccess; }
    bool hasQueryAccess() const { return FQueryAccess; }
    EDeviceType getDeviceType() const { return FDeviceType; }
    EAccessMethod getAccessMethod() const { return FAccessMethod; }
    EAccessMethod getPresetAccessMethod() const { return FPresetAccessMethod; }
    /// Before opening: replaces the probe by the given method.
    void setPresetAccessMethod(EAccessMethod method) { FPresetAccessMethod = method; }

    /// The platform's implementation (defined in the platform folder).
    static std::unique_ptr<DeviceOperationManagerImpl> create();

protected:
    bool FExclusive = false;
    bool FWriteAccess = false;
    bool FReadAccess = false;
    bool FQueryAccess = false;
    EDeviceType FDeviceType = dtNone;
    EAccessMethod FAccessMethod = amNotProbed;
    EAccessMethod FPresetAccessMethod = amNotProbed;
};

} // namespace DevOp
