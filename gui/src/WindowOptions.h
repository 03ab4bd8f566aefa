// WindowOptions: the recovery program's options dialog. The language among the loaded
// translations and, in its debug section, the debug log and its file. Shown modally by run;
// nothing changes outside the dialog until OK, and then only what the user changed.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxCommandEvent;
class wxKeyEvent;
class wxPanel;
class wxStaticText;

class WindowOptions : public wxDialog {
public:
    static constexpr wxWindowID WindowId = 10800;
    static constexpr wxWindowID ChoiceLanguageId = 10801;
    static constexpr wxWindowID CheckDebugLogId = 10802;
    static constexpr wxWindowID DebugLogFilePanelId = 10803;
    static constexpr wxWindowID ButtonDebugLogFileId = 10804;
    static constexpr wxWindowID ButtonOKId = 10805;
    static constexpr wxWindowID ButtonCancelId = 10806;

    /// Answers whether a debug log at the path must be refused (a file on the device being
    /// scanned); the program sets it, none refuses nothing.
    using LogFileCheck = std::function<bool(const std::string& path)>;
    /// Shows a message (caption, text); the program's message window when none is set.
    using MessageShow = std::function<void(const wxString& caption, const wxString& text)>;

    /// The id, position and style are not used: the dialog has id 10800, a caption without
    /// close box, and is centred.
    WindowOptions(wxWindow* parent, wxWindowID id, const wxString& caption,
        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);

    void CreateControls();
    /// Fills the dialog from the controller, shows it modally and, after OK, applies the
    /// changed choices; true after OK, false after Cancel.
    bool run(bool showDebug);
    void updateControls();
    void updateTexts();

    void setLogFileCheck(LogFileCheck check) { FLogFileCheck = std::move(check); }
    void setMessageShow(MessageShow show) { FMessageShow = std::move(show); }

    wxChoice* choiceLanguage() const { return FChoiceLanguage; }
    wxCheckBox* checkDebugLog() const { return FCheckDebugLog; }
    wxStaticText* labelDebugLogFileValue() const { return FLabelDebugLogFileValue; }
    wxButton* buttonDebugLogFile() const { return FButtonDebugLogFile; }
    wxButton* buttonOK() const { return FButtonOK; }
    wxButton* buttonCancel() const { return FButtonCancel; }

private:
    void onCharHook(wxKeyEvent& event);
    void onLanguageSelected(wxCommandEvent& event);
    void onDebugLogClicked(wxCommandEvent& event);
    void onBrowseDebugLogFile(wxCommandEvent& event);
    void onOK(wxCommandEvent& event);
    void onCancel(wxCommandEvent& event);

    /// Shows why the path cannot take the log and answers true when it is refused.
    bool refuseLogFile(const std::string& path);
    void applyDebugLog();
    void showMessage(
        const std::string& captionId, const std::string& textId, const std::string& path, int32_t result);

    wxBoxSizer* FLanguageRow = nullptr;
    wxStaticText* FLabelLanguage = nullptr;
    wxChoice* FChoiceLanguage = nullptr;
    wxStaticText* FLabelDebugLog = nullptr;
    wxCheckBox* FCheckDebugLog = nullptr;
    wxStaticText* FLabelDebugLogFilePrefix = nullptr;
    wxPanel* FDebugLogFilePanel = nullptr;
    wxStaticText* FLabelDebugLogFileValue = nullptr;
    wxButton* FButtonDebugLogFile = nullptr;
    wxButton* FButtonOK = nullptr;
    wxButton* FButtonCancel = nullptr;

    LogFileCheck FLogFileCheck;
    MessageShow FMessageShow;
    bool FDebugLogWasEnabled = false;
    std::string FDebugLogWasFile;
};
