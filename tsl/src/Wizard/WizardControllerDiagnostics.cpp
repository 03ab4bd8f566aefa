/*
 * Supplies the diagnostic operations and their configuration page to the slot wizard. Slots 0 to 2
 * are filled at construction and so appear ticked; slots 3 to 5 stay empty until the user ticks
 * them and leaves the list page. Unlike a benchmark, an operation gets just its request size from
 * the product defaults here.
 */
#include "tsl/src/Wizard/WizardControllerDiagnostics.h"

#include "tsl/src/Operation/OperationDiagnosticButterflyRead.h"
#include "tsl/src/Operation/OperationDiagnosticButterflyWrite.h"
#include "tsl/src/Operation/OperationDiagnosticRandomRead.h"
#include "tsl/src/Operation/OperationDiagnosticRandomWrite.h"
#include "tsl/src/Operation/OperationDiagnosticSequentialRead.h"
#include "tsl/src/Operation/OperationDiagnosticSequentialWrite.h"
#include "tsl/src/Wizard/TSLWizardPageConfigureDiagnostic.h"

namespace TSL {

WizardControllerDiagnostics::WizardControllerDiagnostics(TSLDevice* device)
    : WizardControllerSlots(device, okDiagnosticSequentialRead, 6, "Diagnostic")
{
    // The base part is complete at this point, so fillSlot reaches this class's createOperation.
    for (int slot = 0; slot < 3; ++slot)
        fillSlot(slot);
}

std::unique_ptr<Operation> WizardControllerDiagnostics::createOperation(int slot)
{
    // Held as OperationPatternIO so that the request size can be set once, after the switch, for
    // whichever kind was made.
    std::unique_ptr<OperationPatternIO> operation;
    // The order of the cases is tied to the kinds counted up from okDiagnosticSequentialRead, from
    // which the list page takes the names.
    switch (slot) {
    case 0:
        operation = std::make_unique<OperationDiagnosticSequentialRead>(deviceIdentifier(), identity());
        break;
    case 1:
        operation = std::make_unique<OperationDiagnosticRandomRead>(deviceIdentifier(), identity());
        break;
    case 2:
        operation = std::make_unique<OperationDiagnosticButterflyRead>(deviceIdentifier(), identity());
        break;
    case 3:
        operation = std::make_unique<OperationDiagnosticSequentialWrite>(deviceIdentifier(), identity());
        break;
    case 4:
        operation = std::make_unique<OperationDiagnosticRandomWrite>(deviceIdentifier(), identity());
        break;
    default:
        operation = std::make_unique<OperationDiagnosticButterflyWrite>(deviceIdentifier(), identity());
        break;
    }
    // -1 (a default of another type) stays as it is; the run brings it into range.
    operation->FBlocksPerOperation = uint32_t(oemDefault("Settings/OperationDefaults/BlocksPerOperation"));
    return operation;
}

TSLWizardPage* WizardControllerDiagnostics::createConfigurationPage(int slot, wxWindow* parent)
{
    auto* page = new TSLWizardPageConfigureDiagnostic(parent, wxSize(PageWidth, PageHeight));
    // The page edits the operation in place, so the slot must keep it alive while the page is
    // shown.
    page->setOperation(static_cast<OperationPatternIO*>(getOperation(slot)));
    return page;
}

} // namespace TSL
