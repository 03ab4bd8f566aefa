// Where an image file is mounted through a loop device: the system maps the file to a block
// device, and a volume there (the device itself, or a partition of it) is mounted.
#pragma once

#include <string>
#include <vector>

struct LoopMount {
    std::string LoopDevice; // the loop device that maps the file ("/dev/loop3")
    std::string Volume; // the mounted node: the loop device or a partition of it ("/dev/loop3p1")
    std::string MountPoint;
};

/// Every mount of a volume on a loop device that maps the image file at path, found by the
/// file's device and inode (a link or another name of the file counts); none for a path that is
/// no regular file or where the system cannot be asked.
std::vector<LoopMount> loopMountsOf(const std::string& path);
