/*
 * Forwards a later instance's signal to the controller, dropping it when none exists.
 */
#include "application/src/Application/ControllerSingleInstance.h"

#include "application/src/Application/Controller.h"

void Application::ControllerSingleInstance::onSignal()
{
    if (Controller::instance)
        Controller::instance->handleSignalFromSecondaryInstance();
}
