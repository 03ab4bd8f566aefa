// Application::GUIControllerEventHandler: a listener that the window controller also calls at
// the end of every tick.
#pragma once

#include "application/src/Application/ControllerEventHandler.h"

namespace Application {

class GUIControllerEventHandler : public ControllerEventHandler {
public:
    virtual void controllerTick() = 0;
};

} // namespace Application
