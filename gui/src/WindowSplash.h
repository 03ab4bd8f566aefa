// WindowSplash: the recovery program's start picture. A borderless window kept above the
// others that shows the OEM picture "UI/Graphics/WindowSplash/Splash" and hides itself after
// "Settings/SplashDisplayTime" seconds. Shown without a modal loop, so that start-up goes on.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

class wxCloseEvent;
class wxStaticBitmap;

class WindowSplash : public wxDialog {
public:
    static constexpr wxWindowID WindowId = 11200;

    /// The parent, id, position and style are not used: the window has no parent, id 11200,
    /// no border, stays on top, and is fitted to its picture and centred.
    WindowSplash(wxWindow* parent, wxWindowID id, const wxString& caption,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);

    /// When the OEM holds the picture and a display time above 0: a new start picture,
    /// centred on the screen and shown; it hides itself and the toolkit deletes it at the end.
    /// Null otherwise.
    static WindowSplash* showIfConfigured();

    void CreateControls();
    void onCloseTimer(wxTimerEvent& event);
    void onClose(wxCloseEvent& event);

    wxStaticBitmap* splashPicture() const { return FSplashPicture; }
    const wxTimer& closeTimer() const { return FCloseTimer; }

private:
    wxStaticBitmap* FSplashPicture = nullptr;
    wxTimer FCloseTimer;
};
