/*
 * Supplies what is particular to benchmarks in the slot wizard: six slots, the operation for each
 * and the page that edits it. The constructor fills the first three slots, which makes them ticked
 * when the list page is built; the other slots are filled when the user ticks them and leaves that
 * page. The slots keep ownership, and a configuration page only gets a pointer to its operation.
 */
#include "tsl/src/Wizard/WizardControllerBenchmark.h"

#include "tsl/src/Operation/OperationBenchmarkButterflyRead.h"
#include "tsl/src/Operation/OperationBenchmarkButterflyWrite.h"
#include "tsl/src/Operation/OperationBenchmarkRandomRead.h"
#include "tsl/src/Operation/OperationBenchmarkRandomWrite.h"
#include "tsl/src/Operation/OperationBenchmarkSequentialRead.h"
#include "tsl/src/Operation/OperationBenchmarkSequentialWrite.h"
#include "tsl/src/Wizard/TSLWizardPageConfigureBenchmark.h"

namespace TSL {

WizardControllerBenchmark::WizardControllerBenchmark(TSLDevice* device)
    : WizardControllerSlots(device, okBenchmarkSequentialRead, 6, "Benchmark")
{
    // This must run here and not in the base constructor, where the override of createOperation
    // could not be reached yet.
    for (int slot = 0; slot < 3; ++slot)
        fillSlot(slot);
}

std::unique_ptr<Operation> WizardControllerBenchmark::createOperation(int slot)
{
    std::unique_ptr<OperationPatternIO> operation;
    // The cases must follow the order of the operation kinds, because the list page names slot n
    // by the first kind plus n.
    switch (slot) {
    case 0:
        operation = std::make_unique<OperationBenchmarkSequentialRead>(deviceIdentifier(), identity());
        break;
    case 1:
        operation = std::make_unique<OperationBenchmarkRandomRead>(deviceIdentifier(), identity());
        break;
    case 2:
        operation = std::make_unique<OperationBenchmarkButterflyRead>(deviceIdentifier(), identity());
        break;
    case 3:
        operation = std::make_unique<OperationBenchmarkSequentialWrite>(deviceIdentifier(), identity());
        break;
    case 4:
        operation = std::make_unique<OperationBenchmarkRandomWrite>(deviceIdentifier(), identity());
        break;
    default:
        operation = std::make_unique<OperationBenchmarkButterflyWrite>(deviceIdentifier(), identity());
        break;
    }
    // Defaults of another type give -1 (a start of -0.01); the run brings them into range.
    operation->FStartPosition
        = float(oemDefault("Settings/OperationDefaults/BenchmarkStartPositionPercent")) / 100.0f;
    operation->FMaxMB = oemDefault("Settings/OperationDefaults/BenchmarkMaxMB");
    operation->FMaxSeconds = oemDefault("Settings/OperationDefaults/BenchmarkMaxSeconds");
    // A default of -1 becomes 4294967295 through this cast.
    operation->FBlocksPerOperation = uint32_t(oemDefault("Settings/OperationDefaults/BlocksPerOperation"));
    return operation;
}

TSLWizardPage* WizardControllerBenchmark::createConfigurationPage(int slot, wxWindow* parent)
{
    auto* page = new TSLWizardPageConfigureBenchmark(parent, wxSize(PageWidth, PageHeight));
    // The cast holds because createOperation puts only OperationPatternIO objects into the slots.
    page->setOperation(static_cast<OperationPatternIO*>(getOperation(slot)));
    return page;
}

} // namespace TSL
