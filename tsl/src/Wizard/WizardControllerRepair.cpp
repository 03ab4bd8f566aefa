/*
 * Fills the slot wizard with four different repair operations, each with its own type and page
 * setup. Unlike the other wizards it has rules between and about slots: a restore can take over
 * the file name of the backup, a missing file name blocks Next, and a whole disk disables the
 * format entry. The slot number decides the concrete type in createOperation, and the casts
 * elsewhere depend on that mapping.
 */
#include "tsl/src/Wizard/WizardControllerRepair.h"

#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationFormat.h"
#include "tsl/src/Operation/OperationRestore.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/TSLDevice.h"
#include "tsl/src/Wizard/TSLWizardPageBackupRestore.h"
#include "tsl/src/Wizard/TSLWizardPageFormat.h"
#include "tsl/src/Wizard/TSLWizardPageWipe.h"

namespace TSL {

WizardControllerRepair::WizardControllerRepair(TSLDevice* device)
    : WizardControllerSlots(device, okRepairBackup, 4, "Repair")
{
    fillSlot(rsBackup);
}

std::unique_ptr<Operation> WizardControllerRepair::createOperation(int slot)
{
    // Changing the type made for a slot means changing the static casts in createConfigurationPage
    // and canAdvanceOnPage as well.
    switch (slot) {
    case rsBackup:
        return std::make_unique<OperationBackup>(deviceIdentifier(), identity());
    case rsWipe:
        return std::make_unique<OperationWipe>(deviceIdentifier(), identity());
    case rsFormat:
        return std::make_unique<OperationFormat>(deviceIdentifier(), identity());
    default:
        return std::make_unique<OperationRestore>(deviceIdentifier(), identity());
    }
}

TSLWizardPage* WizardControllerRepair::createConfigurationPage(int slot, wxWindow* parent)
{
    const wxSize size(PageWidth, PageHeight);
    switch (slot) {
    case rsBackup: {
        auto* page = new TSLWizardPageBackupRestore(parent, size);
        page->setOperation(static_cast<OperationBackupRestore*>(getOperation(slot)));
        return page;
    }
    case rsWipe: {
        auto* page = new TSLWizardPageWipe(parent, size);
        page->setOperation(static_cast<OperationWipe*>(getOperation(slot)));
        return page;
    }
    case rsFormat: {
        auto* page = new TSLWizardPageFormat(parent, size);
        page->setOperation(static_cast<OperationFormat*>(getOperation(slot)));
        return page;
    }
    default: {
        // Not null here: createPage asks for a configuration page only when the slot holds an
        // operation. The name is taken over only while the restore has none, so a file picked
        // earlier survives a return to this page.
        auto* restore = static_cast<OperationRestore*>(getOperation(rsRestore));
        // A restore usually puts back the backup made before it.
        if (restore->FFileName.empty())
            if (auto* backup = static_cast<OperationBackup*>(getOperation(rsBackup)))
                restore->FFileName = backup->FFileName;
        auto* page = new TSLWizardPageBackupRestore(parent, size);
        page->setOperation(restore);
        return page;
    }
    }
}

bool WizardControllerRepair::canAdvanceOnPage(int index) const
{
    // Pages count from 1 and slots from 0: page 4 is slot 3, the restore.
    switch (index - 1) {
    case rsBackup:
        return getOperation(rsBackup)
            && !static_cast<OperationBackup*>(getOperation(rsBackup))->FFileName.empty();
    case rsWipe:
    // Neither page can be left in an incomplete state, as no file is needed.
    case rsFormat:
        return true;
    case rsRestore:
        return getOperation(rsRestore)
            && !static_cast<OperationRestore*>(getOperation(rsRestore))->FFileName.empty();
    default:
        return false;
    }
}

// Without a device the test fails at FDevice and the format entry stays enabled.
bool WizardControllerRepair::isSlotEnabled(int slot) const
{
    // A whole disk is never formatted: a file system belongs on a volume.
    return !(slot == rsFormat && FDevice && FDevice->getDeviceClass() == Devices::dcPhysical);
}

} // namespace TSL
