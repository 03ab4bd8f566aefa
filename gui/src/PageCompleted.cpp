/*
 * Builds the wizard's final page, which reports how the save went and offers to open the result
 * folder, start over or burn a disc. The constructor creates the windows with provisional labels;
 * CreateControls then needs those windows to apply the OEM graphics, styles, widths and
 * visibility. updateTexts and updateControls read the save counts and result from the controller
 * on each call, so the page keeps no copy that could go stale. Clicks reach the handlers through
 * the event table and are passed on to the controller, except burning, which runs its own modal
 * window.
 */
#include "gui/src/PageCompleted.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "discrec/src/DiscRec/Manager.h"
#include "discrec/src/WindowBurn.h"
#include "foundation/src/Log/LogMacros.h"
#include "gui/src/KNController.h"
#include "gui/src/WindowMain.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/src/TransparentPanel.h"
#include "gui/wxutils/src/TransparentText.h"
#include "recovery/src/KNApp/ScanResult.h"

#include <wx/bmpbuttn.h>
#include <wx/sizer.h>
#include <wx/translation.h>
#include <wx/weakref.h>

wxIMPLEMENT_CLASS(PageCompleted, BasePage);

// clang-format off
wxBEGIN_EVENT_TABLE(PageCompleted, BasePage)
    EVT_BUTTON(PageCompleted::OpenId, PageCompleted::onOpenResultClick)
    EVT_BUTTON(PageCompleted::RestartId, PageCompleted::onRestartClick)
    EVT_BUTTON(PageCompleted::BurnId, PageCompleted::OnButtoncompletedburnClick)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace
{

    // The controller must exist before any method that uses it runs; the constructor alone does
    // without it.
    KNController& controller() { return *KNController::instance; }

    // The type is tested before asBool, so a value that is no bool counts as off and its button
    // stays hidden.
    bool oemSwitch(const OEM::Group& oem, const char* path)
    {
        const OEM::Variant& value = oem.value(path).content();
        return value.type() == OEM::vtBool && value.asBool();
    }

    // A value that is no int32 gives -1, which the toolkit takes as "no size set", so the area's
    // width is then not fixed.
    int32_t oemInt(const OEM::Group& oem, const char* path)
    {
        const OEM::Variant& value = oem.value(path).content();
        return value.type() == OEM::vtInt32 ? value.asInt() : -1;
    }

} // namespace

// The id, position and style passed in are ignored: the page always gets PageId, the default
// position and its own style.
PageCompleted::PageCompleted(wxWindow* parent, wxWindowID, const wxPoint&, const wxSize& size, long)
{
    // Command events that nothing on this page handles stop here instead of travelling on to the
    // parent window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    BasePage::Create(parent, PageId, wxDefaultPosition, size, wxTAB_TRAVERSAL | wxCAPTION);
    SetName("PageCompleted");

    FLeftArea = new WXUtils::TransparentPanel(
        this, LeftAreaId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    FContentArea = new WXUtils::TransparentPanel(
        this, ContentAreaId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    // These labels only fill the place until updateTexts sets the controller's translations.
    auto text = [&](const char* label, long style) {
        return new WXUtils::TransparentText(FContentArea, wxID_STATIC, wxGetTranslation(label),
            wxDefaultPosition, wxDefaultSize, style, "staticText");
    };
    auto button = [&](wxWindowID id) {
        return new wxBitmapButton(FContentArea, id, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
            wxBORDER_NONE, wxDefaultValidator, "button");
    };
    FInfoText = text("LabelInfoText", 0x901);
    FOpen = button(OpenId);
    FOpenCaption = text("LabelOpen", 0);
    FRestart = button(RestartId);
    FRestartCaption = text("LabelRestart", 0);
    FBurn = button(BurnId);
    FBurnCaption = text("LabelBurn", 0);
    FRightArea = new WXUtils::TransparentPanel(
        this, RightAreaId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(sizer);
    sizer->Add(FLeftArea, 0, wxEXPAND, 5);
    sizer->Add(FContentArea, 1, wxEXPAND, 5);
    sizer->Add(FRightArea, 0, wxEXPAND, 5);

    auto* content = new wxBoxSizer(wxVERTICAL);
    FContentArea->SetSizer(content);
    content->Add(5, 20, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    content->Add(FInfoText, 1, wxEXPAND | wxALL, 5);
    content->Add(5, 20, 0, wxALIGN_CENTER_HORIZONTAL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    content->Add(buttons, 0, wxEXPAND, 5);
    content->Add(5, 20, 1, wxALIGN_CENTER_HORIZONTAL, 5);
    // Each button sits above its caption in a column of proportion 1, so the columns share the
    // row. A column whose button and caption are both hidden takes no space: with Open hidden,
    // Restart and Burn get half the width each.
    for (auto [pushButton, caption] : { std::pair { FOpen, FOpenCaption },
             std::pair { FRestart, FRestartCaption }, std::pair { FBurn, FBurnCaption } }) {
        auto* box = new wxBoxSizer(wxVERTICAL);
        buttons->Add(box, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        box->Add(pushButton, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
        box->Add(caption, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
        // The caption is the picture button's name for screen readers.
        caption->nameWindow(*pushButton);
    }
    CentreOnParent(wxBOTH);
}

void PageCompleted::CreateControls()
{
    KNController& program = controller();
    const OEM::Group& oem = program.getOEM();
    FOpenController.attach(FOpen);
    FOpenController.setGraphics(oem.group("UI/Graphics/PageCompleted/ButtonOpen"));
    FRestartController.attach(FRestart);
    FRestartController.setGraphics(oem.group("UI/Graphics/PageCompleted/ButtonRestart"));
    FBurnController.attach(FBurn);
    FBurnController.setGraphics(oem.group("UI/Graphics/PageCompleted/ButtonBurn"));

    for (wxWindow* window : std::initializer_list<wxWindow*> { this, FLeftArea, FContentArea, FRightArea })
        program.applyControlStyle(window, "Main");
    for (WXUtils::TransparentText* caption : { FOpenCaption, FBurnCaption, FRestartCaption })
        GUI::applyButtonLabelStyle(*caption, "Main");
    program.applyControlStyle(FInfoText, "GenericText");

    const int left = oemInt(oem, "UI/Config/Completed/LeftAreaWidth");
    const int right = oemInt(oem, "UI/Config/Completed/RightAreaWidth");
    // Equal minimum and maximum widths hold the side areas fixed while the content area, the only
    // one with a proportion, takes the rest: on a page 800 wide, 150 and 50 leave it 600. The -1
    // leaves the height to the sizer.
    for (auto [area, width] : { std::pair { FLeftArea, left }, std::pair { FRightArea, right } }) {
        area->SetSize(wxSize(width, -1));
        area->SetMinSize(wxSize(width, -1));
        area->SetMaxSize(wxSize(width, -1));
    }

    // Open and Restart can each be switched off by the OEM settings, always together with their
    // captions. Burn has no such switch; updateControls can only disable it.
    const bool open = oemSwitch(oem, "Settings/ShowOpenResult");
    FOpen->Show(open);
    FOpenCaption->Show(open);
    const bool restart = oemSwitch(oem, "Settings/ShowRestart");
    FRestart->Show(restart);
    FRestartCaption->Show(restart);
    // Needed after the widths and visibility have changed, or hidden buttons would leave gaps
    // until the next resize.
    Layout();
}

void PageCompleted::updateTexts()
{
    KNController& program = controller();
    FOpenCaption->SetLabel(program.text("PageCompleted.LabelOpen"));
    FRestartCaption->SetLabel(program.text("PageCompleted.LabelRestart"));
    FBurnCaption->SetLabel(program.text("PageCompleted.LabelBurn"));
    // After a save that stopped or missed files the page says so, never that all is saved.
    Translation::VariableSet variables;
    variables.setUInt("FileCount", uint32_t(program.getTotalCount()));
    variables.setUInt("FilesSaved", uint32_t(program.getSavedCount()));
    variables.setUInt("FilesFailed", uint32_t(program.getFailedCount()));
    const char* info = "PageCompleted.LabelInfoText";
    // A save result other than resOK wins over the failure count. With resOK and 2 failed files
    // the "SomeErrors" text is used; with an error and the same 2 files the "Stopped" text is, and
    // only then is ErrorCode set.
    if (const ErrorCodes::EResult result = program.getSaveResult(); result != ErrorCodes::resOK) {
        variables.setResult("ErrorCode", result);
        info = "PageCompleted.LabelInfoTextStopped";
    } else if (program.getFailedCount() > 0) {
        info = "PageCompleted.LabelInfoTextSomeErrors";
    }
    FInfoText->SetLabel(program.text(info, variables));
    // The new texts may differ in length from the old ones, so the sizers place them again.
    Layout();
}

// Restart is left alone here, so it stays usable even when nothing was saved. Burning needs
// recording support on top of a saved file: with 3 files saved but no support, Open is enabled and
// Burn is not.
void PageCompleted::updateControls()
{
    // Without a saved file there is no folder to open and nothing to burn.
    const bool saved = controller().getSavedCount() > 0;
    FOpen->Enable(saved);
    FOpenCaption->Enable(saved);
    const bool burn = saved && DiscRec::Manager::isRecordingSupported();
    FBurn->Enable(burn);
    FBurnCaption->Enable(burn);
}

void PageCompleted::onOpenResultClick(wxCommandEvent&) { controller().openResultFolder(); }

// The question comes up only while unsaved results exist. Any answer but Yes leaves the page and
// the results as they are, and No has the focus, so a hasty Return discards nothing.
void PageCompleted::onRestartClick(wxCommandEvent&)
{
    KNController& program = controller();
    // A save that stopped left found files that only their work files hold.
    if (program.hasUnsavedResults()
        && program.showMessage(program.text("PageCompleted.RestartDiscardsResultsMessage"),
               program.text("PageScan.DiscardResultsTitle"), wxYES_NO | wxNO_DEFAULT, program.mainWindow())
            != wxYES)
        return;
    // Cleared before the switch, so that the first page and the listeners told of it find no
    // results of the finished scan.
    program.scanResult()->clear();
    program.showPage(0);
}

void PageCompleted::OnButtoncompletedburnClick(wxCommandEvent&)
{
    KNController& program = controller();
    // A weak reference, because the focused window may be destroyed while the modal window runs;
    // it then reads as null and the focus goes to the page instead.
    const wxWeakRef<wxWindow> focused = wxWindow::FindFocus();
    LOG_DEBUG(this) << "Creating WindowBurn";
    {
        // The inner block destroys the burn window before the focus is handed back below.
        WindowBurn window(program.mainWindow(), wxGetTranslation("WindowBurn"), wxSize(500, 300));
        LOG_DEBUG(this) << "Running WindowBurn";
        window.run();
    }
    // Without a window manager nobody hands the keyboard back to the main window.
    program.giveFocusBack(focused);
}
