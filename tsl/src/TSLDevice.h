// TSL::TSLDevice: the diagnostics program's wrapper of one disk or volume it shows. Windows and
// operations never hold a Devices::Device: the device objects are replaced at every rescan, so a
// wrapper keeps its own copy of the identifier (to be matched again after the rescan, when the
// controller re-points it) and reads every property afresh from the device it points to.
#pragma once

#include "devices/src/EDeviceClass.h"

#include <cstdint>
#include <string>

class wxBitmap;

namespace Devices {
class Device;
class LogicalDevice;
}
namespace Log {
class ObjectDumper;
}
namespace Translation {
class VariableSet;
}

namespace TSL {

class TSLDevice {
public:
    TSLDevice(const TSLDevice&) = delete;
    TSLDevice& operator=(const TSLDevice&) = delete;
    virtual ~TSLDevice() = default;

    /// Adds the device's properties as text variables; a name the set holds already keeps its
    /// value. Subclasses add theirs after these.
    virtual void exportVariables(Translation::VariableSet& variables) const;

    Devices::Device* getDevice() const { return FDevice; }
    /// The identifier copied when the wrapper was made; it never changes.
    const std::string& getIdentifier() const { return FIdentifier; }
    Devices::EDeviceClass getDeviceClass() const;
    uint32_t getBlockSize() const;
    uint64_t getBlockCount() const;
    std::string getUniquePath() const;

    /// Volumes only; 0 and empty texts for any other device.
    uint32_t getMountPointCount() const;
    std::string getMountPoint(uint32_t index) const;
    /// The shortest non-empty mount point, the earliest of equal length.
    std::string getShortestMountPoint() const;

    /// Disks only: the volume with that index as the disk's manager knows it; 0 and null for
    /// any other device, an index out of range or a volume the manager does not list.
    uint32_t getLogicalDeviceCount() const;
    Devices::LogicalDevice* getLogicalDevice(int32_t index) const;

    /// The picture the controller's device icons choose for this device.
    wxBitmap getIcon() const;

    void dumpMembers(Log::ObjectDumper& dumper) const;

protected:
    explicit TSLDevice(Devices::Device* device);
    /// After a rescan: the device with this wrapper's identifier.
    void setBaseDevice(Devices::Device* device) { FDevice = device; }

    Devices::Device* FDevice; // not owned: the device manager's
    const std::string FIdentifier;
};

} // namespace TSL
