// TSL::WizardControllerSlots: what the three wizard controllers share. One slot per operation
// kind of the category, in kind order; page 0 lists them, page k configures the operation of
// slot k - 1 and is part of the sequence only while that slot is chosen: ticked on the list
// page while it exists, else holding an operation. Leaving the list page makes the operations
// of newly ticked slots (with the product's defaults) and deletes those of unticked ones.
#pragma once

#include "tsl/src/DeviceIdentity.h"
#include "tsl/src/Operation/OperationTypes.h"
#include "tsl/src/Wizard/WizardController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Translation {
class VariableSet;
}

namespace TSL {

class Operation;
class TSLDevice;
class TSLWizardPageOperationList;

class WizardControllerSlots : public WizardController {
public:
    ~WizardControllerSlots() override;

    std::string getPageTitle() override;
    bool isFirstPage() const override { return FPageIndex == 0; }
    bool isLastPage() const override;
    bool canAdvance() const override;
    void nextPage() override;
    void previousPage() override;
    int getPageIndex() const override { return FPageIndex; }
    TSLWizardPage* createPage(int index, wxWindow* parent) override;
    void leavePage(int index) override;
    void pageCreated(int) override { }
    void reset() override { FPageIndex = 0; }
    void commit() override;
    void discard() override;

    TSLDevice* getDevice() const { return FDevice; }
    int getSlotCount() const { return int(FOperations.size()); }
    /// The operation of a slot, null when empty or outside the slots.
    Operation* getOperation(int slot) const;
    bool isChosen(int slot) const;
    TSLWizardPageOperationList* listPage() const { return FListPage; }
    /// The page of the current configuration page, null when none is shown.
    TSLWizardPage* configurationPage() const { return FConfigurationPage; }

    /// Pages are made this big; the dialog sizes them to its content panel.
    static constexpr int PageWidth = 400;
    static constexpr int PageHeight = 300;

    /// The 32-bit integer at the OEM path, -1 for a value of another type; a missing value
    /// ends the program through the framework's fatal error.
    static int32_t oemDefault(const std::string& path);

protected:
    /// firstKind: the kind of slot 0; slots: their count. The identity of the device is recorded
    /// now, when the user has chosen it, for every operation the wizard makes.
    WizardControllerSlots(TSLDevice* device, EOperationKind firstKind, int slots, const char* categoryName);

    /// The operation of slot with the category's defaults.
    virtual std::unique_ptr<Operation> createOperation(int slot) = 0;
    /// The configuration page of slot, bound to its operation.
    virtual TSLWizardPage* createConfigurationPage(int slot, wxWindow* parent) = 0;
    /// canAdvance on a configuration page.
    virtual bool canAdvanceOnPage(int) const { return true; }
    /// Whether the list entry of slot can be changed.
    virtual bool isSlotEnabled(int) const { return true; }

    /// Makes the operation of an empty slot.
    void fillSlot(int slot);
    const DeviceIdentity& identity() const { return FIdentity; }
    /// Identifier text of the device, empty without one.
    std::string deviceIdentifier() const;

    TSLDevice* FDevice; // not owned
    int FPageIndex = 0;
    std::vector<std::unique_ptr<Operation>> FOperations; // one per slot, owned
    TSLWizardPageOperationList* FListPage = nullptr; // the dialog's, while shown
    TSLWizardPage* FConfigurationPage = nullptr; // the dialog's, while shown

private:
    void exportCommon(Translation::VariableSet& variables) const;

    const EOperationKind FFirstKind;
    const char* FCategoryName;
    DeviceIdentity FIdentity;
    std::string FSystemUse; // why the device is the running system's: its writes are refused
};

} // namespace TSL
