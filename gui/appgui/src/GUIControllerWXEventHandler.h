// Application::GUIControllerWXEventHandler: receives the tick timer's and the application's
// idle events for the window controller.
#pragma once

#include <wx/event.h>
#include <wx/timer.h>

namespace Application {

class GUIController;

class GUIControllerWXEventHandler : public wxEvtHandler {
public:
    explicit GUIControllerWXEventHandler(GUIController& controller) : FController(controller) { }
    void onTimer(wxTimerEvent& event);
    void onIdle(wxIdleEvent& event);

private:
    GUIController& FController;
};

} // namespace Application
