/*
 * Turns the entries of the sysfs block class into records, all within the constructor; afterwards
 * the list is only read. For each name the sysfs folder is resolved, the bus and driver are read,
 * and the kind of device decides which path sets and disk sections are filled. The resolved
 * devices root must be in place, with its slash, before the first entry is added, because
 * identifiers are cut off by its length. An unpartitioned disk may be opened for probing, unless
 * its size, the mount table or the callback settles the matter first. If sysfs cannot be read, the
 * list stays empty and the object reports itself unreadable.
 */
#include "devices/linux/src/DeviceEnumerator.h"

#include "devices/linux/src/BlockProbe.h"
#include "devices/linux/src/MountTable.h"
#include "devices/linux/src/Sysfs.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

using namespace Devices;
using namespace Devices::Linux;

namespace {

// Bounds the recursion through stacked holders, so that it ends even if the slaves links form a
// circle.
constexpr int MaxHolderDepth = 8;

// Searching backwards from position 0 can match only at the start, so this is a plain prefix test.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "prefix" followed by at least one digit and nothing else.
bool isNumbered(const std::string& text, const char* prefix)
{
    if (!startsWith(text, prefix))
        return false;
    const std::string rest = text.substr(std::char_traits<char>::length(prefix));
    if (rest.empty())
        return false;
    for (const char c : rest)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string parentOf(const std::string& path)
{
    // The empty result at the top of the tree lets loops that climb folder by folder come to an
    // end.
    const size_t cut = path.rfind('/');
    return cut == std::string::npos || cut == 0 ? std::string() : path.substr(0, cut);
}

std::string baseName(const std::string& path)
{
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin <= path.size()) {
        const size_t end = path.find('/', begin);
        const std::string part = path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // Empty parts from leading, doubled or trailing slashes are dropped, so "a//b/" gives "a"
        // and "b".
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return parts;
}

std::string busOf(const std::string& instanceId, const std::string& name)
{
    // The order of the tests decides, since one path can match several. USB and ATA disks are
    // attached through a SCSI host, so a path like "pci0000:00/.../usb1/1-2/1-2:1.0/host6/..."
    // must be recognised as "usb" before "host6" makes it "scsi". Loop devices likewise lie below
    // "virtual" and are tested by name ahead of it.
    const auto parts = components(instanceId);
    const auto any = [&](auto test) {
        for (const auto& part : parts)
            if (test(part))
                return true;
        return false;
    };
    if (any([](const std::string& p) { return isNumbered(p, "usb"); }))
        return "usb";
    if (any([](const std::string& p) { return startsWith(p, "nvme"); }))
        return "nvme";
    if (any([](const std::string& p) { return isNumbered(p, "ata"); }))
        return "ata";
    if (startsWith(name, "loop"))
        return "loop";
    if (any([](const std::string& p) { return p.find("firewire") != std::string::npos || isNumbered(p, "fw"); }))
        return "firewire";
    if (startsWith(name, "fd"))
        return "fd";
    if (any([](const std::string& p) { return startsWith(p, "mmc"); }))
        return "mmc";
    if (any([](const std::string& p) { return isNumbered(p, "host"); }))
        return "scsi";
    if (any([](const std::string& p) { return startsWith(p, "virtio"); }))
        return "virtio";
    if (!parts.empty() && parts.front() == "virtual")
        return "virtual";
    return "other";
}

uint16_t hexWord(const std::optional<std::string>& text)
{
    // At most four hex digits fit the 16-bit result. Zero stands for a missing or malformed value
    // as well, so callers cannot tell these from a real zero.
    if (!text || text->empty() || text->size() > 4)
        return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text->c_str(), &end, 16);
    return *end == '\0' ? uint16_t(value) : 0;
}

// The port on the parent hub of a USB device folder ("1-1.4" is port 4).
uint32_t usbPortOf(const std::string& folderName)
{
    const size_t cut = folderName.find_last_of("-.");
    // A root hub such as "usb1" has neither separator and so has no port.
    if (cut == std::string::npos)
        return 0;
    const std::string digits = folderName.substr(cut + 1);
    if (digits.empty() || digits.size() > 3)
        return 0;
    for (const char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
    return uint32_t(std::atoi(digits.c_str())) & 0xFF;
}

} // namespace

DeviceEnumerator::DeviceEnumerator(const SystemRoots& roots, const MountTable& mounts, VolumeWanted volumeWanted)
    : FRoots(roots)
    , FMounts(mounts)
    , FVolumeWanted(std::move(volumeWanted))
{
    const std::string classFolder = FRoots.Sysfs + "/class/block";
    FDevicesRoot = Sysfs::resolved(FRoots.Sysfs + "/devices");
    if (FDevicesRoot.empty() || !Sysfs::exists(classFolder)) {
        LOG_ERROR(this) << "Cannot read the block devices under " << FRoots.Sysfs;
        return;
    }
    // The slash keeps a sibling folder whose name merely begins alike from passing the prefix
    // test, and makes instance identifiers start without a slash.
    FDevicesRoot += '/';
    FReadable = true;
    for (const auto& name : Sysfs::entries(classFolder))
        add(name);
}

uint32_t DeviceEnumerator::diskNumberOf(const std::string& deviceNumber)
{
    unsigned majorNumber = 0, minorNumber = 0;
    char rest = 0;
    // The limits keep the minor within the low 20 bits and the major within the 12 above, so the
    // two never overlap. "8:16" becomes 8 * 1048576 + 16 = 8388624.
    if (std::sscanf(deviceNumber.c_str(), "%u:%u%c", &majorNumber, &minorNumber, &rest) != 2
        || majorNumber >= 4096 || minorNumber >= (1u << 20))
        return 0xFFFFFFFF;
    return majorNumber << 20 | minorNumber;
}

void DeviceEnumerator::add(const std::string& name)
{
    if (startsWith(name, "ram") || startsWith(name, "zram"))
        return;
    const std::string sys = Sysfs::resolved(FRoots.Sysfs + "/class/block/" + name);
    // A name that could not be resolved gives an empty path and is refused by the length test too.
    if (sys.size() <= FDevicesRoot.size() || !startsWith(sys, FDevicesRoot.c_str())) {
        LOG_DEBUG(this) << "Skipped " << name << ": not below " << FDevicesRoot;
        return;
    }
    DeviceInfo info;
    info.FName = name;
    info.FSysPath = sys;
    info.FInstanceID = sys.substr(FDevicesRoot.size());
    info.FDeviceNumber = Sysfs::text(sys + "/dev").value_or("");
    const bool partition = Sysfs::exists(sys + "/partition");
    info.FDeviceType = partition ? "partition" : "disk";
    const std::string disk = partition ? parentOf(sys) : sys;
    const std::string node = FRoots.Dev + "/" + name;
    // A loop node exists even while nothing is attached; a missing backing file or a zero size
    // shows that.
    if (!partition && startsWith(name, "loop")
        && (!Sysfs::exists(sys + "/loop/backing_file") || Sysfs::number(sys + "/size").value_or(0) == 0))
        return; // not attached
    // A partition is judged by the name of its disk, so both report the same bus.
    info.FEnumeratorName = busOf(info.FInstanceID, partition ? baseName(disk) : name);
    readBusAndDriver(info);

    // Read from the disk even for a partition. That is why the partition branch must come first
    // below: a partition on an optical or write-once medium would otherwise be recorded as a
    // drive. Without the attribute the value is empty and equals neither type.
    const auto scsiType = Sysfs::number(disk + "/device/type");
    if (partition) {
        if (isExtendedContainer(sys, disk))
            return;
        info.FVolumeDIPaths.insert(node);
        info.FSections.push_back(sectionOf(sys));
    } else if (startsWith(name, "dm-") || isNumbered(name, "md") || startsWith(name, "md_")) {
        info.FVolumeDIPaths.insert(node);
        sectionsOfHolder(sys, info.FSections, 0);
    } else if (isNumbered(name, "sr") || scsiType == 5u) {
        info.FCDROMDIPaths.insert(node);
        info.FVolumeDIPaths.insert(node); // a drive is the volume of its disc
        info.FSections.push_back(sectionOf(sys));
    } else if (scsiType == 4u) {
        info.FWriteOnceDiskDIPaths.insert(node);
        info.FVolumeDIPaths.insert(node);
        info.FSections.push_back(sectionOf(sys));
    } else if (isNumbered(name, "fd")) {
        info.FFloppyDIPaths.insert(node);
        info.FVolumeDIPaths.insert(node);
        info.FSections.push_back(sectionOf(sys));
    } else {
        info.FDiskDIPaths.insert(node);
        // Partitions are the subfolders that have a partition attribute; the disk's other entries
        // are passed over. Those of zero length add no section, so a disk with nothing else is
        // treated as unpartitioned.
        for (const auto& entry : Sysfs::entries(sys)) {
            const std::string child = sys + "/" + entry;
            if (!Sysfs::exists(child + "/partition") || isExtendedContainer(child, sys))
                continue;
            const DeviceSection section = sectionOf(child);
            if (section.Length != 0)
                info.FSections.push_back(section);
        }
        if (info.FSections.empty()) {
            // Without partitions the disk itself may hold a file system (a card formatted
            // as a whole); it is then a volume as well.
            const DeviceSection whole = sectionOf(sys);
            info.FSections.push_back(whole);
            // A run that lists no volumes (one that reads an image file) opens no disk: one
            // that does not answer would hold it up.
            BlockProbe probe;
            // The conditions run from cheapest to most costly. A disk without a size is ruled out,
            // a mounted one is accepted without being opened, and only then may the callback
            // refuse the probe. With no callback set, the probe always goes ahead.
            if (whole.Length != 0
                && (FMounts.isMounted(info.FDeviceNumber)
                    || ((!FVolumeWanted || FVolumeWanted("LD:" + info.FInstanceID)) && probe.probe(node))))
                info.FVolumeDIPaths.insert(node);
        }
    }
    FDevices.push_back(std::move(info));
}

bool DeviceEnumerator::isExtendedContainer(const std::string& partitionPath, const std::string& diskPath) const
{
    // The system shows an extended partition of an MBR as a node of two sectors (of the
    // disk's sector size) that holds nothing but the start of the chain of logical
    // partitions; those are numbered from 5.
    const auto number = Sysfs::number(partitionPath + "/partition");
    const auto size = Sysfs::number(partitionPath + "/size");
    if (!number || !size || *number > 4)
        return false;
    // Sizes count 512-byte units, so two sectors are 2 units on a 512-byte disk and 16 on a
    // 4096-byte one (4096 / 512 = 8, times 2). A result of zero is treated as one.
    const uint64_t sectorUnits = Sysfs::number(diskPath + "/queue/logical_block_size").value_or(512) / 512;
    if (*size > 2 * (sectorUnits ? sectorUnits : 1))
        return false;
    // A tiny size alone proves nothing. Only a logical partition on the same disk confirms the
    // container, so a small primary partition on a disk without logical ones stays listed.
    for (const auto& entry : Sysfs::entries(diskPath)) {
        const auto other = Sysfs::number(diskPath + "/" + entry + "/partition");
        if (other && *other >= 5)
            return true;
    }
    return false;
}

DeviceSection DeviceEnumerator::sectionOf(const std::string& sysPath) const
{
    DeviceSection section;
    const bool partition = Sysfs::exists(sysPath + "/partition");
    const std::string disk = partition ? parentOf(sysPath) : sysPath;
    // The number is that of the whole disk even for a partition, so sections of one disk can be
    // compared by offset. A partition starting at unit 2048 gets offset 1048576.
    section.DiskNumber = diskNumberOf(Sysfs::text(disk + "/dev").value_or(""));
    // start and size count 512-byte units whatever the sector size.
    const uint64_t start = partition ? Sysfs::number(sysPath + "/start").value_or(0) : 0;
    const uint64_t size = Sysfs::number(sysPath + "/size").value_or(0);
    // Values whose byte count would overflow 64 bits leave offset and length at zero, and callers
    // treat a zero length as nothing there.
    if (start <= UINT64_MAX / 512 && size <= UINT64_MAX / 512) {
        section.Offset = start * 512;
        section.Length = size * 512;
    }
    return section;
}

void DeviceEnumerator::sectionsOfHolder(
    const std::string& sysPath, std::vector<DeviceSection>& sections, int depth) const
{
    for (const auto& slave : Sysfs::entries(sysPath + "/slaves")) {
        const std::string path = Sysfs::resolved(sysPath + "/slaves/" + slave);
        if (path.empty())
            continue;
        // Only the lowest devices become sections: an encrypted volume on a logical volume that
        // spans two partitions yields those two partitions. At the depth limit the holder itself
        // is recorded instead of being opened up further.
        if (!Sysfs::entries(path + "/slaves").empty() && depth < MaxHolderDepth)
            sectionsOfHolder(path, sections, depth + 1); // stacked: LUKS on LVM and the like
        else
            sections.push_back(sectionOf(path));
    }
}

void DeviceEnumerator::readBusAndDriver(DeviceInfo& info) const
{
    std::string disk = info.FDeviceType == "partition" ? parentOf(info.FSysPath) : info.FSysPath;
    // The device link of an NVMe disk leads to its controller, and the driver hangs one device
    // further up. The second link is therefore tried when the first names no driver.
    for (const char* link : { "/device/driver", "/device/device/driver" }) {
        info.FDriverName = Sysfs::linkName(disk + link);
        if (!info.FDriverName.empty()) {
            info.FModule = Sysfs::linkName(disk + link + "/module");
            break;
        }
    }
    // Loop devices have no underlying hardware device whose driver link could be followed.
    if (info.FDriverName.empty() && info.FEnumeratorName == "loop")
        info.FDriverName = info.FModule = "loop";
    // Many modules publish no version, which leaves the text empty.
    if (!info.FModule.empty())
        info.FDriverVersion = Sysfs::text(FRoots.Sysfs + "/module/" + info.FModule + "/version").value_or("");

    // Climbs from the device towards the devices root and stops at the nearest folder with USB
    // identifiers, which is the device itself; hubs further up have them too and must not replace
    // it. The added 1 accounts for the root's trailing slash, so the root folder itself is not
    // examined. A device that is not on USB keeps its defaults.
    for (std::string folder = parentOf(info.FSysPath); folder.size() + 1 > FDevicesRoot.size();
         folder = parentOf(folder)) {
        if (Sysfs::exists(folder + "/idVendor") && Sysfs::exists(folder + "/idProduct")) {
            info.FUSBVendorID = hexWord(Sysfs::text(folder + "/idVendor"));
            info.FUSBProductID = hexWord(Sysfs::text(folder + "/idProduct"));
            info.FParentID = folder.substr(std::min(folder.size(), FDevicesRoot.size()));
            info.FParentAddress = usbPortOf(baseName(folder));
            break;
        }
    }
}

void DeviceEnumerator::debugPrint(Log::ObjectDumper& dumper) const { dumper.member("FDevices", FDevices); }
