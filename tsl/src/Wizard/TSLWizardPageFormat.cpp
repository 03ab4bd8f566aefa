/*
 * Edits the file system and the quick-format flag of one OperationFormat. CreateControls fills the
 * list of file systems once, setOperation shows the operation's values, and the two handlers write
 * changes back. The position in the list doubles as the EFormatFileSystem value in both
 * directions, so the list's order and the enumeration have to agree.
 */
#include "tsl/src/Wizard/TSLWizardPageFormat.h"

#include "application/src/VariableSet.h"
#include "tsl/src/Operation/OperationFormat.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

namespace TSL {

wxIMPLEMENT_DYNAMIC_CLASS(TSLWizardPageFormat, TSLWizardPage);

wxBEGIN_EVENT_TABLE(TSLWizardPageFormat, TSLWizardPage)
    EVT_CHOICE(TSLWizardPageFormat::ChoiceFileSystemId, TSLWizardPageFormat::OnFileSystemSelected)
        EVT_CHECKBOX(TSLWizardPageFormat::CheckQuickFormatId, TSLWizardPageFormat::OnQuickFormatClick)
            wxEND_EVENT_TABLE()

                TSLWizardPageFormat::TSLWizardPageFormat(wxWindow* parent, const wxSize& size)
{
    Create(parent, size);
}

bool TSLWizardPageFormat::Create(wxWindow* parent, const wxSize& size)
{
    if (!TSLWizardPage::Create(parent, PageId, wxDefaultPosition, size, wxTAB_TRAVERSAL))
        return false;
    CreateControls();
    return true;
}

void TSLWizardPageFormat::CreateControls()
{
    createFrame(PanelId, ContentId, wxT("LabelHeader"), wxT("LabelFooter"));
    const wxSize controlSize(ControlWidth, -1);
    wxBoxSizer* row = addRow();
    FLabelFileSystem = addLabel(row, wxT("LabelFileSystemPrefix"), 1);
    FChoiceFileSystem = new wxChoice(FPanelContent, ChoiceFileSystemId, wxDefaultPosition, controlSize);
    addControl(row, FChoiceFileSystem, 0);
    row = addRow();
    FLabelQuickFormat = addLabel(row, wxT("LabelQuickFormatPrefix"), 1);
    FCheckQuickFormat = new wxCheckBox(FPanelContent, CheckQuickFormatId, wxEmptyString, wxDefaultPosition,
        controlSize, 0, wxDefaultValidator, wxT("check"));
    // The box stays unticked until setOperation shows the operation's own flag.
    FCheckQuickFormat->SetValue(false);
    addControl(row, FCheckQuickFormat, 0);
    const Translation::VariableSet none;
    // The order matters: setOperation selects an item by the enumeration's number, and
    // OnFileSystemSelected casts the index back. A file system added here has to stand at the
    // index equal to its value.
    for (const EFormatFileSystem fileSystem : { ffsFAT, ffsNTFS })
        FChoiceFileSystem->Append(translated(std::string("FileSystem.") + fileSystemName(fileSystem), none));
}

void TSLWizardPageFormat::setOperation(OperationFormat* operation)
{
    bindOperation(operation);
    // A null operation leaves both controls as they were.
    if (operation) {
        FChoiceFileSystem->SetSelection(int(operation->FFileSystem));
        FCheckQuickFormat->SetValue(operation->FQuickFormat);
    }
    updateTexts();
}

void TSLWizardPageFormat::updateTexts()
{
    updateFrameTexts({ { FLabelFileSystem, "OperationPage.LabelFileSystemPrefix" },
        { FLabelQuickFormat, "OperationPage.LabelQuickFormatPrefix" } });
}

void TSLWizardPageFormat::OnFileSystemSelected(wxCommandEvent&)
{
    // GetSelection gives wxNOT_FOUND, which is -1, when nothing is selected. The test for 0 or
    // more keeps that from being cast to a file system and stored.
    const int selected = FChoiceFileSystem->GetSelection();
    if (auto* format = dynamic_cast<OperationFormat*>(FOperation); format && selected >= 0)
        format->FFileSystem = EFormatFileSystem(selected);
    updateTexts();
}

void TSLWizardPageFormat::OnQuickFormatClick(wxCommandEvent&)
{
    // The cast gives null when no format operation is bound; the tick then changes only the
    // control.
    if (auto* format = dynamic_cast<OperationFormat*>(FOperation))
        format->FQuickFormat = FCheckQuickFormat->GetValue();
    updateTexts();
}

} // namespace TSL
