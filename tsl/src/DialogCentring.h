// TSL::DialogCentring: a window centred on its parent (on the screen without one) each time it
// is shown, with and without a window manager. A window manager need not keep the place asked
// before the window was mapped (openbox puts a new dialog in the screen's corner), and the frame
// it draws is known only afterwards: the window is centred again once it is shown and whenever
// its frame changes while shown.
#pragma once

#include <wx/gdicmn.h>

class wxTopLevelWindow;

namespace TSL {

class DialogCentring {
public:
    /// Follows the window for its life; the window owns this object or outlives it.
    explicit DialogCentring(wxTopLevelWindow& window);
    DialogCentring(const DialogCentring&) = delete;
    DialogCentring& operator=(const DialogCentring&) = delete;

    /// Centred now and again at the next idle turn once it is on the screen.
    void centre();

private:
    wxTopLevelWindow& FWindow;
    wxSize FFrame; // the frame it was last centred with
    bool FPending = false;
};

} // namespace TSL
