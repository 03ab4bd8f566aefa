// Linux::IdentityReader: a device's identity from sysfs by its device number, without
// opening the node: size, logical block size, the drive's model, serial and WWN (SCSI, ATA,
// NVMe, MMC and virtio attributes, taken from the whole disk for a partition), a
// partition's start and size, and a loop device's backing file (device and inode of the
// file the loop reads now), offset and size limit.
#pragma once

#include "tsl/linux/src/BlockTopology.h"
#include "tsl/src/DeviceIdentity.h"

#include <string>

namespace Linux {

class IdentityReader {
public:
    explicit IdentityReader(const Devices::Linux::SystemRoots& roots);

    /// False, with why in reason, when sysfs does not describe the device or a loop's
    /// backing file cannot be examined (deleted or moved out of reach): such a device
    /// cannot be told from another.
    bool read(const std::string& deviceNumber, DeviceIdentity& identity, std::string& reason) const;

private:
    BlockTopology FTopology;
};

} // namespace Linux
