// PageWelcome: wizard page 0. The product logo, a title, a subtitle, a description and a start
// hint; where the OEM asks for it, the customer name that the results are saved under, which
// must be given (as one valid file name) before the wizard goes on.
#pragma once

#include "gui/src/BasePage.h"

class wxCommandEvent;
class wxTextCtrl;
namespace WXUtils {
class TransparentBitmap;
class TransparentText;
}

class PageWelcome : public BasePage {
public:
    static constexpr wxWindowID PageId = 10100;
    static constexpr wxWindowID CustomerFieldId = 10101;

    /// Only the parent and the size are used.
    PageWelcome(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);

    void CreateControls() override;
    void updateTexts() override;
    void updateControls() override { }
    void refreshPage() override { }
    bool isNextEnabled() override;

    /// The customer name as stored: trailing white space removed, leading kept.
    static wxString trimmedName(const wxString& text);
    /// A name the results can be saved under: one valid folder name.
    static bool isUsableName(const wxString& name);

    wxTextCtrl* customerField() const { return FCustomerField; }

private:
    void onCustomerNameChanged(wxCommandEvent& event);
    static bool customerNameEnabled();

    WXUtils::TransparentBitmap* FLogo = nullptr;
    WXUtils::TransparentText* FTitle = nullptr;
    WXUtils::TransparentText* FSubTitle = nullptr;
    WXUtils::TransparentText* FDescription = nullptr;
    WXUtils::TransparentText* FCustomerLabel = nullptr;
    wxTextCtrl* FCustomerField = nullptr;
    WXUtils::TransparentText* FStartText = nullptr;

    wxDECLARE_CLASS(PageWelcome);
    wxDECLARE_EVENT_TABLE();
};
