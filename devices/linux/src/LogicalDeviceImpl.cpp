/*
 * Keeps one volume's properties as a snapshot that refresh takes and the getters hand out. The
 * constructor picks the node and sysfs folder, settles the device type, then runs the first
 * refresh. Each refresh goes from mount points to type and access rights, then sizes, then
 * superblock, then free space, and later steps lean on earlier ones: block counts need the block
 * size, and the probe runs only on a ready volume. The openers trust the snapshot for readiness
 * and sizes, but writing also reads the mount table anew.
 */
#include "devices/linux/src/LogicalDeviceImpl.h"

#include "devices/linux/src/BlockNode.h"
#include "devices/linux/src/BlockProbe.h"
#include "devices/linux/src/BlockStack.h"
#include "devices/linux/src/DeviceManagerImpl.h"
#include "devices/linux/src/FatFreeSpace.h"
#include "devices/linux/src/MountTable.h"
#include "devices/linux/src/PathDevice.h"
#include "devices/linux/src/Sysfs.h"
#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/HandleBlockReader.h"
#include "foundation/src/Utils/HandleBlockWriter.h"
#include "foundation/src/Utils/SystemError.h"

#include <cerrno>
#include <sys/statvfs.h>

using namespace Devices;
using namespace Devices::Linux;

namespace {

std::string errorText(int error)
{
    return Utils::systemErrorDescription(int32_t(ErrorCodes::Linux::fromErrno(error)));
}

// An index past the end gives nullptr, so callers can walk a list until it ends. The pointer
// belongs to the string in the vector; for aliases and mount points the next refresh rebuilds
// those vectors and ends its life.
template <class T> const char* textAt(const std::vector<T>& texts, uint32_t index)
{
    return index < texts.size() ? texts[index].c_str() : nullptr;
}

} // namespace

LogicalDeviceImpl::LogicalDeviceImpl(
    DeviceManagerImpl* manager, const DeviceInfo& info, std::vector<std::string> physicalDevices)
    : FManager(manager)
    , FPhysicalDevices(std::move(physicalDevices))
{
    // Without a volume path the members keep their defaults: no node, not ready, read-only. A
    // later refresh then returns at once.
    if (info.FVolumeDIPaths.empty())
        return;
    FDevicePath = *info.FVolumeDIPaths.begin();
    FIdentifier = "LD:" + info.FInstanceID;
    FDeviceNumber = info.FDeviceNumber;
    FSysPath = info.FSysPath;
    // Sysfs puts a partition's folder inside its disk's, so cutting the last component of
    // ".../block/sda/sda1" gives ".../block/sda", where the removable flag and the queue limits
    // are.
    FDiskSysPath = info.FDeviceType == "partition" ? FSysPath.substr(0, FSysPath.rfind('/')) : FSysPath;
    FOptical = !info.FCDROMDIPaths.empty() || !info.FWriteOnceDiskDIPaths.empty();
    FFloppy = !info.FFloppyDIPaths.empty();
    if (getDeviceTypeAndPartNumber()) {
        FUniquePath = FDevicePath;
        refresh();
        // The sysfs folder can vanish between the check above and the one inside refresh.
        // FRefreshed is then still false, and dropping the path makes later refreshes return at
        // once and a reader open fail as not ready.
        if (!FRefreshed)
            FDevicePath.clear();
    }
}

DeviceManager* LogicalDeviceImpl::getManager() const { return FManager; }

const char* LogicalDeviceImpl::getAlias(uint32_t index) const { return textAt(FAliases, index); }

const char* LogicalDeviceImpl::getMountPoint(uint32_t index) const { return textAt(FMountPoints, index); }

const char* LogicalDeviceImpl::getPhysicalDevice(uint32_t index) const { return textAt(FPhysicalDevices, index); }

bool LogicalDeviceImpl::getDeviceTypeAndPartNumber()
{
    if (!Sysfs::exists(FSysPath + "/dev")) {
        LOG_WARNING(this) << "Cannot examine " << FDevicePath << ": " << FSysPath << " is gone";
        return false;
    }
    const BlockNode::Access access = BlockNode::accessOf(FDevicePath, FSysPath + "/ro");
    FReadAccess = access.Read;
    FWriteAccess = access.Write;
    FDeviceReadOnly = access.ReadOnly;
    // Where there is no partition attribute, uint64_t(-1) narrows to -1, the same value the field
    // starts with.
    FPartitionNumber = int32_t(Sysfs::number(FSysPath + "/partition").value_or(uint64_t(-1)));
    // The drive class wins over the removable flag, so an optical or floppy drive keeps its own
    // type whatever sysfs says of its medium.
    if (FOptical)
        FDeviceType = ldtCDDVD;
    else if (FFloppy)
        FDeviceType = ldtFloppy;
    else if (Sysfs::number(FDiskSysPath + "/removable").value_or(0) != 0)
        FDeviceType = ldtRemovableDisk;
    else
        FDeviceType = ldtFixedDisk;
    return true;
}

void LogicalDeviceImpl::refreshMountPoints()
{
    FAliases.clear();
    FMountPoints = FManager->mountTable().mountPointsOf(FDeviceNumber);
    FAliases.push_back(FDevicePath);
    if (!FDeviceNumber.empty())
        FAliases.push_back(FDeviceNumber);
}

// Returns whether the volume is ready, which takes a successful read and at least one whole
// sector. A size may be stored even when the result is false, so a block count alone does not mean
// the volume can be read.
bool LogicalDeviceImpl::refreshSizes()
{
    BlockNode::Sizes sizes;
    const uint32_t fallback = uint32_t(Sysfs::number(FDiskSysPath + "/queue/logical_block_size").value_or(512));
    const int error = BlockNode::readSizes(FDevicePath, FSysPath + "/size", fallback, FOptical, sizes);
    FBlockSize = 0;
    FBlockCount = 0;
    if (error != 0) {
        // No medium in the drive or reader is the normal state of an empty slot.
        if (error != ENOMEDIUM)
            LOG_WARNING(this) << "Cannot read the size of " << FDevicePath << ": " << errorText(error);
        // Not ready, but listed with its size where only the rights to read it are missing.
        if (sizes.SectorSize != 0) {
            FBlockSize = sizes.SectorSize;
            FBlockCount = sizes.Bytes / sizes.SectorSize;
        }
        return false;
    }
    if (sizes.SectorSize == 0) {
        LOG_WARNING(this) << "Cannot read the size of " << FDevicePath << ": sector size 0";
        return false;
    }
    // Only ever raises the flag that the access check set earlier in the same refresh; a writable
    // answer here does not overrule a read-only one there.
    if (sizes.DeviceReadOnly)
        FDeviceReadOnly = true;
    FBlockSize = sizes.SectorSize;
    // A partial sector at the end is dropped: 1000000 bytes in sectors of 512 give 1953 blocks.
    FBlockCount = sizes.Bytes / sizes.SectorSize;
    return FBlockCount != 0;
}

void LogicalDeviceImpl::refresh()
{
    FRefreshed = false;
    if (FDevicePath.empty())
        return;
    refreshMountPoints();
    if (!getDeviceTypeAndPartNumber())
        return;
    // One mount point is enough, as each mount of the same file system reports the same counts;
    // the first in table order is taken.
    const std::string root = FMountPoints.empty() ? std::string() : FMountPoints.front();
    FReady = refreshSizes();
    // Must follow refreshSizes, which can still set FDeviceReadOnly.
    FReadOnly = FDeviceType == ldtCDDVD || FDeviceReadOnly;
    FFreeBlockCount = FUsedBlockCount = FFreeReservedBlockCount = 0;
    BlockProbe probe;
    bool probed = false;
    if (!FReady) {
        // Nothing of it can be read; the size sysfs gives everyone stays, and a mounted one
        // still tells its free space.
        FReadOnly = true;
        FVolumeLabel.clear();
        FVolumeSerial.clear();
        FFileSystemType.clear();
        FFormatted = false;
    } else {
        // The superblock tells label, serial and file system whether the volume is mounted or not.
        probed = probe.probe(FDevicePath);
        if (probed) {
            FFormatted = true;
            FVolumeLabel = probe.label();
            FVolumeSerial = BlockProbe::serialOfUUID(probe.uuid());
            FFileSystemType = probe.type();
        } else if (probe.openError() == 0) {
            // The node opened but holds nothing the probe knows, so the old texts go. After an
            // open error nothing new was learned, and the earlier label, serial and type stay.
            FFormatted = false;
            FVolumeLabel.clear();
            FVolumeSerial.clear();
            FFileSystemType.clear();
        }
    }
    if (!root.empty()) {
        struct statvfs counts { };
        if (::statvfs(root.c_str(), &counts) == 0 && FBlockSize != 0) {
            // The statvfs counts are in units of f_frsize; f_bsize stands in where a file system
            // leaves that 0.
            const uint64_t unit = counts.f_frsize ? counts.f_frsize : counts.f_bsize;
            const uint64_t freeBytes = uint64_t(counts.f_bfree) * unit;
            const uint64_t availableBytes = uint64_t(counts.f_bavail) * unit;
            FFreeBlockCount = freeBytes / FBlockSize;
            // Reserved is what is free but not available to ordinary users. With 1000 units free,
            // 900 available, a unit of 4096 and blocks of 512, free is 8000 blocks and reserved
            // 800. The min keeps the unsigned difference from wrapping.
            FFreeReservedBlockCount = (freeBytes - std::min(freeBytes, availableBytes)) / FBlockSize;
            // Used is the rest of the device, so it includes the file system's own tables. The min
            // gives 0 rather than a huge number if free exceeds the block count.
            FUsedBlockCount = FBlockCount - std::min(FBlockCount, FFreeBlockCount);
            // A mounted volume has a file system, even if the probe could not open the node or did
            // not know the superblock.
            FFormatted = true;
        } else {
            LOG_WARNING(this) << "Cannot read the free space of " << root << ": " << errorText(errno);
            FFreeBlockCount = FUsedBlockCount = FFreeReservedBlockCount = 0;
        }
    } else {
        // FAT and exFAT count their free clusters on the volume itself; for other file
        // systems, and a damaged one, free and used stay 0: unknown until mounted.
        const std::optional<uint64_t> freeBytes = probed
            ? FatFreeSpace::freeBytes(FDevicePath, probe.type(), FBlockCount * FBlockSize)
            : std::nullopt;
        // The division needs no check for 0: a value comes only after a probe, and the probe runs
        // only when refreshSizes found a sector size.
        if (freeBytes) {
            FFreeBlockCount = *freeBytes / FBlockSize;
            FUsedBlockCount = FBlockCount - std::min(FBlockCount, FFreeBlockCount);
        }
    }
    FRefreshed = true;
}

ErrorCodes::EResult LogicalDeviceImpl::openBlockReader(std::unique_ptr<Utils::BlockReader>& reader)
{
    if (FDevicePath.empty() || !FReady)
        return ErrorCodes::resNotReady;
    std::unique_ptr<Utils::HandleBlockReader> opened;
    const ErrorCodes::EResult result
        = Utils::HandleBlockReader::openReadOnly(FUniquePath, FBlockSize, FOptimalBlockCount, opened);
    // The caller's pointer is replaced only on success and keeps its old content otherwise.
    if (result == ErrorCodes::resOK)
        reader = std::move(opened);
    return result;
}

ErrorCodes::EResult LogicalDeviceImpl::openBlockWriter(std::unique_ptr<Utils::BlockWriter>& writer)
{
    // Comes before the readiness check, and refresh marks a volume that is not ready as read-only,
    // so such a volume is answered with resReadOnly.
    if (FReadOnly)
        return ErrorCodes::resReadOnly;
    if (FDevicePath.empty() || !FReady)
        return ErrorCodes::resNotReady;
    // Writing under a mounted file system corrupts it; we never unmount by ourselves.
    MountTable mounts;
    // Mount points from the last refresh count as well as the table read now, and a table that
    // cannot be read counts as a mount. The read must stay ahead of isMounted, which looks at what
    // it filled.
    if (!FMountPoints.empty() || !mounts.read(FManager->roots().MountInfo) || mounts.isMounted(FDeviceNumber)) {
        LOG_WARNING(this) << "Refused to write " << FDevicePath << ": it is mounted";
        return ErrorCodes::resLockFailed;
    }
    std::unique_ptr<Utils::HandleBlockWriter> opened;
    const ErrorCodes::EResult result
        = Utils::HandleBlockWriter::openForWriting(FUniquePath, FBlockSize, FOptimalBlockCount, opened);
    if (result == ErrorCodes::resOK)
        writer = std::move(opened);
    return result;
}

bool LogicalDeviceImpl::containsPath(const char* path) const
{
    // The empty number must be ruled out first: deviceNumberOf also returns an empty string when
    // it fails, and the two would compare equal.
    if (!path || !*path || FDeviceNumber.empty())
        return false;
    if (PathDevice::deviceNumberOf(path) == FDeviceNumber)
        return true;
    // A file system can rest on the volume through device mapper, RAID or a loop device.
    return !FDevicePath.empty() && BlockStack().folderLiesOn(path, FDevicePath);
}

void LogicalDeviceImpl::debugPrint(Log::ObjectDumper& dumper) const
{
    LogicalDevice::debugPrint(dumper);
    dumper.member("FMountPoints", FMountPoints)
        .member("FAliases", FAliases)
        .member("FPhysicalDevices", FPhysicalDevices);
}
