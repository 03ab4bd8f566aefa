#include "tsl/src/TSLApp.h"

#include "foundation/src/Utils/ShellOpen.h"
#include "gui/appgui/src/GUIController.h"
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLMain.h"

#include <wx/image.h>
#include <wx/intl.h>

#include <cstdlib>
#include <exception>
#include <string>

using namespace TSL;

namespace {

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
    if (TSLController::instance) {
        // A run must not go on writing behind a program that is ending.
        TSLController::instance->getOperationManager().cancel();
        TSLController::instance->fatalError(message);
    }
    std::_Exit(1);
}

} // namespace

bool TSLApp::OnInit()
{
    wxImage::AddHandler(new wxBMPHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    createController();
    auto* window = new TSLMain(_("TSLMain"), wxSize(800, 560));
    window->Show();
    window->tellIncompleteImage();
    return true;
}

void TSLApp::createController() { new TSLController(); }

int TSLApp::OnExit()
{
    // An opener's answer is queued into this object, which goes after this; none comes now.
    Utils::endShellOpenAnswers();
    delete TSLController::instance;
    return wxApp::OnExit();
}

int TSLApp::FilterEvent(wxEvent& event)
{
    if (!TSLController::instance)
        return -1;
    return Application::GUIController::filterHotkeys(event);
}

void TSLApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const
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

bool TSLApp::OnExceptionInMainLoop() { endAfterException("in a window"); }

void TSLApp::OnUnhandledException() { endAfterException("outside the windows"); }
