// TSL::TSLPhysicalDevice: the wrapper of a shown disk.
#pragma once

#include "tsl/src/TSLDevice.h"

namespace Devices {
class PhysicalDevice;
}

namespace TSL {

class TSLPhysicalDevice : public TSLDevice {
public:
    explicit TSLPhysicalDevice(Devices::PhysicalDevice* device);

    void setDevice(Devices::PhysicalDevice* device);
    Devices::PhysicalDevice* getPhysicalDevice() const { return FPhysicalDevice; }

    /// The common variables, then the disk's: bus, presence, type, the four hardware texts
    /// trimmed of blanks, tabs and NULs, the volume count, medium presence and serial.
    void exportVariables(Translation::VariableSet& variables) const override;

private:
    Devices::PhysicalDevice* FPhysicalDevice; // the same object as FDevice
};

} // namespace TSL
