// TSL::TSLWizard: the modal dialog behind the three operation wizards. It knows nothing of
// operations: it shows the page its WizardController makes, offers Previous, Next (Finish on
// the last page) and Cancel, switches pages on the idle event after a click, and at the end has
// the controller commit (Finish) or discard (anything else) what was prepared. It follows the
// controller's OEM and language changes.
#pragma once

#include "tsl/src/TSLControllerEventHandler.h"
#include "tsl/src/TabRound.h"
#include "tsl/src/WindowCentring.h"

#include "gui/wxutils/src/WXPushButtonController.h"

#include <wx/dialog.h>

class wxBitmapButton;
class wxBoxSizer;
class wxCommandEvent;
class wxIdleEvent;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;

namespace TSL {

class TSLWizardPage;
class WizardController;

class TSLWizard : public wxDialog, public TSLControllerEventHandler {
public:
    static constexpr wxWindowID DialogId = 10200;
    static constexpr wxWindowID TopPanelId = 10201;
    static constexpr wxWindowID ContentPanelId = 10202;
    static constexpr wxWindowID ButtonBarId = 10203;
    static constexpr wxWindowID PreviousPanelId = 10204;
    static constexpr wxWindowID PreviousButtonId = 10205;
    static constexpr wxWindowID NextPanelId = 10206;
    static constexpr wxWindowID NextButtonId = 10207;
    static constexpr wxWindowID CancelPanelId = 10208;
    static constexpr wxWindowID CancelButtonId = 10209;
    static constexpr wxWindowID MainPanelId = 10210;
    /// The modal results of Finish and Cancel.
    static constexpr int FinishResult = 4;
    static constexpr int CancelResult = 16;

    TSLWizard(wxWindow* parent, const wxString& caption, const wxSize& size);
    ~TSLWizard() override;

    /// Runs the wizard modally on the controller (not owned) until it ends; the controller has
    /// then committed or discarded its operations.
    void run(WizardController* controller);

    void oemChanged() override;
    void translationChanged() override;
    void configurationChanged() override { }
    void event(const std::string&) override { }
    void controllerTick() override { }
    void onDevicesChanged() override { }

    TSLWizardPage* page() const { return FPage; }
    int shownIndex() const { return FShownIndex; }
    bool lastPage() const { return FLastPage; }
    wxPanel* contentPanel() const { return FContentPanel; }
    wxBitmapButton* previousButton() const { return FButtonPrevious; }
    wxBitmapButton* nextButton() const { return FButtonNext; }
    wxBitmapButton* cancelButton() const { return FButtonCancel; }
    wxStaticText* nextLabel() const { return FLabelNext; }
    wxStaticText* previousLabel() const { return FLabelPrevious; }
    wxStaticText* cancelLabel() const { return FLabelCancel; }
    wxStaticBitmap* logo() const { return FLogo; }
    const WXUtils::WXPushButtonController& nextButtonController() const { return FNextController; }

private:
    void CreateControls();
    wxPanel* createGroup(wxWindow* parent, wxWindowID panelId, wxWindowID buttonId, wxBitmapButton*& button,
        wxStaticText*& label);
    void showPage();
    /// The window as large as the page needs to show its texts whole, as far as the screen
    /// allows: first taller, then wider.
    void fitPage();
    void dropPage();
    void updateNextButton();
    /// The control that has the keys when the user arrives: the page's first, else Next.
    wxWindow* focusTarget() const;
    /// The OEM group at the path; a missing one ends the program through the fatal error.
    void setGraphics(WXUtils::WXPushButtonController& controller, const std::string& path);
    wxString translated(const char* id) const;

    void OnSize(wxSizeEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnPreviousClick(wxCommandEvent& event);
    void OnNextClick(wxCommandEvent& event);
    void OnCancelClick(wxCommandEvent& event);

    wxPanel* FMainPanel = nullptr;
    wxPanel* FTopPanel = nullptr;
    wxStaticBitmap* FLogo = nullptr;
    wxPanel* FContentPanel = nullptr;
    wxBoxSizer* FPageSizer = nullptr;
    wxPanel* FButtonBar = nullptr;
    wxPanel* FPreviousPanel = nullptr;
    wxPanel* FNextPanel = nullptr;
    wxPanel* FCancelPanel = nullptr;
    wxBitmapButton* FButtonPrevious = nullptr;
    wxBitmapButton* FButtonNext = nullptr;
    wxBitmapButton* FButtonCancel = nullptr;
    wxStaticText* FLabelPrevious = nullptr;
    wxStaticText* FLabelNext = nullptr;
    wxStaticText* FLabelCancel = nullptr;
    WXUtils::WXPushButtonController FNextController;
    WXUtils::WXPushButtonController FPreviousController;
    WXUtils::WXPushButtonController FCancelController;

    WizardController* FController = nullptr; // not owned
    TSLWizardPage* FPage = nullptr; // owned through the window tree
    int FShownIndex = -1;
    bool FLastPage = false;
    bool FSwitchPending = false;
    bool FTakeKeyboard = false; // shown, not yet on the screen with the keyboard
    WindowCentring FCentring { *this };
    TabRound FTabRound { *this };

    wxDECLARE_EVENT_TABLE();
};

} // namespace TSL
