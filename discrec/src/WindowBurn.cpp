/*
 * Runs the modal window that burns discs: it lists the recorders, starts a BurnController on the
 * chosen one and shows how the burn goes. The constructor only builds the controls; run fills the
 * list, creates the controller, starts the timer and stays in ShowModal until the window ends.
 * Timer ticks drive the controller, which has the window as its listener and reports through
 * stateChanged, writeProgress and mediaTooSmall. What is enabled follows from the controller's
 * state in updateControls, and that state also decides the result of run.
 */
#include "discrec/src/WindowBurn.h"

#include "application/src/OEM/Group.h"
#include "application/src/VariableSet.h"
#include "discrec/src/DiscRec/Device.h"
#include "discrec/src/GridCellRendererRecorder.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/Time.h"
#include "gui/src/KNController.h"
#include "gui/src/RecorderInfo.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/src/DialogKeys.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "gui/wxutils/src/GradientPanel.h"
#include "gui/wxutils/src/OEMLook.h"
#include "gui/wxutils/src/TabStops.h"
#include "gui/wxutils/src/TransparentBitmap.h"
#include "gui/wxutils/src/TransparentText.h"
#include "gui/wxutils/src/WindowFit.h"

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxIMPLEMENT_DYNAMIC_CLASS(WindowBurn, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(WindowBurn, wxDialog)
    EVT_CLOSE(WindowBurn::onClose)
    EVT_SIZE(WindowBurn::onSize)
    EVT_IDLE(WindowBurn::onIdle)
    EVT_GRID_CMD_SELECT_CELL(WindowBurn::GridId, WindowBurn::onSelectCell)
    EVT_BUTTON(WindowBurn::StartId, WindowBurn::onStart)
    EVT_BUTTON(WindowBurn::CancelId, WindowBurn::onCancel)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{

    // KNController::instance must be set before the window uses any of its texts, styles or
    // recorders.
    KNController& program() { return *KNController::instance; }

} // namespace

// wxIMPLEMENT_DYNAMIC_CLASS needs a constructor without arguments; it creates neither the dialog
// nor its controls.
WindowBurn::WindowBurn() = default;

// The id, position and style passed in are ignored: the window has a fixed id, is centred and has
// a caption without a close box.
WindowBurn::WindowBurn(
    wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint&, const wxSize& size, long)
{
    // Keeps command events of the controls, such as button clicks, from travelling on to the
    // parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(
        parent, WindowId, caption, wxDefaultPosition, size, wxCAPTION | wxTAB_TRAVERSAL, "dialog");
    createControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
}

WindowBurn::WindowBurn(wxWindow* parent, const wxString& caption, const wxSize& size)
    : WindowBurn(parent, WindowId, caption, wxDefaultPosition, size, 0)
{
}

WindowBurn::~WindowBurn()
{
    // Stopped first, so that no tick reaches the controller while it is being destroyed.
    FTimer.Stop();
    // The controller may still call back into the window while it goes.
    FController.reset();
}

void WindowBurn::createControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    FPanel = new WXUtils::GradientPanel(
        this, PanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    top->Add(FPanel, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    FPanel->SetSizer(panelSizer);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    panelSizer->Add(row, 0, wxGROW | wxALL, 5);
    FPicture = new WXUtils::TransparentBitmap(
        FPanel, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0);
    row->Add(FPicture, 0, wxTOP, 40);
    auto* column = new wxBoxSizer(wxVERTICAL);
    row->Add(column, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FHeaderText = new WXUtils::TransparentText(
        FPanel, wxID_STATIC, "Static text", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    column->Add(FHeaderText, 0, wxALL, 5);
    FRecorderGrid = new wxGrid(
        FPanel, GridId, wxDefaultPosition, wxSize(400, 150), wxVSCROLL | wxHSCROLL | wxSUNKEN_BORDER, "grid");
    // Starts with no rows and a single column. A cell holds nothing but the recorder's id; the
    // renderer turns it into picture and text.
    FRecorderGrid->CreateGrid(0, 1, wxGrid::wxGridSelectRows);
    column->Add(FRecorderGrid, 1, wxGROW | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    // Builds a button with its caption below it. The pointers are taken by reference, so each call
    // sets the two members it is given.
    auto group = [&](wxWindowID id, wxBitmapButton*& button, WXUtils::TransparentText*& caption) {
        auto* box = new wxBoxSizer(wxVERTICAL);
        buttons->Add(box, 0, wxALIGN_CENTER_VERTICAL, 0);
        button = new wxBitmapButton(FPanel, id, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
            wxDefaultValidator, "button");
        box->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        caption = new WXUtils::TransparentText(
            FPanel, wxID_STATIC, "Static text", wxDefaultPosition, wxDefaultSize, 0, "staticText");
        box->Add(caption, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    };
    group(StartId, FStartButton, FStartCaption);
    group(CancelId, FCancelButton, FCancelCaption);

    // Goes through the addresses of the members, so the loop sets the fields themselves. The texts
    // start empty and are filled by stateChanged.
    for (WXUtils::TransparentText** text : { &FStatusText, &FStatsLine1Text, &FStatsLine2Text }) {
        *text = new WXUtils::TransparentText(
            FPanel, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "staticText");
        panelSizer->Add(*text, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    }

    FProgressPanel = new wxPanel(
        FPanel, ProgressPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    // Tells wxWidgets that the paint handler covers the whole panel, so the background need not be
    // erased first.
    FProgressPanel->SetBackgroundStyle(wxBG_STYLE_PAINT);
    WXUtils::noTabStop(*FProgressPanel);
    panelSizer->Add(FProgressPanel, 0, wxGROW | wxALL, 5);
    auto* progressSizer = new wxBoxSizer(wxHORIZONTAL);
    FProgressPanel->SetSizer(progressSizer);
    // Without automatic resizing the text keeps the width the sizer gives it, so a new percentage
    // stays centred over the bar.
    FProgressText = new WXUtils::TransparentText(FProgressPanel, wxID_STATIC, wxEmptyString,
        wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, "staticText");
    progressSizer->Add(FProgressText, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Bound on the panel itself, because erase and paint events are not passed up to the parent as
    // command events are.
    FProgressPanel->Bind(wxEVT_ERASE_BACKGROUND, &WindowBurn::onEraseProgress, this);
    FProgressPanel->Bind(wxEVT_PAINT, &WindowBurn::onPaintProgress, this);

    // A caption clicks its button and names it; Tab leaves the list of recorders; Return
    // starts where Start is enabled, and Escape cancels.
    WXUtils::clickAsButton(*FStartCaption, *FStartButton);
    WXUtils::clickAsButton(*FCancelCaption, *FCancelButton);
    FRecorderGrid->SetTabBehaviour(wxGrid::Tab_Leave);
    WXUtils::bindDialogKeys(*this, FStartButton, FCancelButton);
}

// The controller works on this window through a reference, so it must be destroyed before the
// window; run and the destructor both reset it.
std::unique_ptr<BurnController> WindowBurn::createController()
{
    return std::make_unique<BurnController>(*this);
}

// Returns true only when the controller stands at CompletedOK once the window has ended; a
// cancelled, failed or never started burn gives false. The controller exists only during this
// call.
bool WindowBurn::run()
{
    KNController& knc = program();
    const OEM::Group& oem = knc.getOEM();
    auto* renderer = new GridCellRendererRecorder();
    renderer->configure(oem.group("UI/Config/RecorderList"), "WindowBurn.");
    // Looks the recorder up by id at each call instead of keeping a pointer, so a row shows the
    // current variables, and one whose recorder is gone returns false.
    renderer->setRecorders([](const std::string& id, Translation::VariableSet& variables) {
        const RecorderInfo* recorder = program().findRecorder(id);
        if (recorder)
            variables = recorder->variables();
        return recorder != nullptr;
    });
    // Read here because the grid takes over the renderer in SetDefaultRenderer below.
    const int itemHeight = renderer->FItemHeight;

    wxGrid* grid = FRecorderGrid;
    grid->SetColLabelSize(0);
    grid->SetRowLabelSize(0);
    grid->EnableEditing(false);
    grid->SetDefaultRowSize(itemHeight, true);
    grid->EnableGridLines(false);
    grid->SetSelectionMode(wxGrid::wxGridSelectRows);
    grid->SetCellHighlightPenWidth(0);
    grid->SetCellHighlightROPenWidth(0);
    grid->SetDefaultRenderer(renderer);
    knc.applyControlStyle(grid, "RecorderList");
    // Empties the list first, so that running the same window again does not show the recorders
    // twice.
    if (grid->GetNumberRows() > 0)
        grid->DeleteRows(0, grid->GetNumberRows());
    for (size_t i = 0; i < knc.getRecorderCount(); ++i) {
        grid->AppendRows(1);
        // The id is stored from UTF-8, and onStart reads it back as UTF-8 to name the recorder to
        // the controller.
        grid->SetCellValue(int(i), 0, wxString::FromUTF8(knc.getRecorder(i)->FID));
    }

    FController = createController();
    // The states are checked right below, so the interval for the next check in onTick counts from
    // here.
    FLastRecorderCheck = Utils::Time::now();
    checkRecorderStates();
    // Called by hand to fill the texts for the idle state before the window appears. It needs
    // FController for the variables, so the controller is created first.
    stateChanged(BurnController::Idle);

    FTimer.Bind(wxEVT_TIMER, &WindowBurn::onTick, this);
    // Ticks five times a second. The events are handled inside the loop of ShowModal, on the same
    // thread as the controls.
    FTimer.Start(200, wxTIMER_CONTINUOUS);
    updateControls();

    applyLook();
    // Comes after applyLook, since the labels and pictures set there decide how much room the
    // content needs.
    WXUtils::fitToContent(*this);
    // Without a window manager nobody else hands the new window the keyboard.
    WXUtils::takeKeyboardWhenShown(*this, grid->GetNumberRows() > 0 ? static_cast<wxWindow*>(grid) : FCancelButton);
    ShowModal();

    // Stopped and unbound before the controller goes; otherwise a second run would bind onTick
    // twice.
    FTimer.Stop();
    FTimer.Unbind(wxEVT_TIMER, &WindowBurn::onTick, this);
    // Taken from the controller before the reset destroys it. The result of ShowModal is no help
    // here, as finish ends the window with wxID_OK after a cancel too.
    const bool completed = FController && FController->getState() == BurnController::CompletedOK;
    FController.reset();
    return completed;
}

void WindowBurn::applyLook()
{
    KNController& knc = program();
    const OEM::Group& oem = knc.getOEM();
    // The header depends on whether there are recorders at this moment; it is not changed again
    // while the window is open.
    FHeaderText->SetLabel(knc.text(knc.getRecorderCount() > 0 ? "WindowBurn.Header" : "WindowBurn.HeaderNoRecorder"));
    SetTitle(knc.text("WindowBurn.Title"));
    FStartCaption->SetLabel(knc.text("WindowBurn.ButtonStart"));
    FCancelCaption->SetLabel(knc.text("WindowBurn.ButtonCancel"));
    knc.applyControlStyle(this, "Main");
    knc.applyControlStyle(FProgressPanel, "Main");
    knc.applyControlStyle(FPanel, "Main");
    GUI::applyButtonLabelStyle(*FStartCaption, "Main");
    GUI::applyButtonLabelStyle(*FCancelCaption, "Main");
    knc.applyControlStyle(FHeaderText, "GenericTitle");
    for (WXUtils::TransparentText* text : { FStatusText, FStatsLine1Text, FStatsLine2Text, FProgressText })
        knc.applyControlStyle(text, "GenericText");
    FStartButtonController.setGraphics(oem.group("UI/Graphics/WindowBurn/ButtonStart"));
    FStartButtonController.attach(FStartButton);
    FCancelButtonController.setGraphics(oem.group("UI/Graphics/WindowBurn/ButtonCancel"));
    FCancelButtonController.attach(FCancelButton);
    FPicture->SetBitmap(WXUtils::bitmapFromOEM(oem.value("UI/Graphics/WindowBurn/Image")));
}

void WindowBurn::burnVariables(const BurnController& controller, Translation::VariableSet& variables)
{
    // Read once, so that PendingSize and the disc counts below agree.
    const uint64_t pending = controller.getPendingSize();
    variables.setResult("ErrorCode", controller.getErrorCode());
    variables.setUInt64("TotalSize", controller.getTotalSize());
    variables.setUInt64("PendingSize", pending);
    variables.setUInt64("CompletedSize", controller.getCompletedSize());
    variables.setUInt("TotalCount", controller.getTotalCount());
    variables.setUInt("PendingCount", controller.getPendingCount());
    variables.setUInt("CompletedCount", controller.getCompletedCount());
    variables.setUInt("ConsumedCD", controller.getConsumedCD());
    variables.setUInt("ConsumedDVD", controller.getConsumedDVD());
    // Rounds up to whole discs: nothing pending gives 0, one byte gives 1, exactly two discs'
    // worth gives 2 and one byte more gives 3. Testing the remainder avoids the overflow that
    // adding to pending before the division could cause.
    variables.setUInt64("RemainingCD", pending / CDBytes + (pending % CDBytes != 0 ? 1 : 0));
    variables.setUInt64("RemainingDVD", pending / DVDBytes + (pending % DVDBytes != 0 ? 1 : 0));
}

// Sorts the controller's states into idle, busy and ended, and derives each control from that. It
// keeps nothing of its own, so it can be called after any change.
void WindowBurn::updateControls()
{
    const bool exists = FController != nullptr;
    const BurnController::EState state = exists ? FController->getState() : BurnController::Idle;
    const bool busy = exists && state != BurnController::Idle && state != BurnController::CompletedOK
        && state != BurnController::Failed;
    const bool idle = exists && state == BurnController::Idle;
    // Start needs exactly one selected row, the same condition onStart tests again.
    FStartButton->Enable(idle && FRecorderGrid->GetSelectedRows().size() == 1);
    // Cancel has two uses: while busy it stops the burn, once only, and while idle it closes the
    // window. After the end it is off.
    FCancelButton->Enable((busy && !FCancelRequested) || idle);
    // IsThisEnabled gives the button's own setting, regardless of whether a parent is disabled at
    // the moment.
    FStartCaption->Enable(FStartButton->IsThisEnabled());
    FCancelCaption->Enable(FCancelButton->IsThisEnabled());
    // An empty list has nothing to choose: no stop for Tab.
    FRecorderGrid->Enable(!busy && FRecorderGrid->GetNumberRows() > 0);
}

// Refreshes each recorder and repaints the list only when a load state has changed, so an
// unchanged list is not redrawn at every check.
void WindowBurn::checkRecorderStates()
{
    KNController& knc = program();
    bool changed = false;
    for (size_t i = 0; i < knc.getRecorderCount(); ++i) {
        LOG_DEBUG(this) << "Refresh recorder " << uint64_t(i);
        RecorderInfo* recorder = knc.getRecorder(i);
        recorder->refresh();
        // A recorder seen for the first time starts at 0, which is NoMedia; an empty one therefore
        // counts as unchanged.
        auto known = FRecorderStates.try_emplace(recorder->FID, 0).first;
        DiscRec::Device* device = recorder->getDevice();
        // A recorder without a device keeps its last known state and causes no repaint.
        if (!device)
            continue;
        const int state = int(device->loadState());
        if (state != known->second) {
            known->second = state;
            changed = true;
        }
    }
    if (changed)
        repaintRecorders();
}

// Repainting is enough to update the rows, as the renderer asks for the variables anew each time.
void WindowBurn::repaintRecorders() { FRecorderGrid->ForceRefresh(); }

void WindowBurn::finish()
{
    // EndModal is only allowed inside a modal loop, so outside one this does nothing.
    if (IsModal())
        EndModal(wxID_OK);
}

// ---- BurnUI ----

void WindowBurn::stateChanged(BurnController::EState state)
{
    KNController& knc = program();
    Translation::VariableSet variables;
    // Also called while FController may be unset; the texts are then made without variables.
    if (FController)
        burnVariables(*FController, variables);
    // Being idle without a recorder has its own text. Otherwise the state's name completes the
    // key, so each state needs a matching "WindowBurn.Status" text.
    const bool noRecorder = state == BurnController::Idle && knc.getRecorderCount() == 0;
    FStatusText->SetLabel(knc.text(
        noRecorder ? std::string("WindowBurn.StatusNoRecorder") : std::string("WindowBurn.Status") + BurnController::stateName(state),
        variables));
    FStatsLine1Text->SetLabel(knc.text("WindowBurn.StatsLine1", variables));
    FStatsLine2Text->SetLabel(knc.text("WindowBurn.StatsLine2", variables));
    // Any state other than Writing clears the bar, so the next disc starts again from nothing.
    if (state != BurnController::Writing) {
        FProgressText->SetLabel(wxEmptyString);
        FProgress = 0;
        FProgressPanel->Refresh();
    }
    // The new labels may need other widths, so both the dialog and the panel inside it are laid
    // out again.
    Layout();
    if (FPanel)
        FPanel->Layout();
    // Reads the state from the controller, not from the argument, so the controller must have
    // taken its new state before it calls.
    updateControls();
    if (state == BurnController::CompletedOK || state == BurnController::Failed) {
        const bool ok = state == BurnController::CompletedOK;
        // The message comes before the window ends, as it uses the window as its parent. finish
        // only leaves the modal loop; the controller, which may be the caller, lives on until run
        // resets it.
        knc.showMessage(knc.text(ok ? "WindowBurn.MessageCompleted" : "WindowBurn.MessageFailed", variables),
            knc.text(ok ? "WindowBurn.MessageCompletedTitle" : "WindowBurn.MessageFailedTitle", variables),
            wxOK, this);
        finish();
    }
}

// Takes whole percent, which paintProgress divides by 100. The bar and its text are separate
// windows, so each is told to repaint.
void WindowBurn::writeProgress(int32_t percent)
{
    Translation::VariableSet variables;
    variables.setInt("Progress", percent);
    FProgressText->SetLabel(program().text("WindowBurn.WriteProgress", variables));
    FProgress = percent;
    FProgressPanel->Refresh();
    FProgressText->Refresh();
    Layout();
}

// Only informs the user: no state, button or progress value is changed here.
void WindowBurn::mediaTooSmall(uint64_t minimumSize)
{
    KNController& knc = program();
    Translation::VariableSet variables;
    variables.setUInt64("MinimumSize", minimumSize);
    knc.showMessage(knc.text("WindowBurn.MediaTooSmallMessage", variables),
        knc.text("WindowBurn.MediaTooSmallTitle", variables), wxOK, this);
}

// ---- events ----

void WindowBurn::onClose(wxCloseEvent& event)
{
    // Without a controller nothing can be running, so the window counts as idle.
    const BurnController::EState state = FController ? FController->getState() : BurnController::Idle;
    if (state == BurnController::Idle || state == BurnController::CompletedOK
        || state == BurnController::Failed) {
        // The toolkit's default close of a modal dialog ends its loop.
        event.Skip();
        return;
    }
    // A running burn is not ended by closing the window; Cancel is the way to stop it. The veto is
    // made only where the event allows one.
    if (event.CanVeto())
        event.Veto();
}

void WindowBurn::onSize(wxSizeEvent& event)
{
    // Size events can arrive before createControls has made the grid and its column. The only
    // column then takes the full visible width.
    if (FRecorderGrid && FRecorderGrid->GetNumberCols() > 0)
        FRecorderGrid->SetColSize(0, FRecorderGrid->GetClientSize().GetWidth());
    // Passed on so that the default handling still lays out the sizers.
    event.Skip();
}

void WindowBurn::onIdle(wxIdleEvent& event) { event.RequestMore(false); }

void WindowBurn::onSelectCell(wxGridEvent& event)
{
    // The row selection follows the cell event; look again once it is in place.
    event.Skip();
    updateControls();
    CallAfter([this] { updateControls(); });
}

void WindowBurn::onStart(wxCommandEvent&)
{
    const wxArrayInt rows = FRecorderGrid->GetSelectedRows();
    if (rows.size() == 1 && FController) {
        const std::string id = FRecorderGrid->GetCellValue(rows[0], 0).utf8_string();
        // Only a refusal that leaves the controller idle is reported below. Once it has moved on,
        // stateChanged shows the failure, and a second message would repeat it.
        const ErrorCodes::EResult result = FController->start(id);
        // A start the controller refused (the recorder went, nothing to burn) would otherwise
        // leave the window idle without a word.
        if (result != ErrorCodes::resOK && FController->getState() == BurnController::Idle) {
            LOG_WARNING(this) << "Burn not started on " << id << ": " << ErrorCodes::resultName(result);
            KNController& knc = program();
            Translation::VariableSet variables;
            burnVariables(*FController, variables);
            // burnVariables has filled in the controller's own error code; the refusal is known
            // only from the result of start, so that takes its place.
            variables.replace("ErrorCode", ErrorCodes::resultName(result));
            knc.showMessage(knc.text("WindowBurn.MessageFailed", variables),
                knc.text("WindowBurn.MessageFailedTitle", variables), wxOK, this);
        }
    }
    updateControls();
}

void WindowBurn::onCancel(wxCommandEvent&)
{
    if (FController && FController->getState() != BurnController::Idle) {
        // Set before the call to cancel, so the button is already off if the controller calls back
        // from there. The window stays open until stateChanged reports the end.
        FCancelRequested = true;
        updateControls();
        FController->cancel();
        return;
    }
    // Nothing has been started, so there is nothing to stop and the window can go at once.
    finish();
}

void WindowBurn::onTick(wxTimerEvent&)
{
    if (!FController)
        return;
    // May lead back into the window through its listener methods, so a tick can also end the
    // dialog.
    FController->tick();
    const uint64_t now = Utils::Time::now();
    // Leaves more than 500 steps of 1000 clock units between checks: after one at 1000000, the
    // next is due once the clock reaches 1501000.
    if (now / 1000 > FLastRecorderCheck / 1000 + 500) {
        checkRecorderStates();
        FLastRecorderCheck = now;
    }
}

void WindowBurn::paintProgress(wxDC& dc)
{
    const wxSize client = FProgressPanel->GetClientSize();
    const float fraction = float(FProgress) / 100.0f;
    // The cast drops fractions of a pixel: at 25 percent a panel 401 wide is filled for 100.
    const int filled = int(float(client.GetWidth()) * fraction);
    const OEM::Variant& colour = program().getOEM().value("UI/Styles/ProgressBar/ProgressColor").content();
    // A colour that is not configured as an integer is drawn white.
    const uint32_t rgb = colour.type() == OEM::vtInt32 ? uint32_t(colour.asInt()) : 0xFFFFFF;
    dc.SetPen(*wxTRANSPARENT_PEN);
    // Red is in the lowest byte: 0xFF8000 gives red 0, green 128 and blue 255.
    dc.SetBrush(wxBrush(wxColour(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF), wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(0, 0, filled, client.GetHeight());
    dc.SetBrush(wxBrush(FProgressPanel->GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    // Begins where the filled part ends, so the two rectangles cover the panel completely without
    // overlapping.
    dc.DrawRectangle(filled, 0, client.GetWidth() - filled, client.GetHeight());
}

void WindowBurn::onEraseProgress(wxEraseEvent& event)
{
    // The event may carry no device context; drawing is then left to the paint event.
    if (wxDC* dc = event.GetDC())
        paintProgress(*dc);
}

void WindowBurn::onPaintProgress(wxPaintEvent&)
{
    // A paint handler must create a wxPaintDC, as on some platforms the area otherwise stays
    // marked for repainting and the events keep coming.
    wxPaintDC dc(FProgressPanel);
    paintProgress(dc);
}
