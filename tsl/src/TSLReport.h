// TSL::TSLReport: the diagnostics program's modal report window. It lists every queued
// operation with a checkbox, shows a live preview of the report of the ticked ones (rebuilt at
// most once per whole second of UTC time, keeping its scroll position), saves that report as an
// HTML file with its pictures beside it, and prints it. While open it listens to the queue.
#pragma once

#include "gui/wxutils/src/GridRowKeys.h"
#include "gui/wxutils/src/WXPushButtonController.h"
#include "tsl/src/GridFocusMark.h"
#include "tsl/src/Operation/OperationManagerEventHandler.h"
#include "tsl/src/ReportDocument.h"
#include "tsl/src/TabRound.h"
#include "tsl/src/WindowCentring.h"

#include <wx/dialog.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class wxBitmapButton;
class wxGrid;
class wxGridEvent;
class wxIdleEvent;
class wxPaintEvent;
class wxPanel;
class wxPrintData;
class wxSizeEvent;
class wxStaticText;

namespace TSL {

class GridCellRendererReportSelection;
class ReportHTMLWindow;
class TSLController;

class TSLReport : public wxDialog, public OperationManagerEventHandler {
public:
    enum {
        ID_TSLREPORT = 11000,
        ID_MAIN_PANEL = 11001,
        ID_SELECT_ALL_PANEL = 11002,
        ID_SELECT_ALL = 11003,
        ID_SELECT_NONE = 11004,
        ID_TOGGLE = 11005,
        ID_PREVIEW = 11006,
        ID_SELECTION_LIST = 11007,
        ID_CLOSE = 11008,
        ID_SAVE = 11009,
        ID_PRINT = 11010,
        ID_SELECT_NONE_PANEL = 11012,
        ID_TOGGLE_PANEL = 11013,
        ID_SAVE_PANEL = 11014,
        ID_PRINT_PANEL = 11015,
        ID_CLOSE_PANEL = 11016,
    };

    /// Builds the window over the process's TSLController with one row per queued operation
    /// and registers with the queue. A missing OEM value of the window ends the program through
    /// the fatal-error path.
    explicit TSLReport(wxWindow* parent, const wxSize& size = wxSize(800, 560));
    ~TSLReport() override;

    void updatePreview();
    /// Asks for a file, asks before replacing one, writes the report and its pictures; a
    /// failure is shown with the result code's text and leaves an old report as it was.
    void save();
    void print();
    /// The report of the ticked rows as the file at path, its pictures beside it; the first
    /// failure, after which an old report at path is still whole.
    ErrorCodes::EResult writeReport(const std::string& path);

    /// The report of the ticked rows, its pictures written into folder.
    std::string buildHTML(const std::string& folder);
    std::string exportImage(const std::string& oemPath, const std::string& folder);

    /// Rebuilds the preview when it is out of date and the whole second of the current UTC
    /// time is not that of the last build; true when it did.
    bool refreshPreviewIfDue();

    /// Every row as high as its texts need at the list's width (the item height at least).
    void fitRows();

    void selectAll();
    void selectNone();
    void toggle();
    /// Flips a row's tick.
    void flipRow(int32_t row);
    bool isRowTicked(int32_t row) const;

    /// A row's tick as its text: ticked unless it ends in ":off".
    static bool isTicked(const wxString& text);
    /// The number at the front of the text followed by ":on" or ":off".
    static wxString tickText(const wxString& text, bool ticked);

    // OperationManagerEventHandler
    void onOperationAdded(const std::string& id) override;
    void onOperationRemoved(const std::string& id) override;
    void onOperationStatusChanged(const std::string& id) override;
    bool onOperationFinished(const std::string& id) override;
    bool onOperationStarting(const std::string& id) override;
    void onAllOperationsFinished() override;

    /// What the file selector of a save is asked: its message, the folder and name it proposes
    /// and its filter ("text(*.html)|*.html|...").
    struct FileRequest {
        std::string FMessage;
        std::string FFolder;
        std::string FName;
        std::string FFilter;
    };
    /// The chosen path, empty when cancelled.
    using FileChooser = std::function<std::string(const FileRequest&)>;

    /// Tests give a clock (microseconds since 1970 UTC) and the print settings (a file in
    /// place of a printer).
    void setClock(std::function<uint64_t()> clock);
    void setPrintSetup(std::function<void(wxPrintData&)> setup) { FPrintSetup = std::move(setup); }
    /// Tests answer in place of the toolkit's file selector, which cannot run headless.
    void setFileChooser(FileChooser chooser) { FChooseFile = std::move(chooser); }

    wxGrid* selectionList() const { return FSelectionList; }
    ReportHTMLWindow* preview() const { return FPreview; }
    bool isPreviewOutOfDate() const { return FPreviewOutOfDate; }
    uint64_t lastPreviewTime() const { return FLastPreviewTime; }
    int previewBuildCount() const { return FPreviewBuilds; }
    ReportDocument& document() { return FDocument; }

private:
    void createControls();
    void setupLook();
    /// What has the keys when the window opens: the list, or Close where the list is empty.
    wxWindow* mainControl() const;
    wxPanel* addButton(wxWindow* parent, wxSizer* row, int panelId, int buttonId, size_t index);
    std::string translated(const std::string& id, const Translation::VariableSet& variables) const;
    void setRows(const std::function<bool(bool ticked)>& tick);
    void showFailure(ErrorCodes::EResult result, const std::string& path);

    void OnIdle(wxIdleEvent& event);
    void OnCellLeftClick(wxGridEvent& event);
    /// Space ticks or unticks the highlighted row.
    void OnListKey(wxKeyEvent& event);
    void OnListSize(wxSizeEvent& event);
    /// A frame round the preview while it has the keys (the arrows and page keys scroll it).
    void OnMainPanelPaint(wxPaintEvent& event);
    void OnSelectAll(wxCommandEvent& event);
    void OnSelectNone(wxCommandEvent& event);
    void OnToggle(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnPrint(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);

    TSLController& FController; // not owned
    ReportDocument FDocument;
    std::function<uint64_t()> FClock;
    std::function<void(wxPrintData&)> FPrintSetup;
    FileChooser FChooseFile;
    bool FPreviewOutOfDate = true;
    uint64_t FLastPreviewTime = 0;
    int FPreviewBuilds = 0;
    bool FRowsOutOfDate = true; // a state changed: a row's texts may take another number of lines
    WindowCentring FCentring { *this };
    TabRound FTabRound { *this };

    wxPanel* FMainPanel = nullptr;
    wxStaticText* FListHeader = nullptr;
    wxStaticText* FPreviewHeader = nullptr;
    wxGrid* FSelectionList = nullptr;
    ReportHTMLWindow* FPreview = nullptr;
    GridCellRendererReportSelection* FRenderer = nullptr; // the list's, which owns it
    std::unique_ptr<WXUtils::GridRowKeys> FListKeys;
    std::unique_ptr<GridFocusMark> FListMark;
    // Select all, Select none, Toggle, Save, Print, Close.
    std::array<wxPanel*, 6> FButtonPanels {};
    std::array<wxBitmapButton*, 6> FButtons {};
    std::array<wxStaticText*, 6> FButtonLabels {};
    std::array<WXUtils::WXPushButtonController, 6> FButtonControllers;

    wxDECLARE_EVENT_TABLE();
};

} // namespace TSL
