/*
 * Shows the program's settings in a modal or modeless dialog and writes the user's choices back to
 * the controller. The initialisation event runs setUp(), which remembers the current language and
 * device filters and fills the controls. From then on the language and the two device check boxes
 * act on the controller at once, and cancelling writes the remembered values back. The debug log
 * controls only hold their values until OK stores them. Both ways out go through endWith(), whose
 * flag makes later answers do nothing.
 */
#include "tsl/src/TSLOptions.h"

#include "application/src/OEM/Group.h"
#include "application/src/Translation/Translation.h"
#include "application/src/Translation/TranslationManager.h"
#include "foundation/src/Files/PathText.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/src/DialogKeys.h"
#include "gui/wxutils/src/WindowFit.h"
#include "tsl/src/CaptionFocusMark.h"
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLIcon.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <set>

namespace TSL {

// ID_OK and ID_CANCEL are this dialog's own ids, not wxID_OK and wxID_CANCEL, so wxDialog's
// standard button handling does not end the dialog; the handlers named here must do it.
wxBEGIN_EVENT_TABLE(TSLOptions, wxDialog) EVT_INIT_DIALOG(TSLOptions::OnInitDialog)
    EVT_CHOICE(TSLOptions::ID_LANGUAGE, TSLOptions::OnLanguage)
        EVT_CHECKBOX(TSLOptions::ID_SHOW_PHYSICAL, TSLOptions::OnShowPhysical)
            EVT_CHECKBOX(TSLOptions::ID_SHOW_LOGICAL, TSLOptions::OnShowLogical)
                EVT_BUTTON(TSLOptions::ID_BROWSE, TSLOptions::OnBrowse)
                    EVT_BUTTON(TSLOptions::ID_OK, TSLOptions::OnOK)
                        EVT_BUTTON(TSLOptions::ID_CANCEL, TSLOptions::OnCancel) wxEND_EVENT_TABLE()

                            namespace
{

    // "[de] German (Germany) / Deutsch (Deutschland)"; a country only where it is named.
    wxString languageEntry(const Translation::TranslationInfo& info, const std::string& id)
    {
        // Each country is tested by itself, so one may appear without the other. With neither, id
        // "eo" and the name "Esperanto" twice give "[eo] Esperanto / Esperanto".
        std::string text = "[" + id + "] " + info.FEnglishLanguageName;
        if (!info.FEnglishCountryName.empty())
            text += " (" + info.FEnglishCountryName + ")";
        text += " / " + info.FLocalLanguageName;
        if (!info.FLocalCountryName.empty())
            text += " (" + info.FLocalCountryName + ")";
        return wxString::FromUTF8(text);
    }

} // namespace

// The window id passed in is ignored in favour of ID_TSLOPTIONS. TSLController::instance must be
// set before a dialog is made, since the reference is bound to it here.
TSLOptions::TSLOptions(
    wxWindow* parent, wxWindowID, const wxString& caption, const wxPoint& position, const wxSize& size)
    : FController(*TSLController::instance)
{
    // Command events from the controls stop at this dialog and do not travel on to the parent
    // window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(
        parent, ID_TSLOPTIONS, caption, position, size, wxCAPTION | wxTAB_TRAVERSAL, wxT("dialog"));
    // Must come before the key binding and the size hints, which use the buttons and the sizer
    // made here. The labels are still empty, so setUp() fits the window again once they have
    // texts.
    createControls();
    // Return is OK and Escape Cancel wherever the focus is; the language comes first.
    WXUtils::bindDialogKeys(*this, FOK, FCancel, [this] { return FLanguage; });
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    SetIcon(TSLIcon::icon());
    // The default chooser; setFileChooser() can replace it. wxFileSelectorEx returns an empty
    // string when the user cancels, which browse() takes as no choice.
    FChooseFile = [this](const std::string& message, const std::string& folder, const std::string& name) {
        return wxFileSelectorEx(wxString::FromUTF8(message), wxString::FromUTF8(folder),
            wxString::FromUTF8(name), nullptr, wxT("*.LOG"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this)
            .utf8_string();
    };
}

// The controllers are members and go before the wxWindow base destroys the child buttons, so they
// let go of the buttons here, while both still exist.
TSLOptions::~TSLOptions()
{
    FOKController.attach(nullptr);
    FCancelController.attach(nullptr);
}

// Builds a panel with a bitmap button over its caption and hands both back through the reference
// parameters, which createControls() binds to members. Bitmap and caption start empty; applyLook()
// and applyTexts() supply them.
wxPanel* TSLOptions::addButton(
    wxWindow* parent, wxSizer* row, int panelId, int buttonId, wxBitmapButton*& button, wxStaticText*& label)
{
    auto* panel
        = new wxPanel(parent, panelId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    row->Add(panel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* stack = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(stack);
    button
        = new wxBitmapButton(panel, buttonId, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    stack->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    label = new wxStaticText(
        panel, wxID_STATIC, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    stack->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    WXUtils::clickWithCaption(*label, *button);
    markFocusOnCaption(*button, *label);
    WXUtils::clickWithCaption(*panel, *button);
    return panel;
}

void TSLOptions::createControls()
{
    auto* dialogSizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(dialogSizer);
    FMainPanel
        = new wxPanel(this, ID_MAIN_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    dialogSizer->Add(FMainPanel, 1, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);
    FMainPanel->SetSizer(column);

    // Two columns, filled in the order of adding: a label, then its control. Row 4, counted from
    // 0, is the fifth, the one with the log file; column 1 holds the controls.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableRow(4);
    grid->AddGrowableCol(1);
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // Adds the left cell of a row. Each call must be followed by exactly one grid->Add for the
    // right cell, or all later cells shift by one; this is why the file text and its browse button
    // share one sizer.
    const auto label = [this, grid](wxStaticText*& text) {
        text = new wxStaticText(FMainPanel, wxID_STATIC, wxEmptyString);
        grid->Add(text, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    };
    label(FLabelLanguage);
    FLanguage = new wxChoice(FMainPanel, ID_LANGUAGE, wxDefaultPosition, wxSize(200, -1));
    grid->Add(FLanguage, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    label(FLabelShowPhysical);
    FShowPhysical = new wxCheckBox(FMainPanel, ID_SHOW_PHYSICAL, wxEmptyString);
    grid->Add(FShowPhysical, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    label(FLabelShowLogical);
    FShowLogical = new wxCheckBox(FMainPanel, ID_SHOW_LOGICAL, wxEmptyString);
    grid->Add(FShowLogical, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    label(FLabelDebugLog);
    FDebugLog = new wxCheckBox(FMainPanel, ID_DEBUG_LOG, wxEmptyString);
    grid->Add(FDebugLog, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    label(FLabelDebugLogFile);
    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    grid->Add(fileRow, 0, wxEXPAND | wxALL, 0);
    // Read-only to the user: its path changes only through setUp() and browse().
    FDebugLogFile = new wxTextCtrl(
        FMainPanel, ID_DEBUG_LOG_FILE, wxEmptyString, wxDefaultPosition, wxSize(250, -1), wxTE_READONLY);
    fileRow->Add(FDebugLogFile, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    FBrowse = new wxButton(FMainPanel, ID_BROWSE, wxEmptyString);
    fileRow->Add(FBrowse, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    FButtonBar = new wxPanel(
        FMainPanel, ID_BUTTON_BAR, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
    column->Add(FButtonBar, 0, wxEXPAND);
    auto* bar = new wxBoxSizer(wxHORIZONTAL);
    FButtonBar->SetSizer(bar);
    // Takes up the spare width, so that OK and Cancel sit at the right edge.
    bar->AddStretchSpacer(1);
    FOKPanel = addButton(FButtonBar, bar, ID_OK_PANEL, ID_OK, FOK, FLabelOK);
    FCancelPanel = addButton(FButtonBar, bar, ID_CANCEL_PANEL, ID_CANCEL, FCancel, FLabelCancel);
}

// Fills the controls from the controller and keeps the values that cancel() restores. A second
// call would take the settings of that moment as the ones to go back to, including any the user
// has already changed.
void TSLOptions::setUp()
{
    FOKController.attach(FOK);
    FCancelController.attach(FCancel);
    Translation::TranslationManager* manager = FController.getTranslationManager();
    // Without a translation manager this is empty and the language list stays empty; the rest of
    // the dialog works as usual.
    FLanguageAtStart = manager ? manager->currentLanguage() : std::string();
    FShowLogicalAtStart = FController.getShowLogicalDevices();
    FShowPhysicalAtStart = FController.getShowPhysicalDevices();
    // SetValue sends no check box event, so filling the controls does not run the handlers that
    // write to the controller.
    FShowPhysical->SetValue(FShowPhysicalAtStart);
    FShowLogical->SetValue(FShowLogicalAtStart);
    FDebugLog->SetValue(FController.isDebugLogEnabled());
    FDebugLogFile->ChangeValue(wxString::FromUTF8(FController.getDebugLogFileName()));

    std::set<std::string> ids;
    if (manager)
        manager->getTranslationIDs(ids);
    // The list and FLanguageIDs are cleared and filled together, because chooseLanguage() uses the
    // list's index to look up the id.
    FLanguage->Clear();
    FLanguageIDs.clear();
    // std::set orders its texts byte by byte.
    for (const std::string& id : ids) {
        // The manager needs no test here: without one, ids is empty and the loop does not run.
        const Translation::Translation* translation = manager->getTranslation(id);
        // Left out of both lists, so the indexes still match: with ids de, en, fr and no
        // translation for en, fr has index 1 in each.
        if (!translation)
            continue;
        FLanguageIDs.push_back(id);
        const int index = FLanguage->Append(languageEntry(translation->info(), id));
        if (id == FLanguageAtStart)
            FLanguage->SetSelection(index);
    }
    // Until now oemChanged() and translationChanged() do nothing; the calls below apply look and
    // texts for the first time. The fit comes last because it depends on the final texts.
    FSetUp = true;
    applyLook();
    applyTexts();
    WXUtils::fitToContent(*this);
}

void TSLOptions::applyLook()
{
    const OEM::Group& oem = FController.getOEM();
    FOKController.setGraphics(oem.group("UI/Graphics/WindowOptions/ButtonOK"));
    FCancelController.setGraphics(oem.group("UI/Graphics/WindowOptions/ButtonCancel"));
    for (wxWindow* panel : { FMainPanel, FButtonBar, FOKPanel, FCancelPanel })
        FController.applyControlStyle(panel, "Main");
    FController.applyControlStyle(FLabelOK, "ButtonLabel");
    FController.applyControlStyle(FLabelCancel, "ButtonLabel");
    // The casts give the braced list one element type, which the loop needs: it mixes wxStaticText
    // and wxTextCtrl pointers. The panels above share a type and need none.
    for (wxWindow* window :
        { static_cast<wxWindow*>(FLabelLanguage), static_cast<wxWindow*>(FLabelShowPhysical),
            static_cast<wxWindow*>(FLabelShowLogical), static_cast<wxWindow*>(FLabelDebugLog),
            static_cast<wxWindow*>(FLabelDebugLogFile), static_cast<wxWindow*>(FDebugLogFile) })
        FController.applyControlStyle(window, "Option");
    FController.applyControlStyle(FBrowse, "TextButton");
}

void TSLOptions::applyTexts()
{
    SetTitle(GUI::translated("WindowOptions.Title"));
    FLabelLanguage->SetLabel(GUI::translated("WindowOptions.LabelLanguage"));
    FLabelShowPhysical->SetLabel(GUI::translated("WindowOptions.LabelShowPhysical"));
    FLabelShowLogical->SetLabel(GUI::translated("WindowOptions.LabelShowLogical"));
    FLabelDebugLog->SetLabel(GUI::translated("WindowOptions.LabelDebugLog"));
    FLabelDebugLogFile->SetLabel(GUI::translated("WindowOptions.LabelDebugLogFile"));
    FBrowse->SetLabel(GUI::translated("WindowOptions.ButtonDebugLogFile"));
    FLabelOK->SetLabel(GUI::translated("WindowOptions.ButtonOK"));
    FLabelCancel->SetLabel(GUI::translated("WindowOptions.ButtonCancel"));
    FOKController.updateBitmaps();
    FCancelController.updateBitmaps();
}

void TSLOptions::oemChanged()
{
    if (FSetUp)
        applyLook();
}

// Renews the look and the texts while the dialog is open, then fits the window, as the new texts
// may be longer or shorter. The list entries are not rebuilt; they do not depend on the chosen
// language.
void TSLOptions::translationChanged()
{
    if (!FSetUp)
        return;
    applyLook();
    applyTexts();
    Fit();
}

// Takes effect at once, without waiting for OK. An index of -1, which wxChoice reports for no
// selection, is refused before the cast to size_t could turn it into a huge number.
void TSLOptions::chooseLanguage(int index)
{
    if (index < 0 || size_t(index) >= FLanguageIDs.size())
        return;
    if (Translation::TranslationManager* manager = FController.getTranslationManager())
        manager->setLanguage(FLanguageIDs[size_t(index)]);
}

// Opens the chooser at the folder and name of the path shown now. The answer only changes the text
// field; ok() stores it. An empty answer keeps the old path.
void TSLOptions::browse()
{
    const std::string current = FDebugLogFile->GetValue().utf8_string();
    const std::string chosen
        = FChooseFile(GUI::translated("WindowOptions.DebugLogBrowseMessage").utf8_string(),
            Files::directoryOf(current), Files::fileNameOf(current));
    if (!chosen.empty())
        FDebugLogFile->ChangeValue(wxString::FromUTF8(chosen));
}

void TSLOptions::ok()
{
    // A second click queued before the loop turned: the first one answered.
    if (FEnded)
        return;
    // Only the debug log is stored here, since the language and the device filters reached the
    // controller when they were changed.
    Application::Controller::setDebugLogEnabled(FDebugLog->GetValue());
    Application::Controller::setDebugLogFileName(FDebugLogFile->GetValue().utf8_string());
    endWith(OKResult);
}

void TSLOptions::cancel()
{
    // Also covers a Cancel that arrives after OK: the settings just accepted are not rolled back.
    if (FEnded)
        return;
    // Written back whether or not the user changed them. The debug log needs nothing, as its
    // controls have not touched the stored values.
    FController.setShowLogicalDevices(FShowLogicalAtStart);
    FController.setShowPhysicalDevices(FShowPhysicalAtStart);
    if (Translation::TranslationManager* manager = FController.getTranslationManager())
        manager->setLanguage(FLanguageAtStart);
    endWith(CancelResult);
}

// Sets the flag first, then ends the dialog. EndModal is only valid in a modal loop; a dialog
// shown otherwise just records the code and is not hidden here.
void TSLOptions::endWith(int code)
{
    FEnded = true;
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
}

void TSLOptions::OnInitDialog(wxInitDialogEvent& event)
{
    // The controls are filled before the event is skipped on to wxDialog's own initialisation.
    setUp();
    event.Skip();
}

void TSLOptions::OnLanguage(wxCommandEvent& event) { chooseLanguage(event.GetSelection()); }

void TSLOptions::OnShowPhysical(wxCommandEvent& event)
{
    // Applied at once, so the device list can follow while the dialog is open; cancel() restores
    // the value from setUp().
    FController.setShowPhysicalDevices(event.IsChecked());
}

void TSLOptions::OnShowLogical(wxCommandEvent& event)
{
    FController.setShowLogicalDevices(event.IsChecked());
}

void TSLOptions::OnBrowse(wxCommandEvent&) { browse(); }

void TSLOptions::OnOK(wxCommandEvent& event)
{
    // The click is fully handled here and must not reach a window further up as well.
    event.StopPropagation();
    ok();
}

void TSLOptions::OnCancel(wxCommandEvent& event)
{
    event.StopPropagation();
    cancel();
}

} // namespace TSL
