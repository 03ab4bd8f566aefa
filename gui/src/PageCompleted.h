// PageCompleted: wizard page 6, the last: opens the folder of the saved files, starts the wizard
// again, or burns the saved files to a disc. Next ends the program.
#pragma once

#include "gui/src/BasePage.h"
#include "gui/wxutils/src/WXPushButtonController.h"

class wxBitmapButton;
namespace WXUtils {
class TransparentPanel;
class TransparentText;
}

class PageCompleted : public BasePage {
public:
    static constexpr wxWindowID PageId = 10700;
    static constexpr wxWindowID LeftAreaId = 10701;
    static constexpr wxWindowID ContentAreaId = 10702;
    static constexpr wxWindowID OpenId = 10703;
    static constexpr wxWindowID RestartId = 10704;
    static constexpr wxWindowID BurnId = 10705;
    static constexpr wxWindowID RightAreaId = 10706;

    PageCompleted() = default;
    /// Only the parent and the size are used.
    PageCompleted(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);

    void CreateControls() override;
    void updateTexts() override;
    /// Burn is enabled only where discs can be recorded.
    void updateControls() override;
    void refreshPage() override { }
    bool isPreviousEnabled() override { return false; }
    /// Refused, also when asked without the button.
    bool onPrevious() override { return false; }

    wxBitmapButton* openButton() const { return FOpen; }
    wxBitmapButton* restartButton() const { return FRestart; }
    wxBitmapButton* burnButton() const { return FBurn; }
    WXUtils::TransparentText* burnCaption() const { return FBurnCaption; }
    WXUtils::TransparentText* infoText() const { return FInfoText; }

    void onOpenResultClick(wxCommandEvent& event);
    void onRestartClick(wxCommandEvent& event);
    void OnButtoncompletedburnClick(wxCommandEvent& event);

private:
    WXUtils::TransparentPanel* FLeftArea = nullptr;
    WXUtils::TransparentPanel* FContentArea = nullptr;
    WXUtils::TransparentPanel* FRightArea = nullptr;
    WXUtils::TransparentText* FInfoText = nullptr;
    wxBitmapButton* FOpen = nullptr;
    WXUtils::TransparentText* FOpenCaption = nullptr;
    wxBitmapButton* FRestart = nullptr;
    WXUtils::TransparentText* FRestartCaption = nullptr;
    wxBitmapButton* FBurn = nullptr;
    WXUtils::TransparentText* FBurnCaption = nullptr;
    WXUtils::WXPushButtonController FOpenController;
    WXUtils::WXPushButtonController FRestartController;
    WXUtils::WXPushButtonController FBurnController;

    wxDECLARE_CLASS(PageCompleted);
    wxDECLARE_EVENT_TABLE();
};
