// TSL::TSLControllerEventHandler: a listener of the diagnostics controller. Besides the
// framework's notifications it is told when the set of shown devices may have changed (a show
// setting was switched), upon which it refreshes its device lists through
// TSLController::updateDevices.
#pragma once

#include "application/src/Application/GUIControllerEventHandler.h"

namespace TSL {

class TSLControllerEventHandler : public Application::GUIControllerEventHandler {
public:
    virtual void onDevicesChanged() = 0;
};

} // namespace TSL
