/*
 * Passes timer and idle events on to the controller until a fatal error's message opens.
 */
#include "gui/appgui/src/GUIControllerWXEventHandler.h"

#include "gui/appgui/src/GUIController.h"

using namespace Application;

void GUIControllerWXEventHandler::onTimer(wxTimerEvent& event)
{
    if (!GUIController::endingWithError())
        FController.tick();
    event.StopPropagation();
}

void GUIControllerWXEventHandler::onIdle(wxIdleEvent& event)
{
    // processIdle is not given the event, so it cannot call RequestMore on it.
    if (!GUIController::endingWithError())
        FController.processIdle();
    event.Skip(); // other idle handlers run too
}
