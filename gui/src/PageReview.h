// PageReview: wizard page 3. The choices of the earlier pages in four rounded boxes (data
// categories, device, camera brand, save folder) and a button that chooses another save folder.
// A save folder on the device to be searched is refused and holds Next back.
#pragma once

#include "gui/src/BasePage.h"
#include "gui/wxutils/src/WXPushButtonController.h"

#include <functional>
#include <string>

class wxBitmapButton;
class wxCommandEvent;
class wxPaintEvent;
class wxStaticBitmap;
class wxStaticText;
namespace WXUtils {
class GradientPanel;
class TransparentPanel;
class TransparentText;
}

class PageReview : public BasePage {
public:
    static constexpr wxWindowID PageId = 10300;
    static constexpr wxWindowID LeftAreaId = 10301;
    static constexpr wxWindowID MainAreaId = 10302;
    static constexpr wxWindowID CategoryBoxId = 10303;
    static constexpr wxWindowID DeviceBoxId = 10304;
    static constexpr wxWindowID BrandBoxId = 10305;
    static constexpr wxWindowID DestinationBoxId = 10306;
    static constexpr wxWindowID RightAreaId = 10307;
    static constexpr wxWindowID DestinationButtonId = 10308;

    PageReview() = default;
    /// Only the parent and the size are used.
    PageReview(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);

    void CreateControls() override;
    void updateTexts() override;
    void updateControls() override { }
    void refreshPage() override;
    /// False while the save folder lies on the selected device (or that cannot be told).
    bool isNextEnabled() override;

    /// The folder in the destination line, shortened to its width.
    void showDestination(const std::string& path);
    /// The path as shown in that width: unchanged when it fits or has at most 15 characters,
    /// else its first three characters, "..." and as much of its end as fits.
    static wxString shortened(
        const wxString& path, int width, const std::function<int(const wxString&)>& measure);

    void onDestinationClick(wxCommandEvent& event);
    void paintBox(wxPaintEvent& event);

    wxStaticText* categoryText() const { return FCategoryText; }
    wxStaticText* deviceText() const { return FDeviceText; }
    wxStaticText* brandText() const { return FBrandText; }
    wxStaticText* destinationText() const { return FDestinationText; }
    wxStaticBitmap* categoryIcon(int category) const { return FCategoryIcons[category]; }
    wxBitmapButton* destinationButton() const { return FDestinationButton; }

private:
    /// The right area as wide as its configured width or the label under its button.
    void fitRightArea();
    WXUtils::GradientPanel* FLeftArea = nullptr;
    WXUtils::GradientPanel* FMainArea = nullptr;
    WXUtils::GradientPanel* FRightArea = nullptr;
    int FRightAreaWidth = 0;
    WXUtils::TransparentPanel* FCategoryBox = nullptr;
    WXUtils::TransparentPanel* FDeviceBox = nullptr;
    WXUtils::TransparentPanel* FBrandBox = nullptr;
    WXUtils::TransparentPanel* FDestinationBox = nullptr;
    wxStaticText* FCategoryPrefix = nullptr;
    wxStaticText* FDevicePrefix = nullptr;
    wxStaticText* FBrandPrefix = nullptr;
    wxStaticText* FDestinationPrefix = nullptr;
    wxStaticText* FCategoryText = nullptr;
    wxStaticText* FDeviceText = nullptr;
    wxStaticText* FBrandText = nullptr;
    wxStaticText* FDestinationText = nullptr;
    wxStaticBitmap* FCategoryIcons[4] = {};
    wxStaticBitmap* FDeviceIcon = nullptr;
    wxStaticBitmap* FBrandIcon = nullptr;
    wxStaticBitmap* FDestinationIcon = nullptr;
    wxBitmapButton* FDestinationButton = nullptr;
    WXUtils::WXPushButtonController FDestinationButtonLook;
    WXUtils::TransparentText* FDestinationButtonText = nullptr;

    wxDECLARE_DYNAMIC_CLASS(PageReview);
    wxDECLARE_EVENT_TABLE();
};
