#include "tsl/src/Wizard/TSLWizard.h"

#include "application/src/OEM/Group.h"
#include "application/src/VariableSet.h"
#include "gui/wxutils/linux/src/GTKLook.h"
#include "gui/wxutils/src/DialogKeys.h"
#include "gui/wxutils/src/OEMLook.h"
#include "tsl/src/CaptionFocusMark.h"
#include "tsl/src/TSLController.h"
#include "tsl/src/Wizard/TSLWizardPage.h"
#include "tsl/src/Wizard/WizardController.h"

#include <wx/bmpbuttn.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <exception>

namespace TSL {

wxBEGIN_EVENT_TABLE(TSLWizard, wxDialog) EVT_SIZE(TSLWizard::OnSize) EVT_IDLE(TSLWizard::OnIdle)
    EVT_BUTTON(TSLWizard::PreviousButtonId, TSLWizard::OnPreviousClick)
        EVT_BUTTON(TSLWizard::NextButtonId, TSLWizard::OnNextClick)
            EVT_BUTTON(TSLWizard::CancelButtonId, TSLWizard::OnCancelClick) wxEND_EVENT_TABLE()

                TSLWizard::TSLWizard(wxWindow* parent, const wxString& caption, const wxSize& size)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(
        parent, DialogId, caption, wxDefaultPosition, size, wxCAPTION | wxTAB_TRAVERSAL, wxT("dialog"));
    CreateControls();
    // Return is Next (Finish on the last page) and Escape Cancel wherever the focus is.
    WXUtils::bindDialogKeys(*this, FButtonNext, FButtonCancel, [this] { return focusTarget(); });
    // Without a window manager nobody hands the dialog the keyboard; the page takes the focus.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        FTakeKeyboard = event.IsShown();
    });
    Centre(wxBOTH);
}

TSLWizard::~TSLWizard() = default;

wxPanel* TSLWizard::createGroup(
    wxWindow* parent, wxWindowID panelId, wxWindowID buttonId, wxBitmapButton*& button, wxStaticText*& label)
{
    auto* group
        = new wxPanel(parent, panelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    group->SetSizer(sizer);
    button
        = new wxBitmapButton(group, buttonId, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    sizer->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    label = new wxStaticText(group, wxID_STATIC, wxEmptyString);
    sizer->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    WXUtils::clickWithCaption(*label, *button);
    markFocusOnCaption(*button, *label);
    WXUtils::clickWithCaption(*group, *button);
    return group;
}

void TSLWizard::CreateControls()
{
    auto* dialogSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(dialogSizer);
    FMainPanel
        = new wxPanel(this, MainPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    dialogSizer->Add(FMainPanel, 1, wxEXPAND);

    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    FMainPanel->SetSizer(mainSizer);
    FTopPanel = new wxPanel(
        FMainPanel, TopPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    mainSizer->Add(FTopPanel, 1, wxEXPAND);
    FButtonBar = new wxPanel(
        FMainPanel, ButtonBarId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    mainSizer->Add(FButtonBar, 0, wxEXPAND);

    auto* topSizer = new wxBoxSizer(wxHORIZONTAL);
    FTopPanel->SetSizer(topSizer);
    FLogo = new wxStaticBitmap(FTopPanel, wxID_STATIC, wxNullBitmap);
    topSizer->Add(FLogo, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FContentPanel = new wxPanel(
        FTopPanel, ContentPanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    FContentPanel->SetBackgroundColour(wxColour(247, 147, 98));
    topSizer->Add(FContentPanel, 1, wxEXPAND);
    FPageSizer = new wxBoxSizer(wxVERTICAL);
    FContentPanel->SetSizer(FPageSizer);

    auto* barSizer = new wxBoxSizer(wxHORIZONTAL);
    FButtonBar->SetSizer(barSizer);
    barSizer->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FPreviousPanel
        = createGroup(FButtonBar, PreviousPanelId, PreviousButtonId, FButtonPrevious, FLabelPrevious);
    barSizer->Add(FPreviousPanel, 0, wxALIGN_CENTER_VERTICAL);
    FNextPanel = createGroup(FButtonBar, NextPanelId, NextButtonId, FButtonNext, FLabelNext);
    barSizer->Add(FNextPanel, 0, wxALIGN_CENTER_VERTICAL);
    FCancelPanel = createGroup(FButtonBar, CancelPanelId, CancelButtonId, FButtonCancel, FLabelCancel);
    barSizer->Add(FCancelPanel, 0, wxALIGN_CENTER_VERTICAL);
    // The program has no icon resource on this system; the dialog keeps the toolkit's.
}

wxString TSLWizard::translated(const char* id) const
{
    return TSLWizardPage::translated(id, Translation::VariableSet());
}

void TSLWizard::setGraphics(WXUtils::WXPushButtonController& buttonController, const std::string& path)
{
    TSLController* controller = TSLController::instance;
    if (!controller)
        return;
    try {
        buttonController.setGraphics(controller->getOEM().group(path));
    } catch (const std::exception& e) {
        // A product file without the wizard's pictures is broken; end with the framework's message.
        controller->fatalError("Could not read " + path + ": " + e.what());
    }
}

void TSLWizard::run(WizardController* controller)
{
    FController = controller;
    FController->reset();
    FNextController.attach(FButtonNext);
    FPreviousController.attach(FButtonPrevious);
    FCancelController.attach(FButtonCancel);
    oemChanged();
    translationChanged();
    FSwitchPending = true;
    // Centred on the main window as it is now, every opening: the size and look set above
    // move the place the constructor chose, and a window manager's frame does once shown.
    FCentring.centre();
    const int result = ShowModal();
    dropPage();
    if (result == FinishResult)
        FController->commit();
    else
        FController->discard();
    FController = nullptr;
}

void TSLWizard::dropPage()
{
    if (!FPage)
        return;
    // The controller forgets the page before it goes.
    FController->leavePage(FShownIndex);
    FPageSizer->Detach(FPage);
    FPage->Destroy();
    FPage = nullptr;
}

void TSLWizard::showPage()
{
    FSwitchPending = false;
    FContentPanel->Freeze();
    dropPage();
    FShownIndex = FController->getPageIndex();
    FPage = FController->createPage(FShownIndex, FContentPanel);
    if (FPage) {
        FController->pageCreated(FShownIndex);
        FPageSizer->Add(FPage, 1, wxEXPAND);
        FPage->SetSize(FContentPanel->GetClientSize());
        FPage->Show();
    }
    FContentPanel->Thaw();
    fitPage();
    FButtonPrevious->Enable(!FController->isFirstPage());
    SetTitle(wxString::FromUTF8(FController->getPageTitle()));
    // Every page the user arrives at has the keys in its first control; the one that had them
    // went with the page before.
    if (wxWindow* target = focusTarget(); target && IsShown())
        target->SetFocus();
}

void TSLWizard::fitPage()
{
    if (!FPage)
        return;
    // An entry's label says what will happen to the disk, greyed ones why they cannot be chosen;
    // a greyed entry takes no focus, so what is cut off could not be brought into view.
    const int index = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
    bool resized = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        FPage->Layout();
        // The page's content panel has a fixed least size: what its rows need is asked of them.
        wxPanel* content = FPage->panelContent();
        const wxSize missing = content && content->GetSizer()
            ? content->GetSizer()->GetMinSize() - content->GetClientSize()
            : FPage->GetBestSize() - FContentPanel->GetClientSize();
        if (missing.y <= 0 && missing.x <= 0)
            break;
        const wxSize size = GetSize();
        wxSize wanted(size.x + std::max(0, missing.x), size.y + std::max(0, missing.y));
        // Wider lines wrap into fewer: where the screen is too low for the page, the window
        // widens as far as it can.
        if (wanted.y > area.height)
            wanted.x = std::max(wanted.x, area.width);
        wanted.x = std::min(wanted.x, area.width);
        wanted.y = std::min(wanted.y, area.height);
        if (wanted == size)
            break;
        SetSize(wanted);
        Layout();
        FPage->SetSize(FContentPanel->GetClientSize());
        resized = true;
    }
    if (resized)
        FCentring.centre();
}

wxWindow* TSLWizard::focusTarget() const
{
    // A page's panel hands the focus on to its first control that takes it.
    if (FPage && FPage->IsShown())
        return FPage;
    return FButtonNext->IsEnabled() ? FButtonNext : FButtonCancel;
}

void TSLWizard::updateNextButton()
{
    setGraphics(
        FNextController, FLastPage ? "UI/Graphics/Wizard/ButtonFinish" : "UI/Graphics/Wizard/ButtonNext");
    FLabelNext->SetLabelText(translated(FLastPage ? "Wizard.ButtonFinish" : "Wizard.ButtonNext"));
    FNextPanel->Layout();
    FButtonBar->Layout();
}

void TSLWizard::oemChanged()
{
    updateNextButton();
    setGraphics(FPreviousController, "UI/Graphics/Wizard/ButtonPrevious");
    setGraphics(FCancelController, "UI/Graphics/Wizard/ButtonCancel");
    TSLController* controller = TSLController::instance;
    if (!controller || !FController)
        return;
    const std::string logo = "UI/Graphics/" + FController->getName() + "/Logo";
    try {
        FLogo->SetBitmap(WXUtils::bitmapFromOEM(controller->getOEM().value(logo)));
        controller->applyControlStyle(FMainPanel, "Wizard");
        controller->applyControlStyle(FContentPanel, "Wizard");
        for (wxWindow* window : { static_cast<wxWindow*>(FButtonBar), static_cast<wxWindow*>(FPreviousPanel),
                 static_cast<wxWindow*>(FNextPanel), static_cast<wxWindow*>(FCancelPanel) })
            controller->applyControlStyle(window, "WizardButtons");
    } catch (const std::exception& e) {
        controller->fatalError("Could not read the look of the wizard (" + logo + "): " + e.what());
    }
    Layout();
}

void TSLWizard::translationChanged()
{
    FLabelNext->SetLabelText(translated(FLastPage ? "Wizard.ButtonFinish" : "Wizard.ButtonNext"));
    FLabelPrevious->SetLabelText(translated("Wizard.ButtonPrevious"));
    FLabelCancel->SetLabelText(translated("Wizard.ButtonCancel"));
    if (FController)
        SetTitle(wxString::FromUTF8(FController->getPageTitle()));
    FButtonBar->Layout();
}

void TSLWizard::OnSize(wxSizeEvent& event)
{
    event.Skip();
    if (FPage)
        FPage->SetSize(FContentPanel->GetClientSize());
}

void TSLWizard::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    // Once mapped: a window not on the screen cannot take the keyboard.
    if (FTakeKeyboard && IsShownOnScreen()) {
        FTakeKeyboard = false;
        if (!WXUtils::Linux::presentWindow(*this))
            Raise();
    }
    if (!FController)
        return;
    if (FSwitchPending)
        showPage();
    if (FController->isLastPage() != FLastPage) {
        FLastPage = !FLastPage;
        updateNextButton();
    }
    if (FController->canAdvance() != FButtonNext->IsEnabled())
        FButtonNext->Enable(!FButtonNext->IsEnabled());
}

void TSLWizard::OnPreviousClick(wxCommandEvent& event)
{
    event.Skip();
    // A second click before the page has switched would skip the page the user never saw.
    if (FSwitchPending)
        return;
    if (FController && FPage && !FController->isFirstPage()) {
        FController->previousPage();
        FSwitchPending = true;
    }
}

void TSLWizard::OnNextClick(wxCommandEvent& event)
{
    event.Skip();
    // A double click on the page before the last would finish the wizard unseen.
    if (!FController || !FPage || FSwitchPending)
        return;
    if (FController->isLastPage()) {
        if (IsModal())
            EndModal(FinishResult);
        return;
    }
    FController->nextPage();
    FSwitchPending = true;
}

void TSLWizard::OnCancelClick(wxCommandEvent& event)
{
    event.Skip();
    if (IsModal())
        EndModal(CancelResult);
}

} // namespace TSL
