/*
 * Joins two lists of virtual devices under one index: the inner manager's come first, the extra
 * ones follow.
 */
#include "recovery/bench/ImageDeviceManager.h"

#include <cstring>

ImageDeviceManager::ImageDeviceManager()
    : FInner(Devices::DeviceManager::create())
{
}

ImageDeviceManager::~ImageDeviceManager() = default;

ErrorCodes::EResult ImageDeviceManager::rescanDevices()
{
    const ErrorCodes::EResult result = FInner->rescanDevices();
    // An inner manager that has no rescan counts as rescanned; other failures pass through.
    return result == ErrorCodes::resNotImplemented ? ErrorCodes::resOK : result;
}

uint32_t ImageDeviceManager::getVirtualDeviceCount() const
{
    return FInner->getVirtualDeviceCount() + uint32_t(FExtra.size());
}

Devices::VirtualDevice* ImageDeviceManager::getVirtualDevice(uint32_t index) const
{
    const uint32_t own = FInner->getVirtualDeviceCount();
    if (index < own)
        return FInner->getVirtualDevice(index);
    // With 3 inner devices and 2 extras, index 4 gives FExtra[1] and index 5 gives null.
    return index - own < FExtra.size() ? FExtra[index - own] : nullptr;
}

Devices::VirtualDevice* ImageDeviceManager::findVirtualDevice(const char* identifier) const
{
    if (Devices::VirtualDevice* device = FInner->findVirtualDevice(identifier))
        return device;
    for (Devices::VirtualDevice* device : FExtra) {
        // strcmp must not see a null identifier, so null matches no extra device.
        if (identifier && std::strcmp(device->getIdentifier(), identifier) == 0)
            return device;
    }
    return nullptr;
}
