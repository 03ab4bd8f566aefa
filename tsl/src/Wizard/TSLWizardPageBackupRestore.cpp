/*
 * Lets the user type or browse for an image path and keeps the text field and the bound
 * operation's FFileName in step. Create builds the controls, and setOperation needs them, so it
 * comes second. A typed path arrives through OnFileNameText; a chosen one comes from browse(),
 * which fills a FileRequest, passes it to the current file selector and stores the answer itself.
 * That selector is one function shared by all pages of this class, and setFileSelector replaces
 * it. Paths are UTF-8 outside the toolkit and are converted at the controls and dialogs.
 */
#include "tsl/src/Wizard/TSLWizardPageBackupRestore.h"

#include "application/src/Configuration/ConfigNode.h"
#include "application/src/OEM/Group.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "tsl/src/Operation/OperationBackupRestore.h"
#include "tsl/src/TSLController.h"

#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <exception>

namespace TSL {

wxIMPLEMENT_DYNAMIC_CLASS(TSLWizardPageBackupRestore, TSLWizardPage);

wxBEGIN_EVENT_TABLE(TSLWizardPageBackupRestore, TSLWizardPage)
    EVT_BUTTON(TSLWizardPageBackupRestore::ButtonBrowseId, TSLWizardPageBackupRestore::OnBrowseClick)
        EVT_TEXT(TSLWizardPageBackupRestore::TextFileNameId, TSLWizardPageBackupRestore::OnFileNameText)
            wxEND_EVENT_TABLE()

                namespace
{

    std::string toolkitSelector(const TSLWizardPageBackupRestore::FileRequest& request)
    {
        // wxFileSelector returns an empty string when the user cancels; it passes through
        // unchanged as the empty path that browse() tests for.
        const wxString path
            = wxFileSelector(wxString::FromUTF8(request.FTitle), wxString::FromUTF8(request.FFolder),
                wxString::FromUTF8(request.FName), wxString::FromUTF8(request.FExtension),
                wxString::FromUTF8(request.FFilter), int(request.FFlags), nullptr);
        return path.utf8_string();
    }

    TSLWizardPageBackupRestore::FileSelector& selector()
    {
        // A static local is built on first use, so the selector can be replaced at any time, even
        // before a page exists. The reference returned lets setFileSelector assign to the same
        // object that browse() calls.
        static TSLWizardPageBackupRestore::FileSelector current = toolkitSelector;
        return current;
    }

} // namespace

void TSLWizardPageBackupRestore::setFileSelector(FileSelector chosen)
{
    // An empty function brings the toolkit's dialog back. The stored selector is therefore never
    // empty, and the call in browse() cannot throw std::bad_function_call.
    selector() = chosen ? std::move(chosen) : FileSelector(toolkitSelector);
}

TSLWizardPageBackupRestore::TSLWizardPageBackupRestore(wxWindow* parent, const wxSize& size)
{
    Create(parent, size);
}

bool TSLWizardPageBackupRestore::Create(wxWindow* parent, const wxSize& size)
{
    if (!TSLWizardPage::Create(parent, PageId, wxDefaultPosition, size, wxTAB_TRAVERSAL))
        return false;
    CreateControls();
    return true;
}

void TSLWizardPageBackupRestore::CreateControls()
{
    createFrame(PanelId, ContentId, wxT("LabelHeader"), wxT("LabelFooter"));
    wxBoxSizer* row = addRow();
    FLabelFileName = addLabel(row, wxT("LabelFilenamePrefix"), 0);
    FTextFileName = new wxTextCtrl(FPanelContent, TextFileNameId, wxEmptyString, wxDefaultPosition,
        wxDefaultSize, 0, wxDefaultValidator, wxT("text"));
    addControl(row, FTextFileName, 1);
    FButtonBrowse = new wxBitmapButton(FPanelContent, ButtonBrowseId, wxNullBitmap, wxDefaultPosition,
        wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, wxT("button"));
    addControl(row, FButtonBrowse, 0);
}

bool TSLWizardPageBackupRestore::isBackup() const
{
    // Without an operation the answer is false, so an unbound page counts as a restore.
    return FOperation && FOperation->getKind() == okRepairBackup;
}

void TSLWizardPageBackupRestore::setOperation(OperationBackupRestore* operation)
{
    // isBackup() looks at FOperation, so the binding comes before the mode is chosen.
    bindOperation(operation);
    const std::string mode = isBackup() ? "Backup" : "Restore";
    FButtonController.attach(FButtonBrowse);
    if (TSLController* controller = TSLController::instance) {
        const std::string path = "UI/Graphics/WizardRepair/Page" + mode + "/ButtonBrowse";
        try {
            FButtonController.setGraphics(controller->getOEM().group(path));
        } catch (const std::exception& e) {
            // A product file without the pictures is broken; end with the framework's message.
            controller->fatalError("Could not read " + path + ": " + e.what());
        }
    }
    // ChangeValue sends no text event, so showing the path does not run OnFileNameText. A null
    // operation leaves the field's former text in place.
    if (operation)
        FTextFileName->ChangeValue(wxString::FromUTF8(operation->FFileName));
    updateTexts();
}

void TSLWizardPageBackupRestore::updateTexts()
{
    updateFrameTexts({ { FLabelFileName, "OperationPage.LabelFileNamePrefix" } });
}

void TSLWizardPageBackupRestore::OnBrowseClick(wxCommandEvent& event)
{
    // Skip only marks the event to be passed on. Parent windows see the click after browse() has
    // returned, when a chosen path is already in the operation.
    event.Skip();
    browse();
}

void TSLWizardPageBackupRestore::OnFileNameText(wxCommandEvent& event)
{
    // As with the button, the parents get this event after the handler ends and so find the new
    // FFileName.
    event.Skip();
    // A typed path is the image's as a chosen one is; Next waits for one that is not empty.
    if (auto* operation = dynamic_cast<OperationBackupRestore*>(FOperation))
        operation->FFileName = FTextFileName->GetValue().utf8_string();
}

void TSLWizardPageBackupRestore::browse()
{
    // The cast gives null both for an unbound page and for an operation of another type; no dialog
    // opens then.
    auto* operation = dynamic_cast<OperationBackupRestore*>(FOperation);
    TSLController* controller = TSLController::instance;
    if (!operation || !controller)
        return;
    FileRequest request;
    const std::string current = FTextFileName->GetValue().utf8_string();
    // A path already in the field supplies both the start folder and the start name. With an empty
    // field only the folder is set, and FName stays empty.
    if (!current.empty()) {
        request.FFolder = Files::directoryOf(current);
        request.FName = Files::fileNameOf(current);
    } else {
        request.FFolder = controller->getDefaultConfigString("ImagePath", std::string());
    }
    const Translation::VariableSet none;
    const auto text = [&](const char* id) { return Utils::toUTF8(controller->translate(id, none)); };
    if (isBackup()) {
        request.FTitle = text("OperationPage.SaveDialogTitle");
        request.FFilter = text("OperationPage.SaveDialogFilter");
        // The dialog itself asks before an existing file is chosen for writing, so no check
        // follows here.
        request.FFlags = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
    } else {
        request.FTitle = text("OperationPage.OpenDialogTitle");
        request.FFilter = text("OperationPage.OpenDialogFilter");
        request.FFlags = wxFD_OPEN;
    }
    request.FExtension = "IMG";

    const std::string path = selector()(request);
    if (path.empty())
        return;
    // ChangeValue sends no text event, so OnFileNameText does not run and the next line has to
    // store the path in the operation.
    FTextFileName->ChangeValue(wxString::FromUTF8(path));
    operation->FFileName = path;
    // Without a configuration the folder is not remembered, but the chosen path still counts.
    if (Configuration::ConfigNode* settings = controller->getConfiguration())
        settings->node("ImagePath").setString(Files::directoryOf(path));
    updateTexts();
}

} // namespace TSL
