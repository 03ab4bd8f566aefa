/*
 * Builds the compact about dialog, which WindowAbout::runForLayout opens for layout type 2. Create
 * makes the window, createControls the controls, and updateControls, called at its end, gives them
 * their OEM styles, pictures and translated texts before the window is measured. Pictures and
 * texts come from the same keys as in WindowAbout, without the title, build, company and address
 * lines, so a change to a shared key concerns both classes.
 */
#include "gui/src/WindowAbout2.h"

#include "application/src/Application/Controller.h"
#include "application/src/OEM/Group.h"
#include "gui/src/AboutLinks.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "gui/wxutils/src/LinkText.h"
#include "gui/wxutils/src/OEMLook.h"
#include "gui/wxutils/src/TabStops.h"
#include "gui/wxutils/src/TransparentText.h"
#include "gui/wxutils/src/WindowFit.h"

#include <wx/bmpbuttn.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

wxIMPLEMENT_DYNAMIC_CLASS(WindowAbout2, wxDialog);

wxBEGIN_EVENT_TABLE(WindowAbout2, wxDialog)
    EVT_BUTTON(WindowAbout2::CloseButtonId, WindowAbout2::onCloseClick) wxEND_EVENT_TABLE()

        namespace
{
    // Without a resize border or close box, so the user leaves through the close button, its
    // caption or Escape.
    const long WindowStyle = wxCAPTION | wxTAB_TRAVERSAL;

    // The text given here lasts until updateControls sets the translated one.
    WXUtils::TransparentText* newLine(wxWindow * parent, const char* label)
    {
        return new WXUtils::TransparentText(parent, wxID_STATIC, wxGetTranslation(label), wxDefaultPosition,
            wxDefaultSize, 0, wxT("staticText"));
    }
} // namespace

// Leaves the object without a window until Create is called; creation by class name uses this
// constructor.
WindowAbout2::WindowAbout2() = default;

WindowAbout2::WindowAbout2(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
    const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

WindowAbout2::~WindowAbout2() = default;

bool WindowAbout2::Create(
    wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint&, const wxSize& size, long)
{
    // Keeps the controls' command events from going on to the parent window once they have reached
    // this dialog.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, WindowId, caption, wxDefaultPosition, size, WindowStyle, wxT("dialog"));
    // The sizer, the close button and its caption used below come from this call, so it cannot
    // move further down.
    createControls();
    // Its size at least, as a client size: a window manager's frame, known only once the window
    // is mapped, is added to it, and the window is centred on its parent as the server has it.
    // Centred by the toolkit alone, the first opening after another window could land in the
    // top-left corner, smaller than its texts.
    GetSizer()->SetMinSize(size);
    WXUtils::fitToContent(*this);
    // Escape is the close button, as its caption is; the window takes the keyboard also
    // where no window manager hands it over.
    SetEscapeId(CloseButtonId);
    WXUtils::clickAsButton(*FCloseLabel, *FCloseButton);
    WXUtils::takeKeyboardWhenShown(*this, FCloseButton);
    return true;
}

void WindowAbout2::createControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    auto* pictures = new wxBoxSizer(wxHORIZONTAL);
    // No border, so the pictures reach the window's edges, unlike the header row of WindowAbout.
    column->Add(pictures, 0, wxEXPAND, 0);
    FIcon = new wxStaticBitmap(
        this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, wxT("staticBitmap"));
    pictures->Add(FIcon, 0, wxALIGN_CENTER_VERTICAL, 0);
    auto* logoColumn = new wxBoxSizer(wxVERTICAL);
    // Takes the width the icon leaves; the logo is centred in that rest, not in the whole window.
    pictures->Add(logoColumn, 1, wxALIGN_CENTER_VERTICAL, 0);
    FLogo = new wxStaticBitmap(
        this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, wxT("staticBitmap"));
    logoColumn->Add(FLogo, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons, 0, wxEXPAND, 0);
    // Pushes the close button to the right edge.
    buttons->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* closeColumn = new wxBoxSizer(wxVERTICAL);
    buttons->Add(closeColumn, 0, wxALIGN_CENTER_VERTICAL, 0);
    // Made before the links, so it already comes first in the Tab order and need not be moved as
    // in WindowAbout.
    FCloseButton = new wxBitmapButton(this, CloseButtonId, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
        wxBU_AUTODRAW, wxDefaultValidator, wxT("button"));
    closeColumn->Add(FCloseButton, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    FCloseLabel = newLine(this, "LabelClose");
    closeColumn->Add(FCloseLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    FPanel = new wxPanel(
        this, PanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, wxT("panel"));
    WXUtils::noTabStop(*FPanel);
    // The one stretching item of the column: extra height goes here and keeps the text lines at
    // the bottom edge.
    column->Add(FPanel, 1, wxEXPAND | wxALL, 5);

    auto* lines = new wxBoxSizer(wxVERTICAL);
    column->Add(lines, 0, wxEXPAND, 0);
    FHeaderText = newLine(this, "LabelAboutHeader");
    // Tab stops that Return and Space open, as a click does.
    FWebLink = new WXUtils::LinkText(this, wxID_ANY, wxGetTranslation("LabelAboutWeb"));
    FEmailLink = new WXUtils::LinkText(this, wxID_ANY, wxGetTranslation("LabelAboutEmail"));
    // Borders at the sides alone, so that the three lines stand close together; the list's order
    // is their order from top to bottom.
    for (wxWindow* line : { FHeaderText, FWebLink, FEmailLink })
        lines->Add(line, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT, 5);

    // The links have ids made at run time, so their handlers are bound to the controls and not
    // listed in the event table.
    for (WXUtils::TransparentText* link : { FWebLink, FEmailLink }) {
        link->Bind(wxEVT_BUTTON, &WindowAbout2::onLinkClick, this);
        link->Bind(wxEVT_ENTER_WINDOW, &WindowAbout2::onLinkEnter, this);
        link->Bind(wxEVT_LEAVE_WINDOW, &WindowAbout2::onLinkLeave, this);
    }
    updateControls();
}

// Relies on the controls createControls has made. Its place at the end of that method means the
// first measuring in Create sees the final pictures and texts.
void WindowAbout2::updateControls()
{
    GUI::applyStyle(*this, "Main");
    GUI::applyStyle(*FHeaderText, "AboutHeader");
    GUI::applyStyle(*FWebLink, "AboutText");
    GUI::applyStyle(*FEmailLink, "AboutText");
    GUI::applyButtonLabelStyle(*FCloseLabel, "Main");

    const OEM::Group& oem = Application::Controller::instance->getOEM();
    FLogo->SetBitmap(WXUtils::bitmapFromOEM(oem.value("UI/Graphics/WindowAbout/Logo")));
    FIcon->SetBitmap(WXUtils::bitmapFromOEM(oem.value("UI/Graphics/WindowAbout/Icon")));
    FCloseController.setGraphics(oem.group("UI/Graphics/WindowAbout/ButtonClose"));
    FCloseController.attach(FCloseButton);

    FCloseLabel->SetLabel(GUI::translated("WindowAbout.Close"));
    SetTitle(GUI::translated("WindowAbout.Title"));
    FHeaderText->SetLabel(GUI::translated("WindowAbout.AboutHeader"));
    FWebLink->SetLabel(GUI::translated("WindowAbout.AboutWeb"));
    FEmailLink->SetLabel(GUI::translated("WindowAbout.AboutEmail"));
}

// Reached by the button, its caption and Escape. The loop's result is the flag wxOK and not
// wxID_OK. Without a running modal loop EndModal would be invalid, so nothing is ended then.
void WindowAbout2::onCloseClick(wxCommandEvent& event)
{
    event.StopPropagation();
    if (IsModal())
        EndModal(wxOK);
}

void WindowAbout2::onLinkEnter(wxMouseEvent& event) { GUI::underlineLink(event, true); }

void WindowAbout2::onLinkLeave(wxMouseEvent& event) { GUI::underlineLink(event, false); }

// The sender decides which key is opened, as both links share this handler; an event from another
// control is ignored.
void WindowAbout2::onLinkClick(wxCommandEvent& event)
{
    const wxObject* line = event.GetEventObject();
    if (line == FWebLink)
        GUI::openLink("WindowAbout.ClickWebURL");
    else if (line == FEmailLink)
        GUI::openLink("WindowAbout.ClickEMailURL");
}
