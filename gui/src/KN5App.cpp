#include "gui/src/KN5App.h"

#include "foundation/src/Utils/ShellOpen.h"
#include "gui/appgui/src/GUIController.h"
#include "gui/src/KNController.h"

#include <wx/image.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <exception>
#include <string>

wxBEGIN_EVENT_TABLE(KN5App, wxApp) EVT_IDLE(KN5App::onIdle) wxEND_EVENT_TABLE()

    namespace
{

    [[noreturn]] void endAfterException(const std::string& where)
    {
        std::string message = "Could not go on after an error";
        try {
            throw;
        } catch (const std::exception& e) {
            message += std::string(" ") + where + ": " + e.what();
        } catch (...) {
            message += std::string(" ") + where;
        }
        if (KNController::instance)
            KNController::instance->endWithError(message);
        std::_Exit(1);
    }

} // namespace

bool KN5App::OnInit()
{
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);
    createController();
    return true;
}

void KN5App::createController() { new KNController(); }

int KN5App::OnExit()
{
    // An opener's answer is queued into this object, which goes after this; none comes now.
    Utils::endShellOpenAnswers();
    delete KNController::instance;
    return wxApp::OnExit();
}

int KN5App::FilterEvent(wxEvent& event)
{
    if (!KNController::instance)
        return -1;
    // The window manager places a window after it is shown: a list written at the show can
    // hold where the window was before, and the move brings a newer one.
    const wxEventType type = event.GetEventType();
    if ((type == wxEVT_SHOW || type == wxEVT_MOVE) && dynamic_cast<wxTopLevelWindow*>(event.GetEventObject()))
        KNController::instance->requestWindowDump();
    // The list says which window has the keyboard: scripts follow Tab by it.
    if (type == wxEVT_SET_FOCUS || type == wxEVT_KILL_FOCUS)
        KNController::instance->requestWindowDump();
    return Application::GUIController::filterHotkeys(event);
}

void KN5App::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const
{
    try {
        wxApp::CallEventHandler(handler, functor, event);
    } catch (...) {
        // The fatal message's loop runs the handlers: an error there would open another message
        // from within it, and so on; the first one is shown and ends the program.
        if (Application::GUIController::endingWithError())
            return;
        endAfterException("in a window");
    }
}

bool KN5App::OnExceptionInMainLoop() { endAfterException("in a window"); }

void KN5App::OnUnhandledException() { endAfterException("outside the windows"); }

void KN5App::onIdle(wxIdleEvent& event)
{
    event.Skip();
    if (KNController::instance && !Application::GUIController::endingWithError())
        KNController::instance->processIdle();
}
