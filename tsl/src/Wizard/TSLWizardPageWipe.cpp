/*
 * Puts the three wipe methods into a choice control and carries the pick into the bound operation.
 * Create builds the controls, setOperation binds an operation and selects its current method, and
 * each selection event writes the new method back. The position in the list is cast directly to
 * and from EWipeMethod. Create must have succeeded before setOperation is called, since that
 * selects an entry in the choice.
 */
#include "tsl/src/Wizard/TSLWizardPageWipe.h"

#include "application/src/VariableSet.h"
#include "tsl/src/Operation/OperationWipe.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace TSL {

wxIMPLEMENT_DYNAMIC_CLASS(TSLWizardPageWipe, TSLWizardPage);

wxBEGIN_EVENT_TABLE(TSLWizardPageWipe, TSLWizardPage)
    EVT_CHOICE(TSLWizardPageWipe::ChoiceWipeMethodId, TSLWizardPageWipe::OnWipeMethodSelected)
        wxEND_EVENT_TABLE()

            TSLWizardPageWipe::TSLWizardPageWipe(wxWindow* parent, const wxSize& size)
{
    Create(parent, size);
}

bool TSLWizardPageWipe::Create(wxWindow* parent, const wxSize& size)
{
    if (!TSLWizardPage::Create(parent, PageId, wxDefaultPosition, size, wxTAB_TRAVERSAL))
        return false;
    CreateControls();
    return true;
}

void TSLWizardPageWipe::CreateControls()
{
    createFrame(PanelId, ContentId, wxT("LabelHeader"), wxT("LabelFooter"));
    wxBoxSizer* row = addRow();
    FLabelWipeMethod = addLabel(row, wxT("LabelWipeMethodPrefix"), 1);
    FChoiceWipeMethod
        = new wxChoice(FPanelContent, ChoiceWipeMethodId, wxDefaultPosition, wxSize(ControlWidth, -1));
    addControl(row, FChoiceWipeMethod, 0);
    const Translation::VariableSet none;
    // The order must follow the values of EWipeMethod: position 1 is stored as EWipeMethod(1), so
    // an entry put in between would shift the methods after it.
    for (const char* id : { "WipeMethod.Zero", "WipeMethod.Random", "WipeMethod.TwoPassRandom" })
        FChoiceWipeMethod->Append(translated(id, none));
}

void TSLWizardPageWipe::setOperation(OperationWipe* operation)
{
    bindOperation(operation);
    if (operation)
        FChoiceWipeMethod->SetSelection(int(operation->FWipeMethod));
    updateTexts();
}

void TSLWizardPageWipe::updateTexts()
{
    updateFrameTexts({ { FLabelWipeMethod, "OperationPage.LabelWipeMethodPrefix" } });
}

void TSLWizardPageWipe::OnWipeMethodSelected(wxCommandEvent&)
{
    const int selected = FChoiceWipeMethod->GetSelection();
    // An unbound page gives a null cast and a choice without selection gives -1; neither may reach
    // the operation.
    if (auto* wipe = dynamic_cast<OperationWipe*>(FOperation); wipe && selected >= 0)
        wipe->FWipeMethod = EWipeMethod(selected);
    updateTexts();
}

} // namespace TSL
