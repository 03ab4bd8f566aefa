// Devices::Linux::BlockStack: what a file system rests on, read from sysfs: its block device,
// the devices below a holder (slaves/ of device mapper and RAID), the disk of a partition's
// holder, and for a loop device its backing file and, in turn, what that file's file system
// rests on. File systems without a block device number of their own (btrfs, for one) are found
// through the mount table's source. The walk stops at cycles and at a depth limit; a walk cut
// short by the limit counts as resting on anything.
//
// The sysfs root and the mount table are injectable, so that tests can lay out hand-made trees.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace Devices::Linux {

class BlockStack {
public:
    struct Roots {
        std::string Sysfs = "/sys";
        std::string MountInfo = "/proc/self/mountinfo";
    };

    /// What one file system rests on.
    struct Ground {
        std::set<uint64_t> Devices; ///< block device numbers (dev_t)
        /// Loop backing files, (st_dev, st_ino), with the loop disks that read each.
        std::map<std::pair<uint64_t, uint64_t>, std::set<uint64_t>> Files;
        bool Truncated = false; ///< the depth limit was reached
    };

    BlockStack() = default;
    explicit BlockStack(Roots roots);

    /// device: a block device node or an image file (see folderLiesOn).
    bool folderLiesOn(const std::string& folder, const std::string& device) const;

    /// The ground of the file system with that device number, which holds path.
    Ground groundOf(uint64_t fileSystem, const std::string& path) const;
    /// True when the ground holds the block device: the device itself, one of its partitions,
    /// or the whole disk of a partition device; or, for a loop device, when another loop device
    /// of the ground reads the same file (which part of it is not known).
    bool holdsBlockDevice(const Ground& ground, uint64_t device) const;

    /// True when the path names the file behind a loop device: writing it writes that device.
    bool backsLoopDevice(const std::string& path) const;

    /// The sysfs folder of a block device number, resolved; empty when sysfs has none.
    std::string sysPathOf(uint64_t device) const;

    static constexpr int MaxDepth = 32;

private:
    void collectFileSystem(uint64_t fileSystem, const std::string& path, Ground& ground, int depth) const;
    void collectBlock(const std::string& sysPath, Ground& ground, int depth) const;
    /// The block device a mount table entry names for the file system; 0 when none.
    uint64_t mountSourceOf(uint64_t fileSystem, const std::string& path) const;
    /// The device number of a sysfs block folder; 0 when it has none.
    uint64_t numberOf(const std::string& sysPath) const;
    /// The disk of a partition folder; the folder itself for a disk.
    std::string diskOf(const std::string& sysPath) const;
    /// The backing file of a loop disk folder, as (st_dev, st_ino); nothing for other disks.
    bool backingFileOf(const std::string& diskPath, std::pair<uint64_t, uint64_t>& identity, std::string& path) const;

    Roots FRoots;
};

} // namespace Devices::Linux
