// TSL::TSLMain: the diagnostics program's only top-level window. A row of command buttons over a
// splitter with the device list and the selected device's six information lines on the left
// and the queue with Start and Cancel on the right. It follows the controller (languages, OEM,
// the set of shown devices) and the queue (operations added, started, finished). GUI thread only.
#pragma once

#include "gui/wxutils/src/GridRowKeys.h"
#include "gui/wxutils/src/WXPushButtonController.h"
#include "tsl/src/Operation/OperationManagerEventHandler.h"
#include "tsl/src/TSLControllerEventHandler.h"
#include "tsl/src/WindowCentring.h"

#include <wx/frame.h>

#include "application/src/Application/UnfinishedFile.h"
#include "tsl/src/CutBackupRecord.h"

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

class wxBitmapButton;
class wxCloseEvent;
class wxCommandEvent;
class wxGrid;
class wxGridEvent;
class wxIdleEvent;
class wxPanel;
class wxSizeEvent;
class wxSplitterWindow;
class wxStaticText;

namespace TSL {

class GridCellRendererOperation;
class GridFocusMark;
class TabRound;
class TSLController;

class TSLMain : public wxFrame, public TSLControllerEventHandler, public OperationManagerEventHandler {
public:
    enum {
        ID_TSLMAIN = 10000,
        ID_TOP_BAR = 10001,
        ID_OPTIONS_PANEL = 10002,
        ID_OPTIONS = 10003,
        ID_DIAGNOSTICS_PANEL = 10004,
        ID_DIAGNOSTICS = 10005,
        ID_BENCHMARK_PANEL = 10006,
        ID_BENCHMARK = 10007,
        ID_REPAIR_PANEL = 10008,
        ID_REPAIR = 10009,
        ID_REPORT_PANEL = 10010,
        ID_REPORT = 10011,
        ID_RESCAN_PANEL = 10012,
        ID_RESCAN = 10013,
        ID_HELP_PANEL = 10014,
        ID_HELP = 10015,
        ID_EXIT_PANEL = 10018,
        ID_EXIT = 10019,
        ID_SPLITTER = 10020,
        ID_DEVICE_PANE = 10021,
        ID_DEVICE_GRID = 10022,
        ID_DEVICE_INFO = 10023,
        ID_OPERATION_PANE = 10024,
        ID_OPERATION_GRID = 10025,
        ID_BUTTON_BAR = 10026,
        ID_START_PANEL = 10027,
        ID_START = 10028,
        ID_CANCEL_PANEL = 10029,
        ID_CANCEL = 10030,
        ID_ABOUT_PANEL = 10031,
        ID_ABOUT = 10036,
    };

    /// The eleven command buttons, in the order of their push-button controllers.
    enum EButton : int {
        bOptions,
        bDiagnostics,
        bBenchmark,
        bRepair,
        bReport,
        bHelp,
        bAbout,
        bRescan,
        bExit,
        bStart,
        bCancel,
        ButtonCount
    };

    TSLMain(const wxString& title, const wxSize& size);
    ~TSLMain() override;

    // TSLControllerEventHandler
    void oemChanged() override;
    void translationChanged() override;
    void configurationChanged() override { }
    void event(const std::string&) override { }
    void controllerTick() override { }
    void onDevicesChanged() override { FRefresh = true; }

    // OperationManagerEventHandler
    void onOperationAdded(const std::string& id) override;
    void onOperationRemoved(const std::string& id) override;
    void onOperationStatusChanged(const std::string& id) override;
    bool onOperationFinished(const std::string& id) override;
    bool onOperationStarting(const std::string& id) override;
    void onAllOperationsFinished() override;

    std::string getSelectedDeviceIdentifier() const;
    void selectDevice(const std::string& identifier);
    void selectDeviceRow(int row);
    void refreshDeviceList();
    void updateDeviceInfo();
    void updateButtons();
    void updateTitle();
    void applyStyles();
    /// After a modal window closed: the window raised, the keys back where they were (else on
    /// the device list).
    void giveFocusBack(wxWindow* focused);
    /// Before a window of the top bar opens: the focus to give back after it, the button that
    /// opens it where the keys pressed that.
    wxWindow* focusBeforeWindow();

    /// Start's question before a run that writes: the text listing each pending writing
    /// operation with its device, empty when none writes.
    std::string writeQuestion() const;
    /// What the user is told after a run in which writes were refused: each refused operation
    /// with its device and the reason the guard found; empty when none was refused.
    /// The message after a run with refused or cut operations; title receives its caption.
    std::string refusalMessage(std::string* title = nullptr) const;
    /// At the start: names the backup image that an earlier run, ended during the backup, left
    /// cut, in a message once this window is shown in its place, and lists that backup as a
    /// cancelled one is listed. The record stays until the user has answered the message.
    void tellIncompleteImage();
    /// The setting that holds the image of the backup running, until its end is told.
    static constexpr const char* IncompleteImageKey = "IncompleteImage";

    bool refreshPending() const { return FRefresh; }
    wxGrid* deviceGrid() const { return FDeviceGrid; }
    wxGrid* operationGrid() const { return FOperationGrid; }
    wxSplitterWindow* splitter() const { return FSplitter; }
    wxBitmapButton* button(EButton which) const { return FButtons[which]; }
    wxStaticText* label(EButton which) const { return FLabels[which]; }
    wxStaticText* infoLine(int index) const { return FInfoLines[size_t(index)]; }

    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnButtonoptClick(wxCommandEvent& event);
    void OnButtondiagClick(wxCommandEvent& event);
    void OnButtonbenchClick(wxCommandEvent& event);
    void OnButtonrepairClick(wxCommandEvent& event);
    void OnButtonreportClick(wxCommandEvent& event);
    void OnButtonrescanClick(wxCommandEvent& event);
    void OnButtonhelpClick(wxCommandEvent& event);
    void OnButtonaboutClick(wxCommandEvent& event);
    void OnButtonexitClick(wxCommandEvent& event);
    void OnButtonstartClick(wxCommandEvent& event);
    void OnButtoncancelClick(wxCommandEvent& event);
    void OnSelectCell(wxGridEvent& event);
    void OnDeviceGridSize(wxSizeEvent& event);
    void OnOperationGridSize(wxSizeEvent& event);
    /// The whole text of the operation row under the pointer becomes the list's tooltip.
    void OnOperationGridMotion(wxMouseEvent& event);
    /// The header and status lines of the operation in the row, as drawn; empty for no row.
    wxString operationRowText(int row) const;
    /// The tooltip of the operation list's rows for the row at the position (in the list's
    /// rows window): the row's whole text, its lines broken so that the tip stays on the screen.
    wxString operationToolTip(const wxPoint& position) const;

private:
    void CreateControls();
    void updateOperationToolTip(const wxPoint& position);
    wxPanel* addButton(wxWindow* parent, wxSizer* row, int panelId, int buttonId, EButton which, bool topBar);
    void runWizard(int category);
    /// Says that no program could open the help's address, over the main window still open.
    static void tellHelpFailed(const std::string& address);
    bool isRunning() const;
    /// Whether the window may close while a run goes on: the user is asked, No the answer a
    /// key press gives.
    bool mayCloseDuringRun();
    /// Where the keys go when the button that had them goes grey: Cancel while a run goes on,
    /// else the operation list, else the device list.
    wxWindow* focusAfterButton() const;
    void setupGrid(wxGrid* grid, int itemHeight);
    /// The operation rows as high as their texts need at the list's width: every row, or those
    /// whose state changed since the last fit.
    void fitOperationRows();
    void saveGeometry();
    void showIncompleteImage();
    /// The image of the backup running is whole or its end has been told: no record is kept.
    void forgetUnfinishedImage();

    TSLController& FController;
    std::array<WXUtils::WXPushButtonController, ButtonCount> FButtonControllers;
    std::array<wxBitmapButton*, ButtonCount> FButtons {};
    std::array<wxStaticText*, ButtonCount> FLabels {};
    std::array<wxPanel*, ButtonCount> FButtonPanels {};
    std::array<wxStaticText*, 6> FInfoLines {};
    wxPanel* FTopBar = nullptr;
    wxSplitterWindow* FSplitter = nullptr;
    wxPanel* FDevicePane = nullptr;
    wxGrid* FDeviceGrid = nullptr;
    wxPanel* FDeviceInfo = nullptr;
    wxPanel* FOperationPane = nullptr;
    wxGrid* FOperationGrid = nullptr;
    wxPanel* FButtonBar = nullptr;
    GridCellRendererOperation* FOperationRenderer = nullptr; // the operation list's, which owns it
    bool FFitAllOperationRows = true;
    std::set<std::string> FOperationRowsToFit; // ids whose state changed since the last fit
    bool FRefresh = true;
    bool FKeysToList = true; // the list takes the keys at the first showing
    std::unique_ptr<WXUtils::GridRowKeys> FDeviceKeys;
    std::unique_ptr<WXUtils::GridRowKeys> FOperationKeys;
    std::unique_ptr<GridFocusMark> FDeviceMark;
    std::unique_ptr<GridFocusMark> FOperationMark;
    std::unique_ptr<TabRound> FTabRound;
    std::unique_ptr<WindowCentring> FCentring; // none when a stored place was restored
    std::vector<std::string> FRefused; // ids of this run's refused operations, in run order
    Application::UnfinishedFile FUnfinishedImage; // the image of the backup running
    CutBackupRecord FCutBackup; // what the report lists of it once the program's end cut it
    bool FClosedDuringRun = false; // a close that could not be refused cancelled the run
    bool FDevicesWritten = false; // this run wrote a device: the list is read again at its end
    std::string FIncompleteImage; // the cut image to tell once the window is in its place

    wxDECLARE_EVENT_TABLE();
};

} // namespace TSL
