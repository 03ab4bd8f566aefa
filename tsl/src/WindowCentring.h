// TSL::WindowCentring: a window centred on its parent (on the screen without one) each time it
// is shown, with and without a window manager. A window manager need not keep the place asked
// before the window was mapped (openbox puts a new dialog in the screen's corner), and the frame
// it draws is known only afterwards: the window is centred again once it is shown and whenever
// its frame changes while shown.
#pragma once

#include <wx/event.h>
#include <wx/gdicmn.h>

class wxTopLevelWindow;

namespace TSL {

class WindowCentring {
public:
    /// Follows the window for its life; the window owns this object or outlives it. Without
    /// everyShowing only the first showing is centred (a main window the user may move).
    explicit WindowCentring(wxTopLevelWindow& window, bool everyShowing = true);
    ~WindowCentring();
    WindowCentring(const WindowCentring&) = delete;
    WindowCentring& operator=(const WindowCentring&) = delete;

    /// Centred now and again at the next idle turn once it is on the screen.
    void centre();
    /// On the screen and centred with the frame it has now (nothing left to do).
    bool placed() const;

private:
    void onShow(wxShowEvent& event);
    void onSize(wxSizeEvent& event);
    void onIdle(wxIdleEvent& event);

    wxTopLevelWindow& FWindow;
    const bool FEveryShowing;
    wxSize FFrame; // the frame it was last centred with
    bool FFramed = false; // centred with a window manager's frame since it was shown
    bool FCentred = false;
    bool FPending = false;
};

} // namespace TSL
