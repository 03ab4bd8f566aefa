// WindowAbout: the recovery program's about window. The product icon beside seven text lines
// (header, title, build, company, address, web and e-mail address), a middle panel, and the
// product logo with the close button below. The web and e-mail lines are links. Shown modally;
// the close button, its caption and Escape end it with wxOK.
#pragma once

#include "gui/wxutils/src/WXPushButtonController.h"

#include <wx/dialog.h>

class wxBitmapButton;
class wxCommandEvent;
class wxMouseEvent;
class wxPanel;
class wxStaticBitmap;

namespace WXUtils {
class TransparentText;
}

class WindowAbout : public wxDialog {
public:
    static constexpr wxWindowID WindowId = 11000;
    static constexpr wxWindowID PanelId = 11001;
    static constexpr wxWindowID CloseButtonId = 11003;

    WindowAbout();
    WindowAbout(wxWindow* parent, wxWindowID id, const wxString& caption,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
    ~WindowAbout() override;

    /// The id, position and style are not used. A required OEM picture, group or style that
    /// is missing throws OEM::OEMError.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
    void createControls();
    void updateControls();

    /// Shows the about window of the OEM's layout type modally (WindowAbout2 for
    /// "Settings/WindowLayoutType" 2, else this one) at 450 x 420 over the parent; the code its
    /// loop ended with. The key is required: without it OEM::OEMError is thrown.
    static int runForLayout(wxWindow* parent);

    void onCloseClick(wxCommandEvent& event);
    void onLinkEnter(wxMouseEvent& event);
    void onLinkLeave(wxMouseEvent& event);
    void onLinkClick(wxCommandEvent& event);

    WXUtils::TransparentText* webLink() const { return FWebLink; }
    WXUtils::TransparentText* emailLink() const { return FEmailLink; }
    wxBitmapButton* closeButton() const { return FCloseButton; }
    WXUtils::TransparentText* closeLabel() const { return FCloseLabel; }

private:
    wxStaticBitmap* FIcon = nullptr;
    WXUtils::TransparentText* FHeaderText = nullptr;
    WXUtils::TransparentText* FTitleText = nullptr;
    WXUtils::TransparentText* FBuildText = nullptr;
    WXUtils::TransparentText* FCompanyText = nullptr;
    WXUtils::TransparentText* FAddressText = nullptr;
    WXUtils::TransparentText* FWebLink = nullptr;
    WXUtils::TransparentText* FEmailLink = nullptr;
    wxPanel* FPanel = nullptr;
    wxStaticBitmap* FLogo = nullptr;
    wxBitmapButton* FCloseButton = nullptr;
    WXUtils::TransparentText* FCloseLabel = nullptr;
    WXUtils::WXPushButtonController FCloseController;

    wxDECLARE_DYNAMIC_CLASS(WindowAbout);
    wxDECLARE_EVENT_TABLE();
};
