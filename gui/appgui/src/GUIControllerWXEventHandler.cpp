#include "gui/appgui/src/GUIControllerWXEventHandler.h"

#include "gui/appgui/src/GUIController.h"

using namespace Application;

void GUIControllerWXEventHandler::onTimer(wxTimerEvent& event)
{
    FController.tick();
    event.StopPropagation();
}

void GUIControllerWXEventHandler::onIdle(wxIdleEvent& event)
{
    FController.processIdle();
    event.Skip(); // other idle handlers run too
}
