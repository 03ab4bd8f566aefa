// TSL::TSLMessageWindow: the shared message window in the diagnostics program's layout: text and
// buttons on two panels that carry the "Main" style, the buttons at the right edge, and the
// program's icon. Tab goes round the buttons; the window takes the keyboard when it shows, with or
// without a window manager, on the answer asked for (else the first); Escape is the shared
// window's.
#pragma once

#include "gui/src/MessageWindow.h"
#include "tsl/src/TabRound.h"

class wxIdleEvent;
class wxShowEvent;
class wxPanel;

namespace TSL {

class TSLMessageWindow : public MessageWindow {
public:
    static constexpr wxWindowID DialogId = 12500;
    static constexpr wxWindowID MainPanelId = 12501;
    static constexpr wxWindowID ButtonPanelId = 12502;

    TSLMessageWindow(wxWindow* parent, const wxString& caption, const wxPoint& position = wxDefaultPosition,
        const wxSize& size = wxDefaultSize);

    void createControls() override;
    /// The answer (wxYES, wxNO, ...) whose button has the keyboard when the window shows.
    void focusAnswer(int flag) { FFocusedAnswer = flag; }

    wxPanel* mainPanel() const { return FMainPanel; }
    wxPanel* buttonPanel() const { return FButtonPanel; }

protected:
    wxWindowID layoutId() const override { return DialogId; }
    void applyMainStyle() override;

private:
    void onShow(wxShowEvent& event);
    void onIdle(wxIdleEvent& event);

    wxPanel* FMainPanel = nullptr;
    wxPanel* FButtonPanel = nullptr;
    int FFocusedAnswer = 0;
    bool FTakeKeyboard = false; // shown, not yet on the screen with the keyboard
    TabRound FTabRound { *this };
};

} // namespace TSL
