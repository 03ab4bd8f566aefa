// TSL::TSLDeviceSource: what the shared device-list renderer draws in the diagnostics program: the
// controller's wrapper of the cell's identifier (disks, then volumes), its icon from the
// program's device icons and its variables.
#pragma once

#include "gui/src/GridCellRendererDevice.h"

namespace TSL {

class TSLDeviceSource : public GridCellRendererDevice::Source {
public:
    bool describeDevice(const std::string& identifier, Devices::EDeviceClass& deviceClass, wxBitmap& icon,
        Translation::VariableSet& variables) override;

    /// The program's one source, installed while its controller lives.
    static TSLDeviceSource& instance();
};

} // namespace TSL
