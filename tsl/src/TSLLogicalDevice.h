// TSL::TSLLogicalDevice: the wrapper of a shown volume.
#pragma once

#include "tsl/src/TSLDevice.h"

namespace TSL {

class TSLLogicalDevice : public TSLDevice {
public:
    explicit TSLLogicalDevice(Devices::LogicalDevice* device);

    void setDevice(Devices::LogicalDevice* device);
    Devices::LogicalDevice* getLogicalDeviceObject() const { return FLogicalDevice; }

    /// The common variables, then the volume's: type, formatted, free, reserved and used
    /// blocks, the mount points (always a "MountPoint0", empty without mount points), label and
    /// serial.
    void exportVariables(Translation::VariableSet& variables) const override;
    /// The volume serial as the user's other tools show it: "1A2B:3C4D" reads "1A2B-3C4D";
    /// any other form stays as it is.
    static std::string shownSerial(std::string serial);

private:
    Devices::LogicalDevice* FLogicalDevice; // the same object as FDevice
};

} // namespace TSL
