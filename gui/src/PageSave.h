// PageSave: wizard page 5, where the user watches the kept files being saved: the picture of the
// file just handled, a progress bar with its percent, a status line with the counts, the save
// folder, one list row per finished file, and Stop (when the product shows it). The page owns
// the save driver and asks the out-of-space, write-error and stop questions.
#pragma once

#include "gui/src/BasePage.h"
#include "gui/src/SaveUI.h"
#include "gui/wxutils/src/WXPushButtonController.h"

#include <array>
#include <memory>
#include <string>

class SaveController;
class wxBitmapButton;
class wxFocusEvent;
class wxListCtrl;
class wxStaticBitmap;
class wxWindowDestroyEvent;
namespace WXUtils {
class TransparentText;
}

class PageSave : public BasePage, public SaveUI {
public:
    static constexpr wxWindowID PageId = 10600;
    static constexpr wxWindowID ProgressPanelId = 10601;
    static constexpr wxWindowID FileListId = 10602;
    static constexpr wxWindowID StopId = 10603;
    static constexpr int ColumnCount = 5;
    /// The columns are fitted on rows 1, 21, 41, ... and at the end of the run.
    static constexpr int ColumnFitInterval = 20;

    PageSave();
    /// Only the parent and the size are used.
    PageSave(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style);
    ~PageSave() override;
    /// Lets go of the driver before the children go.
    bool Destroy() override;

    /// The deferred action of entering the page: creates the driver, which starts the run.
    void startSave();

    void CreateControls() override;
    void updateTexts() override;
    void updateControls() override;
    void refreshPage() override { }
    bool isPreviousEnabled() override { return false; }
    /// Refused, also when asked without the button: going back would drop a running save's
    /// driver and start another scan.
    bool onPrevious() override { return false; }
    bool isNextEnabled() override;
    /// Refused while the run goes on, also when asked without the button.
    bool onNext() override { return isNextEnabled(); }
    wxWindow* mainControl() override;

    // SaveUI
    void showItem(const wxBitmap& bitmap) override;
    void fileSaveStarted(const std::string& target) override;
    void saveCompleted() override;
    void saveFailed(ErrorCodes::EResult result) override;
    void fileSaved(KNApp::ScanResultItem* item, const std::string& target) override;
    void fileFailed(
        KNApp::ScanResultItem* item, const std::string& target, ErrorCodes::EResult result) override;
    bool askOutOfSpace() override;
    bool askWriteError() override;
    bool askConfirmCancel() override;
    void fileSaveProgress(const std::string& target) override;

    /// A w by h picture of the bitmap centred on the colour (top-left where it is larger);
    /// invalid for a size that is not positive.
    static wxBitmap compose(const wxBitmap& bitmap, int w, int h, const wxColour& background);

    SaveController* driver() const { return FDriver.get(); }
    int percent() const { return FPercent; }
    wxString statusText() const;
    wxString progressText() const;
    wxString destinationText() const;
    wxListCtrl* fileList() const { return FFileList; }
    wxStaticBitmap* picture() const { return FPicture; }
    wxBitmapButton* stopButton() const { return FStop; }
    wxWindow* progressPanel() const { return FProgressPanel; }
    /// How often the columns were fitted so far.
    int columnFits() const { return FColumnFits; }

private:
    void buildControls();
    void releaseDriver();
    /// The status line of a running file, with the counts, throughput and time left.
    void showActiveStatus(const std::string& target);
    /// The status line of an ended run.
    void showEndStatus(const char* some, const char* none, ErrorCodes::EResult result);
    void runEnded();
    /// Appends a row and keeps the widest text of each column.
    long appendRow(const std::string& target, const std::array<wxString, ColumnCount>& cells);
    /// The source as the device page named it.
    std::string sourceName();
    /// Sets the first count columns to the widest text seen in them (or their header).
    void fitColumns(int count);
    void updateProgress();
    void paintProgressBar(wxDC& dc);
    void OnDestroy(wxWindowDestroyEvent& event);
    void OnProgressEraseBackground(wxEraseEvent& event);
    void OnProgressPaint(wxPaintEvent& event);
    void onListFocus(wxFocusEvent& event);
    void OnStopClick(wxCommandEvent& event);

    wxStaticBitmap* FPicture = nullptr;
    WXUtils::TransparentText* FProgressPrefix = nullptr;
    wxPanel* FProgressPanel = nullptr;
    WXUtils::TransparentText* FProgressText = nullptr;
    WXUtils::TransparentText* FStatusPrefix = nullptr;
    WXUtils::TransparentText* FStatusText = nullptr;
    WXUtils::TransparentText* FDestinationPrefix = nullptr;
    WXUtils::TransparentText* FDestinationText = nullptr;
    wxListCtrl* FFileList = nullptr;
    // The list's current row when the keyboard left it, current again when it comes back.
    long FKeyboardRow = 0;
    wxBitmapButton* FStop = nullptr;
    WXUtils::WXPushButtonController FStopController;
    std::unique_ptr<SaveController> FDriver;
    int FPercent = 0;
    std::array<int, ColumnCount> FWidest {};
    std::string FSourceName;
    int FColumnFits = 0;

    wxDECLARE_DYNAMIC_CLASS(PageSave);
    wxDECLARE_EVENT_TABLE();
};
