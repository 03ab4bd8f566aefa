/*
 * Lets the user pick the program's language and switch a debug log on or off, in a modal dialog
 * that hands nothing to the controller until it is confirmed. The constructor builds the controls
 * with placeholder labels; run then fills them from the controller, shows the dialog and, after
 * OK, applies the log settings and then the language. In between, the controls themselves hold the
 * pending choices, and the log state read at the start serves to detect a change. A log path can
 * be refused twice, when it is picked and again on OK, if an optional check objects to it.
 */
#include "gui/src/WindowOptions.h"

#include "application/src/Application/Controller.h"
#include "application/src/Translation/Translation.h"
#include "application/src/Translation/TranslationManager.h"
#include "application/src/VariableSet.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Log/LogDispatcherFile.h"
#include "foundation/src/Log/LogMacros.h"
#include "gui/src/MessageWindow.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/linux/src/GTKLook.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "gui/wxutils/src/TabStops.h"
#include "gui/wxutils/src/WindowFit.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clntdata.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <set>

namespace {

// No close box and no resizable border: the dialog is left through OK, Cancel or their keys.
const long WindowStyle = wxCAPTION | wxTAB_TRAVERSAL;

Application::Controller* controller() { return Application::Controller::instance; }

// "[de] German (Germany) / Deutsch (Deutschland)"; a country only where it is named.
wxString languageEntry(const Translation::TranslationInfo& info, const std::string& id)
{
    // The two countries are tested separately. Without either, the id "de" gives "[de] German /
    // Deutsch".
    std::string text = "[" + id + "] " + info.FEnglishLanguageName;
    if (!info.FEnglishCountryName.empty())
        text += " (" + info.FEnglishCountryName + ")";
    text += " / " + info.FLocalLanguageName;
    if (!info.FLocalCountryName.empty())
        text += " (" + info.FLocalCountryName + ")";
    return wxString::FromUTF8(text);
}

} // namespace

// Only parent, caption and size are used; id, position and style are fixed here. Creation takes
// two steps so that the extra style, which keeps command events from travelling on to the parent,
// is set before the window exists.
WindowOptions::WindowOptions(
    wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint&, const wxSize& size, long)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, WindowId, caption, wxDefaultPosition, size, WindowStyle, wxT("dialog"));
    CreateControls();
    Centre(wxBOTH);
}

void WindowOptions::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    FLanguageRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(FLanguageRow, 0, wxEXPAND | wxALL, 5);
    FLabelLanguage = new wxStaticText(this, wxID_STATIC, wxT("LabelLanguage"));
    // The shares 10 and 20 return in the two rows below, so the labels get about a third of the
    // width and the second column lines up.
    FLanguageRow->Add(FLabelLanguage, 10, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FChoiceLanguage = new wxChoice(this, ChoiceLanguageId);
    FLanguageRow->Add(FChoiceLanguage, 20, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* logRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(logRow, 0, wxEXPAND | wxALL, 5);
    FLabelDebugLog = new wxStaticText(this, wxID_STATIC, wxT("LabelDebugLog"));
    logRow->Add(FLabelDebugLog, 10, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FCheckDebugLog = new wxCheckBox(this, CheckDebugLogId, wxT("CBDebugLog"));
    FCheckDebugLog->SetValue(false);
    WXUtils::Linux::markCheckBoxFocus(*FCheckDebugLog);
    logRow->Add(FCheckDebugLog, 20, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(fileRow, 0, wxEXPAND | wxALL, 5);
    FLabelDebugLogFilePrefix = new wxStaticText(this, wxID_STATIC, wxT("LabelDebugLogFilePrefix"));
    fileRow->Add(FLabelDebugLogFilePrefix, 10, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Text and button share one panel, so run can hide the whole cell with a single call.
    FDebugLogFilePanel = new wxPanel(
        this, DebugLogFilePanelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    WXUtils::noTabStop(*FDebugLogFilePanel);
    // Without a side flag the border of 5 has no effect here; the controls inside the panel bring
    // their own.
    fileRow->Add(FDebugLogFilePanel, 20, wxALIGN_CENTER_VERTICAL, 5);
    auto* panelRow = new wxBoxSizer(wxHORIZONTAL);
    FDebugLogFilePanel->SetSizer(panelRow);
    // This label also stores the chosen path. The ellipsis affects only what is drawn, so reading
    // the label still gives the full path, and a long path does not widen the dialog.
    FLabelDebugLogFileValue = new wxStaticText(FDebugLogFilePanel, wxID_STATIC, wxT("LabelDebugLogFileValue"),
        wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
    FLabelDebugLogFileValue->Wrap(9999);
    panelRow->Add(FLabelDebugLogFileValue, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FButtonDebugLogFile = new wxButton(FDebugLogFilePanel, ButtonDebugLogFileId, wxT("ButtonDebugLogFile"));
    panelRow->Add(FButtonDebugLogFile, 0, wxFIXED_MINSIZE | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttonRow, 0, wxALIGN_RIGHT | wxALL, 5);
    FButtonOK = new wxButton(this, ButtonOKId, wxT("ButtonOK"));
    buttonRow->Add(FButtonOK, 0, wxFIXED_MINSIZE | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FButtonCancel = new wxButton(this, ButtonCancelId, wxT("ButtonCancel"));
    buttonRow->Add(FButtonCancel, 0, wxFIXED_MINSIZE | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    FChoiceLanguage->Bind(wxEVT_CHOICE, &WindowOptions::onLanguageSelected, this, ChoiceLanguageId);
    FCheckDebugLog->Bind(wxEVT_CHECKBOX, &WindowOptions::onDebugLogClicked, this, CheckDebugLogId);
    FButtonDebugLogFile->Bind(wxEVT_BUTTON, &WindowOptions::onBrowseDebugLogFile, this, ButtonDebugLogFileId);
    FButtonOK->Bind(wxEVT_BUTTON, &WindowOptions::onOK, this, ButtonOKId);
    FButtonCancel->Bind(wxEVT_BUTTON, &WindowOptions::onCancel, this, ButtonCancelId);
}

// Returns true only after OK, even if the log file could then not be opened. Call it once per
// window: the language list is filled without being cleared first.
bool WindowOptions::run(bool showDebug)
{
    GUI::applyStyle(*this, "Main");
    GUI::applyStyle(*FDebugLogFilePanel, "Main");
    for (wxWindow* button :
        { (wxWindow*)FButtonOK, (wxWindow*)FButtonCancel, (wxWindow*)FButtonDebugLogFile })
        GUI::applyStyle(*button, "TextButton");
    for (wxWindow* text :
        { FLabelLanguage, FLabelDebugLog, FLabelDebugLogFilePrefix, FLabelDebugLogFileValue })
        GUI::applyStyle(*text, "GenericText");

    // Hidden controls are still filled below, so applyDebugLog finds the log settings unchanged
    // and leaves a running log alone.
    if (!showDebug) {
        FLabelDebugLog->Hide();
        FLabelDebugLogFilePrefix->Hide();
        FCheckDebugLog->Hide();
        FDebugLogFilePanel->Hide();
        Fit();
    }

    Translation::TranslationManager* manager = controller()->getTranslationManager();
    const std::string current = manager ? manager->currentLanguage() : std::string();
    // Both values are the baseline that onOK and applyDebugLog compare with.
    FDebugLogWasFile = controller()->getDebugLogFileName();
    FDebugLogWasEnabled = controller()->isDebugLogEnabled();

    std::set<std::string> ids;
    if (manager)
        manager->getTranslationIDs(ids);
    // std::set orders its texts byte by byte (char_traits compares as unsigned char).
    for (const std::string& id : ids) {
        const Translation::Translation* translation = manager->getTranslation(id);
        if (!translation)
            continue;
        // The list owns the client data and deletes it. It carries the bare id, so the id need not
        // be parsed out of the visible text.
        const int index = FChoiceLanguage->Append(
            languageEntry(translation->info(), id), new wxStringClientData(wxString::FromUTF8(id)));
        // If no entry matches the current language, nothing is selected and OK stays disabled
        // until the user picks one.
        if (id == current)
            FChoiceLanguage->SetSelection(index);
    }

    FCheckDebugLog->SetValue(FDebugLogWasEnabled);
    FLabelDebugLogFileValue->SetLabelText(wxString::FromUTF8(FDebugLogWasFile));

    // With a single language there is nothing to choose, but a selection made above stays in the
    // hidden list, and OK depends on it.
    if (ids.size() < 2) {
        FLabelLanguage->Hide();
        FChoiceLanguage->Hide();
    }

    // Setting values from code sends no events, so the enabled states have to be brought up to
    // date by hand.
    updateControls();
    updateTexts();
    // Comes after the texts and the hiding, because the size depends on the translated labels and
    // on the rows still visible.
    WXUtils::fitToContent(*this);
    // The keyboard as in any dialog: the focus on the first row, Return is OK and Escape Cancel.
    SetEscapeId(ButtonCancelId);
    FButtonOK->SetDefault();
    WXUtils::takeKeyboardWhenShown(*this, FChoiceLanguage->IsShown() ? (wxWindow*)FChoiceLanguage : FCheckDebugLog);
    Bind(wxEVT_CHAR_HOOK, &WindowOptions::onCharHook, this);

    // onOK ends the dialog with wxOK, not wxID_OK. The two values differ, so both places must
    // change together.
    if (ShowModal() != wxOK)
        return false;
    applyDebugLog();
    const int selected = FChoiceLanguage->GetSelection();
    if (selected != wxNOT_FOUND) {
        // The cast holds because each entry was appended with a wxStringClientData.
        auto* data = static_cast<wxStringClientData*>(FChoiceLanguage->GetClientObject(unsigned(selected)));
        controller()->setLanguage(data->GetData().utf8_string());
    }
    return true;
}

// Only a change is applied: closing and opening an unchanged log would start it anew.
void WindowOptions::applyDebugLog()
{
    const bool enabled = FCheckDebugLog->GetValue();
    const std::string file = FLabelDebugLogFileValue->GetLabelText().utf8_string();
    // A new file name counts as a change even with the log off: it is stored, and the log stays
    // off.
    if (enabled == FDebugLogWasEnabled && file == FDebugLogWasFile)
        return;
    // The name is changed only while the log is off; the last call then sets the wanted state.
    Application::Controller::setDebugLogEnabled(false);
    Application::Controller::setDebugLogFileName(file);
    Application::Controller::setDebugLogEnabled(enabled);
    if (!enabled)
        return;
    // Whether opening worked is read from the sink, since the call above reports nothing here.
    const Log::LogDispatcherFile* sink = controller()->debugLogSink();
    if (sink && sink->hasFile())
        return;
    // A missing sink, or one without an error code, gives 0 and is reported as resInternalError.
    const uint32_t error = sink ? sink->lastError() : 0;
    const ErrorCodes::EResult result
        = error != 0 ? ErrorCodes::fromWin32Error(error) : ErrorCodes::resInternalError;
    LOG_WARNING(this) << "The debug log " << file
                      << " could not be opened: " << ErrorCodes::resultName(result);
    showMessage(
        "WindowOptions.DebugLogOpenFailedTitle", "WindowOptions.DebugLogOpenFailedMessage", file, result);
}

void WindowOptions::updateControls()
{
    const bool logging = FCheckDebugLog->GetValue();
    FLabelDebugLogFilePrefix->Enable(logging);
    FLabelDebugLogFileValue->Enable(logging);
    FButtonDebugLogFile->Enable(logging);
    // With a language selected, OK is enabled when logging is off, whatever the file; with logging
    // on, an empty file name disables it.
    FButtonOK->Enable(FChoiceLanguage->GetSelection() != wxNOT_FOUND
        && !(logging && FLabelDebugLogFileValue->GetLabelText().empty()));
}

void WindowOptions::updateTexts()
{
    FLabelLanguage->SetLabel(GUI::translated("WindowOptions.LabelLanguage"));
    FLabelDebugLog->SetLabel(GUI::translated("WindowOptions.LabelDebugLog"));
    // The check box shows no text of its own, as the label to its left names it.
    FCheckDebugLog->SetLabel(wxString());
    FLabelDebugLogFilePrefix->SetLabel(GUI::translated("WindowOptions.LabelDebugLogFile"));
    FButtonDebugLogFile->SetLabel(GUI::translated("WindowOptions.ButtonDebugLogFile"));
    FButtonOK->SetLabel(GUI::translated("WindowOptions.ButtonOK"));
    FButtonCancel->SetLabel(GUI::translated("WindowOptions.ButtonCancel"));
    SetTitle(GUI::translated("WindowOptions.Title"));
}

void WindowOptions::onCharHook(wxKeyEvent& event)
{
    // A button takes Return itself; on the language list or the check box Return is OK, which
    // GTK would give to the list's popup instead.
    const int key = event.GetKeyCode();
    const wxWindow* focus = wxWindow::FindFocus();
    // No focused window counts as not being a button. A disabled OK is not clicked, and the key
    // then goes on to Skip.
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && event.GetModifiers() == wxMOD_NONE
        && !dynamic_cast<const wxButton*>(focus) && EmulateButtonClickIfPresent(ButtonOKId))
        return;
    // Passes on the other keys, among them Tab and Escape, which the dialog handles itself.
    event.Skip();
}

void WindowOptions::onLanguageSelected(wxCommandEvent&)
{
    // The controller gets the new language only after OK, in run.
    updateTexts();
    updateControls();
}

void WindowOptions::onDebugLogClicked(wxCommandEvent&) { updateControls(); }

void WindowOptions::onBrowseDebugLogFile(wxCommandEvent&)
{
    const wxFileName present(FLabelDebugLogFileValue->GetLabelText());
    // GTK's chooser matches its patterns case-sensitively.
    wxFileDialog dialog(this, GUI::translated("WindowOptions.DebugLogBrowseMessage"), present.GetPath(),
        present.GetFullName(), wxT("*.log;*.LOG"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    WXUtils::keepOnScreen(dialog);
    // The file chooser answers with wxID_OK, unlike this dialog.
    if (dialog.ShowModal() != wxID_OK)
        return;
    const wxString chosen = dialog.GetPath();
    // Tested before the label changes, so a refused choice leaves the former path in place.
    if (refuseLogFile(chosen.utf8_string()))
        return;
    FLabelDebugLogFileValue->SetLabelText(chosen);
    updateControls();
}

void WindowOptions::onOK(wxCommandEvent&)
{
    // A second click queued before the loop turned: the first one answered.
    if (!IsModal())
        return;
    // A log that OK would open on the device being scanned stays refused; the dialog stays.
    const std::string file = FLabelDebugLogFileValue->GetLabelText().utf8_string();
    // Matches what applyDebugLog would do: a log already on with the same file is not reopened and
    // not tested, while one that was off is tested even if its path is unchanged.
    const bool opens = FCheckDebugLog->GetValue() && (!FDebugLogWasEnabled || file != FDebugLogWasFile);
    if (opens && refuseLogFile(file))
        return;
    EndModal(wxOK);
}

void WindowOptions::onCancel(wxCommandEvent&)
{
    if (IsModal())
        EndModal(wxCANCEL);
}

// True means refused, with the user already told. Without a check set, no path is refused.
bool WindowOptions::refuseLogFile(const std::string& path)
{
    if (!FLogFileCheck || !FLogFileCheck(path))
        return false;
    LOG_WARNING(this) << "Refused the debug log " << path << " on the device being scanned";
    showMessage("WindowOptions.DebugLogOnScannedDeviceTitle", "WindowOptions.DebugLogOnScannedDeviceMessage",
        path, ErrorCodes::resOK);
    return true;
}

void WindowOptions::showMessage(
    const std::string& captionId, const std::string& textId, const std::string& path, int32_t result)
{
    Translation::VariableSet variables;
    variables.set("FileName", path);
    variables.setResult("ErrorCode", ErrorCodes::EResult(result));
    const wxString caption = GUI::translated(captionId, variables);
    const wxString text = GUI::translated(textId, variables);
    // A handler, if set, receives the finished texts in place of the message window.
    if (FMessageShow) {
        FMessageShow(caption, text);
        return;
    }
    // After OK this dialog is already hidden when applyDebugLog reports a failure, so the message
    // then belongs to the parent.
    MessageWindow message(IsShown() ? static_cast<wxWindow*>(this) : GetParent(), wxID_ANY, caption);
    message.run(text, caption, wxOK);
}
