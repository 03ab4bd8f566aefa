// TSL::WizardControllerDiagnostics: the diagnostics wizard: read and write passes over the whole
// device in sequential, random and butterfly order. The three reading ones are chosen at first;
// each operation gets the product's default request size.
#pragma once

#include "tsl/src/Wizard/WizardControllerSlots.h"

namespace TSL {

class WizardControllerDiagnostics : public WizardControllerSlots {
public:
    explicit WizardControllerDiagnostics(TSLDevice* device);
    ~WizardControllerDiagnostics() override = default;

    std::string getName() const override { return "WizardDiagnostics"; }

protected:
    std::unique_ptr<Operation> createOperation(int slot) override;
    TSLWizardPage* createConfigurationPage(int slot, wxWindow* parent) override;
};

} // namespace TSL
