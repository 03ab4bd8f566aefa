/*
 * Runs the report dialog on two flags: ticks and operation notices only mark the preview or the
 * row heights as out of date, and the idle handler does the work, so a burst of changes between
 * two idle events costs one preview build at most. The ticks live in the grid's cell texts, and a
 * build for preview, file or print reads them through isRowTicked. Opening goes in a fixed order:
 * controls first, then registration with the operation queue, then pictures, texts and rows, which
 * need the controls. A button, its label and its panel are tied together by one index into the
 * Buttons table.
 */
#include "tsl/src/TSLReport.h"

#include "application/src/Configuration/ConfigNode.h"
#include "application/src/Configuration/ConfigValue.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Utils/Time.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/wxutils/src/DialogKeys.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "gui/wxutils/src/OEMLook.h"
#include "tsl/src/CaptionFocusMark.h"
#include "tsl/src/GridCellRendererReportSelection.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/ReportFiles.h"
#include "tsl/src/ReportHTMLWindow.h"
#include "tsl/src/TSLController.h"

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/grid.h>
#include <wx/html/htmprint.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <exception>

using namespace TSL;

namespace {

// FLabel is a translation id and FGraphics the path of an OEM group, not the text and picture
// themselves. The order of the table built from this type counts: entries 0 to 2 go under the list
// and 3 to 5 under the preview, and the last must stay Close, since FButtons.back() serves Escape
// and takes the focus when the list is empty.
struct ButtonSpec {
    int FPanelId;
    int FButtonId;
    const char* FLabel;
    const char* FGraphics;
};

// clang-format off
const ButtonSpec Buttons[6] = {
    { TSLReport::ID_SELECT_ALL_PANEL,  TSLReport::ID_SELECT_ALL,  "WindowReport.ButtonSelectAll",  "UI/Graphics/WindowReport/ButtonSelectAll" },
    { TSLReport::ID_SELECT_NONE_PANEL, TSLReport::ID_SELECT_NONE, "WindowReport.ButtonSelectNone", "UI/Graphics/WindowReport/ButtonSelectNone" },
    { TSLReport::ID_TOGGLE_PANEL,      TSLReport::ID_TOGGLE,      "WindowReport.ButtonToggle",     "UI/Graphics/WindowReport/ButtonToggle" },
    { TSLReport::ID_SAVE_PANEL,        TSLReport::ID_SAVE,        "WindowReport.ButtonSave",       "UI/Graphics/WindowReport/ButtonSave" },
    { TSLReport::ID_PRINT_PANEL,       TSLReport::ID_PRINT,       "WindowReport.ButtonPrint",      "UI/Graphics/WindowReport/ButtonPrint" },
    { TSLReport::ID_CLOSE_PANEL,       TSLReport::ID_CLOSE,       "WindowReport.ButtonClose",      "UI/Graphics/WindowReport/ButtonClose" },
};
// clang-format on

const long DialogStyle = wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL;

// The preview's frame while it has the keys, in the margin round it.
constexpr int FocusFrameSpace = 3;

// The OEM integer there, -1 for a value of another type.
int oemInt(const OEM::Group& oem, const char* path)
{
    const OEM::Variant& content = oem.value(path).content();
    return content.type() == OEM::vtInt32 ? content.asInt() : -1;
}

} // namespace

// TSLController::instance is dereferenced in the initialisers, so the controller must exist before
// the window. It must also outlive it, as only a reference is kept.
TSLReport::TSLReport(wxWindow* parent, const wxSize& size)
    : wxDialog(parent, ID_TSLREPORT, wxEmptyString, wxDefaultPosition, size, DialogStyle)
    , FController(*TSLController::instance)
    , FDocument(*TSLController::instance)
    , FClock([] { return Utils::Time::now(); })
    , FChooseFile([this](const FileRequest& request) {
        // The toolkit's selector in save mode, without a question of its own before replacing.
        return wxFileSelector(wxString::FromUTF8(request.FMessage), wxString::FromUTF8(request.FFolder),
            wxString::FromUTF8(request.FName), wxEmptyString, wxString::FromUTF8(request.FFilter), wxFD_SAVE,
            this)
            .utf8_string();
    })
{
    createControls();
    FController.getOperationManager().addEventHandler(this);
    FPreviewOutOfDate = true;
    try {
        setupLook();
    } catch (const std::exception& e) {
        // The product file lacks what this window needs; the program cannot go on with it.
        FController.fatalError(std::string("Could not open the report window: ") + e.what());
    }
    // Without a window manager nobody hands the window the keyboard. The list has its rows now.
    WXUtils::takeKeyboardWhenShown(*this, mainControl());
    FCentring.centre();
}

// Pairs with addEventHandler in the constructor; without it the queue would go on notifying a
// window that is gone.
TSLReport::~TSLReport() { FController.getOperationManager().removeEventHandler(this); }

void TSLReport::createControls()
{
    auto* dialogSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(dialogSizer);
    FMainPanel = new wxPanel(this, ID_MAIN_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    dialogSizer->Add(FMainPanel, 1, wxEXPAND);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    FMainPanel->SetSizer(columns);

    auto* left = new wxBoxSizer(wxVERTICAL);
    columns->Add(left, 0, wxEXPAND | wxALL, 5);
    FListHeader = new wxStaticText(FMainPanel, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize,
        wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    left->Add(FListHeader, 0, wxEXPAND | wxALL, 5);
    FSelectionList = new wxGrid(FMainPanel, ID_SELECTION_LIST, wxDefaultPosition, wxSize(200, 150));
    // One column and no rows yet: setupLook appends them once the item height is known.
    FSelectionList->CreateGrid(0, 1, wxGrid::wxGridSelectRows);
    left->Add(FSelectionList, 1, wxEXPAND | wxALL, 5);
    auto* leftButtons = new wxBoxSizer(wxHORIZONTAL);
    left->Add(leftButtons, 0, wxEXPAND);
    leftButtons->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    for (size_t index = 0; index < 3; ++index)
        addButton(FMainPanel, leftButtons, Buttons[index].FPanelId, Buttons[index].FButtonId, index);

    auto* right = new wxBoxSizer(wxVERTICAL);
    columns->Add(right, 1, wxEXPAND | wxALL, 5);
    FPreviewHeader = new wxStaticText(FMainPanel, wxID_STATIC, wxEmptyString, wxDefaultPosition,
        wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    right->Add(FPreviewHeader, 0, wxEXPAND | wxALL, 5);
    FPreview = new ReportHTMLWindow(
        FMainPanel, ID_PREVIEW, wxDefaultPosition, wxSize(200, 150), wxHW_SCROLLBAR_AUTO);
    right->Add(FPreview, 1, wxEXPAND | wxALL, 5);
    auto* rightButtons = new wxBoxSizer(wxHORIZONTAL);
    right->Add(rightButtons, 0, wxEXPAND);
    rightButtons->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    for (size_t index = 3; index < 6; ++index)
        addButton(FMainPanel, rightButtons, Buttons[index].FPanelId, Buttons[index].FButtonId, index);

    FSelectionList->Bind(wxEVT_SIZE, &TSLReport::OnListSize, this);
    // The arrows move the highlighted row, Space ticks it, and Tab goes on to the buttons.
    FListKeys = std::make_unique<WXUtils::GridRowKeys>(*FSelectionList, nullptr, nullptr);
    // wx calls the handler bound last first, so Space reaches OnListKey before handlers bound
    // earlier on the list; other keys are skipped on to them.
    FSelectionList->Bind(wxEVT_KEY_DOWN, &TSLReport::OnListKey, this);
    FListMark = std::make_unique<GridFocusMark>(*FSelectionList, *wxBLACK, true);
    FMainPanel->Bind(wxEVT_PAINT, &TSLReport::OnMainPanelPaint, this);
    // The frame lies outside the preview, on the main panel, so the panel must be repainted when
    // the focus comes or goes. The area is one pixel larger than the frame's rectangle (3 + 1),
    // because the pen is 2 pixels wide and its line can reach past the edge.
    const auto frameFocus = [this](wxFocusEvent& event) {
        event.Skip();
        FMainPanel->RefreshRect(FPreview->GetRect().Inflate(FocusFrameSpace + 1));
    };
    FPreview->Bind(wxEVT_SET_FOCUS, frameFocus);
    FPreview->Bind(wxEVT_KILL_FOCUS, frameFocus);
    // Escape is Close wherever the focus is; the main control has the keys first.
    WXUtils::bindDialogKeys(*this, nullptr, FButtons.back(), [this] { return mainControl(); });
}

wxWindow* TSLReport::mainControl() const
{
    // An empty list has nothing for the keys: Close is what there is to do then.
    return FSelectionList->GetNumberRows() > 0 ? static_cast<wxWindow*>(FSelectionList)
                                               : static_cast<wxWindow*>(FButtons.back());
}

// Builds a panel with a picture button above its caption and files the three under the same index,
// which is how setupLook finds them again. The button starts without a bitmap; its controller gets
// the graphics later.
wxPanel* TSLReport::addButton(wxWindow* parent, wxSizer* row, int panelId, int buttonId, size_t index)
{
    auto* panel = new wxPanel(parent, panelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    row->Add(panel, 0, wxALIGN_CENTER_VERTICAL);
    auto* stack = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(stack);
    auto* button
        = new wxBitmapButton(panel, buttonId, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    stack->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* label = new wxStaticText(panel, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize,
        wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    stack->Add(label, 0, wxEXPAND | wxALL, 5);
    WXUtils::clickWithCaption(*label, *button);
    markFocusOnCaption(*button, *label);
    WXUtils::clickWithCaption(*panel, *button);
    FButtonPanels[index] = panel;
    FButtons[index] = button;
    FButtonLabels[index] = label;
    return panel;
}

// Fills the bare controls from the OEM data. The order matters: pictures, styles and labels go in
// before the panels are measured, the renderer exists before fitRows asks it for heights, and the
// layout comes last, when the sizes are final. Exceptions go to the constructor's catch block.
void TSLReport::setupLook()
{
    const OEM::Group& oem = FController.getOEM();
    const Translation::VariableSet none;
    for (size_t index = 0; index < 6; ++index) {
        FButtonControllers[index].attach(FButtons[index]);
        FButtonControllers[index].setGraphics(oem.group(Buttons[index].FGraphics));
    }
    FController.applyControlStyle(FMainPanel, "Main");
    for (wxPanel* panel : FButtonPanels)
        FController.applyControlStyle(panel, "Main");
    FController.applyControlStyle(FListHeader, "HeaderLabel");
    FController.applyControlStyle(FPreviewHeader, "HeaderLabel");
    for (wxStaticText* label : FButtonLabels)
        FController.applyControlStyle(label, "ButtonLabel");

    SetTitle(wxString::FromUTF8(translated("WindowReport.Title", none)));
    FListHeader->SetLabel(wxString::FromUTF8(translated("WindowReport.SelectReportsHeader", none)));
    FPreviewHeader->SetLabel(wxString::FromUTF8(translated("WindowReport.ReportHeader", none)));
    for (size_t index = 0; index < 6; ++index)
        FButtonLabels[index]->SetLabel(wxString::FromUTF8(translated(Buttons[index].FLabel, none)));

    const int labelWidth = oemInt(oem, "UI/Config/ReportWindow/ButtonLabelWidth");
    for (wxPanel* panel : FButtonPanels) {
        // The height its picture and label need, now that the picture is known.
        panel->Layout();
        // The panels share one width but keep their own heights: a panel now 40 high whose content
        // needs 62 becomes 62. The minimum size makes the sizer respect it.
        const wxSize size(
            labelWidth, std::max(panel->GetSize().GetHeight(), panel->GetBestSize().GetHeight()));
        panel->SetSize(size);
        panel->SetMinSize(size);
    }

    const int itemHeight = oemInt(oem, "UI/Config/ReportSelectionList/ItemHeight");
    const int verticalSpace = oemInt(oem, "UI/Config/ReportSelectionList/VerticalSpace");
    const int horizontalSpace = oemInt(oem, "UI/Config/ReportSelectionList/HorizontalSpace");
    // Read again when rows are drawn and clicked: a product file without them fails here, at
    // once, and not inside a paint.
    (void)oem.value("UI/Graphics/WindowReport/CheckboxOn");
    (void)oem.value("UI/Graphics/WindowReport/CheckboxOff");
    for (const char* style : { "ReportSelectionList", "ReportSelectionListSelection" }) {
        (void)FController.getFont(style);
        (void)FController.getTextColor(style);
        (void)FController.getBackgroundColor(style);
    }
    FSelectionList->SetRowLabelSize(0);
    FSelectionList->SetColLabelSize(0);
    FSelectionList->EnableEditing(false);
    FSelectionList->EnableGridLines(false);
    FSelectionList->SetSelectionMode(wxGrid::wxGridSelectRows);
    FSelectionList->SetCellHighlightPenWidth(0);
    FSelectionList->SetCellHighlightROPenWidth(0);
    FSelectionList->SetDefaultRowSize(itemHeight, true);
    FListMark->setColour(FController.getTextColor("ReportSelectionListSelection"));
    FRenderer = new GridCellRendererReportSelection(itemHeight, verticalSpace, horizontalSpace);
    FSelectionList->SetDefaultRenderer(FRenderer);
    if (FSelectionList->GetNumberRows() > 0)
        FSelectionList->DeleteRows(0, FSelectionList->GetNumberRows());
    const int32_t count = FController.getOperationManager().getOperationCount();
    if (count > 0)
        FSelectionList->AppendRows(count);
    // A new row holds its bare number, such as "4". Without an ":off" at its end it counts as
    // ticked, so the window opens with all listed operations in the report.
    for (int32_t row = 0; row < count; ++row)
        FSelectionList->SetCellValue(row, 0, wxString::Format("%i", row));
    fitRows();
    GetSizer()->Layout();
    FMainPanel->Layout();
}

std::string TSLReport::translated(const std::string& id, const Translation::VariableSet& variables) const
{
    return Utils::toUTF8(FController.translate(id, variables));
}

std::string TSLReport::buildHTML(const std::string& folder)
{
    return FDocument.buildHTML(folder, [this](int32_t row) { return isRowTicked(row); });
}

std::string TSLReport::exportImage(const std::string& oemPath, const std::string& folder)
{
    return FDocument.exportImage(oemPath, folder);
}

void TSLReport::setClock(std::function<uint64_t()> clock)
{
    FClock = clock;
    FDocument.setClock(std::move(clock));
}

// Dividing microseconds by 1000000 compares whole seconds: after a build at 5,999,999 the next may
// come at 6,000,000, but after one at 5,000,000 a call at 5,400,000 is put off. The flag then
// stays set and a later idle event tries again. FLastPreviewTime starts at 0, so no present-day
// time holds back the first build.
bool TSLReport::refreshPreviewIfDue()
{
    if (!FPreviewOutOfDate || FClock() / 1000000 == FLastPreviewTime / 1000000)
        return false;
    updatePreview();
    return true;
}

void TSLReport::updatePreview()
{
    // Time and flag are set before the build, so a notice that arrives during it sets the flag
    // again and is not lost.
    FLastPreviewTime = FClock();
    FPreviewOutOfDate = false;
    ++FPreviewBuilds;
    const std::string html = buildHTML(FController.appUserDataPath());
    // The preview finds what it misses on the next build; a failure here only shows there.
    (void)FDocument.takePictureResult();
    // The scroll position is read before the new page goes in and put back after, in the scroll
    // units both calls use. Freeze and Thaw keep the steps between from being painted.
    int x = 0;
    int y = 0;
    FPreview->GetViewStart(&x, &y);
    FPreview->Freeze();
    FPreview->setFittingPage(wxString::FromUTF8(html));
    FPreview->Scroll(x, y);
    FPreview->Thaw();
}

bool TSLReport::isTicked(const wxString& text) { return !text.EndsWith(":off"); }

wxString TSLReport::tickText(const wxString& text, bool ticked)
{
    // BeforeFirst returns the whole text when there is no colon, so a fresh "7" works like "7:on":
    // with ticked false both become "7:off", and the number survives repeated flips.
    long number = 0;
    (void)text.BeforeFirst(':').ToLong(&number, 10);
    return wxString::Format(ticked ? "%i:on" : "%i:off", int(number));
}

// A row outside the list counts as not ticked, so the document may ask about an operation that has
// no row.
bool TSLReport::isRowTicked(int32_t row) const
{
    return row >= 0 && row < FSelectionList->GetNumberRows()
        && isTicked(FSelectionList->GetCellValue(row, 0));
}

// Passes a row's present tick through the function and stores the answer. The smaller of the two
// counts is used because the rows are made when the window opens, while the queue has its own
// length: with 5 rows and 3 operations, rows 0 to 2 change.
void TSLReport::setRows(const std::function<bool(bool ticked)>& tick)
{
    const int32_t count
        = std::min(FController.getOperationManager().getOperationCount(), FSelectionList->GetNumberRows());
    for (int32_t row = 0; row < count; ++row) {
        const wxString text = FSelectionList->GetCellValue(row, 0);
        FSelectionList->SetCellValue(row, 0, tickText(text, tick(isTicked(text))));
    }
    FPreviewOutOfDate = true;
}

void TSLReport::selectAll()
{
    setRows([](bool) { return true; });
}

void TSLReport::selectNone()
{
    setRows([](bool) { return false; });
}

void TSLReport::toggle()
{
    setRows([](bool ticked) { return !ticked; });
}

// The range test lets OnCellLeftClick and OnListKey pass a row number unchecked; an invalid one
// changes nothing and does not mark the preview.
void TSLReport::flipRow(int32_t row)
{
    if (row < 0 || row >= FSelectionList->GetNumberRows())
        return;
    const wxString text = FSelectionList->GetCellValue(row, 0);
    FSelectionList->SetCellValue(row, 0, tickText(text, !isTicked(text)));
    FPreviewOutOfDate = true;
}

void TSLReport::save()
{
    // The configuration may be absent. Then the proposal is index.html with an empty folder, and
    // the chosen path is not remembered.
    Configuration::ConfigNode* settings = FController.getConfiguration();
    std::string defaultFolder;
    std::string defaultName = "index.html";
    if (settings) {
        if (const Configuration::ConfigValue* stored = settings->findNode("ReportFileName")) {
            defaultFolder = Files::directoryOf(stored->getString());
            defaultName = Files::fileNameOf(stored->getString());
        }
    }
    const Translation::VariableSet none;
    FileRequest request;
    request.FMessage = translated("WindowReport.SaveDialogMessage", none);
    request.FFolder = defaultFolder;
    request.FName = defaultName;
    // wx filters are pairs of description and pattern parted by bars; the pattern in brackets is
    // only for the reader, the one after the bar does the filtering.
    request.FFilter = translated("WindowReport.FileFilterHTML", none) + "(*.html)|*.html|"
        + translated("WindowReport.FileFilterAll", none) + "(*.*)|*.*";
    const std::string path = FChooseFile(request);
    if (path.empty())
        return;
    // Kept before anything else, so that the next save proposes it even after a No.
    if (settings)
        settings->node("ReportFileName").setString(path);

    if (Files::isFile(path)) {
        Translation::VariableSet variables;
        variables.set("Filename", path);
        const int answer
            = FController.showMessage(translated("ReportWindow.OverwriteWarningMessage", variables),
                translated("ReportWindow.OverwriteWarningTitle", variables), wxYES_NO | wxNO_DEFAULT, this);
        // The message window answers the button's flag, never a dialog id.
        if (answer != wxYES)
            return;
    }

    const ErrorCodes::EResult result = writeReport(path);
    if (result != ErrorCodes::resOK)
        showFailure(result, path);
}

// The build comes first, because it writes the pictures into the report's folder and their result
// can be asked only then. The HTML is written even when a picture failed. A failure of the file
// itself outranks one of a picture, so resOK means that both went well.
ErrorCodes::EResult TSLReport::writeReport(const std::string& path)
{
    const std::string html = buildHTML(Files::directoryOf(path));
    const ErrorCodes::EResult pictures = FDocument.takePictureResult();
    const ErrorCodes::EResult result = replaceReportFile(path, html);
    return result != ErrorCodes::resOK ? result : pictures;
}

// Translates in two steps. The text of the code, found under "ResultCode." plus its name, is
// resolved first with a set holding only the code, and the result goes as ErrorText into the
// message around it.
void TSLReport::showFailure(ErrorCodes::EResult result, const std::string& path)
{
    Translation::VariableSet codeVariables;
    codeVariables.set("ErrorCode", ErrorCodes::resultName(result));
    Translation::VariableSet variables;
    variables.set("Filename", path);
    variables.set("ErrorCode", ErrorCodes::resultName(result));
    variables.set(
        "ErrorText", translated(std::string("ResultCode.") + ErrorCodes::resultName(result), codeVariables));
    (void)FController.showMessage(translated("WindowReport.SaveFailedMessage", variables),
        translated("WindowReport.SaveFailedTitle", variables), wxOK, this);
}

void TSLReport::print()
{
    const Translation::VariableSet none;
    wxHtmlEasyPrinting printing(wxString::FromUTF8(translated("WindowReport.PrintJobName", none)), this);
    // The setup is optional, and calling an empty std::function would throw. It has to act before
    // PrintText, which uses these settings.
    if (FPrintSetup)
        FPrintSetup(*printing.GetPrintData());
    // The pictures are written here and the same folder is handed to PrintText as base path, so
    // that relative names in the HTML lead to them. The closing slash marks it as a folder.
    const std::string folder = FController.appUserDataPath();
    const std::string html = buildHTML(folder);
    (void)FDocument.takePictureResult();
    (void)printing.PrintText(wxString::FromUTF8(html), wxString::FromUTF8(folder + "/"));
}

void TSLReport::fitRows()
{
    // Until setupLook has made the renderer there is nothing to measure with, so a call only
    // clears the flag; setupLook calls again once the renderer is there.
    FRowsOutOfDate = false;
    if (!FRenderer || FSelectionList->GetNumberCols() < 1)
        return;
    // Texts are measured outside a paint event, hence a wxClientDC on the window that shows the
    // rows. Only rows whose height differs are resized.
    wxClientDC dc(FSelectionList->GetGridWindow());
    const int width = FSelectionList->GetColSize(0);
    for (int row = 0; row < FSelectionList->GetNumberRows(); ++row)
        if (const int height = FRenderer->rowHeight(dc, row, width);
            height != FSelectionList->GetRowSize(row))
            FSelectionList->SetRowSize(row, height);
}

void TSLReport::onOperationAdded(const std::string&) { }

void TSLReport::onOperationRemoved(const std::string&) { }

void TSLReport::onOperationStatusChanged(const std::string&) { FPreviewOutOfDate = FRowsOutOfDate = true; }

bool TSLReport::onOperationFinished(const std::string&)
{
    FPreviewOutOfDate = FRowsOutOfDate = true;
    return true;
}

bool TSLReport::onOperationStarting(const std::string&)
{
    FPreviewOutOfDate = FRowsOutOfDate = true;
    return true;
}

void TSLReport::onAllOperationsFinished() { FPreviewOutOfDate = FRowsOutOfDate = true; }

// Skip keeps wx's own idle work going. Stale row heights are put right at once, whereas the
// preview also waits for a new second.
void TSLReport::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    if (FRowsOutOfDate)
        fitRows();
    (void)refreshPreviewIfDue();
}

// Skip lets the grid treat the click as usual too. The tick flips only on the checkbox: with a
// space of 4 and a picture 16 wide, x from 4 to 19 counts and 20 does not. An unusable picture
// gives width 0 and so no place to click.
void TSLReport::OnCellLeftClick(wxGridEvent& event)
{
    event.Skip();
    const OEM::Group& oem = FController.getOEM();
    const int horizontalSpace = oemInt(oem, "UI/Config/ReportSelectionList/HorizontalSpace");
    const wxBitmap picture = WXUtils::bitmapFromOEM(oem.value("UI/Graphics/WindowReport/CheckboxOn"));
    const int width = picture.IsOk() ? picture.GetWidth() : 0;
    const int x = event.GetPosition().x;
    if (x >= horizontalSpace && x < horizontalSpace + width)
        flipRow(event.GetRow());
}

void TSLReport::OnListKey(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_SPACE || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    flipRow(WXUtils::GridRowKeys::highlightedRow(*FSelectionList));
}

void TSLReport::OnMainPanelPaint(wxPaintEvent&)
{
    // wx needs a wxPaintDC in a paint handler even when nothing is drawn, so it is created before
    // the focus test.
    wxPaintDC dc(FMainPanel);
    if (wxWindow::FindFocus() != FPreview)
        return;
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(FPreview->GetRect().Inflate(FocusFrameSpace));
}

void TSLReport::OnListSize(wxSizeEvent& event)
{
    // The single column follows the list's inner width. Heights are only marked here and fitted at
    // the next idle event, so several size events in a row cost one measuring. Skip leaves the
    // grid its own resizing.
    if (FSelectionList->GetNumberCols() > 0)
        FSelectionList->SetColSize(0, FSelectionList->GetClientSize().GetWidth());
    // The texts break anew at the new width.
    FRowsOutOfDate = true;
    event.Skip();
}

void TSLReport::OnSelectAll(wxCommandEvent&) { selectAll(); }

void TSLReport::OnSelectNone(wxCommandEvent&) { selectNone(); }

void TSLReport::OnToggle(wxCommandEvent&) { toggle(); }

void TSLReport::OnSave(wxCommandEvent&) { save(); }

void TSLReport::OnPrint(wxCommandEvent&) { print(); }

void TSLReport::OnClose(wxCommandEvent&)
{
    // EndModal is valid only for a dialog shown with ShowModal, hence the test.
    if (IsModal())
        EndModal(wxID_CLOSE);
}

// clang-format off
wxBEGIN_EVENT_TABLE(TSLReport, wxDialog)
    EVT_IDLE(TSLReport::OnIdle)
    EVT_GRID_CELL_LEFT_CLICK(TSLReport::OnCellLeftClick)
    EVT_BUTTON(ID_SELECT_ALL, TSLReport::OnSelectAll)
    EVT_BUTTON(ID_SELECT_NONE, TSLReport::OnSelectNone)
    EVT_BUTTON(ID_TOGGLE, TSLReport::OnToggle)
    EVT_BUTTON(ID_SAVE, TSLReport::OnSave)
    EVT_BUTTON(ID_PRINT, TSLReport::OnPrint)
    EVT_BUTTON(ID_CLOSE, TSLReport::OnClose)
wxEND_EVENT_TABLE()
    // clang-format on
