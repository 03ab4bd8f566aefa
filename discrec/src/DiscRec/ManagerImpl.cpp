/*
 * Keeps the list of recorders found by the last scan. rescanDevices drops the old DeviceImpl
 * objects and builds one for each drive that Drives reports; the lookups then work on that list
 * until the next scan.
 */
#include "discrec/src/DiscRec/ManagerImpl.h"

#include "discrec/src/DiscRec/Device.h"
#include "discrec/src/DiscRec/DeviceImpl.h"
#include "discrec/src/DiscRec/Drives.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <stdexcept>

using namespace DiscRec;

ManagerImpl::ManagerImpl(std::shared_ptr<Drives> drives)
    : FDrives(std::move(drives))
{
}

ManagerImpl::~ManagerImpl() = default;

void ManagerImpl::rescanDevices()
{
    LOG_DEBUG(this) << "rescanDevices";
    // Cleared before the drive check, so a manager without drive access ends with an empty list,
    // not an outdated one.
    FDevices.clear();
    if (!FDrives) {
        LOG_ERROR(this) << "rescanDevices: no drive access";
        return;
    }
    const std::vector<DriveIdentity> drives = FDrives->scan();
    LOG_DEBUG(this) << "DiscMaster.Count = " << drives.size();
    for (const DriveIdentity& identity : drives) {
        LOG_DEBUG(this) << "DiscMaster device found: " << identity.FAddress;
        FDevices.push_back(std::make_unique<DeviceImpl>(FDrives, identity));
        LOG_DEBUG(this) << "DeviceImpl created: " << identity.FAddress;
    }
}

Device& ManagerImpl::getDeviceAt(int index) const
{
    // A negative index is refused before the cast to size_t.
    if (index < 0 || size_t(index) >= FDevices.size())
        throw std::out_of_range("DiscRec::Manager::getDeviceAt");
    return FDevices[size_t(index)]->handle();
}

// Compares ids in scan order; an unknown id gives nullptr, where getDeviceAt throws.
Device* ManagerImpl::getDevice(const std::string& id) const
{
    for (const auto& device : FDevices) {
        if (device->FID == id)
            return &device->handle();
    }
    LOG_DEBUG(this) << "Didn't find device " << id;
    return nullptr;
}

void ManagerImpl::dumpMembers(Log::ObjectDumper& dumper) const
{
    std::vector<std::string> ids;
    for (const auto& device : FDevices)
        ids.push_back(device->FID);
    dumper.member("FDevices", ids);
}
