/*
 * Builds the larger of the two about dialogs and decides which of the two is opened. Create makes
 * the window, createControls fills it with empty pictures and placeholder texts and then calls
 * updateControls, which puts in the OEM styles, pictures and translated texts; the window is
 * measured after that, so its size follows the real content. The close button reports through the
 * static event table, the links through handlers bound when they are created. The dialog and its
 * sizers own the controls; the member pointers merely refer to them.
 */
#include "gui/src/WindowAbout.h"

#include "application/src/Application/Controller.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "gui/src/AboutLinks.h"
#include "gui/src/WindowAbout2.h"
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

wxIMPLEMENT_DYNAMIC_CLASS(WindowAbout, wxDialog);

wxBEGIN_EVENT_TABLE(WindowAbout, wxDialog) EVT_BUTTON(WindowAbout::CloseButtonId, WindowAbout::onCloseClick)
    wxEND_EVENT_TABLE()

        namespace
{
    // No resize border and no close box: the window is left through its button, the caption beside
    // it, or Escape.
    const long WindowStyle = wxCAPTION | wxTAB_TRAVERSAL;

    // The label is a placeholder that updateControls replaces with the translated text.
    WXUtils::TransparentText* newLine(wxWindow * parent, const char* label)
    {
        return new WXUtils::TransparentText(parent, wxID_STATIC, wxGetTranslation(label), wxDefaultPosition,
            wxDefaultSize, 0, wxT("staticText"));
    }
} // namespace

// Makes the object without a window, as creation by class name through the dynamic class macro
// needs; Create has to follow before the controls exist.
WindowAbout::WindowAbout() = default;

WindowAbout::WindowAbout(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
    const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

WindowAbout::~WindowAbout() = default;

bool WindowAbout::Create(
    wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint&, const wxSize& size, long)
{
    // Command events of the controls stop at this dialog instead of climbing on to the handlers of
    // the parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, WindowId, caption, wxDefaultPosition, size, WindowStyle, wxT("dialog"));
    // Has to come before the lines below: it sets the sizer that GetSizer returns, and makes the
    // close button and caption that are dereferenced there.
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

// The dialog lives on the stack, which works because ShowModal returns only after its loop has
// ended. The type is tested before asInt, so a setting of another type, such as the text "2",
// opens WindowAbout just as the number 1 does.
int WindowAbout::runForLayout(wxWindow* parent)
{
    const OEM::Variant& layout
        = Application::Controller::instance->getOEM().value("Settings/WindowLayoutType").content();
    // A lower limit rather than a fixed size: Create makes it the sizer's minimum, and larger
    // content widens the window.
    const wxSize size(450, 420);
    if (layout.type() == OEM::vtInt32 && layout.asInt() == 2) {
        WindowAbout2 about(parent, wxID_ANY, _("WindowAbout2"), wxDefaultPosition, size);
        return about.ShowModal();
    }
    WindowAbout about(parent, wxID_ANY, _("WindowAbout"), wxDefaultPosition, size);
    return about.ShowModal();
}

void WindowAbout::createControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    auto* header = new wxBoxSizer(wxHORIZONTAL);
    column->Add(header, 0, wxEXPAND | wxALL, 5);
    FIcon = new wxStaticBitmap(
        this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, wxT("staticBitmap"));
    header->Add(FIcon, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* lines = new wxBoxSizer(wxVERTICAL);
    header->Add(lines, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Creation order is also the first order of Tab, which is why the close button, made after the
    // links, is moved in front of them below.
    FHeaderText = newLine(this, "LabelAboutHeader");
    FTitleText = newLine(this, "LabelAboutTitle");
    FBuildText = newLine(this, "LabelAboutBuild");
    FCompanyText = newLine(this, "LabelAboutCompany");
    FAddressText = newLine(this, "LabelAboutAddress");
    // Tab stops that Return and Space open, as a click does.
    FWebLink = new WXUtils::LinkText(this, wxID_ANY, wxGetTranslation("LabelAboutWeb"));
    FEmailLink = new WXUtils::LinkText(this, wxID_ANY, wxGetTranslation("LabelAboutEmail"));
    // The order in this list is the order of the lines from top to bottom.
    for (wxWindow* line :
        { FHeaderText, FTitleText, FBuildText, FCompanyText, FAddressText, FWebLink, FEmailLink })
        lines->Add(line, 0, wxALIGN_RIGHT | wxALL, 5);

    // The one item of the column with a proportion, so spare height goes here and the bottom row
    // stays at the lower edge.
    FPanel = new wxPanel(
        this, PanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, wxT("panel"));
    WXUtils::noTabStop(*FPanel);
    column->Add(FPanel, 1, wxEXPAND | wxALL, 5);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    column->Add(bottom, 0, wxEXPAND | wxALL, 5);
    // The left column balances the right one, so that the logo stays in the middle.
    auto* left = new wxBoxSizer(wxVERTICAL);
    bottom->Add(left, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    left->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* middle = new wxBoxSizer(wxVERTICAL);
    // The columns share the width 1 : 5 : 1. Of 440 pixels (450 less the row's borders) the sides
    // get about 62 each and the middle about 314, as long as no column needs more for its content.
    bottom->Add(middle, 5, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FLogo = new wxStaticBitmap(
        this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, wxT("staticBitmap"));
    middle->Add(FLogo, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    middle->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* right = new wxBoxSizer(wxVERTICAL);
    bottom->Add(right, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    right->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    FCloseButton = new wxBitmapButton(this, CloseButtonId, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
        wxBORDER_NONE, wxDefaultValidator, wxT("button"));
    right->Add(FCloseButton, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    FCloseLabel = newLine(this, "LabelClose");
    right->Add(FCloseLabel, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // The same round of Tab, begun at the close button: where a window manager shows the window,
    // GTK gives the keyboard to the first stop before the window hands it to the button.
    FCloseButton->MoveBeforeInTabOrder(FWebLink);

    // Bound on the controls themselves, because wxID_ANY gives them ids at run time that an event
    // table could not name.
    for (WXUtils::TransparentText* link : { FWebLink, FEmailLink }) {
        link->Bind(wxEVT_BUTTON, &WindowAbout::onLinkClick, this);
        link->Bind(wxEVT_ENTER_WINDOW, &WindowAbout::onLinkEnter, this);
        link->Bind(wxEVT_LEAVE_WINDOW, &WindowAbout::onLinkLeave, this);
    }
    updateControls();
}

// Needs the controls of createControls. It makes no windows, it just sets styles, pictures and
// texts on those that exist.
void WindowAbout::updateControls()
{
    GUI::applyStyle(*this, "Main");
    GUI::applyStyle(*FHeaderText, "AboutHeader");
    GUI::applyStyle(*FTitleText, "AboutTitle");
    for (wxWindow* line : { FBuildText, FCompanyText, FAddressText, FWebLink, FEmailLink })
        GUI::applyStyle(*line, "AboutText");
    GUI::applyButtonLabelStyle(*FCloseLabel, "Main");

    const OEM::Group& oem = Application::Controller::instance->getOEM();
    FLogo->SetBitmap(WXUtils::bitmapFromOEM(oem.value("UI/Graphics/WindowAbout/Logo")));
    FIcon->SetBitmap(WXUtils::bitmapFromOEM(oem.value("UI/Graphics/WindowAbout/Icon")));
    FCloseController.setGraphics(oem.group("UI/Graphics/WindowAbout/ButtonClose"));
    FCloseController.attach(FCloseButton);

    // WindowAbout2 reads its texts from the same "WindowAbout." keys, so a renamed key has to be
    // changed in both classes.
    SetTitle(GUI::translated("WindowAbout.Title"));
    FHeaderText->SetLabel(GUI::translated("WindowAbout.AboutHeader"));
    FTitleText->SetLabel(GUI::translated("WindowAbout.AboutTitle"));
    FBuildText->SetLabel(GUI::translated("WindowAbout.AboutBuild"));
    FCompanyText->SetLabel(GUI::translated("WindowAbout.AboutCompany"));
    FAddressText->SetLabel(GUI::translated("WindowAbout.AboutAddress"));
    FWebLink->SetLabel(GUI::translated("WindowAbout.AboutWeb"));
    FEmailLink->SetLabel(GUI::translated("WindowAbout.AboutEmail"));
    FCloseLabel->SetLabel(GUI::translated("WindowAbout.Close"));
}

// The button's click, its caption's click and Escape end here. EndModal is valid only while
// ShowModal runs, hence the test. The result is the flag wxOK, not the id wxID_OK, and a caller of
// runForLayout has to compare with that.
void WindowAbout::onCloseClick(wxCommandEvent& event)
{
    event.StopPropagation();
    if (IsModal())
        EndModal(wxOK);
}

void WindowAbout::onLinkEnter(wxMouseEvent& event) { GUI::underlineLink(event, true); }

void WindowAbout::onLinkLeave(wxMouseEvent& event) { GUI::underlineLink(event, false); }

// One handler serves both links and tells them apart by the sending control, since their ids are
// not fixed. What is passed on is a key like those of the texts, not the address itself; another
// sender opens nothing.
void WindowAbout::onLinkClick(wxCommandEvent& event)
{
    const wxObject* line = event.GetEventObject();
    if (line == FWebLink)
        GUI::openLink("WindowAbout.ClickWebURL");
    else if (line == FEmailLink)
        GUI::openLink("WindowAbout.ClickEMailURL");
}
