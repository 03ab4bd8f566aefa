/*
 * Takes a picture of how the machine uses its block devices and tells from it what stands against
 * writing one of them. The constructor reads mounts and swap once, turns them into device numbers
 * and marks the whole disks beneath the system's mount points and swap. conflictsOf then matches a
 * device, its relatives and their holders against these tables. The tables are not refreshed, so
 * each decision needs a new object, as DeviceAccessImpl::conflicts makes one.
 */
#include "tsl/linux/src/DeviceUsage.h"

#include "tsl/linux/src/SwapTable.h"

#include <algorithm>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace Linux;

namespace {

// Compared as whole paths: a separate mount at /boot/efi or /home does not mark its disk as the
// system's, though it still counts as mounted.
const char* const SystemMountPoints[] = { "/", "/boot", "/usr", "/var" };

void addOnce(std::vector<std::string>& list, const std::string& text)
{
    if (std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(text);
}

std::string joined(const std::vector<std::string>& list)
{
    std::string text;
    for (const auto& item : list)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

std::string joined(const std::set<std::string>& set)
{
    return joined(std::vector<std::string>(set.begin(), set.end()));
}

} // namespace

DeviceUsage::DeviceUsage(const Devices::Linux::SystemRoots& roots)
    : FTopology(roots)
{
    // A failure is kept and not raised here; conflictsOf turns it into a finding, so an unreadable
    // table refuses the write instead of making the device look free.
    FMountsRead = FMounts.read(roots.MountInfo);
    for (const auto& entry : FMounts.entries()) {
        const std::string number = numberOfMount(entry);
        FMountsByNumber.emplace_back(number, entry.MountPoint);
        if (std::find(std::begin(SystemMountPoints), std::end(SystemMountPoints), entry.MountPoint)
            != std::end(SystemMountPoints))
            addSystemDevice(number, entry.MountPoint);
    }
    // Without a swap table (a kernel without swap) nothing is swap; an active swap
    // partition would still make the exclusive open fail.
    SwapTable swaps;
    if (swaps.read(roots.Swaps)) {
        for (const auto& entry : swaps.entries()) {
            std::string number;
            // A swap partition is busy itself and goes into FSwapNumbers. A swap file just makes
            // the disks under its file system system disks, hence st_dev, the device the file lies
            // on.
            if (entry.Partition) {
                number = FTopology.numberOfSource(entry.Name);
                FSwapNumbers.insert(number);
            } else if (struct stat status {}; ::stat(entry.Name.c_str(), &status) == 0) {
                number = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
            }
            addSystemDevice(number, "swap");
        }
    }
}

std::string DeviceUsage::numberOfMount(const Devices::Linux::MountTable::Entry& entry) const
{
    // Major 0 marks a file system without a device of its own. A btrfs mount with number 0:45 and
    // source /dev/sda2 is entered as 8:2 if that is the source's number; when the source leads to
    // no device, 0:45 stays. The position 0 in rfind keeps "10:0" from matching.
    if (entry.DeviceNumber.rfind("0:", 0) == 0)
        if (std::string number = FTopology.numberOfSource(entry.Source); !number.empty())
            return number;
    return entry.DeviceNumber;
}

void DeviceUsage::addSystemDevice(const std::string& deviceNumber, const std::string& what)
{
    const std::string folder = FTopology.folderOf(deviceNumber);
    if (folder.empty())
        return; // a file system without a block device (tmpfs, overlay, nfs)
    // A root on a volume that spans sda and sdb marks both disks with "/".
    for (const auto& under : BlockTopology::below(folder))
        FSystemDisks[BlockTopology::diskOf(under)].insert(what);
}

std::vector<std::string> DeviceUsage::mountPointsOf(const std::string& deviceNumber) const
{
    std::vector<std::string> points;
    for (const auto& [number, point] : FMountsByNumber)
        if (number == deviceNumber)
            addOnce(points, point);
    return points;
}

// Adds to mountPoints without clearing it. Checks go on after a finding so the user sees all
// obstacles at once; an unknown device ends them, as there is no folder to start from.
std::vector<std::string> DeviceUsage::conflictsOf(
    const std::string& deviceNumber, std::vector<std::string>& mountPoints) const
{
    std::vector<std::string> findings;
    if (!FMountsRead)
        findings.push_back("the mount table cannot be read");
    const std::string folder = FTopology.folderOf(deviceNumber);
    if (folder.empty()) {
        findings.push_back("the system does not describe device " + deviceNumber);
        return findings;
    }
    // A disk is checked with its partitions; a partition with its disk, whose holder (a
    // multipath map, a whole-disk mapping) or file system spans the partition too.
    std::vector<std::string> checked { folder };
    // For sda1 this checks sda1 and sda, not its sibling sda2; for sda it checks the disk and each
    // partition. A sibling that holds the running system is caught by the system disk check at the
    // end.
    if (BlockTopology::isPartition(folder))
        checked.push_back(BlockTopology::diskOf(folder));
    else
        for (const auto& partition : BlockTopology::partitionsOf(folder))
            checked.push_back(partition);
    for (const auto& device : checked) {
        const std::string name = BlockTopology::nameOf(device);
        const std::string number = BlockTopology::numberOf(device);
        if (const auto points = mountPointsOf(number); !points.empty()) {
            findings.push_back(name + " is mounted at " + joined(points));
            for (const auto& point : points)
                addOnce(mountPoints, point);
        }
        if (FSwapNumbers.count(number) != 0)
            findings.push_back(name + " is active swap");
        const auto holders = BlockTopology::above(device);
        if (holders.empty())
            continue;
        std::set<std::string> holderNames;
        std::vector<std::string> holderPoints;
        // A file system on a mapping is mounted under the mapping's number, so the device's own
        // lookup misses it. If sda2 carries dm-0 mounted at /home, the finding is "sda2 is held by
        // dm-0, mounted at /home".
        for (const auto& holder : holders) {
            holderNames.insert(BlockTopology::nameOf(holder));
            for (const auto& point : mountPointsOf(BlockTopology::numberOf(holder)))
                addOnce(holderPoints, point);
        }
        std::string finding = name + " is held by " + joined(holderNames);
        if (!holderPoints.empty())
            finding += ", mounted at " + joined(holderPoints);
        findings.push_back(finding);
        for (const auto& point : holderPoints)
            addOnce(mountPoints, point);
    }
    // Swap of its own is told once, as active swap, not again as what the system runs on.
    bool ownSwap = false;
    for (const auto& device : checked)
        ownSwap = ownSwap || FSwapNumbers.count(BlockTopology::numberOf(device)) != 0;
    std::set<std::string> systemDisks;
    for (const auto& under : BlockTopology::below(folder))
        systemDisks.insert(BlockTopology::diskOf(under));
    for (const auto& disk : systemDisks) {
        const auto system = FSystemDisks.find(disk);
        if (system == FSystemDisks.end())
            continue;
        std::vector<std::string> uses;
        // If sda holds both "/" and swap, checking sda names "/" here and swap above. Checking
        // sda1 with the swap on sda3 keeps "swap", as nothing else would mention it.
        for (const auto& what : system->second)
            if (!(ownSwap && what == "swap"))
                uses.push_back(what);
        if (uses.empty())
            continue;
        const std::string name = BlockTopology::nameOf(folder);
        // Reads "sda is the disk behind /" or "sda1 lies on sda, the disk behind /";
        // DeviceAccess::adviceFor searches for the part both share.
        findings.push_back(
            (disk == folder ? name + " is" : name + " lies on " + BlockTopology::nameOf(disk) + ",")
            + " the disk behind " + joined(uses));
        // "swap" is no mount point and would end up in the umount command that adviceFor builds.
        for (const auto& what : system->second)
            if (what != "swap")
                addOnce(mountPoints, what);
    }
    return findings;
}
