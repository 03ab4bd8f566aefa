// TSL::TSLWizardPageWipe: the page of a wipe, where the user chooses how the device is
// overwritten (zeros, random bytes, twice random bytes); the choice goes into the operation at
// once.
#pragma once

#include "tsl/src/Wizard/TSLWizardPage.h"

class wxChoice;
class wxCommandEvent;

namespace TSL {

class OperationWipe;

class TSLWizardPageWipe : public TSLWizardPage {
public:
    static constexpr wxWindowID PageId = 10800;
    static constexpr wxWindowID ContentId = 10801;
    static constexpr wxWindowID ChoiceWipeMethodId = 10802;
    static constexpr wxWindowID PanelId = 10803;

    TSLWizardPageWipe() = default;
    TSLWizardPageWipe(wxWindow* parent, const wxSize& size);
    bool Create(wxWindow* parent, const wxSize& size);

    void setOperation(OperationWipe* operation);
    void updateTexts() override;

    wxChoice* choiceWipeMethod() const { return FChoiceWipeMethod; }

private:
    void CreateControls();
    void OnWipeMethodSelected(wxCommandEvent& event);

    wxStaticText* FLabelWipeMethod = nullptr;
    wxChoice* FChoiceWipeMethod = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TSLWizardPageWipe);
    wxDECLARE_EVENT_TABLE();
};

} // namespace TSL
