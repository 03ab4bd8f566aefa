// TSL::TSLApp: the diagnostics program's application object. It registers the picture decoders,
// makes the program's controller (which runs the whole start-up) and the main window, feeds key
// presses to the controller's key sequences, ends the program through the fatal-error path when
// an exception leaves a window's handler, and deletes the controller at the end.
#pragma once

#include <wx/app.h>

namespace TSL {

class TSLApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
    int FilterEvent(wxEvent& event) override;
    /// An exception out of a window's handler (a missing OEM key of a window opened later among
    /// them): the fatal-error message names it, exit code 1.
    bool OnExceptionInMainLoop() override;
    /// Every event handler runs here, so that an exception is caught before it can unwind
    /// through the toolkit's own code.
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;
    void OnUnhandledException() override;

protected:
    /// Makes the program's controller, which runs the whole start-up.
    virtual void createController();
};

} // namespace TSL
