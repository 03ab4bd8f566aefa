// Devices::exportDeviceProperties: a device's properties as text variables, so that a
// translated message can name any of them (model, size, mount points, bus ...). Every device
// gives the common properties; volumes and disks add their own.
#pragma once

namespace Translation {
class VariableSet;
}

namespace Devices {

class Device;

/// Reads the device through its interfaces only (for a disk also its manager's
/// findLogicalDevice) and sets the variables; variables the set already holds are kept.
void exportDeviceProperties(const Device& device, Translation::VariableSet& variables);

} // namespace Devices
