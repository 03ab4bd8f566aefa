/*
 * Looks up a wrapper by identifier through the live controller and fills in class, icon and
 * variables.
 */
#include "tsl/src/TSLDeviceSource.h"

#include "tsl/src/TSLController.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLPhysicalDevice.h"

using namespace TSL;

bool TSLDeviceSource::describeDevice(const std::string& identifier, Devices::EDeviceClass& deviceClass,
    wxBitmap& icon, Translation::VariableSet& variables)
{
    TSLController* controller = TSLController::instance;
    // On either false return the output arguments stay untouched.
    if (!controller)
        return false;
    TSLDevice* device = controller->findPhysicalDevice(identifier);
    if (!device)
        device = controller->findLogicalDevice(identifier);
    if (!device)
        return false;
    deviceClass = device->getDeviceClass();
    icon = controller->getDeviceIcon(device);
    device->exportVariables(variables);
    return true;
}

TSLDeviceSource& TSLDeviceSource::instance()
{
    // Constructed at the first call, then the same object for every caller.
    static TSLDeviceSource source;
    return source;
}
