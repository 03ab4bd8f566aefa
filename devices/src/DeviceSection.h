// Devices::DeviceSection: one stretch of a disk that a disk, partition or mapped volume
// covers, by which volumes are matched with the disks they lie on.
#pragma once

#include <cstdint>

namespace Log {
class ObjectDumper;
}

namespace Devices {

struct DeviceSection {
    /// The disk's number (major << 20 | minor on Linux); 0xFFFFFFFF when unknown.
    uint32_t DiskNumber = 0xFFFFFFFF;
    uint64_t Offset = 0; // bytes
    uint64_t Length = 0; // bytes

    /// Both on one disk and other lies wholly inside this one (bounds inclusive).
    bool contains(const DeviceSection& other) const;

    void debugPrint(Log::ObjectDumper& dumper) const;
};

} // namespace Devices
