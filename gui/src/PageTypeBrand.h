// PageTypeBrand: wizard page 1. Four category toggles (image, video, music, other), the camera
// brand list and the switch for rebuilding fragmented files, which warns once per visit. Every
// choice is stored in the controller at once; Next needs a brand and a category.
#pragma once

#include "gui/src/BasePage.h"
#include "gui/wxutils/src/WXToggleButtonController.h"

#include <memory>

class wxBitmapButton;
class wxBoxSizer;
class wxCheckBox;
class wxCommandEvent;
class wxGrid;
class wxGridEvent;
class wxKeyEvent;
namespace WXUtils {
class GridRowKeys;
class TransparentText;
}

class PageTypeBrand : public BasePage {
public:
    static constexpr wxWindowID PageId = 10200;
    static constexpr wxWindowID ButtonImageId = 10201;
    static constexpr wxWindowID ButtonVideoId = 10202;
    static constexpr wxWindowID ButtonMusicId = 10203;
    static constexpr wxWindowID ButtonOtherId = 10204;
    static constexpr wxWindowID BrandGridId = 10205;
    static constexpr wxWindowID CheckFragmentedId = 10206;

    PageTypeBrand();
    /// Only the parent and the size are used.
    PageTypeBrand(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);
    ~PageTypeBrand() override;

    void CreateControls() override;
    void updateTexts() override;
    void updateControls() override { }
    void refreshPage() override;
    bool isNextEnabled() override;
    /// The first category shown, else the brand list.
    wxWindow* mainControl() override;

    /// Whether the OEM asks for videos alone (a true bool "Settings/VideoOnly").
    static bool videoOnly();

    void onButtonImage(wxCommandEvent& event);
    void onButtonVideo(wxCommandEvent& event);
    void onButtonMusic(wxCommandEvent& event);
    void onButtonOther(wxCommandEvent& event);
    void onFragmentedChecked(wxCommandEvent& event);
    void onBrandSelected(wxGridEvent& event);

    wxGrid* brandGrid() const { return FBrandGrid; }
    wxCheckBox* fragmentedCheck() const { return FCheckFragmented; }
    wxBitmapButton* categoryButton(int category) const;
    WXUtils::WXToggleButtonController& categoryToggle(int category);

private:
    WXUtils::TransparentText* FLabelSelectFileTypes = nullptr;
    wxBitmapButton* FButtonImage = nullptr;
    WXUtils::TransparentText* FLabelImage = nullptr;
    wxBitmapButton* FButtonVideo = nullptr;
    WXUtils::TransparentText* FLabelVideo = nullptr;
    wxBitmapButton* FButtonMusic = nullptr;
    WXUtils::TransparentText* FLabelMusic = nullptr;
    wxBitmapButton* FButtonOther = nullptr;
    WXUtils::TransparentText* FLabelOther = nullptr;
    wxBoxSizer* FFragmentedSizer = nullptr;
    wxCheckBox* FCheckFragmented = nullptr;
    WXUtils::TransparentText* FLabelFragmented = nullptr;
    WXUtils::TransparentText* FLabelSelectBrand = nullptr;
    wxGrid* FBrandGrid = nullptr;
    WXUtils::WXToggleButtonController FToggleImage;
    WXUtils::WXToggleButtonController FToggleVideo;
    WXUtils::WXToggleButtonController FToggleMusic;
    WXUtils::WXToggleButtonController FToggleOther;
    bool FFragmentedWarningAccepted = false;

    /// Stores the category with the value its toggle flipped to.
    void storeCategory(int category);
    WXUtils::TransparentText* categoryLabel(int category) const;
    /// Left and Right go from category to category, Return goes on.
    void onCategoryKey(wxKeyEvent& event);

    std::unique_ptr<WXUtils::GridRowKeys> FRowKeys;

    /// Set while the page refills its list: the grid then moves its cursor on its own.
    bool FFilling = false;

    wxDECLARE_DYNAMIC_CLASS(PageTypeBrand);
    wxDECLARE_EVENT_TABLE();
};
