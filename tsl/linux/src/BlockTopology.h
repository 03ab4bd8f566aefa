// Linux::BlockTopology: how the block devices of a sysfs tree stand to each other: a
// device's folder by its number, the whole disk under a partition, a disk's partitions, and
// the devices below (slaves/) and above (holders/) a device-mapper, md or LVM device. Walks
// stop at a depth of 32, so a looping hand-made tree cannot hang them.
#pragma once

#include "devices/linux/src/SystemRoots.h"

#include <set>
#include <string>
#include <vector>

namespace Linux {

class BlockTopology {
public:
    explicit BlockTopology(Devices::Linux::SystemRoots roots);

    /// The resolved sysfs folder of a device number ("major:minor"); empty when none.
    std::string folderOf(const std::string& deviceNumber) const;
    /// The device number a folder gives in its dev attribute; empty when none.
    static std::string numberOf(const std::string& folder);
    /// The kernel's name of the device: the folder's last component.
    static std::string nameOf(const std::string& folder);
    static bool isPartition(const std::string& folder);
    /// The whole disk's folder of a partition; any other device is its own disk.
    static std::string diskOf(const std::string& folder);
    /// The folders of a disk's partitions, by name.
    static std::vector<std::string> partitionsOf(const std::string& disk);
    /// The folders of the devices that hold this one (not itself), all the way up.
    static std::set<std::string> above(const std::string& folder);
    /// This folder and those of every device it is built on, all the way down.
    static std::set<std::string> below(const std::string& folder);
    /// The device number of a mount or swap source such as "/dev/sda1" or
    /// "/dev/mapper/root"; empty when it names no block device that sysfs knows.
    std::string numberOfSource(const std::string& source) const;

    const Devices::Linux::SystemRoots& roots() const { return FRoots; }

private:
    Devices::Linux::SystemRoots FRoots;
};

} // namespace Linux
