// TSL::TSLMessageWindow: the shared message window in the diagnostics program's layout: text and
// buttons on two panels that carry the "Main" style, the buttons at the right edge, and the
// program's icon.
#pragma once

#include "gui/src/MessageWindow.h"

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

    wxPanel* mainPanel() const { return FMainPanel; }
    wxPanel* buttonPanel() const { return FButtonPanel; }

protected:
    wxWindowID layoutId() const override { return DialogId; }
    void applyMainStyle() override;

private:
    wxPanel* FMainPanel = nullptr;
    wxPanel* FButtonPanel = nullptr;
};

} // namespace TSL
