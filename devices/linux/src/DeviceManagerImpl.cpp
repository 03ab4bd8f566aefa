#include "devices/linux/src/DeviceManagerImpl.h"

#include "devices/linux/src/VirtualDeviceImpl.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/BlockReader.h"
#include "foundation/src/Utils/BlockWriter.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstring>

using namespace Devices;
using namespace Devices::Linux;

namespace {

template <class D> D* findIn(const std::vector<std::unique_ptr<D>>& devices, const char* identifier)
{
    if (!identifier)
        return nullptr;
    for (const auto& device : devices)
        if (std::strcmp(device->getIdentifier(), identifier) == 0)
            return device.get();
    return nullptr;
}

template <class D> D* at(const std::vector<std::unique_ptr<D>>& devices, uint32_t index)
{
    return index < devices.size() ? devices[index].get() : nullptr;
}

} // namespace

std::unique_ptr<DeviceManager> DeviceManager::create() { return std::make_unique<DeviceManagerImpl>(); }

DeviceManagerImpl::DeviceManagerImpl()
{
    struct utsname system { };
    if (::uname(&system) == 0)
        LOG_INFO(this) << "Version: " << system.sysname << " Release " << system.release << " Build "
                       << system.version << " Machine " << system.machine;
}

DeviceManagerImpl::~DeviceManagerImpl()
{
    FPhysicalDevices.clear();
    FLogicalDevices.clear();
    FVirtualDevices.clear();
    FMountPoints.clear();
}

ErrorCodes::EResult DeviceManagerImpl::rescanDevices()
{
    // The machine's own disks and volumes are not listed yet; image files are unaffected.
    LOG_WARNING(this) << "Listing the machine's devices is not implemented";
    return ErrorCodes::resNotImplemented;
}

PhysicalDevice* DeviceManagerImpl::findPhysicalDevice(const char* identifier) const
{
    return findIn(FPhysicalDevices, identifier);
}

PhysicalDevice* DeviceManagerImpl::getPhysicalDevice(uint32_t index) const
{
    return at(FPhysicalDevices, index);
}

LogicalDevice* DeviceManagerImpl::findLogicalDevice(const char* identifier) const
{
    return findIn(FLogicalDevices, identifier);
}

LogicalDevice* DeviceManagerImpl::getLogicalDevice(uint32_t index) const
{
    return at(FLogicalDevices, index);
}

VirtualDevice* DeviceManagerImpl::findVirtualDevice(const char* identifier) const
{
    return findIn(FVirtualDevices, identifier);
}

VirtualDevice* DeviceManagerImpl::getVirtualDevice(uint32_t index) const
{
    return at(FVirtualDevices, index);
}

ErrorCodes::EResult DeviceManagerImpl::addVirtualDevice(
    const char* fileName, uint64_t beginOffset, uint64_t endOffset, uint32_t blockSize)
{
    if (!fileName || !*fileName || blockSize == 0 || endOffset < beginOffset) {
        LOG_WARNING(this) << "Refused image " << (fileName ? fileName : "<null>") << " range " << beginOffset
                          << ".." << endOffset << " block size " << blockSize;
        return ErrorCodes::resInvalidParameter;
    }
    std::string name(fileName);
    Files::normalizeSeparators(name);
    if (findVirtualDevice(name.c_str())) {
        LOG_WARNING(this) << "Image " << name << " is already a device";
        return ErrorCodes::resInvalidParameter;
    }
    auto device = std::make_unique<VirtualDeviceImpl>(this, name, beginOffset, endOffset, blockSize);
    // A range from begin to the file's end can only be checked once the size is known.
    if (device->getEndOffset() < device->getBeginOffset()) {
        LOG_WARNING(this) << "Image " << name << " ends at " << device->getEndOffset() << ", before "
                          << beginOffset;
        return ErrorCodes::resInvalidParameter;
    }
    FVirtualDevices.push_back(std::move(device));
    return ErrorCodes::resOK;
}

ErrorCodes::EResult DeviceManagerImpl::removeVirtualDevice(const char* fileName)
{
    if (!fileName)
        return ErrorCodes::resNotFound;
    std::string name(fileName);
    Files::normalizeSeparators(name);
    const auto found = std::find_if(FVirtualDevices.begin(), FVirtualDevices.end(),
        [&](const auto& device) { return name == device->getFileName(); });
    if (found == FVirtualDevices.end())
        return ErrorCodes::resNotFound;
    FVirtualDevices.erase(found);
    return ErrorCodes::resOK;
}

void DeviceManagerImpl::releaseBlockReader(std::unique_ptr<Utils::BlockReader> reader) { reader.reset(); }

void DeviceManagerImpl::releaseBlockWriter(std::unique_ptr<Utils::BlockWriter> writer) { writer.reset(); }
