/*
 * Turns a device identifier into a row's icon, line name and text variables. describeRow asks the
 * current source, either the installed one or the recovery controller's, then derives the line
 * name and the greyed state from the answer. The source pointer is shared by all renderers, so
 * setSource affects every device list at its next paint.
 */
#include "gui/src/GridCellRendererDevice.h"

#include "recovery/src/DeviceRef.h"
#include "recovery/src/KNApp/KNBaseController.h"

namespace {

class RecoveryDevices : public GridCellRendererDevice::Source {
public:
    bool describeDevice(const std::string& identifier, Devices::EDeviceClass& deviceClass, wxBitmap& icon,
        Translation::VariableSet& variables) override
    {
        KNApp::KNBaseController* controller = KNApp::KNBaseController::instance;
        // Without a controller the identifier counts as unknown, so the row is refused and no null
        // pointer is followed.
        KN::DeviceRef* device = controller ? controller->findDevice(identifier) : nullptr;
        if (!device)
            return false;
        deviceClass = device->getDeviceClass();
        icon = KNApp::KNBaseController::getDeviceIcon(device);
        controller->fillInDeviceVars(device, variables);
        return true;
    }
};

RecoveryDevices recoveryDevices;
GridCellRendererDevice::Source* programSource = nullptr;

} // namespace

void GridCellRendererDevice::setSource(Source* source) { programSource = source; }

GridCellRendererDevice::Source* GridCellRendererDevice::source()
{
    return programSource ? programSource : &recoveryDevices;
}

std::string GridCellRendererDevice::lineName(Devices::EDeviceClass deviceClass)
{
    switch (deviceClass) {
    case Devices::dcPhysical:
        return "PhysicalDeviceLine";
    case Devices::dcLogical:
        return "LogicalDeviceLine";
    default:
        return "VirtualDeviceLine";
    }
}

std::string GridCellRendererDevice::styleName(const wxGrid&, bool selected) const
{
    return selected ? "DeviceListSelection" : "DeviceList";
}

bool GridCellRendererDevice::describeRow(const std::string& key, Row& row) const
{
    Devices::EDeviceClass deviceClass = Devices::dcVirtual;
    if (!source()->describeDevice(key, deviceClass, row.FIcon, row.FVariables))
        return false;
    row.FLineName = lineName(deviceClass);
    // Only the exact text "true" greys the row; has comes first, so a source that sets no
    // AccessRefused leaves the row normal.
    row.FGreyed = row.FVariables.has("AccessRefused") && row.FVariables.get("AccessRefused") == "true";
    return true;
}
