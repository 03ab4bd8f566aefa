/*
 * Puts one interface over the platform implementation and remembers whether opening worked. Every
 * constructor ends in keep, which stores the result and drops the implementation on failure. From
 * then on performOperation answers the stored result and the getters fall back to neutral values.
 */
#include "devop/src/DeviceOperationManager.h"

#include "devop/src/Operation.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

using namespace DevOp;
using ErrorCodes::EResult;

DeviceOperationManager::DeviceOperationManager(const std::string& path)
    : DeviceOperationManager(path, false, amNotProbed)
{
}

DeviceOperationManager::DeviceOperationManager(const std::string& path, bool wantExclusive, EAccessMethod preset)
    : DeviceOperationManager(DeviceOperationManagerImpl::create(), path, wantExclusive, preset)
{
}

DeviceOperationManager::DeviceOperationManager(std::unique_ptr<DeviceOperationManagerImpl> impl,
    const std::string& path, bool wantExclusive, EAccessMethod preset)
    : FImpl(std::move(impl))
{
    // Has to come before open, which settles the access method and takes the preset in place of a
    // probe.
    FImpl->setPresetAccessMethod(preset);
    keep(FImpl->open(path, wantExclusive));
}

DeviceOperationManager::DeviceOperationManager(
    const std::string& path, int handle, bool exclusive, bool write, bool read, bool query)
    : DeviceOperationManager(path, handle, exclusive, write, read, query, amNotProbed)
{
}

// Creates the implementation itself instead of delegating to the constructor above, because that
// one opens the path while this one hands over a descriptor that is already open.
DeviceOperationManager::DeviceOperationManager(const std::string& path, int handle, bool exclusive, bool write,
    bool read, bool query, EAccessMethod preset)
    : FImpl(DeviceOperationManagerImpl::create())
{
    FImpl->setPresetAccessMethod(preset);
    keep(FImpl->setHandle(path, handle, exclusive, write, read, query));
}

DeviceOperationManager::~DeviceOperationManager() = default;

void DeviceOperationManager::keep(EResult result)
{
    FPersistentResult = result;
    if (result != ErrorCodes::resOK) {
        LOG_DEBUG(this) << "Impl open returned persistent " << int32_t(result);
        // An empty FImpl is what the getters test for, so after a failed open they report handle
        // -1, dtNone, no access rights and an empty path.
        FImpl.reset();
    }
}

EResult DeviceOperationManager::performOperation(Operation& operation)
{
    // Returns before prepare, so an operation given to a failed manager stays untouched and its
    // hooks do not run.
    if (FPersistentResult != ErrorCodes::resOK) {
        LOG_DEBUG(this) << "returning persistent result " << int32_t(FPersistentResult) << " for "
                        << int32_t(operation.getType());
        return FPersistentResult;
    }
    // keep drops the implementation only along with a failure result, so an empty pointer here
    // means that this link was broken.
    if (!FImpl)
        return ErrorCodes::resInternalError;
    // Once prepare has run, exactly one of the two completion hooks follows, chosen by the result,
    // unless the execution throws. Work begun in prepare can therefore be finished or undone
    // there.
    operation.prepare();
    const EResult result = FImpl->performOperation(operation);
    if (result == ErrorCodes::resOK)
        operation.executionCompleted();
    else
        operation.executionFailed();
    return result;
}

int DeviceOperationManager::getHandle() const { return FImpl ? FImpl->getHandle() : -1; }
EAccessMethod DeviceOperationManager::getAccessMethod() const { return FImpl ? FImpl->getAccessMethod() : amNotProbed; }
EDeviceType DeviceOperationManager::getDeviceType() const { return FImpl ? FImpl->getDeviceType() : dtNone; }
bool DeviceOperationManager::isExclusive() const { return FImpl && FImpl->isExclusive(); }
bool DeviceOperationManager::hasWriteAccess() const { return FImpl && FImpl->hasWriteAccess(); }
bool DeviceOperationManager::hasReadAccess() const { return FImpl && FImpl->hasReadAccess(); }
bool DeviceOperationManager::hasQueryAccess() const { return FImpl && FImpl->hasQueryAccess(); }
bool DeviceOperationManager::isSMARTOnly() const { return FImpl && FImpl->isSMARTOnly(); }
std::string DeviceOperationManager::getPath() const { return FImpl ? FImpl->getPath() : std::string(); }

void DeviceOperationManager::dumpMembers(Log::ObjectDumper& dumper) const
{
    // After a failed open nothing is dumped, since the path went with the implementation.
    if (FImpl)
        dumper.member("Path", FImpl->getPath());
}
