#include "tsl/src/WindowCentring.h"

#include <wx/toplevel.h>

namespace TSL {

namespace {

    constexpr int SmallestClient = 8;

} // namespace

WindowCentring::WindowCentring(wxTopLevelWindow& window, bool everyShowing)
    : FWindow(window)
    , FEveryShowing(everyShowing)
{
    FWindow.Bind(wxEVT_SHOW, &WindowCentring::onShow, this);
    FWindow.Bind(wxEVT_SIZE, &WindowCentring::onSize, this);
    FWindow.Bind(wxEVT_IDLE, &WindowCentring::onIdle, this);
}

WindowCentring::~WindowCentring()
{
    // The window may send its last events after its members are gone.
    FWindow.Unbind(wxEVT_SHOW, &WindowCentring::onShow, this);
    FWindow.Unbind(wxEVT_SIZE, &WindowCentring::onSize, this);
    FWindow.Unbind(wxEVT_IDLE, &WindowCentring::onIdle, this);
}

void WindowCentring::onShow(wxShowEvent& event)
{
    event.Skip();
    if (!event.IsShown() || (!FEveryShowing && FCentred))
        return;
    FPending = true;
    FFramed = false;
}

void WindowCentring::onSize(wxSizeEvent& event)
{
    event.Skip();
    // A frame learnt after the first centring moves the window's middle; a user's resize keeps
    // the frame and the place, and once framed, a frame changed by maximising does too.
    if (!FFramed && FWindow.IsShown() && FWindow.GetSize() - FWindow.GetClientSize() != FFrame)
        FPending = true;
}

void WindowCentring::onIdle(wxIdleEvent& event)
{
    event.Skip();
    if (!FPending || !FWindow.IsShownOnScreen())
        return;
    // While a window manager frames the window, the toolkit passes through a size of a pixel
    // or two; centring that would put the window's corner in the parent's middle.
    const wxSize client = FWindow.GetClientSize();
    if (client.x < SmallestClient || client.y < SmallestClient)
        return;
    FPending = false;
    FCentred = true;
    FFrame = FWindow.GetSize() - FWindow.GetClientSize();
    FFramed = FFrame != wxSize();
    FWindow.Centre(wxBOTH);
}

bool WindowCentring::placed() const
{
    return FCentred && !FPending && FWindow.IsShownOnScreen()
        && FWindow.GetSize() - FWindow.GetClientSize() == FFrame;
}

void WindowCentring::centre()
{
    FFrame = FWindow.GetSize() - FWindow.GetClientSize();
    FWindow.Centre(wxBOTH);
    FPending = true;
}

} // namespace TSL
