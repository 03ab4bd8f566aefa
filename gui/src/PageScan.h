// PageScan: wizard page 4, where the user watches the scan: a strip of thumbnails of what was
// found, a preview of the selected file, a progress bar with its line of text, the meta
// information of the hovered or selected file, and Pause, Resume and Stop. The page owns the
// scan driver, ticks it, and keeps the wizard here until the scan has ended.
#pragma once

#include "gui/src/BasePage.h"
#include "gui/src/ScanUI.h"
#include "gui/wxutils/src/WXPushButtonController.h"

#include <wx/scrolwin.h>

#include <memory>
#include <utility>
#include <vector>

class ScanController;
class wxBitmapButton;
class wxStaticBitmap;
class wxWindowDestroyEvent;
namespace WXUtils {
class TransparentPanel;
class TransparentText;
}

class PageScan : public BasePage, public ScanUI {
public:
    static constexpr wxWindowID PageId = 10500;
    static constexpr wxWindowID PreviewPanelId = 10502;
    static constexpr wxWindowID ProgressPanelId = 10503;
    static constexpr wxWindowID SplitterId = 10504;
    static constexpr wxWindowID InfoPanelId = 10505;
    static constexpr wxWindowID PauseId = 10506;
    static constexpr wxWindowID ResumeId = 10507;
    static constexpr wxWindowID StopId = 10508;
    static constexpr wxWindowID InfoScrollId = 10509;
    static constexpr int InfoRows = 8;

    PageScan();
    /// Only the parent and the size are used.
    PageScan(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);
    ~PageScan() override;
    /// Detaches the driver before the children go.
    bool Destroy() override;

    /// The deferred action of entering the page: creates the driver, which starts the scan.
    void startScan();

    void CreateControls() override;
    void updateTexts() override;
    void updateControls() override;
    void refreshPage() override;
    bool isPreviousEnabled() override;
    bool isNextEnabled() override;
    bool onPrevious() override;
    /// Refused until the scan has ended, also when asked without the button.
    bool onNext() override { return isNextEnabled(); }
    void tick() override;
    wxWindow* mainControl() override;

    // ScanUI
    void showItemInfo(KNApp::ScanResultItem* item) override;
    void setPreview(const wxBitmap& bitmap) override;
    WXUtils::WXThumbnails* thumbnails() override { return FThumbnails; }

    /// The progress line for a percent and a state word ("ScanActive" ...).
    void setProgress(int percent, const char* state);
    /// The progress bar as high as its line needs at its width.
    void fitProgressLine();
    /// The size the preview is shown in within a client area; (0, 0) when it is hidden.
    static wxSize previewSize(const wxSize& picture, const wxSize& client);
    void drawPreview();

    ScanController* driver() const { return FDriver.get(); }
    int progress() const { return FProgress; }
    wxString progressText() const;
    const char* progressState() const { return FProgressState; }
    wxStaticBitmap* previewPicture() const { return FPreviewPicture; }
    wxWindow* progressPanel() const { return FProgressPanel; }
    WXUtils::TransparentText* progressLabel() const { return FProgressLabel; }
    wxBitmapButton* pauseButton() const { return FPause; }
    wxBitmapButton* resumeButton() const { return FResume; }
    wxBitmapButton* stopButton() const { return FStop; }
    WXUtils::TransparentText* infoHeader() const { return FInfoHeader; }
    wxScrolledWindow* infoScroll() const { return FInfoScroll; }
    const std::vector<std::pair<WXUtils::TransparentText*, WXUtils::TransparentText*>>& infoRows() const
    {
        return FInfoRows;
    }

private:
    void buildControls();
    void releaseDriver();
    void paintProgressBar(wxDC& dc);
    void OnDestroy(wxWindowDestroyEvent& event);
    void OnProgressPaint(wxPaintEvent& event);
    void OnProgressEraseBackground(wxEraseEvent& event);
    void OnBitmapbuttonpauseClick(wxCommandEvent& event);
    void OnBitmapbuttonresumeClick(wxCommandEvent& event);
    void OnBitmapbuttonstopClick(wxCommandEvent& event);

    WXUtils::WXThumbnails* FThumbnails = nullptr;
    WXUtils::TransparentPanel* FPreviewPanel = nullptr;
    wxStaticBitmap* FPreviewPicture = nullptr;
    wxPanel* FProgressPanel = nullptr;
    WXUtils::TransparentText* FProgressLabel = nullptr;
    wxPanel* FSplitter = nullptr;
    wxScrolledWindow* FInfoScroll = nullptr;
    WXUtils::TransparentPanel* FInfoPanel = nullptr;
    WXUtils::TransparentText* FInfoHeader = nullptr;
    WXUtils::TransparentText* FInfoLabels[InfoRows] {};
    WXUtils::TransparentText* FInfoValues[InfoRows] {};
    wxBitmapButton* FPause = nullptr;
    wxBitmapButton* FResume = nullptr;
    wxBitmapButton* FStop = nullptr;
    std::unique_ptr<ScanController> FDriver;
    bool FPreviewChanged = false;
    wxBitmap FPreview;
    int FProgress = 0;
    const char* FProgressState = "ScanInactive";
    WXUtils::WXPushButtonController FPauseController;
    WXUtils::WXPushButtonController FResumeController;
    WXUtils::WXPushButtonController FStopController;
    std::vector<std::pair<WXUtils::TransparentText*, WXUtils::TransparentText*>> FInfoRows;

    wxDECLARE_DYNAMIC_CLASS(PageScan);
    wxDECLARE_EVENT_TABLE();
};
