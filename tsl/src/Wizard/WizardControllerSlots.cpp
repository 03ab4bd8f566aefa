/*
 * Moves a wizard through its pages over a fixed row of operation slots. While the list page
 * exists, its ticks decide which slots count; leavePage(0) turns the ticks into operations, and
 * from then on the filled slots decide. The dialog must therefore leave one page before it creates
 * the next: a configuration page needs its operation, and a late leavePage would clear the pointer
 * to the new page. At the end commit or discard empties the slots.
 */
#include "tsl/src/Wizard/WizardControllerSlots.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Log/LogMacros.h"
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLDevice.h"
#include "tsl/src/Wizard/TSLWizardPage.h"
#include "tsl/src/Wizard/TSLWizardPageOperationList.h"

#include <exception>
#include <string>
#include <vector>

namespace TSL {

namespace {

    // Brings the translated text into UTF-8, the form in which the controller passes titles and
    // labels on.
    std::string translated(const std::string& id, const Translation::VariableSet& variables)
    {
        return TSLWizardPage::translated(id, variables).utf8_string();
    }

} // namespace

// The slot count is fixed here, with all slots empty; the derived constructors fill the first
// ones. Only the pointer to categoryName is kept, so the text must outlive the controller, as a
// literal does.
WizardControllerSlots::WizardControllerSlots(
    TSLDevice* device, EOperationKind firstKind, int slots, const char* categoryName)
    : FDevice(device)
    , FOperations(size_t(slots))
    , FFirstKind(firstKind)
    , FCategoryName(categoryName)
{
    // Every write the wizard prepares must hit this device and no other that takes its node
    // later; the operation thread checks the node against what is recorded here.
    if (FDevice) {
        const std::string path = FDevice->getUniquePath();
        const ErrorCodes::EResult result = DeviceAccess::create()->identify(path, FIdentity);
        if (result != ErrorCodes::resOK)
            LOG_WARNING_GLOBAL() << "Cannot record the identity of " << path << ": "
                                 << ErrorCodes::resultName(result);
        // What the guard would refuse at Start for the running system's disk is greyed out
        // here already, with the reason.
        if (TSLController* controller = TSLController::instance) {
            std::vector<std::string> points;
            // Findings are picked by their wording, so this phrase must stay the same as in the
            // texts that conflicts returns. Two matches are joined as "first; second".
            for (const std::string& finding :
                controller->getOperationManager().createAccess()->conflicts(FIdentity, points))
                if (finding.find(" the disk behind ") != std::string::npos)
                    FSystemUse += (FSystemUse.empty() ? "" : "; ") + finding;
        }
    }
}

// Defined here because the header only declares Operation, and deleting the unique_ptr elements
// needs the full type.
WizardControllerSlots::~WizardControllerSlots() = default;

std::string WizardControllerSlots::deviceIdentifier() const
{
    return FDevice ? FDevice->getIdentifier() : std::string();
}

int32_t WizardControllerSlots::oemDefault(const std::string& path)
{
    TSLController* controller = TSLController::instance;
    // Without a controller the result is the same -1 as for a value of another type, so callers
    // handle one case.
    if (!controller)
        return -1;
    try {
        const OEM::Value& value = controller->getOEM().value(path);
        return value.content().type() == OEM::vtInt32 ? value.content().asInt() : -1;
    } catch (const std::exception& e) {
        // The product file must hold the defaults; without them it is broken.
        controller->fatalError("Could not read " + path + ": " + e.what());
    }
}

Operation* WizardControllerSlots::getOperation(int slot) const
{
    return slot >= 0 && slot < getSlotCount() ? FOperations[size_t(slot)].get() : nullptr;
}

bool WizardControllerSlots::isChosen(int slot) const
{
    if (slot < 0 || slot >= getSlotCount())
        return false;
    // A slot ticked a moment ago has no operation yet, and an unticked one may still hold its own,
    // so the ticks go first.
    if (FListPage)
        return FListPage->isEntryChecked(size_t(slot));
    return FOperations[size_t(slot)] != nullptr;
}

void WizardControllerSlots::fillSlot(int slot)
{
    // An operation already present is kept, so settings survive when the user goes back to the
    // list and forward again.
    if (!FOperations[size_t(slot)])
        FOperations[size_t(slot)] = createOperation(slot);
}

void WizardControllerSlots::exportCommon(Translation::VariableSet& variables) const
{
    if (FDevice)
        FDevice->exportVariables(variables);
}

std::string WizardControllerSlots::getPageTitle()
{
    Translation::VariableSet variables;
    exportCommon(variables);
    if (FPageIndex == 0) {
        variables.set("OperationCategory", FCategoryName);
        return translated("SelectOperationPage.Title", variables);
    }
    // Past the last slot this is null, and the title is built from the device variables alone.
    if (Operation* operation = getOperation(FPageIndex - 1))
        operation->describe(variables);
    return translated("OperationPage.PageTitle", variables);
}

bool WizardControllerSlots::isLastPage() const
{
    if (FPageIndex == 0)
        return false;
    // Page k shows slot k - 1, so the search for a later operation starts at slot k: on page 1 of
    // four it looks at slots 1 to 3.
    for (int slot = FPageIndex; slot < getSlotCount(); ++slot)
        if (isChosen(slot))
            return false;
    return true;
}

bool WizardControllerSlots::canAdvance() const
{
    if (FPageIndex == 0) {
        for (int slot = 0; slot < getSlotCount(); ++slot)
            if (isChosen(slot))
                return true;
        return false;
    }
    if (FPageIndex > getSlotCount())
        return false;
    return canAdvanceOnPage(FPageIndex);
}

void WizardControllerSlots::nextPage()
{
    // With slots 0 and 2 chosen, page 0 leads to page 1; from there the search starts at slot 1,
    // finds slot 2 and leads to page 3.
    for (int slot = FPageIndex; slot < getSlotCount(); ++slot) {
        if (isChosen(slot)) {
            FPageIndex = slot + 1;
            return;
        }
    }
    // Nothing chosen is left: the index goes one past the last configuration page, where
    // createPage returns null and canAdvance is false.
    FPageIndex = getSlotCount() + 1;
}

void WizardControllerSlots::previousPage()
{
    // The current page's slot is FPageIndex - 1, so the search starts one below it. From page 3
    // with slot 1 not chosen it goes from 1 to 0 and gives page 1; with nothing found, slot ends
    // at -1 and gives page 0. The current page must not be page 0.
    int slot = FPageIndex - 2;
    while (slot >= 0 && !isChosen(slot))
        --slot;
    FPageIndex = slot + 1;
}

TSLWizardPage* WizardControllerSlots::createPage(int index, wxWindow* parent)
{
    if (index == 0) {
        Translation::VariableSet variables;
        variables.set("OperationCategory", FCategoryName);
        exportCommon(variables);
        auto* page = new TSLWizardPageOperationList(parent, wxSize(PageWidth, PageHeight));
        page->setHeader(translated("SelectOperationPage.Header", variables));
        page->setFooter(translated("SelectOperationPage.Footer", variables));
        for (int slot = 0; slot < getSlotCount(); ++slot) {
            // Relies on the kinds of a category having consecutive values in slot order.
            const auto kind = EOperationKind(FFirstKind + slot);
            // Replaced, not set: set keeps the first slot's values.
            variables.replace("OperationName", operationKindName(kind));
            variables.replace("OperationIOType", isWriteOperation(kind) ? "Write" : "Read");
            variables.replace("OperationCategory", FCategoryName);
            // An operation the device cannot take says why beside its name.
            const bool refused = isWriteOperation(kind) && !FSystemUse.empty();
            const bool enabled = isSlotEnabled(slot) && !refused;
            variables.replace("DeviceSystemUse", refused ? FSystemUse : std::string());
            const std::string label = translated(
                enabled ? "SelectOperationPage.OperationLabel" : "SelectOperationPage.OperationLabelDisabled",
                variables);
            const std::string warning = isWriteOperation(kind)
                ? translated("SelectOperationPage.OperationWarning", variables)
                : std::string();
            // The tick comes from the existing operation, so a return to the list shows the
            // earlier choice. A disabled entry is added unticked even if its slot is filled, and
            // leavePage then deletes that operation.
            page->addEntry(label, enabled && FOperations[size_t(slot)] != nullptr, enabled, warning);
        }
        // From here on isChosen reads the ticks, so the entries must all be in place.
        FListPage = page;
        return page;
    }
    if (index < 1 || index > getSlotCount() || !FOperations[size_t(index - 1)])
        return nullptr;
    FConfigurationPage = createConfigurationPage(index - 1, parent);
    return FConfigurationPage;
}

void WizardControllerSlots::leavePage(int index)
{
    if (index != 0) {
        FConfigurationPage = nullptr;
        return;
    }
    // Without a list page there are no ticks to read, and the operations stay as they are.
    if (!FListPage)
        return;
    for (int slot = 0; slot < getSlotCount(); ++slot) {
        const bool checked = FListPage->isEntryChecked(size_t(slot));
        if (checked)
            fillSlot(slot);
        else
            FOperations[size_t(slot)].reset();
    }
    // Cleared last, when the slots agree with the ticks and isChosen can go by them.
    FListPage = nullptr;
}

void WizardControllerSlots::commit()
{
    TSLController* controller = TSLController::instance;
    for (auto& operation : FOperations) {
        if (!operation)
            continue;
        if (controller)
            controller->getOperationManager().addOperation(std::move(operation));
        // Deletes the operation when there is no controller to take it. The slot is empty either
        // way, so a second commit adds nothing.
        operation.reset();
    }
}

void WizardControllerSlots::discard()
{
    for (auto& operation : FOperations)
        operation.reset();
}

} // namespace TSL
