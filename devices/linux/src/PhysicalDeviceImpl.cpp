/*
 * Describes a whole drive from sysfs, its node and, for some ATA drives, an IDENTIFY command. The
 * constructor settles type, bus and access rights, then calls refresh for what depends on the
 * medium and getHardwareInfo for the names of the drive itself. Volumes are held as identifiers
 * and looked up in the manager when needed, so a lookup may find none. Opening for writing treats
 * a mount of the disk, of a partition or of a listed volume as a reason to refuse.
 */
#include "devices/linux/src/PhysicalDeviceImpl.h"

#include "devices/linux/src/BlockNode.h"
#include "devices/linux/src/BlockStack.h"
#include "devices/linux/src/DeviceManagerImpl.h"
#include "devices/linux/src/MountTable.h"
#include "devices/linux/src/Sysfs.h"
#include "devices/src/ATAString.h"
#include "devices/src/LogicalDevice.h"
#include "foundation/linux/src/DescriptorIO.h"
#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/HandleBlockReader.h"
#include "foundation/src/Utils/HandleBlockWriter.h"
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/SystemError.h"

#include <cerrno>
#include <cstring>
#include <linux/hdreg.h>
#include <sys/ioctl.h>

using namespace Devices;
using namespace Devices::Linux;

namespace {

std::string errorText(int error)
{
    return Utils::systemErrorDescription(int32_t(ErrorCodes::Linux::fromErrno(error)));
}

// A missing attribute and a blank one both become an empty string.
std::string trimmedAttribute(const std::string& path) { return Utils::trim(Sysfs::text(path).value_or("")); }

// A text field of the IDENTIFY data the ATA layer hands out, which it has already turned
// into a byte string.
std::string byteField(const uint8_t* data, size_t length)
{
    // The fields have a fixed width and need not end in a zero byte, so strnlen stops at the
    // width.
    return Utils::trim(std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length)));
}

// Accepts the codes 32 to 126, and an empty text too. The casts keep bytes from 128 up from
// turning negative where char is signed.
bool printable(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127)
            return false;
    return true;
}

} // namespace

// The manager must already know the listed volumes for them to count here, as the removable check
// asks it for each one.
PhysicalDeviceImpl::PhysicalDeviceImpl(DeviceManagerImpl* manager, const DeviceInfo& info,
    std::vector<std::string> logicalDevices, const IdentifySource& identify)
    : FManager(manager)
    , FPortNumber(info.FParentAddress)
    , FUSBVID(info.FUSBVendorID)
    , FUSBPID(info.FUSBProductID)
    , FLogicalDevices(std::move(logicalDevices))
    , FSysPath(info.FSysPath)
    , FEnumeratorName(info.FEnumeratorName)
    , FIdentify(identify)
{
    FIdentifier = "PD:" + info.FInstanceID;
    const std::set<std::string>* paths = nullptr;
    switch (info.FClass) {
    case icDisk:
        paths = &info.FDiskDIPaths;
        FDeviceType = pdtFixedDisk;
        break;
    case icCDROM:
        paths = &info.FCDROMDIPaths;
        FDeviceType = pdtCDDVD;
        break;
    case icFloppy:
        paths = &info.FFloppyDIPaths;
        FDeviceType = pdtFloppy;
        break;
    default:
        // FDevicePath stays empty on this way out, so a reader open is answered with resNotReady.
        return; // write-once drives are listed but not examined
    }
    if (paths->empty()) {
        FDeviceType = pdtUnknown;
        return;
    }
    // The set is sorted, so with several paths the same one is picked each time.
    FDevicePath = *paths->begin();
    if (FDeviceType == pdtFixedDisk) {
        bool removable = Sysfs::number(FSysPath + "/removable").value_or(0) != 0;
        // A disk counts as removable if its own flag or the type of one of its volumes says so.
        for (const auto& identifier : FLogicalDevices) {
            const LogicalDevice* volume = FManager->findLogicalDevice(identifier.c_str());
            if (volume && volume->getDeviceType() == ldtRemovableDisk)
                removable = true;
        }
        if (removable)
            FDeviceType = pdtRemovableDisk;
    }
    FDevicePresent = true;
    FUniquePath = FDevicePath;
    // Has to be known before getHardwareInfo, which sends nothing to a loop device.
    FBusType = busTypeOf(FEnumeratorName);
    const BlockNode::Access access = BlockNode::accessOf(FDevicePath, FSysPath + "/ro");
    FReadAccess = access.Read;
    FWriteAccess = access.Write;
    // Set before refresh, which works out FReadOnly from it.
    FDeviceReadOnly = access.ReadOnly;
    refresh();
    getHardwareInfo();
    LOG_DEBUG(this) << FIdentifier << ": Vendor '" << FHardwareVendor << "' Model '" << FHardwareModel << "' Serial '"
                    << FHardwareSerial << "' Revision '" << FHardwareRevision << "'";
}

DeviceManager* PhysicalDeviceImpl::getManager() const { return FManager; }

const char* PhysicalDeviceImpl::getLogicalDevice(uint32_t index) const
{
    return index < FLogicalDevices.size() ? FLogicalDevices[index].c_str() : nullptr;
}

// Names are compared whole and in exact case; one that is not in the table gives btOther.
EBusType PhysicalDeviceImpl::busTypeOf(const std::string& enumeratorName)
{
    static const std::pair<const char*, EBusType> buses[] = {
        { "usb", btUSB },
        { "ata", btSATA },
        { "nvme", btNVME },
        { "loop", btLoopback },
        { "firewire", btFireWire },
        { "fd", btFloppy },
        { "scsi", btSCSI },
    };
    for (const auto& [name, bus] : buses)
        if (enumeratorName == name)
            return bus;
    return btOther;
}

void PhysicalDeviceImpl::refresh()
{
    // A failed read can leave the digits that came before a bad character, so the text is cleared.
    if (!getMediaSerial(FMediaSerial))
        FMediaSerial.clear();
    // Sizes come first, since getSizes decides FReady and can set FDeviceReadOnly, and the next
    // line uses both.
    FReady = getSizes();
    FReadOnly = !FReady || FDeviceType == pdtCDDVD || FDeviceReadOnly;
}

// Returns whether the drive is ready. The sizes start at 0, so a failure does not leave those of
// an earlier medium, though a size that came along with an error is still stored.
bool PhysicalDeviceImpl::getSizes()
{
    FBlockSize = 0;
    FBlockCount = 0;
    if (FDevicePath.empty())
        return false;
    BlockNode::Sizes sizes;
    const uint32_t fallback = uint32_t(Sysfs::number(FSysPath + "/queue/logical_block_size").value_or(512));
    const int error = BlockNode::readSizes(FDevicePath, FSysPath + "/size", fallback, FDeviceType == pdtCDDVD, sizes);
    if (error != 0) {
        if (error != ENOMEDIUM) // an empty drive or card reader
            LOG_WARNING(this) << "Cannot read the size of " << FDevicePath << ": " << errorText(error);
        // Not ready, but listed with its size where only the rights to read it are missing.
        if (sizes.SectorSize != 0) {
            FBlockSize = sizes.SectorSize;
            FBlockCount = sizes.Bytes / sizes.SectorSize;
        }
        return false;
    }
    // Stands before the size check so that the flag is kept even if the size is then refused.
    if (sizes.DeviceReadOnly)
        FDeviceReadOnly = true;
    // Less than one whole sector is not ready, so a ready drive has at least one block and a block
    // size that is not 0.
    if (sizes.SectorSize == 0 || sizes.Bytes < sizes.SectorSize)
        return false;
    FBlockSize = sizes.SectorSize;
    FBlockCount = sizes.Bytes / sizes.SectorSize;
    return true;
}

bool PhysicalDeviceImpl::getMediaSerial(std::string& serial) const
{
    // Only an MMC or SD card names its medium: its CID, which sysfs gives in hexadecimal.
    serial.clear();
    if (FSysPath.empty())
        return false;
    const auto cid = Sysfs::text(FSysPath + "/device/cid");
    if (!cid)
        return false;
    // Lower case makes the same card give the same text however the digits were written; one
    // character that is not a hexadecimal digit rejects the whole CID.
    for (const char c : *cid) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        serial += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return true;
}

// Goes from the cheapest source to the costliest. What sysfs says stands unless the kernel's ATA
// data or, failing that, the drive's own answer replaces it.
void PhysicalDeviceImpl::getHardwareInfo()
{
    FHardwareVendor.clear();
    FHardwareModel.clear();
    FHardwareSerial.clear();
    FHardwareRevision.clear();
    readSysfsIdentity();
    if (FBusType == btLoopback)
        return; // a loop device is no drive: nothing is sent to it
    // For an ATA disk this improves on sysfs, whose model comes from a SCSI field of 16 characters
    // while IDENTIFY has room for 40. A source that fails leaves the sysfs values as they are.
    if (!readKernelIdentity())
        readIdentifyData();
}

bool PhysicalDeviceImpl::readSysfsIdentity()
{
    const std::string device = FSysPath + "/device";
    // The order of the tests matters: an NVMe controller has a model attribute too and would
    // otherwise be taken for a SCSI device, losing its serial and firmware revision.
    if (Sysfs::exists(device + "/firmware_rev")) { // an NVMe namespace's controller
        FHardwareModel = trimmedAttribute(device + "/model");
        FHardwareSerial = trimmedAttribute(device + "/serial");
        FHardwareRevision = trimmedAttribute(device + "/firmware_rev");
        return true;
    }
    if (Sysfs::exists(device + "/cid")) { // an MMC or SD card
        FHardwareModel = trimmedAttribute(device + "/name");
        FHardwareSerial = trimmedAttribute(device + "/serial");
        FHardwareVendor = trimmedAttribute(device + "/manfid");
        FHardwareRevision = trimmedAttribute(device + "/fwrev");
        // Cards without a firmware revision show their hardware revision instead.
        if (FHardwareRevision.empty())
            FHardwareRevision = trimmedAttribute(device + "/hwrev");
        return true;
    }
    if (Sysfs::exists(device + "/model")) { // SCSI, also for ATA, USB and FireWire disks
        FHardwareVendor = trimmedAttribute(device + "/vendor");
        FHardwareModel = trimmedAttribute(device + "/model");
        FHardwareRevision = trimmedAttribute(device + "/rev");
        // The unit serial number page: 4 header bytes, its length in byte 3.
        if (const auto page = Sysfs::bytes(device + "/vpd_pg80"); page && page->size() >= 4) {
            // The length is cut to what was really read: a page of 12 bytes that claims 20 gives 8
            // characters. Without the unsigned cast, a length byte from 128 up could turn negative
            // and then into a huge size.
            const size_t length = std::min(page->size() - 4, size_t(static_cast<unsigned char>((*page)[3])));
            const std::string serial = Utils::trim(page->substr(4, length));
            // A serial with control or non-ASCII bytes is dropped, and the field stays empty as
            // getHardwareInfo left it.
            if (printable(serial))
                FHardwareSerial = serial;
        }
        return true;
    }
    FHardwareSerial = trimmedAttribute(FSysPath + "/serial"); // virtio and the like
    return !FHardwareSerial.empty();
}

bool PhysicalDeviceImpl::readKernelIdentity()
{
    // The ATA layer answers this from the IDENTIFY data it read when it found the drive;
    // nothing goes to the drive, and other drivers refuse it.
    int error = 0;
    const int handle = BlockNode::openReadOnly(FDevicePath, error);
    if (handle < 0)
        return false;
    std::array<uint8_t, 512> data {};
    const bool answered = ::ioctl(handle, HDIO_GET_IDENTITY, data.data()) == 0;
    // Closed before the answer is looked at, so neither way out leaks the descriptor.
    Utils::Linux::closeHandle(handle);
    if (!answered)
        return false;
    const hd_driveid* id = reinterpret_cast<const hd_driveid*>(data.data());
    // The vendor sysfs gives for such a disk is the SCSI layer's "ATA", not a maker. IDENTIFY has
    // no vendor field, so it is left empty.
    FHardwareVendor.clear();
    FHardwareModel = byteField(id->model, sizeof(id->model));
    FHardwareSerial = byteField(id->serial_no, sizeof(id->serial_no));
    FHardwareRevision = byteField(id->fw_rev, sizeof(id->fw_rev));
    return true;
}

bool PhysicalDeviceImpl::readIdentifyData()
{
    // A command goes only to a drive that sysfs shows to be ATA (behind a SAT layer): other
    // bridges are known to hang or reset on commands they do not know.
    if (!FIdentify || FDevicePath.empty())
        return false;
    // rfind from position 0 tests only the start of the text, so "ATA" must come first. Page 89 is
    // the ATA information page that a SAT layer provides.
    const bool ata = Sysfs::text(FSysPath + "/device/vendor").value_or("").rfind("ATA", 0) == 0
        || Sysfs::exists(FSysPath + "/device/vpd_pg89");
    if (!ata)
        return false;
    // The command is sent until it succeeds once; from then on the stored answer is used and the
    // drive is left alone.
    if (!FHaveIdentifyData) {
        const ErrorCodes::EResult result = FIdentify(FDevicePath, FIdentifyData);
        if (result != ErrorCodes::resOK) {
            LOG_WARNING(this) << "Could not send IDENTIFY to " << FDevicePath << ": " << result;
            return false;
        }
        FHaveIdentifyData = true;
    }
    uint16_t words[256];
    // IDENTIFY words come low byte first, so the bytes 0x34 0x12 make 0x1234 whatever the byte
    // order of the machine.
    for (size_t i = 0; i < 256; ++i)
        words[i] = uint16_t(FIdentifyData[2 * i] | FIdentifyData[2 * i + 1] << 8);
    FHardwareVendor.clear();
    // Offsets and lengths count words of two characters: 20 words hold a model of 40, 10 a serial
    // of 20 and 4 a revision of 8.
    FHardwareModel = ataStringToText(words + 27, 20);
    FHardwareSerial = ataStringToText(words + 10, 10);
    FHardwareRevision = ataStringToText(words + 23, 4);
    return true;
}

ErrorCodes::EResult PhysicalDeviceImpl::openBlockReader(std::unique_ptr<Utils::BlockReader>& reader)
{
    if (FDevicePath.empty() || !FReady)
        return ErrorCodes::resNotReady;
    std::unique_ptr<Utils::HandleBlockReader> opened;
    const ErrorCodes::EResult result
        = Utils::HandleBlockReader::openReadOnly(FUniquePath, FBlockSize, FOptimalBlockCount, opened);
    // On failure the caller's pointer keeps what it held.
    if (result == ErrorCodes::resOK)
        reader = std::move(opened);
    return result;
}

ErrorCodes::EResult PhysicalDeviceImpl::openBlockWriter(std::unique_ptr<Utils::BlockWriter>& writer)
{
    // refresh also sets FReadOnly on a drive that is not ready, so an empty drive is answered with
    // resReadOnly here.
    if (FReadOnly)
        return ErrorCodes::resReadOnly;
    if (FDevicePath.empty() || !FReady)
        return ErrorCodes::resNotReady;
    // The disk is as mounted as any of its volumes; the table is read afresh, and one that
    // cannot be read counts as a mount.
    MountTable mounts;
    bool mounted = !mounts.read(FManager->roots().MountInfo);
    // These mount points date from each volume's last refresh. They add to the fresh table and can
    // only lead to a refusal, not lift one.
    for (const auto& identifier : FLogicalDevices) {
        const LogicalDevice* volume = FManager->findLogicalDevice(identifier.c_str());
        if (volume && volume->getMountPointCount() != 0)
            mounted = true;
    }
    // Partitions are subfolders of the disk's folder with a dev attribute of their own. This
    // catches those that are not among the listed volumes; entries without the attribute are
    // passed over.
    for (const auto& entry : Sysfs::entries(FSysPath)) {
        if (const auto number = Sysfs::text(FSysPath + "/" + entry + "/dev"); number && mounts.isMounted(*number))
            mounted = true;
    }
    // A file system can also lie on the whole disk, without partitions.
    if (const auto number = Sysfs::text(FSysPath + "/dev"); number && mounts.isMounted(*number))
        mounted = true;
    if (mounted) {
        LOG_WARNING(this) << "Refused to write " << FDevicePath << ": it or a volume on it is mounted";
        return ErrorCodes::resLockFailed;
    }
    std::unique_ptr<Utils::HandleBlockWriter> opened;
    const ErrorCodes::EResult result
        = Utils::HandleBlockWriter::openForWriting(FUniquePath, FBlockSize, FOptimalBlockCount, opened);
    if (result == ErrorCodes::resOK)
        writer = std::move(opened);
    return result;
}

bool PhysicalDeviceImpl::containsPath(const char* path) const
{
    if (!path || !*path)
        return false;
    // Each volume checks by device number and by what is stacked on it, so a path on one of them
    // is usually settled before the disk itself is searched.
    for (const auto& identifier : FLogicalDevices) {
        const LogicalDevice* volume = FManager->findLogicalDevice(identifier.c_str());
        if (volume && volume->containsPath(path))
            return true;
    }
    // Also what rests on the whole disk or on a partition the volume list does not show.
    return !FDevicePath.empty() && BlockStack().folderLiesOn(path, FDevicePath);
}

void PhysicalDeviceImpl::debugPrint(Log::ObjectDumper& dumper) const
{
    // The base class prints first, then the volume list is added to the same dumper.
    PhysicalDevice::debugPrint(dumper);
    dumper.member("FLogicalDevices", FLogicalDevices);
}
