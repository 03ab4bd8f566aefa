// Devices::Linux::DeviceEnumerator: the block devices of /sys/class/block as records, in
// the order of their names. Listed are disks (with loop devices that have a backing file),
// optical and floppy drives, and volumes: partitions, device-mapper and md devices, a
// drive's disc and a whole disk that holds a file system. Unattached loop devices, zram
// and ram disks and the two-sector nodes of extended partition tables are left out.
#pragma once

#include "devices/linux/src/DeviceInfo.h"
#include "devices/linux/src/SystemRoots.h"

#include <deque>
#include <functional>
#include <string>

namespace Log {
class ObjectDumper;
}

namespace Devices::Linux {

class MountTable;

class DeviceEnumerator {
public:
    /// Asked with a volume's identifier ("LD:" ...) before an unpartitioned disk is opened to
    /// probe it: a volume nobody lists is never opened.
    using VolumeWanted = std::function<bool(const std::string& identifier)>;

    /// Performs the whole enumeration. The mount table tells which unpartitioned disks
    /// hold a file system without probing them.
    DeviceEnumerator(const SystemRoots& roots, const MountTable& mounts, VolumeWanted volumeWanted = {});

    /// False when the sysfs block class could not be read at all.
    bool readable() const { return FReadable; }
    size_t count() const { return FDevices.size(); }
    const DeviceInfo& record(size_t index) const { return FDevices[index]; }

    /// The disk number of a "major:minor" text: major << 20 | minor; 0xFFFFFFFF when the
    /// text is no device number.
    static uint32_t diskNumberOf(const std::string& deviceNumber);

    void debugPrint(Log::ObjectDumper& dumper) const;

private:
    void add(const std::string& name);
    bool isExtendedContainer(const std::string& partitionPath, const std::string& diskPath) const;
    void sectionsOfHolder(const std::string& sysPath, std::vector<DeviceSection>& sections, int depth) const;
    DeviceSection sectionOf(const std::string& sysPath) const;
    void readBusAndDriver(DeviceInfo& info) const;

    SystemRoots FRoots;
    const MountTable& FMounts;
    VolumeWanted FVolumeWanted;
    std::string FDevicesRoot; // resolved <sysfs>/devices, with a trailing '/'
    bool FReadable = false;
    std::deque<DeviceInfo> FDevices;
};

} // namespace Devices::Linux
