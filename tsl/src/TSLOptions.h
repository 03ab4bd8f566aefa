// TSL::TSLOptions: the diagnostics program's options dialog. The language and whether disks and
// volumes are listed take effect at once and are put back on Cancel; the debug log (on or off,
// and its file) is stored only on OK.
#pragma once

#include "gui/wxutils/src/WXPushButtonController.h"
#include "tsl/src/TSLControllerEventHandler.h"
#include "tsl/src/TabRound.h"

#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxCommandEvent;
class wxInitDialogEvent;
class wxPanel;
class wxStaticText;
class wxTextCtrl;

namespace TSL {

class TSLController;

class TSLOptions : public wxDialog, public TSLControllerEventHandler {
public:
    enum {
        ID_TSLOPTIONS = 10300,
        ID_LANGUAGE = 10301,
        ID_SHOW_PHYSICAL = 10302,
        ID_SHOW_LOGICAL = 10303,
        ID_BUTTON_BAR = 10304,
        ID_OK_PANEL = 10305,
        ID_OK = 10306,
        ID_CANCEL_PANEL = 10307,
        ID_CANCEL = 10308,
        ID_MAIN_PANEL = 10309,
        ID_DEBUG_LOG = 10310,
        ID_DEBUG_LOG_FILE = 10311,
        ID_BROWSE = 10312,
    };
    /// The modal results of OK and Cancel.
    static constexpr int OKResult = wxID_OK;
    static constexpr int CancelResult = wxID_CANCEL;

    /// (message, folder, file name) -> the chosen path, empty when cancelled.
    using FileChooser
        = std::function<std::string(const std::string&, const std::string&, const std::string&)>;

    TSLOptions(wxWindow* parent, wxWindowID id, const wxString& caption,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(400, 300));
    ~TSLOptions() override;

    void oemChanged() override;
    void translationChanged() override;
    void configurationChanged() override { }
    void event(const std::string&) override { }
    void controllerTick() override { }
    void onDevicesChanged() override { }

    /// What the dialog's initialisation does: remembers the settings of this moment and fills
    /// the controls.
    void setUp();
    void chooseLanguage(int index);
    void browse();
    void ok();
    void cancel();

    void setFileChooser(FileChooser chooser) { FChooseFile = std::move(chooser); }

    wxChoice* languageList() const { return FLanguage; }
    wxCheckBox* showPhysical() const { return FShowPhysical; }
    wxCheckBox* showLogical() const { return FShowLogical; }
    wxCheckBox* debugLog() const { return FDebugLog; }
    wxTextCtrl* debugLogFile() const { return FDebugLogFile; }
    const std::vector<std::string>& languageIDs() const { return FLanguageIDs; }

private:
    void createControls();
    void applyLook();
    void applyTexts();
    wxPanel* addButton(wxWindow* parent, wxSizer* row, int panelId, int buttonId, wxBitmapButton*& button,
        wxStaticText*& label);
    void endWith(int code);

    void OnInitDialog(wxInitDialogEvent& event);
    void OnLanguage(wxCommandEvent& event);
    void OnShowPhysical(wxCommandEvent& event);
    void OnShowLogical(wxCommandEvent& event);
    void OnBrowse(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    TSLController& FController;
    std::string FLanguageAtStart;
    bool FShowPhysicalAtStart = true;
    bool FShowLogicalAtStart = true;
    std::vector<std::string> FLanguageIDs;
    WXUtils::WXPushButtonController FOKController;
    WXUtils::WXPushButtonController FCancelController;
    FileChooser FChooseFile;

    wxPanel* FMainPanel = nullptr;
    wxPanel* FButtonBar = nullptr;
    wxPanel* FOKPanel = nullptr;
    wxPanel* FCancelPanel = nullptr;
    wxStaticText* FLabelLanguage = nullptr;
    wxStaticText* FLabelShowPhysical = nullptr;
    wxStaticText* FLabelShowLogical = nullptr;
    wxStaticText* FLabelDebugLog = nullptr;
    wxStaticText* FLabelDebugLogFile = nullptr;
    wxStaticText* FLabelOK = nullptr;
    wxStaticText* FLabelCancel = nullptr;
    wxChoice* FLanguage = nullptr;
    wxCheckBox* FShowPhysical = nullptr;
    wxCheckBox* FShowLogical = nullptr;
    wxCheckBox* FDebugLog = nullptr;
    wxTextCtrl* FDebugLogFile = nullptr;
    wxButton* FBrowse = nullptr;
    wxBitmapButton* FOK = nullptr;
    wxBitmapButton* FCancel = nullptr;
    bool FSetUp = false;
    bool FEnded = false; // OK or Cancel answered; later clicks change nothing
    TabRound FTabRound { *this };

    wxDECLARE_EVENT_TABLE();
};

} // namespace TSL
