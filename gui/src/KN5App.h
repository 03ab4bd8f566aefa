// KN5App: the recovery program's application object. It registers the picture decoders,
// makes the program's controller, hands idle events and key presses to it, ends the program in
// order when an exception leaves an event handler, and deletes the controller at the end.
#pragma once

#include <wx/app.h>

class wxIdleEvent;

class KN5App : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;
    int FilterEvent(wxEvent& event) override;
    /// An exception out of a window's or page's handler (a missing OEM key among them): the
    /// running scan or save is stopped and joined, the message names what failed, exit code 1.
    bool OnExceptionInMainLoop() override;
    /// Every event handler runs here, so that an exception is caught before it can unwind
    /// through the toolkit's own code.
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;
    void OnUnhandledException() override;

protected:
    /// Makes the program's controller, which runs the whole start-up.
    virtual void createController();

private:
    void onIdle(wxIdleEvent& event);

    wxDECLARE_EVENT_TABLE();
};
