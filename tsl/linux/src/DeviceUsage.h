// Linux::DeviceUsage: whether a disk or volume may be written, from the state of the
// machine at one moment: the mount table (every mount, bind mounts included, by device
// number or by source where the table gives no device), the active swap areas, the holders
// in sysfs, and the disks behind "/", "/boot", "/usr", "/var" and swap, followed down through
// device-mapper, md and LVM to the drives. A disk counts as in use when any of its
// partitions is, a partition as busy as its disk itself; a device that lies on the running
// system's disk is never to be written.
#pragma once

#include "tsl/linux/src/BlockTopology.h"

#include "devices/linux/src/MountTable.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Linux {

class DeviceUsage {
public:
    /// Reads the mount table and the swap areas now.
    explicit DeviceUsage(const Devices::Linux::SystemRoots& roots);

    /// Why writing the device ("major:minor") must be refused, one text per finding; empty
    /// when nothing is in the way. A mount table that cannot be read, or a device that
    /// sysfs does not know, is itself a finding. mountPoints receives the mount points
    /// involved, each once.
    std::vector<std::string> conflictsOf(
        const std::string& deviceNumber, std::vector<std::string>& mountPoints) const;

private:
    /// The device number a mount refers to: its own, or its source's for the file systems
    /// that report a number without a device (btrfs and the like).
    std::string numberOfMount(const Devices::Linux::MountTable::Entry& entry) const;
    std::vector<std::string> mountPointsOf(const std::string& deviceNumber) const;
    void addSystemDevice(const std::string& deviceNumber, const std::string& what);

    BlockTopology FTopology;
    Devices::Linux::MountTable FMounts;
    bool FMountsRead = false;
    std::vector<std::pair<std::string, std::string>> FMountsByNumber; // device number, mount point
    std::set<std::string> FSwapNumbers;
    std::map<std::string, std::set<std::string>> FSystemDisks; // disk folder → what it holds ("/", "swap")
};

} // namespace Linux
