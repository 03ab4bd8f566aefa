/*
 * Answers questions about one device by passing them to whichever of three device pointers is set.
 * Each constructor fills one pointer and leaves the others at their null default, and device()
 * returns the filled one as the common base, through which the forwarding getters call. A null
 * device handed to a constructor leaves all three null, and each getter then answers its fixed
 * value.
 */
#include "recovery/src/DeviceRef.h"

#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "devices/src/VirtualDevice.h"
#include "foundation/src/Log/ObjectDumper.h"

namespace KN {

DeviceRef::DeviceRef(KorvaneImpl* owner, Devices::LogicalDevice* device)
    : FOwner(owner)
    , FLogicalDevice(device)
{
}

DeviceRef::DeviceRef(KorvaneImpl* owner, Devices::PhysicalDevice* device)
    : FOwner(owner)
    , FPhysicalDevice(device)
{
}

DeviceRef::DeviceRef(KorvaneImpl* owner, Devices::VirtualDevice* device)
    : FOwner(owner)
    , FVirtualDevice(device)
{
}

Devices::Device* DeviceRef::device() const
{
    if (FLogicalDevice)
        return FLogicalDevice;
    if (FPhysicalDevice)
        return FPhysicalDevice;
    // Also the way out when no device is held: the pointer is then null, which the forwarding
    // getters test before they call.
    return FVirtualDevice;
}

Devices::EDeviceClass DeviceRef::getDeviceClass() const
{
    if (FLogicalDevice)
        return Devices::dcLogical;
    if (FPhysicalDevice)
        return Devices::dcPhysical;
    if (FVirtualDevice)
        return Devices::dcVirtual;
    return Devices::dcUnknown;
}

const char* DeviceRef::getIdentifier() const { return device() ? device()->getIdentifier() : nullptr; }
const char* DeviceRef::getUniquePath() const { return device() ? device()->getUniquePath() : nullptr; }
const char* DeviceRef::getPropertyIdentifier() const
{
    return device() ? device()->getPropertyIdentifier() : nullptr;
}
bool DeviceRef::isReadOnly() const { return device() ? device()->isReadOnly() : true; }
bool DeviceRef::isReady() const { return device() ? device()->isReady() : false; }
bool DeviceRef::getReadAccess() const { return device() ? device()->getReadAccess() : false; }
bool DeviceRef::getWriteAccess() const { return device() ? device()->getWriteAccess() : false; }
uint32_t DeviceRef::getBlockSize() const { return device() ? device()->getBlockSize() : 0; }
uint64_t DeviceRef::getBlockCount() const { return device() ? device()->getBlockCount() : 0; }
bool DeviceRef::isVirtual() const { return device() ? !device()->isHardwareDevice() : false; }
bool DeviceRef::containsPath(const char* path) const { return device() ? device()->containsPath(path) : false; }

void DeviceRef::dumpMembers(Log::ObjectDumper& dumper) const
{
    // getIdentifier() is null without a device, and a std::string must not be built from null, so
    // an empty text stands in.
    dumper.member("FDeviceClass", getDeviceClass())
        .member("FIdentifier", std::string(getIdentifier() ? getIdentifier() : ""));
}

} // namespace KN
