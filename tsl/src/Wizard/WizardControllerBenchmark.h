// TSL::WizardControllerBenchmark: the benchmark wizard: timed read and write measurements over a
// region of the device in sequential, random and butterfly order. The three reading ones are
// chosen at first; each operation gets the product's default start, size, time and request size.
#pragma once

#include "tsl/src/Wizard/WizardControllerSlots.h"

namespace TSL {

class WizardControllerBenchmark : public WizardControllerSlots {
public:
    explicit WizardControllerBenchmark(TSLDevice* device);
    ~WizardControllerBenchmark() override = default;

    std::string getName() const override { return "WizardBenchmark"; }

protected:
    std::unique_ptr<Operation> createOperation(int slot) override;
    TSLWizardPage* createConfigurationPage(int slot, wxWindow* parent) override;
};

} // namespace TSL
