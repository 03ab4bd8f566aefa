/*
 * Edits the block count, time limit, data limit and start position of one OperationPatternIO.
 * Create builds a choice and three sliders, and setOperation copies the operation's values into
 * them. From then on each handler copies its own control back into the operation and calls
 * updateTexts, which renews the labels and the layout. The block list comes from the diagnostic
 * page's fillBlockChoice, so both pages offer the same sizes.
 */
#include "tsl/src/Wizard/TSLWizardPageConfigureBenchmark.h"

#include "tsl/src/Operation/OperationPatternIO.h"
#include "tsl/src/Wizard/TSLWizardPageConfigureDiagnostic.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <cstdlib>

namespace TSL {

wxIMPLEMENT_DYNAMIC_CLASS(TSLWizardPageConfigureBenchmark, TSLWizardPage);

wxBEGIN_EVENT_TABLE(TSLWizardPageConfigureBenchmark, TSLWizardPage) EVT_CHOICE(
    TSLWizardPageConfigureBenchmark::ChoiceBlocksId, TSLWizardPageConfigureBenchmark::OnBlocksSelected)
    EVT_SLIDER(
        TSLWizardPageConfigureBenchmark::SliderMaxTimeId, TSLWizardPageConfigureBenchmark::OnMaxTimeChanged)
        EVT_SLIDER(TSLWizardPageConfigureBenchmark::SliderMaxDataId,
            TSLWizardPageConfigureBenchmark::OnMaxDataChanged)
            EVT_SLIDER(TSLWizardPageConfigureBenchmark::SliderStartPositionId,
                TSLWizardPageConfigureBenchmark::OnStartPositionChanged) wxEND_EVENT_TABLE()

                TSLWizardPageConfigureBenchmark::TSLWizardPageConfigureBenchmark(
                    wxWindow* parent, const wxSize& size)
{
    Create(parent, size);
}

bool TSLWizardPageConfigureBenchmark::Create(wxWindow* parent, const wxSize& size)
{
    if (!TSLWizardPage::Create(parent, PageId, wxDefaultPosition, size, wxTAB_TRAVERSAL))
        return false;
    CreateControls();
    return true;
}

void TSLWizardPageConfigureBenchmark::CreateControls()
{
    createFrame(PanelId, ContentId, wxT("LabelHeader"), wxT("LabelFooter"));
    const wxSize controlSize(ControlWidth, -1);
    wxBoxSizer* row = addRow();
    FLabelBlocks = addLabel(row, wxT("LabelBlocksPrefix"), 1);
    FChoiceBlocks = new wxChoice(FPanelContent, ChoiceBlocksId, wxDefaultPosition, controlSize);
    addControl(row, FChoiceBlocks, 0);

    // The label and the control are references to the member pointers, so each call fills two
    // fields of the page as well as adding a row.
    const auto slider = [&](const wxString& placeholder, wxStaticText*& label, wxSlider*& control,
                            wxWindowID id, int value, int minimum, int maximum) {
        wxBoxSizer* sliderRow = addRow();
        label = addLabel(sliderRow, placeholder, 1);
        control = new wxSlider(
            FPanelContent, id, value, minimum, maximum, wxDefaultPosition, controlSize, wxSL_HORIZONTAL);
        addControl(sliderRow, control, 0);
    };
    // The last three numbers are the first position, the minimum and the maximum. The first
    // position shows only until setOperation puts in the operation's value.
    slider(wxT("LabelMaxTimePrefix"), FLabelMaxTime, FSliderMaxTime, SliderMaxTimeId, 30, 1, 120);
    slider(wxT("LabelMaxDataPrefix"), FLabelMaxData, FSliderMaxData, SliderMaxDataId, 200, 1, 5000);
    // The range ends at 99, so the largest start fraction this page can store is 0.99.
    slider(wxT("LabelStartPosPrefix"), FLabelStartPosition, FSliderStartPosition, SliderStartPositionId, 50,
        0, 99);
}

int TSLWizardPageConfigureBenchmark::startSliderValue(float startPosition)
{
    const float percent = startPosition * 100.0f;
    // The 0.1 makes up for products that fall just short of a whole number. The float nearest 0.59
    // times 100 gives about 58.999996, which alone would truncate to 58; with 0.1 added it gives
    // 59. This is not rounding to the nearest: 0.595 also shows 59.
    return int(double(percent) + 0.1);
}

OperationPatternIO* TSLWizardPageConfigureBenchmark::operation() const
{
    // Null when no operation is bound or it is of another type; the handlers then store nothing.
    return dynamic_cast<OperationPatternIO*>(FOperation);
}

void TSLWizardPageConfigureBenchmark::setOperation(OperationPatternIO* operation)
{
    bindOperation(operation);
    // A null operation leaves the controls at their last values.
    if (operation) {
        TSLWizardPageConfigureDiagnostic::fillBlockChoice(*FChoiceBlocks, operation->FBlocksPerOperation);
        // The slider shows the nearest value it offers; the operation keeps its own.
        FSliderMaxData->SetValue(operation->FMaxMB);
        FSliderMaxTime->SetValue(operation->FMaxSeconds);
        FSliderStartPosition->SetValue(startSliderValue(operation->FStartPosition));
    }
    updateTexts();
}

void TSLWizardPageConfigureBenchmark::updateTexts()
{
    // setOperation calls this for a null operation too; the labels and the layout then stay as
    // they are.
    if (!FDevice || !FOperation)
        return;
    updateFrameTexts({ { FLabelBlocks, "OperationPage.LabelBlocksPrefix" },
        { FLabelMaxTime, "OperationPage.LabelMaxTimePrefix" },
        { FLabelMaxData, "OperationPage.LabelMaxDataPrefix" },
        { FLabelStartPosition, "OperationPage.LabelStartPosPrefix" } });
    // The labels change length with the values.
    FPanel->Layout();
}

void TSLWizardPageConfigureBenchmark::OnBlocksSelected(wxCommandEvent&)
{
    // The item's text is the value itself, so no table from index to size is needed: item 6 reads
    // "64" and stores 64.
    if (OperationPatternIO* pattern = operation())
        pattern->FBlocksPerOperation
            = uint32_t(std::strtoul(FChoiceBlocks->GetStringSelection().utf8_str(), nullptr, 10));
    updateTexts();
}

void TSLWizardPageConfigureBenchmark::OnMaxTimeChanged(wxCommandEvent&)
{
    if (OperationPatternIO* pattern = operation())
        pattern->FMaxSeconds = FSliderMaxTime->GetValue();
    updateTexts();
}

void TSLWizardPageConfigureBenchmark::OnMaxDataChanged(wxCommandEvent&)
{
    if (OperationPatternIO* pattern = operation())
        pattern->FMaxMB = FSliderMaxData->GetValue();
    updateTexts();
}

void TSLWizardPageConfigureBenchmark::OnStartPositionChanged(wxCommandEvent&)
{
    // Dividing by a float keeps the fraction: position 59 stores 0.59, which startSliderValue
    // turns back into 59.
    if (OperationPatternIO* pattern = operation())
        pattern->FStartPosition = float(FSliderStartPosition->GetValue()) / 100.0f;
    updateTexts();
}

} // namespace TSL
