// Devices::Linux::BlockNode: examining a device node without disturbing it. Nodes are only
// ever opened O_RDONLY|O_NONBLOCK: closing a descriptor opened for writing on a block
// device makes the system re-read its partitions and remove and re-create the partition
// nodes of the medium being recovered. Write access is judged from the read-only flags and
// the permissions instead.
#pragma once

#include <cstdint>
#include <string>

namespace Devices::Linux {

class BlockNode {
public:
    /// A descriptor opened O_RDONLY|O_NONBLOCK|O_CLOEXEC, or -1 with the errno in error.
    static int openReadOnly(const std::string& node, int& error);

    struct Sizes {
        uint32_t SectorSize = 0;
        uint64_t Bytes = 0;
        bool DeviceReadOnly = false; // BLKROGET
    };
    /// The sector size and size of an open node: BLKSSZGET and BLKGETSIZE64 for a block
    /// device; a regular file (a stand-in node) has the fallback sector size and its length.
    /// Answers an errno, 0 on success.
    static int sizesOf(int handle, uint32_t fallbackSectorSize, Sizes& sizes);
    /// Whether an optical drive holds a readable disc (CDROM_DRIVE_STATUS); a node that is
    /// no optical drive counts as holding one.
    static bool discPresent(int handle);
    /// Whether the calling process may open the node for writing, judged by its permission
    /// bits only.
    static bool mayWrite(const std::string& node);

    /// Read and write access and the read-only flag of a node: readable when it opens
    /// read-only; writable when it is readable, neither the sysfs attribute ro (given by
    /// its path) nor BLKROGET marks it read-only, and the permissions allow writing.
    struct Access {
        bool Read = false;
        bool Write = false;
        bool ReadOnly = false;
    };
    static Access accessOf(const std::string& node, const std::string& sysfsReadOnly);

    /// The sizes of a medium: none when sysfs gives the node no size (an empty card reader
    /// or drive; answered as ENOMEDIUM without opening the node), when an optical drive
    /// holds no disc (ENOMEDIUM too), or when the node cannot be opened or asked (its
    /// errno). sysfsSize is the path of the node's sysfs size attribute, empty to skip it.
    /// A node that this user may not open (EACCES, EPERM) gets the sysfs size and the
    /// fallback sector size beside its errno.
    static int readSizes(const std::string& node, const std::string& sysfsSize, uint32_t fallbackSectorSize,
        bool optical, Sizes& sizes);
};

} // namespace Devices::Linux
