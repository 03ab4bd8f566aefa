// WindowBurn: the modal window that burns the saved files of a recovery onto CD, DVD or BD.
// It lists the machine's recorders, lets the user pick one and press Start, then follows its
// BurnController (ticked by the window's timer) through the discs the files need: state,
// counters and the write progress, a message when no file fits the disc, and a closing message
// once everything is written or the burn failed. The window is used once.
#pragma once

#include "discrec/src/BurnController.h"
#include "discrec/src/BurnUI.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "gui/wxutils/src/WXPushButtonController.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class wxBitmapButton;
class wxEraseEvent;
class wxGrid;
class wxGridEvent;
class wxPaintEvent;
class wxPanel;
namespace Translation {
class VariableSet;
}
namespace WXUtils {
class GradientPanel;
class TransparentBitmap;
class TransparentText;
}

class WindowBurn : public wxDialog, public BurnUI {
public:
    static constexpr wxWindowID WindowId = 10900;
    static constexpr wxWindowID GridId = 10901;
    static constexpr wxWindowID StartId = 10902;
    static constexpr wxWindowID CancelId = 10903;
    static constexpr wxWindowID ProgressPanelId = 10904;
    static constexpr wxWindowID PanelId = 10905;

    /// Bytes a CD and a DVD take (333000 and 2295104 sectors of 2048 bytes).
    static constexpr uint64_t CDBytes = 681984000;
    static constexpr uint64_t DVDBytes = 4700372992;

    /// Creates no window.
    WindowBurn();
    /// The id, position and style are fixed (10900, centred, caption without close box).
    WindowBurn(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
        const wxSize& size, long style);
    WindowBurn(wxWindow* parent, const wxString& caption, const wxSize& size);
    ~WindowBurn() override;

    /// Shows the window and runs the burn until the window closes; true when every file was
    /// written.
    bool run();

    void stateChanged(BurnController::EState state) override;
    void writeProgress(int32_t percent) override;
    void mediaTooSmall(uint64_t minimumSize) override;

    /// The controller's counters as the window's texts see them.
    static void burnVariables(const BurnController& controller, Translation::VariableSet& variables);

    wxGrid* recorderGrid() const { return FRecorderGrid; }
    wxBitmapButton* startButton() const { return FStartButton; }
    wxBitmapButton* cancelButton() const { return FCancelButton; }
    wxPanel* progressPanel() const { return FProgressPanel; }
    WXUtils::TransparentText* statusText() const { return FStatusText; }
    WXUtils::TransparentText* progressText() const { return FProgressText; }
    BurnController* controller() const { return FController.get(); }
    int progress() const { return FProgress; }

protected:
    /// The controller over the saved files of the program's scan result (tests give others).
    virtual std::unique_ptr<BurnController> createController();
    /// The recorder checks repaint the grid through this (tests count them).
    virtual void repaintRecorders();
    void checkRecorderStates();

private:
    void createControls();
    void updateControls();
    void applyLook();
    void paintProgress(wxDC& dc);
    /// Ends the modal loop once the nested handlers are done.
    void finish();

    void onClose(wxCloseEvent& event);
    void onSize(wxSizeEvent& event);
    void onIdle(wxIdleEvent& event);
    void onSelectCell(wxGridEvent& event);
    void onStart(wxCommandEvent& event);
    void onCancel(wxCommandEvent& event);
    void onTick(wxTimerEvent& event);
    void onEraseProgress(wxEraseEvent& event);
    void onPaintProgress(wxPaintEvent& event);

    WXUtils::GradientPanel* FPanel = nullptr;
    WXUtils::TransparentBitmap* FPicture = nullptr;
    WXUtils::TransparentText* FHeaderText = nullptr;
    wxGrid* FRecorderGrid = nullptr;
    wxBitmapButton* FStartButton = nullptr;
    WXUtils::TransparentText* FStartCaption = nullptr;
    wxBitmapButton* FCancelButton = nullptr;
    WXUtils::TransparentText* FCancelCaption = nullptr;
    WXUtils::TransparentText* FStatusText = nullptr;
    WXUtils::TransparentText* FStatsLine1Text = nullptr;
    WXUtils::TransparentText* FStatsLine2Text = nullptr;
    wxPanel* FProgressPanel = nullptr;
    WXUtils::TransparentText* FProgressText = nullptr;
    wxTimer FTimer;
    uint64_t FLastRecorderCheck = 0; // microseconds since 1970, UTC
    std::unique_ptr<BurnController> FController;
    std::map<std::string, int> FRecorderStates; // recorder id -> media load state last seen
    bool FCancelRequested = false;
    int FProgress = 0;
    WXUtils::WXPushButtonController FStartButtonController;
    WXUtils::WXPushButtonController FCancelButtonController;

    wxDECLARE_DYNAMIC_CLASS(WindowBurn);
    wxDECLARE_EVENT_TABLE();
};
