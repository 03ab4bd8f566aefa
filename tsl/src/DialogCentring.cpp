#include "tsl/src/DialogCentring.h"

#include <wx/toplevel.h>

namespace TSL {

namespace {

    constexpr int SmallestClient = 8;

} // namespace

DialogCentring::DialogCentring(wxTopLevelWindow& window)
    : FWindow(window)
{
    FWindow.Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            FPending = true;
    });
    FWindow.Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // A frame learnt after the first centring moves the window's middle; a user's resize
        // keeps the frame and the place.
        if (FWindow.IsShown() && FWindow.GetSize() - FWindow.GetClientSize() != FFrame)
            FPending = true;
    });
    FWindow.Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        event.Skip();
        if (!FPending || !FWindow.IsShownOnScreen())
            return;
        // While a window manager frames the window, the toolkit passes through a size of a
        // pixel or two; centring that would put the window's corner in the parent's middle.
        const wxSize client = FWindow.GetClientSize();
        if (client.x < SmallestClient || client.y < SmallestClient)
            return;
        FPending = false;
        FFrame = FWindow.GetSize() - FWindow.GetClientSize();
        FWindow.Centre(wxBOTH);
    });
}

void DialogCentring::centre()
{
    FFrame = FWindow.GetSize() - FWindow.GetClientSize();
    FWindow.Centre(wxBOTH);
    FPending = true;
}

} // namespace TSL
