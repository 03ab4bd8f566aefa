/*
 * Keeps the lists of physical, logical and virtual devices and rebuilds the first two from sysfs
 * and the mount table. A rescan reads the mounts, enumerates the block devices, files a copy of
 * each wanted record under its class, links disks to volumes by the stretches they cover and
 * drives to volumes by device number, then builds the device objects from records and links. The
 * same rescan can run in a staging manager, whose lists are later moved here and pointed at this
 * manager. Image files sit in a separate list that a rescan leaves alone, and are compared by
 * normalized file name.
 */
#include "devices/linux/src/DeviceManagerImpl.h"
#include "devices/linux/src/PassThroughIdentify.h"

#include "devices/linux/src/DeviceEnumerator.h"
#include "devices/linux/src/DeviceRescanImpl.h"
#include "devices/linux/src/LogicalDeviceImpl.h"
#include "devices/linux/src/PhysicalDeviceImpl.h"
#include "devices/linux/src/VirtualDeviceImpl.h"
#include "devices/src/DeviceFilter.h"
#include "devices/src/LogicalDevice.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/BlockReader.h"
#include "foundation/src/Utils/BlockWriter.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstring>
#include <set>

using namespace Devices;
using namespace Devices::Linux;

namespace {

// Compares identifiers exactly, including case, in list order. The list keeps ownership, so the
// pointer is good only until the device is removed or the list is rebuilt.
template <class D> D* findIn(const std::vector<std::unique_ptr<D>>& devices, const char* identifier)
{
    if (!identifier)
        return nullptr;
    for (const auto& device : devices)
        if (std::strcmp(device->getIdentifier(), identifier) == 0)
            return device.get();
    return nullptr;
}

// An index past the end gives null: with three devices, 2 is the last that finds one.
template <class D> D* at(const std::vector<std::unique_ptr<D>>& devices, uint32_t index)
{
    return index < devices.size() ? devices[index].get() : nullptr;
}

} // namespace

std::unique_ptr<DeviceManager> DeviceManager::create()
{
    auto manager = std::make_unique<DeviceManagerImpl>();
    // Only this factory connects the pass-through source; a manager constructed directly has none
    // until setIdentifySource is called.
    manager->setIdentifySource(passThroughIdentify());
    return manager;
}

DeviceManagerImpl::DeviceManagerImpl(SystemRoots roots)
    : FRoots(std::move(roots))
{
    struct utsname system { };
    // A failing uname costs only the log line; construction goes on.
    if (::uname(&system) == 0)
        LOG_INFO(this) << "Version: " << system.sysname << " Release " << system.release << " Build "
                       << system.version << " Machine " << system.machine;
}

DeviceManagerImpl::DeviceManagerImpl(SystemRoots roots, Quiet)
    : FRoots(std::move(roots))
{
}

DeviceManagerImpl::~DeviceManagerImpl()
{
    // The devices go while the other members still exist. Left to the implicit member destruction,
    // FMounts, FRoots and FIdentify would go first, because they are declared after the lists.
    FPhysicalDevices.clear();
    FLogicalDevices.clear();
    FVirtualDevices.clear();
}

void DeviceManagerImpl::getMountPoints(const std::string& deviceNumber, std::vector<std::string>& mountPoints) const
{
    mountPoints = FMounts.mountPointsOf(deviceNumber);
}

namespace {

// A disk's stretches without the containers: a section that holds a later one goes, and
// of two equal sections the later one stays.
std::vector<DeviceSection> withoutContainers(std::vector<DeviceSection> sections)
{
    // After an erase the next section moves into position i, so i advances only when nothing was
    // removed. With 0..1000 followed by 100..500, the first holds the second and is dropped; in
    // the opposite order both stay, since only later sections are compared.
    for (size_t i = 0; i < sections.size();) {
        bool container = false;
        for (size_t j = i + 1; j < sections.size() && !container; ++j)
            container = sections[i].contains(sections[j]);
        if (container)
            sections.erase(sections.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    return sections;
}

// Serves the drive classes only: the caller handles disks in another branch, and volumes are in
// another map, so the default case stands for floppies.
const char* pathSetName(EInterfaceClass value)
{
    switch (value) {
    case icCDROM:
        return "Unhandled number of CDROMDIPaths: ";
    case icWriteOnceDisk:
        return "Unhandled number of WriteOnceDiskDIPaths ";
    default:
        return "Unhandled number of FloppyDIPaths ";
    }
}

} // namespace

ErrorCodes::EResult DeviceManagerImpl::rescanDevices()
{
    // An unreadable mount table is only a warning, and the disks and volumes are still enumerated.
    if (!FMounts.read(FRoots.MountInfo))
        LOG_WARNING(this) << "Cannot read the mount table " << FRoots.MountInfo;
    // Clearing before the enumeration is what leaves both lists empty when sysfs cannot be read.
    // Device pointers handed out earlier for disks and volumes end here.
    FPhysicalDevices.clear();
    FLogicalDevices.clear();

    // Each volume's question is asked once, whether the enumeration asks it first (before it
    // opens a disk to probe it) or the listing below.
    std::map<std::string, bool> volumeAnswers;
    const auto volumeWanted = [&](const std::string& key) {
        if (!FFilter)
            return true;
        // try_emplace inserts only a new key, so the flag tells whether the filter still has to be
        // asked. The false put in first is overwritten at once by the answer.
        const auto [at, added] = volumeAnswers.try_emplace(key, false);
        if (added)
            at->second = FFilter->includeLogicalDevice(key.c_str());
        return at->second;
    };
    const DeviceEnumerator enumerator(FRoots, FMounts, volumeWanted);
    if (!enumerator.readable()) {
        LOG_ERROR(this) << "The block devices of " << FRoots.Sysfs << " cannot be read; no device is listed";
        return ErrorCodes::resNotSupported;
    }

    // The maps are sorted by key, which fixes the order of the final lists, and emplace ignores a
    // key that is already present.
    std::map<std::string, DeviceInfo> logicalRecords, physicalRecords;
    // The order of classes decides how a device with several path sets is listed. One with both
    // disk and CD-ROM paths is stored as a disk first, and the later emplace under the same "PD:"
    // key changes nothing.
    for (const EInterfaceClass interfaceClass : { icDisk, icCDROM, icWriteOnceDisk, icFloppy, icVolume }) {
        // The manager's switch and the filter must both agree. The filter is asked only when the
        // switch is on.
        if (interfaceClass == icFloppy && !(FIncludeFloppyDrives && (!FFilter || FFilter->includeFloppyDrives())))
            continue;
        if ((interfaceClass == icCDROM || interfaceClass == icWriteOnceDisk)
            && !(FIncludeOpticalDrives && (!FFilter || FFilter->includeOpticalDrives())))
            continue;
        for (size_t i = 0; i < enumerator.count(); ++i) {
            const DeviceInfo& found = enumerator.record(i);
            if (found.pathsOf(interfaceClass).empty())
                continue;
            // A floppy drive is not touched unless floppies are asked for, not even as a volume.
            if (interfaceClass == icVolume && !found.FFloppyDIPaths.empty()
                && !(FIncludeFloppyDrives && (!FFilter || FFilter->includeFloppyDrives())))
                continue;
            // The enumerator's record stays untouched because a later class may need it again: a
            // device with disk and volume paths gets one copy in each map, each with its own
            // FClass.
            DeviceInfo record = found;
            record.FClass = interfaceClass;
            if (interfaceClass == icVolume) {
                const std::string key = "LD:" + record.FInstanceID;
                if (!volumeWanted(key))
                    continue;
                logicalRecords.emplace(key, std::move(record));
            } else {
                if (FFilter && !FFilter->includePhysicalDevice(record.FInstanceID.c_str()))
                    continue;
                // The key is complete before emplace moves the record into the map, because
                // std::move itself is only a cast.
                physicalRecords.emplace("PD:" + record.FInstanceID, std::move(record));
            }
        }
    }
    for (const auto& [key, record] : logicalRecords)
        LOG_DEBUG(this) << record;
    for (const auto& [key, record] : physicalRecords)
        LOG_DEBUG(this) << record;

    // Links, each pair once in each direction, in the order they are found.
    std::multimap<std::string, std::string> physicalToLogical, logicalToPhysical;
    // Both directions are inserted together, so looking for a duplicate in one is enough. Without
    // the check, a volume with two stretches on one disk would be linked to it twice.
    const auto link = [&](const std::string& physical, const std::string& logical) {
        const auto [begin, end] = physicalToLogical.equal_range(physical);
        for (auto at = begin; at != end; ++at)
            if (at->second == logical)
                return;
        physicalToLogical.emplace(physical, logical);
        logicalToPhysical.emplace(logical, physical);
    };
    for (auto at = physicalRecords.begin(); at != physicalRecords.end();) {
        const auto& [key, record] = *at;
        bool keep = true;
        if (record.FClass == icDisk) {
            // Dropping containers ties a volume to the innermost stretches. If a disk has 0..1000
            // and then 100..500, a volume at 200..300 is linked, but one at 600..700 is not.
            const std::vector<DeviceSection> sections = withoutContainers(record.FSections);
            for (const auto& [volumeKey, volume] : logicalRecords) {
                // A disk without sections has nothing to compare, yet it stays listed without
                // volumes, since keep is still true.
                if (sections.empty())
                    break;
                for (const auto& section : sections)
                    for (const auto& stretch : volume.FSections)
                        if (section.contains(stretch))
                            link(key, volumeKey);
            }
        } else {
            // A drive is matched with the volume of its own node.
            keep = false;
            // The drive must have exactly one path in its class; otherwise it is logged and
            // dropped from the list.
            if (record.pathsOf(record.FClass).size() != 1) {
                LOG_ERROR(this) << pathSetName(record.FClass) << Log::fieldName("PDI") << record;
            } else {
                for (const auto& [volumeKey, volume] : logicalRecords) {
                    // The empty check is needed because two records without a device number would
                    // compare equal and be linked by mistake.
                    if (volume.FVolumeDIPaths.size() == 1 && !record.FDeviceNumber.empty()
                        && volume.FDeviceNumber == record.FDeviceNumber) {
                        link(key, volumeKey);
                        keep = true;
                        break;
                    }
                }
                if (!keep)
                    LOG_ERROR(this) << "Could not find volume for " << Log::fieldName("PDI") << record;
            }
        }
        // erase returns the following element, so the loop moves on either way. The references key
        // and record are invalid after an erase, which is why the logging comes earlier.
        at = keep ? std::next(at) : physicalRecords.erase(at);
    }

    // equal_range walks equal keys in insertion order, so partners are listed in the order they
    // were linked. A key without links gives an empty list.
    const auto linked = [](const std::multimap<std::string, std::string>& links, const std::string& key) {
        std::vector<std::string> identifiers;
        const auto [begin, end] = links.equal_range(key);
        for (auto at = begin; at != end; ++at)
            identifiers.push_back(at->second);
        return identifiers;
    };
    // Devices are given their partners' identifiers instead of pointers, so neither list has to
    // exist before the other is built. All links must be found by now.
    for (const auto& [key, record] : logicalRecords)
        FLogicalDevices.push_back(std::make_unique<LogicalDeviceImpl>(this, record, linked(logicalToPhysical, key)));
    for (const auto& [key, record] : physicalRecords)
        FPhysicalDevices.push_back(
            std::make_unique<PhysicalDeviceImpl>(this, record, linked(physicalToLogical, key), FIdentify));

    LOG_DEBUG(this) << "==BEGIN PHYSICAL DEVICE MAP==";
    for (const auto& physical : FPhysicalDevices) {
        LOG_DEBUG(this) << "  " << physical->getIdentifier();
        for (uint32_t i = 0; i < physical->getLogicalDeviceCount(); ++i) {
            LOG_DEBUG(this) << "    " << physical->getLogicalDevice(i);
            if (const LogicalDevice* volume = findLogicalDevice(physical->getLogicalDevice(i)))
                for (uint32_t m = 0; m < volume->getMountPointCount(); ++m)
                    LOG_DEBUG(this) << "      " << volume->getMountPoint(m);
        }
    }
    LOG_DEBUG(this) << "==END PHYSICAL DEVICE MAP==";
    LOG_DEBUG(this) << "==BEGIN LOGICAL DEVICE MAP==";
    for (const auto& volume : FLogicalDevices) {
        LOG_DEBUG(this) << "  " << volume->getIdentifier();
        for (uint32_t m = 0; m < volume->getMountPointCount(); ++m)
            LOG_DEBUG(this) << "    " << volume->getMountPoint(m);
        for (uint32_t p = 0; p < volume->getPhysicalDeviceCount(); ++p)
            LOG_DEBUG(this) << "    " << volume->getPhysicalDevice(p);
    }
    LOG_DEBUG(this) << "==END LOGICAL DEVICE MAP==";
    return ErrorCodes::resOK;
}

std::unique_ptr<DeviceRescan> DeviceManagerImpl::prepareRescan()
{
    // make_unique cannot reach the private constructor, hence the plain new.
    std::unique_ptr<DeviceManagerImpl> staging(new DeviceManagerImpl(FRoots, Quiet {}));
    // Only the pointer is copied, so the filter must still exist when the staging manager rescans.
    staging->FFilter = FFilter;
    staging->FIncludeFloppyDrives = FIncludeFloppyDrives;
    staging->FIncludeOpticalDrives = FIncludeOpticalDrives;
    staging->FIdentify = FIdentify;
    // This snapshot of names lets the rescan refuse known images without looking at this manager's
    // list again. Names added after it are caught in adoptRescan.
    std::set<std::string> listed;
    for (const auto& device : FVirtualDevices)
        listed.insert(device->getFileName());
    return std::make_unique<DeviceRescanImpl>(this, std::move(staging), std::move(listed));
}

ErrorCodes::EResult DeviceManagerImpl::adoptRescan(DeviceRescan& rescan)
{
    auto* gathered = dynamic_cast<DeviceRescanImpl*>(&rescan);
    // Another implementation of DeviceRescan fails the cast, and one prepared by a different
    // manager fails the comparison. Nothing has been changed at this point.
    if (!gathered || gathered->preparedBy() != this) {
        LOG_ERROR(this) << "A rescan prepared elsewhere cannot be adopted";
        return ErrorCodes::resInvalidParameter;
    }
    DeviceManagerImpl& staging = gathered->staging();
    FMounts = std::move(staging.FMounts);
    FPhysicalDevices = std::move(staging.FPhysicalDevices);
    FLogicalDevices = std::move(staging.FLogicalDevices);
    // A moved-from vector is only promised to be in some valid state; clearing makes the staging
    // lists definitely empty.
    staging.FPhysicalDevices.clear();
    staging.FLogicalDevices.clear();
    // The devices were built with the staging manager as their manager. They must be pointed here
    // because the staging manager is owned by the rescan and ends with it.
    for (const auto& device : FPhysicalDevices)
        static_cast<PhysicalDeviceImpl&>(*device).setManager(this);
    for (const auto& device : FLogicalDevices)
        static_cast<LogicalDeviceImpl&>(*device).setManager(this);
    for (size_t i = 0; i < gathered->imageFiles().size(); ++i) {
        // Images that failed or were not run keep the result they have.
        if (gathered->imageFiles()[i].FResult != ErrorCodes::resOK)
            continue;
        std::string name = gathered->imageFiles()[i].FFileName;
        // The staging device was created under the normalized name, so the requested name needs
        // the same treatment to match.
        Files::normalizeSeparators(name);
        const auto found = std::find_if(staging.FVirtualDevices.begin(), staging.FVirtualDevices.end(),
            [&](const auto& device) { return name == device->getFileName(); });
        // The second test catches a name added to this manager between preparing and adopting.
        if (found == staging.FVirtualDevices.end() || findVirtualDevice(name.c_str())) {
            LOG_WARNING(this) << "Image " << name << " is already a device";
            gathered->setImageResult(i, ErrorCodes::resInvalidParameter);
            continue;
        }
        static_cast<VirtualDeviceImpl&>(**found).setManager(this);
        FVirtualDevices.push_back(std::move(*found));
        // The move leaves a null pointer in this slot. It must go, or the next search would call
        // getFileName through it.
        staging.FVirtualDevices.erase(found);
    }
    // resInternalError is the value before run, and rescanDevices does not return it, so here it
    // means that run was not called.
    return gathered->result() == ErrorCodes::resInternalError ? ErrorCodes::resNotReady : gathered->result();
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
    // An empty range, with begin equal to end, passes; only an end before the beginning is
    // refused.
    if (!fileName || !*fileName || blockSize == 0 || endOffset < beginOffset) {
        LOG_WARNING(this) << "Refused image " << (fileName ? fileName : "<null>") << " range " << beginOffset
                          << ".." << endOffset << " block size " << blockSize;
        return ErrorCodes::resInvalidParameter;
    }
    std::string name(fileName);
    // Normalizing before the lookup keeps two spellings of the same separators from being listed
    // as two devices.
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
    // Erasing destroys the device, so pointers to it become invalid, and the indexes of later
    // images drop by one.
    FVirtualDevices.erase(found);
    return ErrorCodes::resOK;
}

// Ownership arrives with the argument and the reader is destroyed at once; a null pointer does
// nothing.
void DeviceManagerImpl::releaseBlockReader(std::unique_ptr<Utils::BlockReader> reader) { reader.reset(); }

void DeviceManagerImpl::releaseBlockWriter(std::unique_ptr<Utils::BlockWriter> writer) { writer.reset(); }
