/*
 * Edits a single value, the operation's FBlocksPerOperation, through a choice. The list is empty
 * until setOperation binds an operation and has fillBlockChoice fill it and select the matching
 * item. OnBlocksSelected reads the picked item's text back into the operation. fillBlockChoice is
 * static and works on the choice it is given, so the benchmark page uses it as well.
 */
#include "tsl/src/Wizard/TSLWizardPageConfigureDiagnostic.h"

#include "tsl/src/Operation/OperationPatternIO.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdlib>

namespace TSL {

wxIMPLEMENT_DYNAMIC_CLASS(TSLWizardPageConfigureDiagnostic, TSLWizardPage);

wxBEGIN_EVENT_TABLE(TSLWizardPageConfigureDiagnostic, TSLWizardPage) EVT_CHOICE(
    TSLWizardPageConfigureDiagnostic::ChoiceBlocksId,
    TSLWizardPageConfigureDiagnostic::OnBlocksSelected) wxEND_EVENT_TABLE()

    TSLWizardPageConfigureDiagnostic::TSLWizardPageConfigureDiagnostic(wxWindow* parent, const wxSize& size)
{
    Create(parent, size);
}

bool TSLWizardPageConfigureDiagnostic::Create(wxWindow* parent, const wxSize& size)
{
    if (!TSLWizardPage::Create(parent, PageId, wxDefaultPosition, size, wxTAB_TRAVERSAL))
        return false;
    CreateControls();
    return true;
}

void TSLWizardPageConfigureDiagnostic::CreateControls()
{
    createFrame(PanelId, ContentId, wxT("Static text"), wxT("Static text"));
    wxBoxSizer* row = addRow();
    FLabelBlocks = addLabel(row, wxT("LabelBlocksPrefix"), 1);
    FChoiceBlocks = new wxChoice(FPanelContent, ChoiceBlocksId, wxDefaultPosition, wxSize(ControlWidth, -1));
    addControl(row, FChoiceBlocks, 0);
}

void TSLWizardPageConfigureDiagnostic::fillBlockChoice(wxChoice& choice, uint32_t blocksPerOperation)
{
    // Binding another operation fills the same control again; without clearing, the sizes would
    // appear twice.
    choice.Clear();
    // Doubling from 1 to 1024 gives eleven items, and item n reads 2 to the power n.
    // FallbackBlockItem relies on this order.
    for (int blocks = 1; blocks <= 1024; blocks *= 2)
        choice.Append(wxString::Format(wxT("%i"), blocks));
    // Formatted signed, as the page always did: the -1 of a mistyped default shows "-1",
    // which no item offers.
    const int found = choice.FindString(wxString::Format(wxT("%i"), int32_t(blocksPerOperation)), true);
    // For 64 the search finds item 6. For 48 it finds nothing and item 5, "32", is selected, while
    // the operation keeps 48 until the user picks an item.
    choice.SetSelection(found == wxNOT_FOUND ? FallbackBlockItem : found);
}

void TSLWizardPageConfigureDiagnostic::setOperation(OperationPatternIO* operation)
{
    bindOperation(operation);
    if (operation)
        fillBlockChoice(*FChoiceBlocks, operation->FBlocksPerOperation);
    updateTexts();
}

void TSLWizardPageConfigureDiagnostic::updateTexts()
{
    updateFrameTexts({ { FLabelBlocks, "OperationPage.LabelBlocksPrefix" } });
}

void TSLWizardPageConfigureDiagnostic::OnBlocksSelected(wxCommandEvent&)
{
    // The number is parsed from the item's text, so the stored value does not depend on the item's
    // position.
    if (auto* operation = dynamic_cast<OperationPatternIO*>(FOperation))
        operation->FBlocksPerOperation
            = uint32_t(std::strtoul(FChoiceBlocks->GetStringSelection().utf8_str(), nullptr, 10));
    updateTexts();
}

} // namespace TSL
