#include "tsl/src/TSLMain.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "devices/src/LogicalDevice.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ShellOpen.h"
#include "foundation/src/Utils/TextFormat.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/src/GridCellRendererDevice.h"
#include "gui/src/MessageWindow.h"
#include "gui/src/WindowAbout.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/linux/src/GTKLook.h"
#include "gui/wxutils/src/DialogKeys.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "tsl/src/CaptionFocusMark.h"
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/GridCellRendererOperation.h"
#include "tsl/src/GridFocusMark.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/Operation/OperationRestore.h"
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLDevice.h"
#include "tsl/src/TSLIcon.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLOptions.h"
#include "tsl/src/TSLPhysicalDevice.h"
#include "tsl/src/TSLReport.h"
#include "tsl/src/TabRound.h"
#include "tsl/src/Wizard/TSLWizard.h"
#include "tsl/src/Wizard/WizardControllerBenchmark.h"
#include "tsl/src/Wizard/WizardControllerDiagnostics.h"
#include "tsl/src/Wizard/WizardControllerRepair.h"

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/grid.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

namespace TSL {

wxBEGIN_EVENT_TABLE(TSLMain, wxFrame) EVT_CLOSE(TSLMain::OnClose) EVT_SIZE(TSLMain::OnSize)
    EVT_IDLE(TSLMain::OnIdle) EVT_BUTTON(TSLMain::ID_OPTIONS, TSLMain::OnButtonoptClick)
        EVT_BUTTON(TSLMain::ID_DIAGNOSTICS, TSLMain::OnButtondiagClick)
            EVT_BUTTON(TSLMain::ID_BENCHMARK, TSLMain::OnButtonbenchClick)
                EVT_BUTTON(TSLMain::ID_REPAIR, TSLMain::OnButtonrepairClick)
                    EVT_BUTTON(TSLMain::ID_REPORT, TSLMain::OnButtonreportClick)
                        EVT_BUTTON(TSLMain::ID_RESCAN, TSLMain::OnButtonrescanClick)
                            EVT_BUTTON(TSLMain::ID_HELP, TSLMain::OnButtonhelpClick)
                                EVT_BUTTON(TSLMain::ID_ABOUT, TSLMain::OnButtonaboutClick)
                                    EVT_BUTTON(TSLMain::ID_EXIT, TSLMain::OnButtonexitClick)
                                        EVT_GRID_SELECT_CELL(TSLMain::OnSelectCell)
                                            EVT_BUTTON(TSLMain::ID_START, TSLMain::OnButtonstartClick)
                                                EVT_BUTTON(TSLMain::ID_CANCEL, TSLMain::OnButtoncancelClick)
                                                    wxEND_EVENT_TABLE()

                                                        namespace
{

    const char* const ButtonNames[TSLMain::ButtonCount] = { "Options", "Diagnostics", "Benchmark", "Repair",
        "Report", "Help", "About", "Rescan", "Exit", "Start", "Cancel" };

    const char* const WindowName = "TSLMain";

    enum EWizard { wDiagnostics, wBenchmark, wRepair };

    // The OEM integer there, -1 for a value of another type; a missing one throws.
    int oemInt(const OEM::Group& oem, const char* path)
    {
        const OEM::Variant& content = oem.value(path).content();
        return content.type() == OEM::vtInt32 ? content.asInt() : -1;
    }

    // Whether a message or window of the program waits for an answer.
    bool modalWindowOpen()
    {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
                return true;
        return false;
    }

    // Every place the device is mounted: a volume's own, a disk's those of its volumes.
    std::string mountPoints(const TSLDevice& device)
    {
        std::string text;
        const auto add = [&text](const std::string& point) {
            if (point.empty())
                return;
            if (!text.empty())
                text += ", ";
            text += point;
        };
        for (uint32_t i = 0; i < device.getMountPointCount(); ++i)
            add(device.getMountPoint(i));
        for (uint32_t v = 0; v < device.getLogicalDeviceCount(); ++v)
            if (const Devices::LogicalDevice* volume = device.getLogicalDevice(int32_t(v)))
                for (uint32_t i = 0; i < volume->getMountPointCount(); ++i)
                    add(volume->getMountPoint(i));
        return text;
    }

    // The devices of the operation's device (itself, its volumes, its disk) that are active
    // swap, by name; empty when none is.
    std::string activeSwap(const OperationManager& manager, const Operation& operation)
    {
        static constexpr std::string_view Swap = " is active swap";
        std::vector<std::string> points;
        std::string names;
        for (const std::string& finding :
            manager.createAccess()->conflicts(operation.getDeviceIdentity(), points))
            if (finding.size() > Swap.size() && finding.ends_with(Swap))
                names += (names.empty() ? "" : ", ") + finding.substr(0, finding.size() - Swap.size());
        return names;
    }

} // namespace

TSLMain::TSLMain(const wxString& title, const wxSize& size)
    : FController(*TSLController::instance)
    , FUnfinishedImage(FController, IncompleteImageKey)
    , FCutBackup(FController)
{
    FRefresh = true;
    wxFrame::Create(nullptr, ID_TSLMAIN, title, wxDefaultPosition, size, wxDEFAULT_FRAME_STYLE, wxT("frame"));
    CreateControls();
    Centre(wxBOTH);
    FController.getOperationManager().addEventHandler(this);
    const wxRect centred = GetRect();
    Application::GUIController::restoreWindowGeometry(this, WindowName);
    // Where the user left it, else in the middle of the screen, also where a window manager
    // would put a new window in a corner.
    if (GetRect() == centred)
        FCentring = std::make_unique<WindowCentring>(*this, false);
    FController.restoreSashPosition(FSplitter, WindowName);
    for (int i = 0; i < ButtonCount; ++i)
        FButtonControllers[size_t(i)].attach(FButtons[size_t(i)]);
    oemChanged();
    translationChanged();
    updateButtons();
}

TSLMain::~TSLMain()
{
    FController.getOperationManager().removeEventHandler(this);
    for (auto& controller : FButtonControllers)
        controller.attach(nullptr);
}

wxPanel* TSLMain::addButton(
    wxWindow* parent, wxSizer* row, int panelId, int buttonId, EButton which, bool topBar)
{
    auto* panel
        = new wxPanel(parent, panelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    row->Add(panel, 0, topBar ? wxALL : (wxALIGN_CENTER_VERTICAL | wxALL), topBar ? 0 : 5);
    auto* stack = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(stack);
    auto* button
        = new wxBitmapButton(panel, buttonId, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    stack->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // Top bar labels keep their size and are centred in the panel's width.
    auto* label = new wxStaticText(panel, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize,
        topBar ? (wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE) : wxALIGN_CENTRE_HORIZONTAL);
    stack->Add(label, 0, topBar ? (wxEXPAND | wxALL) : (wxALIGN_CENTER_HORIZONTAL | wxALL), 5);
    // The caption and the space around it click as the picture does.
    WXUtils::clickWithCaption(*label, *button);
    markFocusOnCaption(*button, *label);
    WXUtils::clickWithCaption(*panel, *button);
    FButtonPanels[which] = panel;
    FButtons[which] = button;
    FLabels[which] = label;
    return panel;
}

void TSLMain::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    FTopBar = new wxPanel(this, ID_TOP_BAR, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    column->Add(FTopBar, 0, wxEXPAND);
    auto* topRow = new wxBoxSizer(wxHORIZONTAL);
    FTopBar->SetSizer(topRow);
    addButton(FTopBar, topRow, ID_OPTIONS_PANEL, ID_OPTIONS, bOptions, true);
    addButton(FTopBar, topRow, ID_DIAGNOSTICS_PANEL, ID_DIAGNOSTICS, bDiagnostics, true);
    addButton(FTopBar, topRow, ID_BENCHMARK_PANEL, ID_BENCHMARK, bBenchmark, true);
    addButton(FTopBar, topRow, ID_REPAIR_PANEL, ID_REPAIR, bRepair, true);
    addButton(FTopBar, topRow, ID_REPORT_PANEL, ID_REPORT, bReport, true);
    addButton(FTopBar, topRow, ID_RESCAN_PANEL, ID_RESCAN, bRescan, true);
    addButton(FTopBar, topRow, ID_HELP_PANEL, ID_HELP, bHelp, true);
    addButton(FTopBar, topRow, ID_ABOUT_PANEL, ID_ABOUT, bAbout, true);
    topRow->AddStretchSpacer(1);
    addButton(FTopBar, topRow, ID_EXIT_PANEL, ID_EXIT, bExit, true);

    FSplitter = new wxSplitterWindow(
        this, ID_SPLITTER, wxDefaultPosition, wxSize(100, 100), wxSP_3DSASH | wxNO_BORDER, wxT("splitter"));
    FSplitter->SetMinimumPaneSize(160);
    column->Add(FSplitter, 1, wxEXPAND);

    FDevicePane = new wxPanel(
        FSplitter, ID_DEVICE_PANE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    auto* deviceColumn = new wxBoxSizer(wxVERTICAL);
    FDevicePane->SetSizer(deviceColumn);
    FDeviceGrid = new wxGrid(FDevicePane, ID_DEVICE_GRID, wxDefaultPosition, wxSize(200, 150), wxWANTS_CHARS);
    FDeviceGrid->CreateGrid(1, 1, wxGrid::wxGridSelectRows);
    deviceColumn->Add(FDeviceGrid, 1, wxEXPAND | wxALL, 5);
    FDeviceInfo = new wxPanel(
        FDevicePane, ID_DEVICE_INFO, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    deviceColumn->Add(FDeviceInfo, 0, wxEXPAND | wxALL, 5);
    auto* infoColumn = new wxBoxSizer(wxVERTICAL);
    FDeviceInfo->SetSizer(infoColumn);
    for (auto& line : FInfoLines) {
        line = new wxStaticText(FDeviceInfo, wxID_STATIC, wxEmptyString);
        infoColumn->Add(line, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    }
    // Lines to read, nothing to act on: no stop of Tab (a panel without controls takes one).
    FDeviceInfo->SetCanFocus(false);

    FOperationPane = new wxPanel(
        FSplitter, ID_OPERATION_PANE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    auto* operationColumn = new wxBoxSizer(wxVERTICAL);
    FOperationPane->SetSizer(operationColumn);
    FOperationGrid
        = new wxGrid(FOperationPane, ID_OPERATION_GRID, wxDefaultPosition, wxSize(200, 150), wxWANTS_CHARS);
    FOperationGrid->CreateGrid(1, 1, wxGrid::wxGridSelectRows);
    operationColumn->Add(FOperationGrid, 1, wxEXPAND | wxALL, 5);
    FButtonBar = new wxPanel(
        FOperationPane, ID_BUTTON_BAR, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    operationColumn->Add(FButtonBar, 0, wxEXPAND | wxALL, 5);
    auto* barRow = new wxBoxSizer(wxHORIZONTAL);
    FButtonBar->SetSizer(barRow);
    barRow->AddStretchSpacer(1);
    addButton(FButtonBar, barRow, ID_START_PANEL, ID_START, bStart, false);
    addButton(FButtonBar, barRow, ID_CANCEL_PANEL, ID_CANCEL, bCancel, false);

    FSplitter->SplitVertically(FDevicePane, FOperationPane, 430);

    const OEM::Group& oem = FController.getOEM();
    const wxSize minimum(oemInt(oem, "UI/Config/MainWindow/MinWindowWidth"),
        oemInt(oem, "UI/Config/MainWindow/MinWindowHeight"));
    SetMinSize(minimum);
    SetSize(minimum);
    FSplitter->SetMinimumPaneSize(oemInt(oem, "UI/Config/MainWindow/MinSplitterPaneSize"));
    FSplitter->SetSashPosition(oemInt(oem, "UI/Config/MainWindow/DefaultSplitterPosition"));
    SetIcon(TSLIcon::icon());

    FDeviceGrid->Bind(wxEVT_SIZE, &TSLMain::OnDeviceGridSize, this);
    // The highlighted row is the disk every operation goes to: the keys move it row by row, and
    // Return, which in a grid moves to the next row, does nothing.
    FDeviceKeys = std::make_unique<WXUtils::GridRowKeys>(
        *FDeviceGrid, [this](int) { updateDeviceInfo(); }, nullptr);
    FOperationGrid->Bind(wxEVT_SIZE, &TSLMain::OnOperationGridSize, this);
    FOperationGrid->GetGridWindow()->Bind(wxEVT_MOTION, &TSLMain::OnOperationGridMotion, this);
    // The queue is read row by row with the arrows; Tab and Shift+Tab go on to the controls
    // beside it, as from the device list.
    FOperationKeys = std::make_unique<WXUtils::GridRowKeys>(*FOperationGrid, nullptr, nullptr);
    FDeviceMark = std::make_unique<GridFocusMark>(*FDeviceGrid, *wxBLACK, false);
    FOperationMark = std::make_unique<GridFocusMark>(*FOperationGrid, *wxBLACK, true);
    FTabRound = std::make_unique<TabRound>(*this);
    // Escape means nothing in this window: a list would take it to clear its highlighted row,
    // which is the device every operation goes to.
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_ESCAPE || event.HasAnyModifiers())
            event.Skip();
    });
}

void TSLMain::setupGrid(wxGrid* grid, int itemHeight)
{
    grid->SetRowLabelSize(0);
    grid->SetColLabelSize(0);
    grid->EnableEditing(false);
    grid->EnableGridLines(false);
    grid->SetSelectionMode(wxGrid::wxGridSelectRows);
    grid->SetCellHighlightPenWidth(0);
    grid->SetCellHighlightROPenWidth(0);
    grid->SetDefaultRowSize(itemHeight, true);
}

void TSLMain::oemChanged()
{
    const OEM::Group& oem = FController.getOEM();
    for (int i = 0; i < ButtonCount; ++i)
        FButtonControllers[size_t(i)].setGraphics(
            oem.group(std::string("UI/Graphics/WindowMain/Button") + ButtonNames[i]));
    const wxSize buttonSize(oemInt(oem, "UI/Config/ButtonBar/ButtonLabelWidth"),
        oemInt(oem, "UI/Config/ButtonBar/ButtonAreaHeight"));
    for (EButton which :
        { bOptions, bDiagnostics, bBenchmark, bRepair, bReport, bRescan, bHelp, bAbout, bExit }) {
        FButtonPanels[which]->SetMinSize(buttonSize);
        FButtonPanels[which]->SetSize(buttonSize);
    }
    applyStyles();

    auto* operationRenderer = new GridCellRendererOperation();
    operationRenderer->setItemHeight(oemInt(oem, "UI/Config/OperationList/ItemHeight"));
    operationRenderer->setIconWidth(oemInt(oem, "UI/Config/OperationList/IconWidth"));
    operationRenderer->setVerticalSpace(oemInt(oem, "UI/Config/OperationList/VerticalSpace"));
    operationRenderer->setHorizontalSpace(oemInt(oem, "UI/Config/OperationList/HorizontalSpace"));
    const int operationHeight = operationRenderer->itemHeight();
    FOperationGrid->SetDefaultRenderer(operationRenderer);
    FOperationRenderer = operationRenderer;
    setupGrid(FOperationGrid, operationHeight);
    FFitAllOperationRows = true;

    // Read here, so that a product file without them fails at once and not inside a paint.
    const int deviceHeight = oemInt(oem, "UI/Config/DeviceList/ItemHeight");
    for (const char* name : { "IconWidth", "LineCount", "VerticalTextBorder", "HorizontalTextBorder" })
        (void)oemInt(oem, (std::string("UI/Config/DeviceList/") + name).c_str());
    auto* deviceRenderer = new GridCellRendererDevice();
    deviceRenderer->configure(oem.group("UI/Config/DeviceList"), "WindowMain.");
    FDeviceGrid->SetDefaultRenderer(deviceRenderer);
    setupGrid(FDeviceGrid, deviceHeight);
    // The frame of the list with the keys, in the text colour of its highlighted row.
    FDeviceMark->setColour(FController.getTextColor("DeviceListSelection"));
    FOperationMark->setColour(FController.getTextColor("OperationListSelection"));

    if (FOperationGrid->GetNumberRows() > 0)
        FOperationGrid->DeleteRows(0, FOperationGrid->GetNumberRows());
    OperationManager& manager = FController.getOperationManager();
    for (int32_t i = 0; i < manager.getOperationCount(); ++i)
        if (const Operation* operation = manager.getOperation(i))
            onOperationAdded(operation->getID());
}

void TSLMain::applyStyles()
{
    for (wxWindow* window : { static_cast<wxWindow*>(FDevicePane), static_cast<wxWindow*>(FOperationPane),
             static_cast<wxWindow*>(FDeviceInfo), static_cast<wxWindow*>(FButtonBar),
             static_cast<wxWindow*>(FButtonPanels[bStart]), static_cast<wxWindow*>(FButtonPanels[bCancel]) })
        FController.applyControlStyle(window, "Main");
    FController.applyControlStyle(FTopBar, "TopButtons");
    for (EButton which :
        { bOptions, bDiagnostics, bBenchmark, bRepair, bReport, bRescan, bHelp, bAbout, bExit })
        FController.applyControlStyle(FButtonPanels[which], "TopButtons");
    FController.applyControlStyle(FSplitter, "Splitter");
    for (wxStaticText* label : FLabels)
        FController.applyControlStyle(label, "ButtonLabel");
    for (wxStaticText* line : FInfoLines)
        FController.applyControlStyle(line, "DeviceInfoLabel");
}

void TSLMain::updateTitle() { SetTitle(GUI::translated("WindowMain.Title")); }

void TSLMain::translationChanged()
{
    updateTitle();
    applyStyles();
    for (int i = 0; i < ButtonCount; ++i)
        FLabels[size_t(i)]->SetLabel(GUI::translated(std::string("WindowMain.Button") + ButtonNames[i]));
    FTopBar->Fit();
    Layout();
    FDeviceGrid->Refresh(true);
    FFitAllOperationRows = true;
    FOperationGrid->Refresh(true);
    updateDeviceInfo();
}

bool TSLMain::isRunning() const { return FController.isOperationThreadActive(); }

void TSLMain::updateButtons()
{
    const bool selected = !getSelectedDeviceIdentifier().empty();
    const bool running = isRunning();
    bool focusLost = false;
    const auto enable = [this, &focusLost](EButton which, bool on) {
        if (FButtons[which] && FButtons[which]->IsEnabled() != on) {
            focusLost = focusLost || (!on && wxWindow::FindFocus() == FButtons[which]);
            FButtons[which]->Enable(on);
            FButtonControllers[which].updateBitmaps();
        }
    };
    for (EButton which : { bDiagnostics, bBenchmark, bRepair })
        enable(which, selected && !running);
    for (EButton which : { bOptions, bRescan, bExit })
        enable(which, !running);
    enable(bStart, FController.getOperationManager().hasPendingOperations() && !running);
    enable(bCancel, running);
    // A grey button keeps no keys: Start pressed from the keyboard hands them to Cancel, and
    // Cancel, once the run has ended, to the list of what ran.
    if (focusLost)
        focusAfterButton()->SetFocus();
}

wxWindow* TSLMain::focusAfterButton() const
{
    if (FButtons[bCancel]->IsEnabled())
        return FButtons[bCancel];
    if (FOperationGrid->GetNumberRows() > 0)
        return FOperationGrid;
    return FDeviceGrid;
}

std::string TSLMain::getSelectedDeviceIdentifier() const
{
    const wxArrayInt rows = FDeviceGrid->GetSelectedRows();
    if (rows.IsEmpty())
        return {};
    const int row = rows[0];
    if (row < 0 || row >= FController.getDeviceCount())
        return {};
    const TSLDevice* device = FController.getDevice(row);
    return device ? device->getIdentifier() : std::string();
}

void TSLMain::selectDevice(const std::string& identifier)
{
    for (int32_t i = 0; i < FController.getDeviceCount(); ++i) {
        const TSLDevice* device = FController.getDevice(i);
        if (device && device->getIdentifier() == identifier) {
            selectDeviceRow(i);
            return;
        }
    }
    selectDeviceRow(-1);
}

void TSLMain::selectDeviceRow(int row)
{
    if (row >= 0) {
        // The cursor goes with the selection, so that an arrow key moves on from this row.
        FDeviceGrid->SetGridCursor(row, 0);
        FDeviceGrid->SelectRow(row, false);
        FDeviceGrid->MakeCellVisible(row, 0);
        updateDeviceInfo();
        return;
    }
    // Also where the row went with the list (both kinds of device hidden): the lines still
    // showed the last device.
    FDeviceGrid->ClearSelection();
    updateDeviceInfo();
}

void TSLMain::refreshDeviceList()
{
    FRefresh = false;
    wxBusyCursor busy;
    FDeviceGrid->Freeze();
    const std::string selected = getSelectedDeviceIdentifier();
    FController.updateDevices();
    if (FDeviceGrid->GetNumberRows() > 0)
        FDeviceGrid->DeleteRows(0, FDeviceGrid->GetNumberRows());
    const int32_t count = FController.getDeviceCount();
    if (count > 0)
        FDeviceGrid->AppendRows(count);
    for (int32_t i = 0; i < count; ++i)
        if (const TSLDevice* device = FController.getDevice(i))
            FDeviceGrid->SetCellValue(i, 0, wxString::FromUTF8(device->getIdentifier()));
    selectDevice(selected);
    FDeviceGrid->Thaw();
    // The operations name their devices as the list has them now.
    FFitAllOperationRows = true;
}

void TSLMain::updateDeviceInfo()
{
    const std::string identifier = getSelectedDeviceIdentifier();
    TSLDevice* device = identifier.empty() ? nullptr : FController.findDevice(identifier);
    if (!device) {
        for (wxStaticText* line : FInfoLines)
            line->SetLabel(wxEmptyString);
    } else {
        Translation::VariableSet variables;
        device->exportVariables(variables);
        const Devices::EDeviceClass deviceClass = device->getDeviceClass();
        for (size_t n = 0; n < FInfoLines.size(); ++n) {
            std::string id;
            if (deviceClass == Devices::dcPhysical)
                id = "WindowMain.PhysicalDeviceInfoLine" + std::to_string(n + 1);
            else if (deviceClass == Devices::dcLogical)
                id = "WindowMain.LogicalDeviceInfoLine" + std::to_string(n + 1);
            // A device's texts are shown as they are: no "&" marks a mnemonic.
            FInfoLines[n]->SetLabelText(id.empty() ? wxString() : GUI::translated(id, variables));
        }
    }
    FDevicePane->Layout();
    updateButtons();
}

std::string TSLMain::writeQuestion() const
{
    std::string lines;
    const OperationManager& manager = FController.getOperationManager();
    for (int32_t i = 0; i < manager.getOperationCount(); ++i) {
        const Operation* operation = manager.getOperation(i);
        if (!operation || !isWriteOperation(operation->getKind())
            || operation->getStatus().FState != osPending)
            continue;
        Translation::VariableSet variables;
        operation->describe(variables);
        const TSLDevice* device = FController.findDevice(operation->getDeviceIdentifier());
        (void)operation->exportDeviceVariables(device, variables);
        const std::string points = device ? mountPoints(*device) : std::string();
        // An image that cannot fill the device is told before anything is written.
        if (const auto* restore = dynamic_cast<const OperationRestore*>(operation); restore && device) {
            std::error_code error;
            const uint64_t bytes = std::filesystem::file_size(restore->FFileName, error);
            if (!error && bytes < device->getBlockCount() * device->getBlockSize())
                variables.setUInt64("RestoreImageBytes", bytes);
        }
        variables.set("DeviceMountPoints", points);
        // Active swap is in use as a mount is, and is told as one is.
        variables.set("DeviceActiveSwap", activeSwap(manager, *operation));
        if (!lines.empty())
            lines += "\n";
        lines += GUI::translated("WindowMain.ConfirmWriteLine", variables).utf8_string();
    }
    if (lines.empty())
        return {};
    Translation::VariableSet variables;
    variables.set("WriteOperations", lines);
    return GUI::translated("WindowMain.ConfirmWriteMessage", variables).utf8_string();
}

void TSLMain::tellIncompleteImage()
{
    FIncompleteImage = FUnfinishedImage.leftOver();
    if (FIncompleteImage.empty())
        return;
    LOG_WARNING(this) << "The image " << FIncompleteImage << " is incomplete: the program ended during its backup";
    // Listed, and so in the report, as a backup cancelled in this run would be.
    if (std::unique_ptr<OperationBackup> backup = FCutBackup.restore(FIncompleteImage))
        FController.getOperationManager().addOperation(std::move(backup));
}

void TSLMain::forgetUnfinishedImage()
{
    FUnfinishedImage.end();
    FCutBackup.end();
}

void TSLMain::showIncompleteImage()
{
    const std::string image = std::exchange(FIncompleteImage, std::string());
    Translation::VariableSet variables;
    variables.set("Filename", Utils::displayText(image));
    const int answer = FController.showMessage(
        GUI::translated("WindowMain.IncompleteImageMessage", variables).utf8_string(),
        GUI::translated("WindowMain.IncompleteImageTitle", variables).utf8_string(), wxOK, this);
    // Ended by the program's end (a signal) rather than answered: the next start tells it.
    if (answer == wxOK)
        forgetUnfinishedImage();
}

std::string TSLMain::refusalMessage(std::string* title) const
{
    std::string lines;
    bool incomplete = false;
    const OperationManager& manager = FController.getOperationManager();
    for (const std::string& id : FRefused) {
        const Operation* operation = manager.findOperation(id);
        if (!operation)
            continue;
        Translation::VariableSet variables;
        operation->describe(variables);
        const OperationStatus status = operation->getStatus();
        status.exportVariables(variables);
        incomplete = incomplete || status.FResult == ErrorCodes::resCancelled;
        (void)operation->exportDeviceVariables(
            FController.findDevice(operation->getDeviceIdentifier()), variables);
        if (!lines.empty())
            lines += "\n";
        lines += GUI::translated("WindowMain.RefusedLine", variables).utf8_string();
    }
    if (lines.empty())
        return {};
    Translation::VariableSet variables;
    variables.set("RefusedOperations", lines);
    variables.setBool("Incomplete", incomplete);
    if (title)
        *title = GUI::translated("WindowMain.RefusedTitle", variables).utf8_string();
    return GUI::translated("WindowMain.RefusedMessage", variables).utf8_string();
}

void TSLMain::OnClose(wxCloseEvent& event)
{
    Application::GUIController::saveWindowGeometry(this, WindowName);
    FController.saveSashPosition(FSplitter, WindowName);
    if (!isRunning()) {
        event.Skip();
        return;
    }
    if (event.CanVeto() && !mayCloseDuringRun()) {
        event.Veto();
        return;
    }
    if (!isRunning()) {
        // The run ended while the user was asked.
        event.Skip();
        return;
    }
    // The session ends: the run stops after its present slice, so that no device is left in
    // the middle of a write it never hears of; then the window closes.
    FClosedDuringRun = true;
    OperationManager& manager = FController.getOperationManager();
    manager.cancel();
    // The worker has ended: a backup it cut says how far it came, for the next start's list.
    const std::string image = FUnfinishedImage.leftOver();
    for (int32_t i = manager.getOperationCount() - 1; i >= 0 && !image.empty(); --i)
        if (const auto* backup = dynamic_cast<const OperationBackup*>(manager.getOperation(i));
            backup && backup->FFileName == image && backup->getStatus().FState == osFailed) {
            FCutBackup.cut(*backup);
            break;
        }
    event.Skip();
}

bool TSLMain::mayCloseDuringRun()
{
    const int answer = FController.showMessage(
        GUI::translated("WindowMain.CloseDuringRunMessage").utf8_string(),
        GUI::translated("WindowMain.CloseDuringRunTitle").utf8_string(), wxYES | wxNO | wxNO_DEFAULT, this);
    if (answer != wxYES)
        LOG_INFO(this) << "Close during a run not confirmed; the run goes on";
    return answer == wxYES;
}

void TSLMain::OnSize(wxSizeEvent& event) { event.Skip(); }

void TSLMain::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    if (FRefresh)
        refreshDeviceList();
    // Once shown with its disks listed, the window has the keys in the list, on its first row
    // where none is chosen: the arrows and End move at once, and the row they leave highlighted
    // is the one every operation goes to. A message shown at the start keeps them until it ends:
    // asking for the keys raises this window over it.
    if (FKeysToList && IsShownOnScreen() && !modalWindowOpen()) {
        FKeysToList = false;
        if (getSelectedDeviceIdentifier().empty() && FController.getDeviceCount() > 0)
            selectDeviceRow(0);
        // Without a window manager nobody hands the new window the keyboard; a manager does.
        if (!WXUtils::Linux::windowManagerRunning() && !WXUtils::Linux::presentWindow(*this))
            Raise();
        FDeviceGrid->SetFocus();
    }
    fitOperationRows();
    updateButtons();
    // The message about a cut image waits until this window stands where it is going to: a
    // window manager places and frames a new window some time after it is shown, and a message
    // centred before that stays where the window was not.
    if (!FIncompleteImage.empty() && IsShownOnScreen() && (!FCentring || FCentring->placed()))
        CallAfter([this] {
            if (!FIncompleteImage.empty())
                showIncompleteImage();
        });
    // A row's state changes under a pointer that rests on it: the tip says what the row says
    // now, not what it said when the pointer came.
    wxWindow* rows = FOperationGrid->GetGridWindow();
    if (rows->GetToolTip())
        updateOperationToolTip(rows->ScreenToClient(wxGetMousePosition()));
}

void TSLMain::OnButtonoptClick(wxCommandEvent&)
{
    const wxWeakRef<wxWindow> focused = focusBeforeWindow();
    {
        TSLOptions options(this, wxID_ANY, _("TSLOptions"), wxDefaultPosition, wxSize(400, 300));
        options.ShowModal();
    }
    onDevicesChanged();
    updateButtons();
    giveFocusBack(focused);
}

void TSLMain::runWizard(int category)
{
    const std::string identifier = getSelectedDeviceIdentifier();
    if (identifier.empty())
        return;
    TSLDevice* device = FController.findPhysicalDevice(identifier);
    if (!device)
        device = FController.findLogicalDevice(identifier);
    if (!device)
        return;
    std::unique_ptr<WizardController> controller;
    switch (category) {
    case wDiagnostics:
        controller = std::make_unique<WizardControllerDiagnostics>(device);
        break;
    case wBenchmark:
        controller = std::make_unique<WizardControllerBenchmark>(device);
        break;
    default:
        controller = std::make_unique<WizardControllerRepair>(device);
        break;
    }
    const wxWeakRef<wxWindow> focused = focusBeforeWindow();
    auto* wizard = new TSLWizard(this, _("TSLWizard"), wxSize(600, 400));
    wizard->run(controller.get());
    updateButtons();
    wizard->Destroy();
    controller.reset();
    giveFocusBack(focused);
}

void TSLMain::OnButtondiagClick(wxCommandEvent&) { runWizard(wDiagnostics); }

void TSLMain::OnButtonbenchClick(wxCommandEvent&) { runWizard(wBenchmark); }

void TSLMain::OnButtonrepairClick(wxCommandEvent&) { runWizard(wRepair); }

void TSLMain::OnButtonreportClick(wxCommandEvent&)
{
    const wxWeakRef<wxWindow> focused = focusBeforeWindow();
    {
        TSLReport report(this, wxSize(800, 560));
        report.ShowModal();
    }
    updateButtons();
    giveFocusBack(focused);
}

void TSLMain::OnButtonrescanClick(wxCommandEvent&)
{
    onDevicesChanged();
    // Pressed from the keyboard: the keys go on to the list read again.
    if (wxWindow::FindFocus() == FButtons[bRescan])
        FDeviceGrid->SetFocus();
}

void TSLMain::OnButtonhelpClick(wxCommandEvent&)
{
    // The address goes to the desktop as it stands: "/" is the separator here.
    const std::string address = GUI::translated("WindowMain.HelpURL").utf8_string();
    const std::string folder = FController.applicationResourcePath();
    LOG_WARNING(this) << "Attempting to open " << address << " from " << folder;
    // A replaced translation must not make the desktop open a file or start a program.
    if (!Utils::isOpenableAddress(address)) {
        LOG_WARNING(this) << "The help address is not a web or mail address; not opened";
        return;
    }
    // Without a program for web addresses the desktop's opener ends with an error, on the
    // thread that reaps it; the message belongs to the windows' thread.
    const auto ended = [address](bool opened) {
        if (!opened && wxTheApp)
            wxTheApp->CallAfter([address] { tellHelpFailed(address); });
    };
    if (!Utils::shellOpen(address, folder, ended))
        tellHelpFailed(address);
}

void TSLMain::tellHelpFailed(const std::string& address)
{
    TSLMain* main = nullptr;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* found = dynamic_cast<TSLMain*>(window); found && !found->IsBeingDeleted())
            main = found;
    if (!main || !TSLController::instance)
        return;
    LOG_WARNING(main) << "Could not open " << address;
    Translation::VariableSet variables;
    variables.set("Target", Utils::displayText(address));
    (void)TSLController::instance->showMessage(
        GUI::translated("WindowMain.HelpFailedMessage", variables).utf8_string(),
        GUI::translated("WindowMain.HelpFailedTitle", variables).utf8_string(), wxOK, main);
}

void TSLMain::OnButtonaboutClick(wxCommandEvent&)
{
    const wxWeakRef<wxWindow> focused = focusBeforeWindow();
    {
        WindowAbout about(this, wxID_ANY, _("WindowAbout"), wxDefaultPosition, wxSize(450, 420));
        const TabRound round(about);
        about.ShowModal();
    }
    giveFocusBack(focused);
}

wxWindow* TSLMain::focusBeforeWindow()
{
    // A click leaves the keys where they were (the picture buttons take none): a button of the
    // top bar has them only where the keys brought them there, and gets them back.
    return wxWindow::FindFocus();
}

void TSLMain::giveFocusBack(wxWindow* focused) { WXUtils::giveFocusBackInPlace(*this, focused, FDeviceGrid); }

void TSLMain::OnButtonexitClick(wxCommandEvent&) { Close(false); }

void TSLMain::OnButtonstartClick(wxCommandEvent&)
{
    OperationManager& manager = FController.getOperationManager();
    if (isRunning() || !manager.hasPendingOperations())
        return;
    // Asked now: while the question closes, the keys may be on their way back to Start.
    const bool keysOnStart = wxWindow::FindFocus() == FButtons[bStart];
    const std::string question = writeQuestion();
    if (!question.empty()) {
        const int answer = FController.showMessage(question,
            GUI::translated("WindowMain.ConfirmWriteTitle").utf8_string(), wxYES | wxNO | wxNO_DEFAULT, this);
        if (answer != wxYES) {
            LOG_INFO(this) << "Start not confirmed; nothing started";
            updateButtons();
            return;
        }
    }
    FRefused.clear();
    manager.start();
    updateButtons();
    // A grey Start keeps no keys, also where the question's close has not given them back yet.
    if (keysOnStart && !FButtons[bStart]->IsEnabled())
        focusAfterButton()->SetFocus();
}

void TSLMain::OnButtoncancelClick(wxCommandEvent&)
{
    if (isRunning())
        FController.getOperationManager().cancel();
    updateButtons();
}

void TSLMain::OnSelectCell(wxGridEvent& event)
{
    event.Skip();
    // The arrow keys move the grid's cursor and leave no row selected: the cursor's row
    // becomes the selection, as a click makes it.
    const int row = event.GetEventObject() == FDeviceGrid && event.Selecting() ? event.GetRow() : -1;
    // The grid changes its selection after this event; the lines follow the new one.
    CallAfter([this, row] {
        if (row >= 0 && row < FDeviceGrid->GetNumberRows() && !FDeviceGrid->IsInSelection(row, 0))
            FDeviceGrid->SelectRow(row, false);
        updateDeviceInfo();
    });
}

void TSLMain::OnDeviceGridSize(wxSizeEvent& event)
{
    event.Skip();
    FDeviceGrid->SetColSize(0, FDeviceGrid->GetClientSize().GetWidth());
}

void TSLMain::OnOperationGridSize(wxSizeEvent& event)
{
    event.Skip();
    FOperationGrid->SetColSize(0, FOperationGrid->GetClientSize().GetWidth());
    // The texts break anew at the new width.
    FFitAllOperationRows = true;
}

void TSLMain::fitOperationRows()
{
    if (!FOperationRenderer || (!FFitAllOperationRows && FOperationRowsToFit.empty()))
        return;
    const OperationManager& manager = FController.getOperationManager();
    wxClientDC dc(FOperationGrid->GetGridWindow());
    const int width = FOperationGrid->GetColSize(0);
    for (int row = 0; row < FOperationGrid->GetNumberRows(); ++row) {
        const std::string id = FOperationGrid->GetCellValue(row, 0).utf8_string();
        if (!FFitAllOperationRows && !FOperationRowsToFit.contains(id))
            continue;
        const Operation* operation = manager.findOperation(id);
        const int height = operation ? FOperationRenderer->rowHeight(dc, *operation, width)
                                     : FOperationRenderer->itemHeight();
        if (height != FOperationGrid->GetRowSize(row))
            FOperationGrid->SetRowSize(row, height);
    }
    FFitAllOperationRows = false;
    FOperationRowsToFit.clear();
}

void TSLMain::OnOperationGridMotion(wxMouseEvent& event)
{
    event.Skip();
    updateOperationToolTip(event.GetPosition());
}

void TSLMain::updateOperationToolTip(const wxPoint& position)
{
    wxWindow* window = FOperationGrid->GetGridWindow();
    const wxString text = operationToolTip(position);
    if (text.empty())
        window->UnsetToolTip();
    else if (window->GetToolTipText() != text)
        window->SetToolTip(text);
}

wxString TSLMain::operationToolTip(const wxPoint& position) const
{
    wxWindow* window = FOperationGrid->GetGridWindow();
    if (!wxRect(window->GetClientSize()).Contains(position))
        return {};
    const wxString text
        = operationRowText(FOperationGrid->YToRow(FOperationGrid->CalcUnscrolledPosition(position).y));
    if (text.empty())
        return text;
    // The toolkit wraps a tip only between words and places it whole only when it fits: a
    // path or serial longer than the screen is wide would run past its edge and be cut.
    const int index = wxDisplay::GetFromWindow(window);
    const int width = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea().GetWidth() / 2;
    wxClientDC dc(window);
    dc.SetFont(*wxNORMAL_FONT);
    return MessageWindow::wrapped(
        text, width, [&dc](const wxString& line) { return dc.GetTextExtent(line).x; });
}

wxString TSLMain::operationRowText(int row) const
{
    if (row < 0 || row >= FOperationGrid->GetNumberRows())
        return {};
    const Operation* operation
        = FController.getOperationManager().findOperation(FOperationGrid->GetCellValue(row, 0).utf8_string());
    if (!operation)
        return {};
    // The row cuts a long status at the list's edge; the whole of it, reason first, is here.
    wxString header, status;
    float overall = 0;
    GridCellRendererOperation::texts(*operation, header, status, overall);
    return header + "\n" + status;
}

void TSLMain::onOperationAdded(const std::string& id)
{
    if (!FController.getOperationManager().findOperation(id))
        return;
    FOperationGrid->AppendRows(1);
    FOperationGrid->SetCellValue(FOperationGrid->GetNumberRows() - 1, 0, wxString::FromUTF8(id));
    FOperationRowsToFit.insert(id);
    updateButtons();
}

void TSLMain::onOperationRemoved(const std::string& id)
{
    const wxString key = wxString::FromUTF8(id);
    for (int row = 0; row < FOperationGrid->GetNumberRows(); ++row) {
        if (FOperationGrid->GetCellValue(row, 0) == key) {
            FOperationGrid->DeleteRows(row, 1);
            updateButtons();
            return;
        }
    }
}

void TSLMain::onOperationStatusChanged(const std::string& id)
{
    // A new state may take another number of lines: the row is fitted at the next idle turn.
    FOperationRowsToFit.insert(id);
    FOperationGrid->Refresh(false);
}

bool TSLMain::onOperationStarting(const std::string& id)
{
    // Recorded before a block is copied: a program ended during the copy (a signal, a kill)
    // leaves a part of the disk under the image's name, which the next start names.
    if (const auto* backup = dynamic_cast<const OperationBackup*>(FController.getOperationManager().findOperation(id))) {
        FUnfinishedImage.begin(backup->FFileName);
        FCutBackup.begin(*backup, FController.findDevice(backup->getDeviceIdentifier()));
    }
    FOperationRowsToFit.insert(id);
    FOperationGrid->Refresh(false);
    updateButtons();
    return true;
}

bool TSLMain::onOperationFinished(const std::string& id)
{
    FOperationRowsToFit.insert(id);
    FOperationGrid->Refresh(false);
    const Operation* operation = FController.getOperationManager().findOperation(id);
    // Refused by a guard before anything was written: the reason is what the user needs to
    // know (a cancel's "not run" is no refusal).
    if (operation) {
        const OperationStatus status = operation->getStatus();
        // A cut backup is told too: its image holds only a part of the device.
        if (status.FState == osFailed && !status.FReason.empty()
            && (status.FResult != ErrorCodes::resCancelled || !status.FAdvice.empty()))
            FRefused.push_back(id);
        // A device found removed leaves the list showing what is no longer there.
        if (status.FReason.find(DeviceAccess::RemovedMessage) != std::string::npos)
            FDevicesWritten = true;
        // A wipe, format, restore or write test leaves other file systems than the list shows.
        if (isWriteOperation(operation->getKind()))
            FDevicesWritten = true;
        // A whole image needs no word; a cut one is told after the run.
        if (operation->getKind() == okRepairBackup && status.FResult == ErrorCodes::resOK)
            forgetUnfinishedImage();
    }
    // A backup that failed leaves nothing to restore from, and a failed restore leaves the
    // device in an unknown state: what was queued after them ends as not run.
    if (operation && (operation->getKind() == okRepairBackup || operation->getKind() == okRepairRestore)
        && operation->getStatus().FResult != ErrorCodes::resOK) {
        updateButtons();
        return false;
    }
    updateButtons();
    return true;
}

void TSLMain::onAllOperationsFinished()
{
    FFitAllOperationRows = true;
    FOperationGrid->Refresh(false);
    // The run's thread is gone: the list may be read again (on the next idle event).
    if (FDevicesWritten) {
        FDevicesWritten = false;
        onDevicesChanged();
    }
    updateButtons();
    // Told once the run has ended, outside the manager's notification of every listener.
    if (!FRefused.empty())
        CallAfter([this] {
            // Closed during the run (a signal, the session's end): no message is shown then, and
            // the next start names a cut image.
            if (FClosedDuringRun)
                return;
            std::string title;
            const std::string message = refusalMessage(&title);
            FRefused.clear();
            // The message says what a cut image holds.
            forgetUnfinishedImage();
            if (!message.empty())
                (void)FController.showMessage(message, title, wxOK, this);
        });
}

} // namespace TSL
