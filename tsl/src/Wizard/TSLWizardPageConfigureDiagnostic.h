// TSL::TSLWizardPageConfigureDiagnostic: the page of one chosen diagnostic, where the user picks
// the blocks of each read or write request. Every choice is written into the operation at once.
#pragma once

#include "tsl/src/Wizard/TSLWizardPage.h"

class wxChoice;
class wxCommandEvent;

namespace TSL {

class OperationPatternIO;

class TSLWizardPageConfigureDiagnostic : public TSLWizardPage {
public:
    static constexpr wxWindowID PageId = 10500;
    static constexpr wxWindowID ContentId = 10501;
    static constexpr wxWindowID ChoiceBlocksId = 10502;
    static constexpr wxWindowID PanelId = 10503;

    TSLWizardPageConfigureDiagnostic() = default;
    TSLWizardPageConfigureDiagnostic(wxWindow* parent, const wxSize& size);
    bool Create(wxWindow* parent, const wxSize& size);

    /// Binds the page to the operation (not owned) and shows its values.
    void setOperation(OperationPatternIO* operation);
    void updateTexts() override;

    wxChoice* choiceBlocks() const { return FChoiceBlocks; }
    wxStaticText* labelBlocks() const { return FLabelBlocks; }

    /// The request sizes offered, "1" to "1024"; a value not offered shows the sixth, "32".
    static void fillBlockChoice(wxChoice& choice, uint32_t blocksPerOperation);
    static constexpr int FallbackBlockItem = 5;

private:
    void CreateControls();
    void OnBlocksSelected(wxCommandEvent& event);

    wxStaticText* FLabelBlocks = nullptr;
    wxChoice* FChoiceBlocks = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TSLWizardPageConfigureDiagnostic);
    wxDECLARE_EVENT_TABLE();
};

} // namespace TSL
