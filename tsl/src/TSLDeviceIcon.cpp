// TSL::TSLDevice::getIcon: the one member of the wrapper that needs the program's controller and
// the toolkit, built with the controller so that the operation engine does without either.
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLDevice.h"

#include <wx/bitmap.h>

using namespace TSL;

wxBitmap TSLDevice::getIcon() const
{
    TSLController* controller = TSLController::instance;
    return controller ? controller->getDeviceIcon(this) : wxBitmap();
}
