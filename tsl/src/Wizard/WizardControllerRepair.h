// TSL::WizardControllerRepair: the repair wizard: backup into an image file, wipe, format and
// restore from an image file, in this order. The backup is chosen at first; the format is not
// offered for a whole disk; the restore starts with the backup's file; Next waits for a file on
// the backup and restore pages.
#pragma once

#include "tsl/src/Wizard/WizardControllerSlots.h"

namespace TSL {

class WizardControllerRepair : public WizardControllerSlots {
public:
    enum ESlot : int { rsBackup = 0, rsWipe = 1, rsFormat = 2, rsRestore = 3 };

    explicit WizardControllerRepair(TSLDevice* device);
    ~WizardControllerRepair() override = default;

    std::string getName() const override { return "WizardRepair"; }

protected:
    std::unique_ptr<Operation> createOperation(int slot) override;
    TSLWizardPage* createConfigurationPage(int slot, wxWindow* parent) override;
    bool canAdvanceOnPage(int index) const override;
    bool isSlotEnabled(int slot) const override;
};

} // namespace TSL
