/*
 * Reads one device's properties on demand and turns them into text variables, mount points and
 * volume lookups. Only the identifier is copied at construction; the other getters go through
 * FDevice at each call, so a re-pointed wrapper answers from the new device at once. Mount point
 * queries answer for volumes, volume queries for disks.
 */
#include "tsl/src/TSLDevice.h"

#include "application/src/VariableSet.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <filesystem>
#include <system_error>

using namespace TSL;

namespace {

std::string textOf(const char* text) { return text ? text : std::string(); }

} // namespace

// A null device gives an empty identifier here, but the property getters dereference FDevice
// unchecked and need a real one.
TSLDevice::TSLDevice(Devices::Device* device)
    : FDevice(device)
    , FIdentifier(device ? textOf(device->getIdentifier()) : std::string())
{
}

void TSLDevice::exportVariables(Translation::VariableSet& variables) const
{
    variables.setUInt64("BlockCount", FDevice->getBlockCount());
    variables.setUInt("BlockSize", FDevice->getBlockSize());
    variables.set("Identifier", FDevice->getIdentifier());
    // The device's path (/dev/sdb): what a user knows a disk without a model name by.
    variables.set("UniquePath", getUniquePath());
    variables.set("DeviceClass", Devices::toText(FDevice->getDeviceClass()));
    variables.setBool("Ready", FDevice->isReady());
    variables.setBool("ReadAccess", FDevice->getReadAccess());
    variables.setBool("WriteAccess", FDevice->getWriteAccess());
    // pkexec gives rights, not a device that is gone: offered only while the node is there
    // and nothing but its permissions can keep this user out.
    if (!FDevice->isReady() && !FDevice->getReadAccess()) {
        // PkexecHelps is set only for a device neither ready nor readable; otherwise the name is
        // not added here.
        const std::string path = getUniquePath();
        std::error_code error;
        // With the error_code overload a failed lookup yields false instead of throwing.
        const bool helps = !path.empty() && std::filesystem::exists(path, error);
        variables.setBool("PkexecHelps", helps);
    }
}

Devices::EDeviceClass TSLDevice::getDeviceClass() const { return FDevice->getDeviceClass(); }

uint32_t TSLDevice::getBlockSize() const { return FDevice->getBlockSize(); }

uint64_t TSLDevice::getBlockCount() const { return FDevice->getBlockCount(); }

std::string TSLDevice::getUniquePath() const { return textOf(FDevice->getUniquePath()); }

uint32_t TSLDevice::getMountPointCount() const
{
    if (FDevice->getDeviceClass() != Devices::dcLogical)
        return 0;
    const auto* volume = dynamic_cast<const Devices::LogicalDevice*>(FDevice);
    return volume ? volume->getMountPointCount() : 0;
}

std::string TSLDevice::getMountPoint(uint32_t index) const
{
    if (FDevice->getDeviceClass() != Devices::dcLogical)
        return {};
    const auto* volume = dynamic_cast<const Devices::LogicalDevice*>(FDevice);
    return volume ? textOf(volume->getMountPoint(index)) : std::string();
}

std::string TSLDevice::getShortestMountPoint() const
{
    std::string best;
    const uint32_t count = getMountPointCount();
    for (uint32_t i = 0; i < count; ++i) {
        const std::string mountPoint = getMountPoint(i);
        if (mountPoint.empty())
            continue;
        // The strict comparison keeps the earlier of equals: "/mnt/data", "/srv", "/usr" (9, 4, 4
        // characters) gives "/srv".
        if (best.empty() || mountPoint.size() < best.size())
            best = mountPoint;
    }
    return best;
}

uint32_t TSLDevice::getLogicalDeviceCount() const
{
    if (FDevice->getDeviceClass() != Devices::dcPhysical)
        return 0;
    const auto* disk = dynamic_cast<const Devices::PhysicalDevice*>(FDevice);
    return disk ? disk->getLogicalDeviceCount() : 0;
}

Devices::LogicalDevice* TSLDevice::getLogicalDevice(int32_t index) const
{
    // The sign is tested before the cast, which would turn -1 into a huge index. The count is 0
    // unless the device is a disk, so past this check the cast below cannot give null.
    if (index < 0 || uint32_t(index) >= getLogicalDeviceCount())
        return nullptr;
    const auto* disk = dynamic_cast<const Devices::PhysicalDevice*>(FDevice);
    // The disk names its volumes by identifier only; the manager turns that name into the object.
    const char* identifier = disk->getLogicalDevice(uint32_t(index));
    Devices::DeviceManager* manager = FDevice->getManager();
    return identifier && manager ? manager->findLogicalDevice(identifier) : nullptr;
}

void TSLDevice::dumpMembers(Log::ObjectDumper& dumper) const { dumper.member("Identifier", FIdentifier); }
