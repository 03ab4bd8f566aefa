// WindowAbout2: the compact about window of layout type 2. Icon and logo on top, the close
// button below them, the middle panel, and the header, web and e-mail lines at the bottom; the
// same pictures, texts and links as WindowAbout.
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

class WindowAbout2 : public wxDialog {
public:
    static constexpr wxWindowID WindowId = 11300;
    static constexpr wxWindowID CloseButtonId = 11302;
    static constexpr wxWindowID PanelId = 11303;

    WindowAbout2();
    WindowAbout2(wxWindow* parent, wxWindowID id, const wxString& caption,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
    ~WindowAbout2() override;

    /// The id, position and style are not used. A required OEM picture, group or style that
    /// is missing throws OEM::OEMError.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
    void createControls();
    void updateControls();

    void onCloseClick(wxCommandEvent& event);
    void onLinkEnter(wxMouseEvent& event);
    void onLinkLeave(wxMouseEvent& event);
    void onLinkClick(wxCommandEvent& event);

    WXUtils::TransparentText* webLink() const { return FWebLink; }
    WXUtils::TransparentText* emailLink() const { return FEmailLink; }
    wxBitmapButton* closeButton() const { return FCloseButton; }

private:
    wxStaticBitmap* FIcon = nullptr;
    wxStaticBitmap* FLogo = nullptr;
    wxBitmapButton* FCloseButton = nullptr;
    WXUtils::TransparentText* FCloseLabel = nullptr;
    wxPanel* FPanel = nullptr;
    WXUtils::TransparentText* FHeaderText = nullptr;
    WXUtils::TransparentText* FWebLink = nullptr;
    WXUtils::TransparentText* FEmailLink = nullptr;
    WXUtils::WXPushButtonController FCloseController;

    wxDECLARE_DYNAMIC_CLASS(WindowAbout2);
    wxDECLARE_EVENT_TABLE();
};
