// The wizard controllers on the built TSL.OEM with a fake disk and volume: what each wizard
// chooses at first, the order of the pages for the chosen slots, when Next is allowed, the
// operations made and deleted by the list page, the restore path taken from the backup, the
// hand-over to the queue in slot order, and the product's defaults (a mistyped one reaches the
// operation as -1 and the run brings it into range; a missing one ends in the fatal error).
#include "tsl/linux/tests/WizardTesting.h"

#include "application/src/OEM/Value.h"
#include "application/src/Translation/TranslationManager.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationPatternIO.h"
#include "tsl/src/Operation/OperationRestore.h"
#include "tsl/src/TSLDevice.h"
#include "tsl/src/Wizard/TSLWizardPageBackupRestore.h"
#include "tsl/src/Wizard/TSLWizardPageOperationList.h"
#include "tsl/src/Wizard/WizardControllerBenchmark.h"
#include "tsl/src/Wizard/WizardControllerDiagnostics.h"
#include "tsl/src/Wizard/WizardControllerRepair.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <memory>
#include <set>

using namespace TSL;
using WizardTesting::TestController;
using WizardTesting::WizardTest;

namespace {

std::unique_ptr<WizardControllerSlots> makeWizard(const std::string& name, TSLDevice* device)
{
    if (name == "WizardDiagnostics")
        return std::make_unique<WizardControllerDiagnostics>(device);
    if (name == "WizardBenchmark")
        return std::make_unique<WizardControllerBenchmark>(device);
    return std::make_unique<WizardControllerRepair>(device);
}

std::vector<int> chosenSlots(const WizardControllerSlots& wizard)
{
    std::vector<int> slots;
    for (int slot = 0; slot < wizard.getSlotCount(); ++slot)
        if (wizard.isChosen(slot))
            slots.push_back(slot);
    return slots;
}

// Shows the list page, ticks exactly the given slots and leaves it, as the dialog does.
void choose(WizardControllerSlots& wizard, wxWindow* parent, const std::set<int>& slots)
{
    std::unique_ptr<TSLWizardPage> page(wizard.createPage(0, parent));
    auto* list = wizard.listPage();
    ASSERT_NE(list, nullptr);
    for (size_t i = 0; i < list->entries().size(); ++i)
        list->entries()[i].FCheckBox->SetValue(slots.count(int(i)) != 0);
    wizard.leavePage(0);
    EXPECT_EQ(wizard.listPage(), nullptr);
}

// The pages Next visits from the list to the last one, and those Previous visits back.
std::pair<std::vector<int>, std::vector<int>> walk(WizardControllerSlots& wizard)
{
    std::vector<int> forward { wizard.getPageIndex() }, back;
    while (!wizard.isLastPage() && forward.size() < 10) {
        wizard.nextPage();
        forward.push_back(wizard.getPageIndex());
    }
    while (!wizard.isFirstPage() && back.size() < 10) {
        wizard.previousPage();
        back.push_back(wizard.getPageIndex());
    }
    return { forward, back };
}

} // namespace

TEST_F(WizardTest, EachWizardStartsWithItsReadingOperationsChosen)
{
    start();
    const struct {
        const char* FName;
        int FSlots;
        std::vector<int> FChosen;
        std::vector<EOperationKind> FKinds;
    } cases[] = {
        { "WizardDiagnostics", 6, { 0, 1, 2 },
            { okDiagnosticSequentialRead, okDiagnosticRandomRead, okDiagnosticButterflyRead } },
        { "WizardBenchmark", 6, { 0, 1, 2 },
            { okBenchmarkSequentialRead, okBenchmarkRandomRead, okBenchmarkButterflyRead } },
        { "WizardRepair", 4, { 0 }, { okRepairBackup } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FName);
        auto wizard = makeWizard(c.FName, volume());
        EXPECT_EQ(wizard->getName(), c.FName);
        EXPECT_EQ(wizard->getSlotCount(), c.FSlots);
        EXPECT_EQ(chosenSlots(*wizard), c.FChosen);
        for (size_t i = 0; i < c.FChosen.size(); ++i) {
            Operation* operation = wizard->getOperation(c.FChosen[i]);
            ASSERT_NE(operation, nullptr);
            EXPECT_EQ(operation->getKind(), c.FKinds[i]);
            EXPECT_EQ(operation->getDeviceIdentifier(), "LD:vol");
            EXPECT_EQ(operation->getStatus().FState, osPending);
        }
        EXPECT_TRUE(wizard->isFirstPage());
        EXPECT_FALSE(wizard->isLastPage());
        EXPECT_TRUE(wizard->canAdvance());

        // The list shows the same, one entry per slot; writing kinds carry the warning.
        std::unique_ptr<TSLWizardPage> page(wizard->createPage(0, parent()));
        const auto& entries = wizard->listPage()->entries();
        ASSERT_EQ(int(entries.size()), c.FSlots);
        std::set<wxString> labels;
        for (int slot = 0; slot < c.FSlots; ++slot) {
            labels.insert(entries[size_t(slot)].FCheckBox->GetLabelText());
            const auto kind = EOperationKind(c.FKinds[0] + slot);
            EXPECT_EQ(entries[size_t(slot)].FCheckBox->GetId(), 13000 + slot);
            EXPECT_EQ(entries[size_t(slot)].FCheckBox->GetValue(), wizard->getOperation(slot) != nullptr);
            EXPECT_EQ(entries[size_t(slot)].FWarning.empty(), !isWriteOperation(kind)) << slot;
            EXPECT_FALSE(entries[size_t(slot)].FCheckBox->GetLabelText().empty());
        }
        EXPECT_EQ(int(labels.size()), c.FSlots) << "each entry names its own kind";
        wizard->leavePage(0);
    }
}

TEST_F(WizardTest, PageTitlesNameTheCategoryOrTheOperation)
{
    start();
    WizardControllerBenchmark wizard(disk());
    EXPECT_EQ(wizard.getPageTitle(), "Benchmark - Disk");
    wizard.nextPage();
    EXPECT_EQ(wizard.getPageTitle(), "Read speed, sequential - Disk");
    wizard.nextPage();
    EXPECT_EQ(wizard.getPageTitle(), "Read speed, random order - Disk");
}

// The warning names the device by its path first, then its model, serial, label and size,
// and says what is destroyed; only a write test or benchmark speaks of the first block.
TEST_F(WizardTest, TheWarningNamesTheDeviceAndWhatIsDestroyed)
{
    start();
    WizardControllerDiagnostics wizard(disk());
    std::unique_ptr<TSLWizardPage> page(wizard.createPage(0, parent()));
    const std::string warning = wizard.listPage()->entries()[3].FWarning;
    const std::string diskName = disk()->getUniquePath() + ", Disk, serial S1, 1.0 MB";
    for (const std::string& part : { "the disk " + diskName, std::string("partition table"),
             std::string("first block"), std::string("cannot be recovered") })
        EXPECT_NE(warning.find(part), std::string::npos) << part << " in: " << warning;
    EXPECT_NE(wizard.listPage()->entries()[3].FCheckBox->GetLabelText().Find("Write test"), wxNOT_FOUND)
        << wizard.listPage()->entries()[3].FCheckBox->GetLabelText() << " / " << warning;
    wizard.leavePage(0);

    WizardControllerBenchmark volumeWizard(volume());
    page.reset(volumeWizard.createPage(0, parent()));
    const std::string onVolume = volumeWizard.listPage()->entries()[5].FWarning;
    const std::string volumeName
        = "the volume " + volume()->getUniquePath() + ", label \"CARD\", serial 1A2B-3C4D, 1.0 MB";
    EXPECT_NE(onVolume.find(volumeName), std::string::npos) << onVolume;
    volumeWizard.leavePage(0);

    // A wipe writes the whole device anyway: no word of a first block.
    WizardControllerRepair repair(volume());
    page.reset(repair.createPage(0, parent()));
    const std::string wipe = repair.listPage()->entries()[1].FWarning;
    EXPECT_NE(wipe.find(volumeName), std::string::npos) << wipe;
    EXPECT_NE(wipe.find("file system"), std::string::npos) << wipe;
    EXPECT_EQ(wipe.find("first block"), std::string::npos) << wipe;
    repair.leavePage(0);
}

TEST_F(WizardTest, FormatIsNotOfferedForAWholeDisk)
{
    start();
    for (const auto& [device, enabled] : { std::pair { disk(), false }, std::pair { volume(), true } }) {
        WizardControllerRepair wizard(device);
        std::unique_ptr<TSLWizardPage> page(wizard.createPage(0, parent()));
        const auto& entries = wizard.listPage()->entries();
        for (size_t slot = 0; slot < entries.size(); ++slot)
            EXPECT_EQ(
                entries[slot].FCheckBox->IsEnabled(), slot != WizardControllerRepair::rsFormat || enabled)
                << device->getIdentifier() << " " << slot;
        // Shown as not to be ticked, with the reason beside its name.
        const wxString format = entries[WizardControllerRepair::rsFormat].FCheckBox->GetLabelText();
        EXPECT_EQ(format.Contains("not for a whole disk"), !enabled) << format;
        wizard.leavePage(0);
    }
}

// Pages for the chosen slots, forward with Next and back with Previous.
TEST_F(WizardTest, NextAndPreviousVisitTheChosenSlotsPages)
{
    start();
    const struct {
        std::set<int> FSlots;
        std::vector<int> FForward, FBack;
    } cases[] = {
        { { 4 }, { 0, 5 }, { 0 } },
        { { 0, 4 }, { 0, 1, 5 }, { 1, 0 } },
        { { 0, 1, 2 }, { 0, 1, 2, 3 }, { 2, 1, 0 } },
        { { 5 }, { 0, 6 }, { 0 } },
        { { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2, 3, 4, 5, 6 }, { 5, 4, 3, 2, 1, 0 } },
    };
    for (const auto& c : cases) {
        WizardControllerDiagnostics wizard(volume());
        choose(wizard, parent(), c.FSlots);
        const auto [forward, back] = walk(wizard);
        EXPECT_EQ(forward, c.FForward) << *c.FSlots.begin();
        EXPECT_EQ(back, c.FBack) << *c.FSlots.begin();
    }

    // While the list page is shown, its ticks decide, not the operations held.
    WizardControllerDiagnostics wizard(volume());
    std::unique_ptr<TSLWizardPage> page(wizard.createPage(0, parent()));
    for (const auto& entry : wizard.listPage()->entries())
        entry.FCheckBox->SetValue(false);
    EXPECT_FALSE(wizard.canAdvance());
    wizard.listPage()->entries()[4].FCheckBox->SetValue(true);
    EXPECT_TRUE(wizard.canAdvance());
    wizard.nextPage();
    EXPECT_EQ(wizard.getPageIndex(), 5);
    wizard.reset();
    EXPECT_EQ(wizard.getPageIndex(), 0);
    wizard.leavePage(0);
    EXPECT_EQ(chosenSlots(wizard), std::vector<int> { 4 });
    EXPECT_EQ(wizard.createPage(7, parent()), nullptr);
    EXPECT_EQ(wizard.createPage(1, parent()), nullptr) << "slot 0 holds no operation";
}

TEST_F(WizardTest, RepairWaitsForAnImageFileAndRestoresTheBackupsFile)
{
    start();
    WizardControllerRepair wizard(volume());
    choose(wizard, parent(), { 0, 1, 2, 3 });
    wizard.nextPage();
    ASSERT_EQ(wizard.getPageIndex(), 1);
    std::unique_ptr<TSLWizardPage> page(wizard.createPage(1, parent()));
    EXPECT_FALSE(wizard.canAdvance()) << "the backup has no file yet";
    auto* backup = static_cast<OperationBackup*>(wizard.getOperation(0));
    backup->FFileName = "/media/backup/card.IMG";
    EXPECT_TRUE(wizard.canAdvance());
    wizard.leavePage(1);
    for (int index : { 2, 3 }) {
        wizard.nextPage();
        EXPECT_EQ(wizard.getPageIndex(), index);
        EXPECT_TRUE(wizard.canAdvance());
    }
    wizard.nextPage();
    ASSERT_EQ(wizard.getPageIndex(), 4);
    auto* restore = static_cast<OperationRestore*>(wizard.getOperation(3));
    EXPECT_FALSE(wizard.canAdvance()) << "the restore has no file before its page";
    page.reset(wizard.createPage(4, parent()));
    EXPECT_EQ(restore->FFileName, "/media/backup/card.IMG") << "taken from the backup";
    auto* restorePage = dynamic_cast<TSLWizardPageBackupRestore*>(page.get());
    ASSERT_NE(restorePage, nullptr);
    EXPECT_EQ(restorePage->textFileName()->GetValue(), "/media/backup/card.IMG");
    EXPECT_TRUE(wizard.canAdvance());
    EXPECT_TRUE(wizard.isLastPage());
    wizard.leavePage(4);

    // A restore path of its own stays.
    restore->FFileName = "/media/other.IMG";
    page.reset(wizard.createPage(4, parent()));
    EXPECT_EQ(restore->FFileName, "/media/other.IMG");
    wizard.leavePage(4);
    restore->FFileName.clear();
    EXPECT_FALSE(wizard.canAdvance());
}

// Unticking deletes the operation when the list is left; ticking it again makes a new one with a
// new id and the product's defaults, whatever the old one was set to.
TEST_F(WizardTest, UntickingDeletesAndTickingAgainStartsAfresh)
{
    start();
    WizardControllerDiagnostics wizard(volume());
    auto* first = static_cast<OperationPatternIO*>(wizard.getOperation(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FBlocksPerOperation, 64u);
    const std::string oldID = first->getID();
    first->FBlocksPerOperation = 512;
    choose(wizard, parent(), { 0, 2 });
    EXPECT_EQ(wizard.getOperation(1), nullptr);
    choose(wizard, parent(), { 0, 1, 2 });
    auto* again = static_cast<OperationPatternIO*>(wizard.getOperation(1));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->getID(), oldID);
    EXPECT_EQ(again->FBlocksPerOperation, 64u);
}

// Finish hands the operations over in slot order, also where the ids run otherwise (a backup
// chosen again after the wipe must still run before it), and starts nothing. Cancel and the
// destructor leave nothing queued.
TEST_F(WizardTest, CommitQueuesInSlotOrderAndDiscardLeavesNothing)
{
    TestController& controller = start();
    OperationManager& queue = controller.getOperationManager();
    {
        WizardControllerRepair wizard(volume());
        choose(wizard, parent(), { 1, 2 });
        choose(wizard, parent(), { 0, 1, 2, 3 });
        EXPECT_GT(wizard.getOperation(0)->getID(), wizard.getOperation(1)->getID())
            << "the backup was made last";
        static_cast<OperationBackup*>(wizard.getOperation(0))->FFileName = "/media/card.IMG";
        std::vector<Operation*> made;
        for (int slot = 0; slot < 4; ++slot)
            made.push_back(wizard.getOperation(slot));
        wizard.commit();
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(wizard.getOperation(slot), nullptr);
        ASSERT_EQ(queue.getOperationCount(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(queue.getOperation(i), made[size_t(i)]) << i;
            EXPECT_EQ(queue.getOperation(i)->getStatus().FState, osPending);
        }
        EXPECT_FALSE(controller.isOperationThreadActive());
    }
    {
        WizardControllerBenchmark wizard(disk());
        wizard.discard();
        EXPECT_TRUE(chosenSlots(wizard).empty());
        wizard.commit();
    }
    {
        WizardControllerDiagnostics wizard(disk());
        choose(wizard, parent(), { 3, 4, 5 });
    }
    EXPECT_EQ(queue.getOperationCount(), 4);
}

// A default of another type than a 32-bit integer reaches the operation as -1 (a start of
// -0.01); the run brings every value into range. A missing default ends in the fatal error.
TEST_F(WizardTest, OEMDefaultsOfTheWrongTypeAndMissingOnes)
{
    const std::string base = changedBase([](OEM::Group& root) {
        OEM::Group& defaults = root.group("Settings/OperationDefaults");
        for (const char* key : { "BlocksPerOperation", "BenchmarkStartPositionPercent", "BenchmarkMaxMB",
                 "BenchmarkMaxSeconds" }) {
            defaults.removeValue(key);
            defaults.addValue(key, OEM::Variant(std::string("64")));
        }
    });
    start(base);
    WizardControllerBenchmark wizard(volume());
    auto* operation = static_cast<OperationPatternIO*>(wizard.getOperation(0));
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->FBlocksPerOperation, 4294967295u);
    EXPECT_EQ(operation->FMaxMB, -1);
    EXPECT_EQ(operation->FMaxSeconds, -1);
    EXPECT_EQ(operation->FStartPosition, -0.01f);

    OperationPatternIO::setSettleMilliseconds(0);
    ASSERT_EQ(operation->prepare(volume()), ErrorCodes::resOK);
    EXPECT_EQ(operation->FBlocksPerOperation, 32u);
    EXPECT_EQ(operation->FMaxMB, 1);
    EXPECT_EQ(operation->FMaxSeconds, 0);
    EXPECT_EQ(operation->FStartPosition, 0.0f);
    EXPECT_EQ(operation->getRegionStart(), 0u);
    EXPECT_EQ(operation->getStepCount(), 2048u / 32u) << "1 MB of 512-byte blocks, 32 a step";
    operation->finish();
    wizard.discard();
    FController.reset();

    const std::string missing = changedBase(
        [](OEM::Group& root) { root.group("Settings/OperationDefaults").removeValue("BenchmarkMaxMB"); },
        "missing");
    start(missing);
    try {
        WizardControllerBenchmark broken(volume());
        FAIL() << "no fatal error";
    } catch (const WizardTesting::FatalErrorCalled& e) {
        EXPECT_NE(std::string(e.what()).find("Settings/OperationDefaults/BenchmarkMaxMB"), std::string::npos)
            << e.what();
    }
    // The diagnostics read only the request size, which is there.
    WizardControllerDiagnostics diagnostics(volume());
    EXPECT_NE(diagnostics.getOperation(0), nullptr);
}

TEST_F(WizardTest, EveryTextTheWizardsAskForIsTranslated)
{
    TestController& controller = start();
    std::vector<std::string> ids { "SelectOperationPage.Title", "SelectOperationPage.Header",
        "SelectOperationPage.Footer", "SelectOperationPage.OperationLabel",
        "SelectOperationPage.OperationWarning", "SelectOperationPage.OperationWarningTitle",
        "OperationPage.PageTitle", "OperationPage.WizardHeader", "OperationPage.WizardFooter",
        "OperationPage.SaveDialogTitle", "OperationPage.SaveDialogFilter", "OperationPage.OpenDialogTitle",
        "OperationPage.OpenDialogFilter", "WipeMethod.Zero", "WipeMethod.Random", "WipeMethod.TwoPassRandom",
        "FileSystem.FAT", "FileSystem.NTFS" };
    for (const char* name :
        { "Blocks", "MaxTime", "MaxData", "StartPos", "FileName", "WipeMethod", "FileSystem", "QuickFormat" })
        ids.push_back(std::string("OperationPage.Label") + name + "Prefix");
    for (const char* button : { "Previous", "Next", "Finish", "Cancel" })
        ids.push_back(std::string("Wizard.Button") + button);
    for (int kind = okDiagnosticSequentialRead; kind <= okRepairRestore; ++kind)
        ids.push_back(std::string("SelectOperationPage.Kind.") + operationKindName(EOperationKind(kind)));
    for (const std::string& id : ids)
        EXPECT_TRUE(controller.getTranslationManager()->hasString(id)) << id;
}
