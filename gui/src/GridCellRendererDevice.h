// GridCellRendererDevice: a row of a device list: the device's icon and the lines
// "PageDevice.<kind>DeviceLine<n>" with the device's variables. The cell holds the device
// identifier; a device that is gone keeps only the background until the list is rebuilt.
// The devices come from the recovery program's controller unless the program installs its own
// source (the disk tool keeps devices of its own).
#pragma once

#include "devices/src/EDeviceClass.h"
#include "gui/appgui/src/GridCellRendererRow.h"

class GridCellRendererDevice : public Application::GridCellRendererRow {
public:
    /// What a program's device rows are drawn from; asked at every paint, nothing is cached.
    class Source {
    public:
        virtual ~Source() = default;
        /// False when no device has the identifier; otherwise its class, its icon (an invalid
        /// bitmap for none) and its text variables.
        virtual bool describeDevice(const std::string& identifier, Devices::EDeviceClass& deviceClass,
            wxBitmap& icon, Translation::VariableSet& variables)
            = 0;
    };

    /// The program's source for every device row; null restores the recovery controller's.
    /// Not owned; it outlives the lists.
    static void setSource(Source* source);
    static Source* source();

    /// "PhysicalDeviceLine", "LogicalDeviceLine", else "VirtualDeviceLine".
    static std::string lineName(Devices::EDeviceClass deviceClass);

    /// Unconfigured: the owner configures the shared renderer, copies start empty.
    wxGridCellRenderer* Clone() const override { return new GridCellRendererDevice; }

protected:
    std::string styleName(const wxGrid& grid, bool selected) const override;
    bool describeRow(const std::string& key, Row& row) const override;
};
