/*
 * Shows a save run: a picture, a progress bar, a status line and a list with a row for each file
 * reported as saved or failed. startSave creates the SaveController that FDriver owns; the report
 * methods, from fileSaveStarted to saveFailed, turn events into text with the counts that
 * KNController holds. fileSaved and fileFailed add a row and then update FPercent, which the bar
 * and the status line read. updateTexts has to run before rows arrive, as it inserts the columns.
 * The driver is given a pointer to the page, so it is released before the page goes.
 */
#include "gui/src/PageSave.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Utils/TextFormat.h"
#include "gui/src/KNController.h"
#include "gui/src/SaveController.h"
#include "gui/wxutils/src/OEMLook.h"
#include "gui/wxutils/src/TabStops.h"
#include "gui/wxutils/src/TransparentText.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(PageSave, BasePage);

// clang-format off
wxBEGIN_EVENT_TABLE(PageSave, BasePage)
    EVT_WINDOW_DESTROY(PageSave::OnDestroy)
    EVT_BUTTON(PageSave::StopId, PageSave::OnStopClick)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{

    KNController& controller() { return *KNController::instance; }

    wxString fromUTF8(const std::string& text) { return wxString::FromUTF8(text); }

    /// The file name shown for a target: what follows its last '/', control bytes made visible.
    wxString shownName(const std::string& target)
    {
        return fromUTF8(Utils::displayText(Files::fileNameOf(target)));
    }

    // The order is the column number, shared by the headers, the cells given to appendRow and
    // FWidest.
    const char* const ColumnIds[PageSave::ColumnCount]
        = { "PageSave.FileListColumnFileName", "PageSave.FileListColumnStatus", "PageSave.FileListColumnSize",
              "PageSave.FileListColumnProperties", "PageSave.FileListColumnDevice" };

    // Room beside a cell's text, as the list leaves it when it fits a column itself.
    constexpr int CellMargin = 16;

} // namespace

PageSave::PageSave() = default;

PageSave::PageSave(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize& size, long)
{
    // Command events from the page's controls stop here instead of climbing to the parent window,
    // so a click on Stop is handled by this page's own table.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    BasePage::Create(parent, PageId, wxDefaultPosition, size,
        wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    SetName("PageSave");
    buildControls();
    CentreOnParent(wxBOTH);
}

PageSave::~PageSave() { releaseDriver(); }

// The driver ends before the base class starts to take the window down, instead of waiting for the
// destructor.
bool PageSave::Destroy()
{
    releaseDriver();
    return BasePage::Destroy();
}

// May be called repeatedly: reset on an empty pointer does nothing, so Destroy, OnDestroy and the
// destructor can each call it.
void PageSave::releaseDriver() { FDriver.reset(); }

// Puts the picture at the left and the rest in a column beside it. In that column the list's line
// alone has a weight, so extra height goes to the list.
void PageSave::buildControls()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(row, 1, wxEXPAND | wxALL, 5);
    FPicture = new wxStaticBitmap(
        this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    row->Add(FPicture, 0, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    row->Add(column, 1, wxEXPAND | wxALL, 5);

    auto text = [&](wxWindow* parent, const char* name, long style = 0) {
        return new WXUtils::TransparentText(parent, wxID_STATIC, wxGetTranslation(name), wxDefaultPosition,
            wxDefaultSize, style, "staticText");
    };
    FProgressPrefix = text(this, "LabelSaveProgressPrefix");
    column->Add(FProgressPrefix, 0, wxALL, 5);
    // The panel is the bar itself, painted by the handlers bound below. FProgressText is its child
    // and fills its width without autoresize, so the text stays centred as the number changes.
    FProgressPanel = new wxPanel(
        this, ProgressPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    WXUtils::noTabStop(*FProgressPanel);
    column->Add(FProgressPanel, 0, wxEXPAND | wxALL, 5);
    auto* progressBox = new wxBoxSizer(wxHORIZONTAL);
    FProgressPanel->SetSizer(progressBox);
    FProgressText = text(FProgressPanel, "LabelProgress",
        wxALIGN_CENTRE_HORIZONTAL | wxALIGN_CENTRE_VERTICAL | wxST_NO_AUTORESIZE);
    progressBox->Add(FProgressText, 1, wxALIGN_CENTER_VERTICAL, 5);

    FStatusPrefix = text(this, "LabelSaveStatusPrefix");
    column->Add(FStatusPrefix, 0, wxALL, 5);
    auto* statusLine = new wxBoxSizer(wxHORIZONTAL);
    column->Add(statusLine, 0, wxALL, 5);
    statusLine->Add(5, 5, 0, 0, 0);
    FStatusText = text(this, "LabelSaveStatus");
    statusLine->Add(FStatusText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    FDestinationPrefix = text(this, "LabelSaveDestinationPrefix");
    column->Add(FDestinationPrefix, 0, wxALL, 5);
    auto* destinationLine = new wxBoxSizer(wxHORIZONTAL);
    column->Add(destinationLine, 0, wxALL, 5);
    destinationLine->Add(5, 5, 0, 0, 0);
    FDestinationText = text(this, "LabelSaveDestination");
    destinationLine->Add(FDestinationText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* listLine = new wxBoxSizer(wxHORIZONTAL);
    column->Add(listLine, 1, wxEXPAND, 0);
    FFileList = new wxListCtrl(
        this, FileListId, wxDefaultPosition, wxSize(100, 100), wxLC_REPORT, wxDefaultValidator, "listCtrl");
    listLine->Add(FFileList, 1, wxEXPAND | wxALL, 5);
    // The list frames its current row whether it has the keyboard or not: a row is current only
    // while it has it, so that the frame shows where the keyboard is.
    FFileList->Bind(wxEVT_SET_FOCUS, &PageSave::onListFocus, this);
    FFileList->Bind(wxEVT_KILL_FOCUS, &PageSave::onListFocus, this);
    FStop = new wxBitmapButton(this, StopId, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
        wxDefaultValidator, "button");
    listLine->Add(FStop, 0, wxALIGN_BOTTOM | wxALL, 5);

    FProgressPanel->Bind(wxEVT_ERASE_BACKGROUND, &PageSave::OnProgressEraseBackground, this);
    FProgressPanel->Bind(wxEVT_PAINT, &PageSave::OnProgressPaint, this);
    FPicture->Hide();
}

// ---- page protocol ----

void PageSave::startSave()
{
    // A second call does nothing, even after the run has ended, because FDriver stays set until
    // the page is released. One page serves one run.
    if (FDriver)
        return;
    FDriver = std::make_unique<SaveController>(this);
    updateControls();
}

void PageSave::CreateControls()
{
    KNController& program = controller();
    const OEM::Group& oem = program.getOEM();
    const KNApp::ScanResultSetup& setup = program.scanResultSetup();
    const wxSize thumbnail(setup.FThumbWidth, setup.FThumbHeight);
    FPicture->SetSize(thumbnail);
    // Equal minimum and maximum hold the picture at thumbnail size, whatever the size of the
    // bitmap given to showItem.
    FPicture->SetMinSize(thumbnail);
    FPicture->SetMaxSize(thumbnail);

    program.applyControlStyle(this, "Main");
    for (WXUtils::TransparentText* prefix : { FProgressPrefix, FStatusPrefix, FDestinationPrefix })
        program.applyControlStyle(prefix, "GenericPrefix");
    program.applyControlStyle(FProgressText, "ProgressBar");
    program.applyControlStyle(FProgressPanel, "Main");
    // The bar's text starts empty and does not size itself: the bar is one line of it high.
    FProgressText->SetMinSize(wxSize(-1, FProgressText->GetTextExtent("100 %").GetHeight() + 5));
    program.applyControlStyle(FStatusText, "GenericText");
    program.applyControlStyle(FDestinationText, "GenericText");

    FStopController.attach(FStop);
    FStopController.setGraphics(oem.group("UI/Graphics/PageSave/ButtonStop"));
    // Stop is shown for a boolean true alone; a value of another type hides it.
    const OEM::Variant& show = oem.value("Settings/ShowStopSave").content();
    FStop->Show(show.type() == OEM::vtBool && show.asBool());
    Layout();
}

void PageSave::updateTexts()
{
    KNController& program = controller();
    FProgressText->SetLabel(wxEmptyString);
    FProgressPrefix->SetLabel(program.text("PageScan.LabelProgressPrefix"));
    FStatusPrefix->SetLabel(program.text("PageScan.LabelStatusPrefix"));
    FDestinationPrefix->SetLabel(program.text("PageScan.LabelDestinationPrefix"));
    // The first call inserts the columns. Later calls change just the header text, as the item
    // mask says, so rows, widths and alignment stay.
    const bool insert = FFileList->GetColumnCount() == 0;
    for (int column = 0; column < ColumnCount; ++column) {
        const wxString header = program.text(ColumnIds[column]);
        if (insert) {
            FFileList->InsertColumn(column, header, wxLIST_FORMAT_LEFT, -1);
        } else {
            wxListItem item;
            item.SetMask(wxLIST_MASK_TEXT);
            item.SetText(header);
            FFileList->SetColumn(column, item);
        }
    }
    FDestinationText->SetLabel(fromUTF8(Utils::displayText(program.getSaveDirectory())));
    Layout();
}

void PageSave::updateControls() { FStop->Enable(controller().isSaving()); }

wxWindow* PageSave::mainControl() { return FFileList; }

// isSaving is false both before a run and after it. FDriver tells the two apart: it is empty until
// startSave, so Next stays off until a run has ended.
bool PageSave::isNextEnabled() { return FDriver && !controller().isSaving(); }

// ---- status ----

void PageSave::showActiveStatus(const std::string& target)
{
    // The text picks the variables it needs from this set. One failed file is enough to switch to
    // the wording for errors.
    KNController& program = controller();
    Translation::VariableSet variables;
    variables.setUInt("FileCount", uint32_t(program.getTotalCount()));
    variables.setUInt("FilesSaved", uint32_t(program.getSavedCount()));
    variables.setUInt("FilesFailed", uint32_t(program.getFailedCount()));
    variables.set("FullFileName", Utils::displayText(target));
    variables.set("FileName", Utils::displayText(Files::fileNameOf(target)));
    variables.setInt("Progress", FPercent);
    // Without a driver the rate is 0 and the time left is -1, for unknown. The sign is tested
    // before the cast below, as -1 would become a huge unsigned number.
    const uint64_t rate = FDriver ? FDriver->bytesPerSecond() : 0;
    const int64_t left = FDriver ? FDriver->secondsLeft() : -1;
    variables.setUInt64("BytesPerSecond", rate);
    // Empty until the run has something to go on.
    if (left >= 0)
        variables.setUInt64("SecondsLeft", uint64_t(left));
    else
        variables.set("SecondsLeft", "");
    FStatusText->SetLabel(
        program.text(program.getFailedCount() > 0 ? "PageSave.LabelSaveStatusActiveSomeErrors"
                                                  : "PageSave.LabelSaveStatusActiveNoErrors",
            variables));
}

// some is the text id used once a file has failed, none the id used otherwise: with 3 failures,
// saveCompleted shows LabelSaveStatusCompletedSomeErrors. ErrorCode is set just for a result other
// than resOK, so the texts for a completed run cannot count on it.
void PageSave::showEndStatus(const char* some, const char* none, ErrorCodes::EResult result)
{
    KNController& program = controller();
    Translation::VariableSet variables;
    variables.setUInt("FileCount", uint32_t(program.getTotalCount()));
    variables.setUInt("FilesSaved", uint32_t(program.getSavedCount()));
    variables.setUInt("FilesFailed", uint32_t(program.getFailedCount()));
    if (result != ErrorCodes::resOK)
        variables.setResult("ErrorCode", result);
    FStatusText->SetLabel(program.text(program.getFailedCount() > 0 ? some : none, variables));
}

void PageSave::fileSaveStarted(const std::string& target) { showActiveStatus(target); }

// Refreshes the status line alone. The percentage and the bar move when a file ends, through
// updateProgress.
void PageSave::fileSaveProgress(const std::string& target) { showActiveStatus(target); }

void PageSave::saveCompleted()
{
    showEndStatus("PageSave.LabelSaveStatusCompletedSomeErrors", "PageSave.LabelSaveStatusCompletedNoErrors",
        ErrorCodes::resOK);
    runEnded();
}

void PageSave::saveFailed(ErrorCodes::EResult result)
{
    showEndStatus(
        "PageSave.LabelSaveStatusFailedSomeErrors", "PageSave.LabelSaveStatusFailedNoErrors", result);
    runEnded();
}

// Common end of both outcomes. It runs after the end status is set, so the window dump is
// requested with the final text in place.
void PageSave::runEnded()
{
    fitColumns(ColumnCount);
    KNController& program = controller();
    // isNextEnabled is false while isSaving holds, so the controller must already report the run
    // as over for Next to come on here.
    program.updateControls();
    // Scripts that drive the program see Next come on.
    program.requestWindowDump();
}

wxString PageSave::statusText() const { return FStatusText->GetLabel(); }

wxString PageSave::progressText() const { return FProgressText->GetLabel(); }

wxString PageSave::destinationText() const { return FDestinationText->GetLabel(); }

// ---- picture ----

wxBitmap PageSave::compose(const wxBitmap& bitmap, int w, int h, const wxColour& background)
{
    // A bad size or picture gives a null bitmap, which showItem takes as the sign to hide.
    if (w <= 0 || h <= 0 || !bitmap.IsOk())
        return wxBitmap();
    wxBitmap picture(w, h);
    wxMemoryDC dc(picture);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(background));
    dc.DrawRectangle(0, 0, w, h);
    // A smaller picture is centred: 100 by 60 in 160 by 120 goes to x = 30, y = 30. A larger one
    // starts at 0 and is cut at the right or bottom, as nothing is scaled.
    const int x = bitmap.GetWidth() < w ? (w - bitmap.GetWidth()) / 2 : 0;
    const int y = bitmap.GetHeight() < h ? (h - bitmap.GetHeight()) / 2 : 0;
    dc.DrawBitmap(bitmap, x, y, false);
    // The bitmap has to leave the DC before it is handed out, since one selected into a memory DC
    // should not be used elsewhere.
    dc.SelectObject(wxNullBitmap);
    return picture;
}

// An unusable bitmap hides the previous picture, which would otherwise seem to belong to the
// current file.
void PageSave::showItem(const wxBitmap& bitmap)
{
    if (!bitmap.IsOk()) {
        FPicture->Hide();
        return;
    }
    const KNApp::ScanResultSetup& setup = controller().scanResultSetup();
    const wxBitmap picture = compose(bitmap, setup.FThumbWidth, setup.FThumbHeight, GetBackgroundColour());
    if (!picture.IsOk()) {
        FPicture->Hide();
        return;
    }
    FPicture->SetSize(picture.GetSize());
    FPicture->SetBitmap(picture);
    FPicture->Show();
    FPicture->Refresh(true);
}

// ---- list ----

void PageSave::onListFocus(wxFocusEvent& event)
{
    // Passed on: the list notes its own focus only when its handlers let the event through.
    event.Skip();
    const long current = FFileList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (event.GetEventType() == wxEVT_KILL_FOCUS) {
        if (current >= 0) {
            // Noted before the state is cleared: this is the row to return to when the keyboard
            // comes back.
            FKeyboardRow = current;
            FFileList->SetItemState(current, 0, wxLIST_STATE_FOCUSED);
        }
    } else if (current < 0 && FFileList->GetItemCount() > 0) {
        // The noted row is held to the last existing one: 7 noted with 5 rows gives row 4. An
        // empty list is excluded above, as the result would be -1.
        const long row = std::min<long>(FKeyboardRow, FFileList->GetItemCount() - 1);
        FFileList->SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        FFileList->EnsureVisible(row);
    }
}

// Adds a row at the end, keeps FWidest current and returns the row's index. The target itself is
// not used; cells follows the order of ColumnIds.
long PageSave::appendRow(const std::string&, const std::array<wxString, ColumnCount>& cells)
{
    const long row = FFileList->InsertItem(FFileList->GetItemCount(), cells[0]);
    // The list shows each new row (it takes the keyboard on arrival, before its first row): with
    // the keyboard the new row is the one the keys act on, framed where the user sees it.
    const wxWindow* focused = wxWindow::FindFocus();
    // The keyboard can be in a child window of the list, as with the generic wxListCtrl, so the
    // parent is compared too. Otherwise the row is just noted, for onListFocus to make current
    // later.
    if (focused && (focused == FFileList || focused->GetParent() == FFileList))
        FFileList->SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    else
        FKeyboardRow = row;
    for (int column = 0; column < ColumnCount; ++column) {
        if (column > 0 && !cells[column].empty())
            FFileList->SetItem(row, column, cells[column]);
        // Kept as rows come, so that fitting the columns never walks the whole list.
        if (cells[column].empty())
            continue;
        // With a text of 130 pixels and a column of 120, the column goes to 146. While FColumnFits
        // is 0 the width is left to the first fitColumns, which reads FWidest.
        const int width = FFileList->GetTextExtent(cells[column]).x;
        FWidest[size_t(column)] = std::max(FWidest[size_t(column)], width);
        // A text wider than its fitted column widens it at once, not only at the next fit.
        if (FColumnFits > 0 && width + CellMargin > FFileList->GetColumnWidth(column))
            FFileList->SetColumnWidth(column, width + CellMargin);
    }
    return row;
}

// A name once found is kept, so later rows skip the lookup and stay filled even if the device can
// no longer be found. An empty result is tried again at the next row.
std::string PageSave::sourceName()
{
    if (!FSourceName.empty())
        return FSourceName;
    KNController& program = controller();
    KN::DeviceRef* device = program.findDevice(program.getSelectedDeviceName());
    if (!device)
        return std::string();
    Translation::VariableSet variables;
    program.fillInDeviceVars(device, variables);
    const char* id = device->getDeviceClass() == Devices::dcPhysical ? "PageDevice.PhysicalDeviceLine1"
        : device->getDeviceClass() == Devices::dcLogical            ? "PageDevice.LogicalDeviceLine1"
                                                                     : "PageDevice.VirtualDeviceLine1";
    // Stripping turns a text of mere spaces into an empty one, so that the path below can take its
    // place.
    FSourceName = program.text(id, variables).Strip(wxString::both).utf8_string();
    // A drive that tells no vendor or model (a loop device) goes by its path.
    if (FSourceName.empty() && device->getUniquePath())
        FSourceName = Utils::displayText(device->getUniquePath());
    return FSourceName;
}

// Fits the first count columns to the wider of header and widest text, plus the margin: 90 and 120
// give 136. Headers are measured each time because updateTexts can change them. Without columns
// the loop does not run.
void PageSave::fitColumns(int count)
{
    ++FColumnFits;
    KNController& program = controller();
    for (int column = 0; column < std::min(count, FFileList->GetColumnCount()); ++column) {
        const int header = FFileList->GetTextExtent(program.text(ColumnIds[column])).x;
        FFileList->SetColumnWidth(column, std::max(FWidest[size_t(column)], header) + CellMargin);
    }
}

void PageSave::fileSaved(KNApp::ScanResultItem* item, const std::string& target)
{
    KNController& program = controller();
    Translation::VariableSet info;
    program.setFileInfoVariables(item->getFileInfo(), info);
    info.set("Device", sourceName());
    const long row = appendRow(target,
        { shownName(target), program.text("PageSave.FileListStatusOK"),
            program.text("PageSave.FileListSize", info), program.text("PageSave.FileListProperties", info),
            program.text("PageSave.FileListDevice", info) });
    // True for the first row and then for one row past each multiple of the interval: an interval
    // of 50 would give rows 1, 51 and 101. Between these, appendRow widens a column when a text
    // needs it.
    if (FFileList->GetItemCount() % ColumnFitInterval == 1)
        fitColumns(ColumnCount);
    FFileList->EnsureVisible(row);
    // The percentage comes from the controller's counts, not from the rows, so the file must be
    // counted there before this call for the bar to include it.
    updateProgress();
}

void PageSave::fileFailed(KNApp::ScanResultItem*, const std::string& target, ErrorCodes::EResult result)
{
    KNController& program = controller();
    Translation::VariableSet variables;
    variables.setResult("Error", result);
    // The three cells left out become empty strings, which appendRow skips. For the same reason
    // the fit below covers just the first two columns.
    const long row
        = appendRow(target, { shownName(target), program.text("PageSave.FileStatusError", variables) });
    if (FFileList->GetItemCount() % ColumnFitInterval == 1)
        fitColumns(2);
    FFileList->EnsureVisible(row);
    updateProgress();
}

// ---- progress ----

void PageSave::updateProgress()
{
    KNController& program = controller();
    // Failed files are passed along with saved ones. The bar is not drawn here: Refresh asks for
    // the events whose handlers read FPercent.
    FPercent = SaveController::percentOf(uint32_t(program.getSavedCount()),
        uint32_t(program.getFailedCount()), uint32_t(program.getTotalCount()));
    Translation::VariableSet variables;
    variables.setInt("Progress", FPercent);
    FProgressText->SetLabel(program.text("PageSave.LabelProgress", variables));
    FProgressPanel->Refresh(true);
}

// Draws two rectangles that meet at origin.x + filled and together cover the panel, so nothing
// needs clearing first. At 25 percent of 250 pixels, 62.5 is cut to 62 and the rest gets 188. This
// holds while FPercent lies between 0 and 100.
void PageSave::paintProgressBar(wxDC& dc)
{
    const float fraction = float(FPercent) / 100.0f;
    const wxSize client = FProgressPanel->GetClientSize();
    const wxPoint origin = FProgressPanel->GetClientAreaOrigin();
    const int filled = int(float(client.GetWidth()) * fraction);
    const wxColour fill
        = WXUtils::colourFromOEM(controller().getOEM().value("UI/Styles/ProgressBar/ProgressColor"));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(fill));
    dc.DrawRectangle(origin.x, origin.y, filled, client.GetHeight());
    dc.SetBrush(wxBrush(FProgressPanel->GetBackgroundColour()));
    dc.DrawRectangle(origin.x + filled, origin.y, client.GetWidth() - filled, client.GetHeight());
}

// The bar is drawn in place of the default erase, as the event is not skipped. Without a DC the
// drawing is left to the paint event.
void PageSave::OnProgressEraseBackground(wxEraseEvent& event)
{
    if (wxDC* dc = event.GetDC())
        paintProgressBar(*dc);
}

void PageSave::OnProgressPaint(wxPaintEvent& event)
{
    event.Skip();
    if (auto* window = dynamic_cast<wxWindow*>(event.GetEventObject())) {
        wxPaintDC dc(window);
        paintProgressBar(dc);
    }
}

// ---- questions ----

bool PageSave::askOutOfSpace()
{
    // True for Yes alone; another result counts as No. Acting on the answer is left to the caller,
    // here and in the two questions below.
    KNController& program = controller();
    // The question names Yes and No: the buttons say so too.
    return program.showMessage(program.text("PageSave.MessageOutOfSpace"),
               program.text("PageSave.CaptionOutOfSpace"), wxYES_NO, wxTheApp->GetTopWindow())
        == wxYES;
}

bool PageSave::askWriteError()
{
    KNController& program = controller();
    return program.showMessage(program.text("PageSave.MessageWriteError"),
               program.text("PageSave.CaptionWriteError"), wxYES_NO, wxTheApp->GetTopWindow())
        == wxYES;
}

// No is the preselected button, so a hasty Enter does not confirm the cancel.
bool PageSave::askConfirmCancel()
{
    KNController& program = controller();
    return program.showMessage(program.text("PageSave.MessageConfirmCancel"),
               program.text("PageSave.CaptionConfirmCancel"), wxYES_NO | wxNO_DEFAULT,
               wxTheApp->GetTopWindow())
        == wxYES;
}

// ---- events ----

void PageSave::OnDestroy(wxWindowDestroyEvent& event)
{
    // Destroy events are command events, so those of child windows climb to the page too. The
    // comparison keeps the end of one child from releasing the driver.
    event.Skip();
    if (event.GetEventObject() == this)
        releaseDriver();
}

// What follows a click is left to the driver's confirmStop. Before startSave there is no driver,
// and a click does nothing.
void PageSave::OnStopClick(wxCommandEvent&)
{
    // Not passed on: the main window has nothing to do with it.
    if (FDriver)
        FDriver->confirmStop();
}
