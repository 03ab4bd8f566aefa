/*
 * Lays out a message text above a row of buttons and gives the keyboard to one of those buttons
 * once the window is really on the screen. The show event only raises a flag; the idle handler
 * acts on it later and clears it, so each showing moves the focus once. The layout must be built
 * before the style is applied, because styling dereferences the panels and the text.
 */
#include "tsl/src/TSLMessageWindow.h"

#include "gui/wxutils/linux/src/GTKLook.h"
#include "tsl/src/TSLIcon.h"

#include <wx/button.h>

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

using namespace TSL;

TSLMessageWindow::TSLMessageWindow(
    wxWindow* parent, const wxString& caption, const wxPoint& position, const wxSize& size)
{
    Create(parent, DialogId, caption, position, size);
    Bind(wxEVT_SHOW, &TSLMessageWindow::onShow, this);
    Bind(wxEVT_IDLE, &TSLMessageWindow::onIdle, this);
}

void TSLMessageWindow::onShow(wxShowEvent& event)
{
    event.Skip();
    // Hiding clears the request too, so a window hidden again before its first idle event does not
    // reach for the keyboard.
    FTakeKeyboard = event.IsShown();
}

void TSLMessageWindow::onIdle(wxIdleEvent& event)
{
    event.Skip();
    // Once mapped (a window not on the screen cannot take the keyboard): without a window manager
    // nobody hands a new window the keyboard, and the keys would go on to the window below.
    if (!FTakeKeyboard || !IsShownOnScreen())
        return;
    // Cleared before the focus moves: otherwise each later idle event would pull the keyboard back
    // from a button the user had moved to.
    FTakeKeyboard = false;
    if (!WXUtils::Linux::presentWindow(*this))
        Raise();
    wxButton* focused = nullptr;
    // The first button found stands until one with the wanted flag replaces it. With Yes before No
    // and wxNO asked for, Yes is taken first and then No; with no match, the first stays. An id
    // without a wxButton is skipped.
    for (const auto& [id, flag] : buttonResults()) {
        auto* button = dynamic_cast<wxButton*>(FindWindow(id));
        if (button && (!focused || flag == FFocusedAnswer))
            focused = button;
    }
    if (focused)
        focused->SetFocus();
}

void TSLMessageWindow::createControls()
{
    auto* dialogSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(dialogSizer);
    FMainPanel
        = new wxPanel(this, MainPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    dialogSizer->Add(FMainPanel, 1, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);
    FMainPanel->SetSizer(column);
    // The text here is a placeholder. It has proportion 0 and the button panel 1, so spare height
    // goes to the panel.
    FText = new wxStaticText(FMainPanel, wxID_STATIC, _("Static text"), wxDefaultPosition, wxDefaultSize,
        wxALIGN_CENTRE, wxT("staticText"));
    column->Add(FText, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_TOP | wxALL, 5);
    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);
    FButtonPanel = new wxPanel(
        FMainPanel, ButtonPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    column->Add(FButtonPanel, 1, wxEXPAND);
    FButtonSizer = new wxBoxSizer(wxHORIZONTAL);
    FButtonPanel->SetSizer(FButtonSizer);
    // The stretching space first puts the buttons at the right edge.
    FButtonSizer->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FButtonParent = FButtonPanel;
    SetIcon(TSLIcon::icon());
}

void TSLMessageWindow::applyMainStyle()
{
    applyStyle(*FMainPanel, "Main");
    applyStyle(*FText, "Main");
    applyStyle(*FButtonPanel, "Main");
}
