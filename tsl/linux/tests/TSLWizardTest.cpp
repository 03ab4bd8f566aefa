// The wizard dialog on the built TSL.OEM and English under the tests' Xvfb, clicked and typed at
// through xdotool (no window manager: the window under the pointer has the keyboard). Each
// wizard is walked to Finish with a screenshot of every page (wizard-screens/ in the test's
// folder); Finish queues the operations in slot order and runs nothing, Cancel queues none; the
// question before a writing operation takes Return, keypad Enter and Space as No.
#include "tsl/linux/tests/WizardTesting.h"

#include "application/src/OEM/Group.h"
#include "gui/src/MessageWindow.h"
#include "gui/wxutils/src/OEMLook.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Wizard/TSLWizard.h"
#include "tsl/src/Wizard/TSLWizardPage.h"
#include "tsl/src/Wizard/TSLWizardPageBackupRestore.h"
#include "tsl/src/Wizard/TSLWizardPageOperationList.h"
#include "tsl/src/Wizard/WizardControllerBenchmark.h"
#include "tsl/src/Wizard/WizardControllerDiagnostics.h"
#include "tsl/src/Wizard/WizardControllerRepair.h"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>

using namespace TSL;
using WizardTesting::TestController;
using WizardTesting::WizardTest;

namespace {

std::string at(wxWindow* window)
{
    const wxRect rect = window->GetScreenRect();
    return std::to_string(rect.x + rect.width / 2) + " " + std::to_string(rect.y + rect.height / 2);
}

// Whether the bitmap is the picture of the OEM value at path.
bool isPicture(const wxBitmap& bitmap, const std::string& path)
{
    const wxImage shown = bitmap.ConvertToImage();
    const wxImage expected
        = WXUtils::bitmapFromOEM(TSLController::instance->getOEM().value(path)).ConvertToImage();
    return shown.IsOk() && expected.IsOk() && shown.GetSize() == expected.GetSize()
        && std::equal(
            shown.GetData(), shown.GetData() + shown.GetWidth() * shown.GetHeight() * 3, expected.GetData());
}

// The texts of the window and its shown children that a user reads: the title and every label.
void shownTexts(wxWindow* window, std::vector<std::string>& texts)
{
    if (!window->IsShown())
        return;
    if (const wxString label = window->GetLabel(); !label.empty())
        texts.push_back(label.utf8_string());
    for (wxWindow* child : window->GetChildren())
        shownTexts(child, texts);
}

// The texts that name what only the program knows: a result code's name, a device identifier.
std::vector<std::string> internalNames(wxWindow* window)
{
    static const std::regex internal(R"((^|[^A-Za-z])(res[A-Z][A-Za-z]+|(PD|LD):))");
    std::vector<std::string> texts, found;
    shownTexts(window, texts);
    for (const std::string& text : texts)
        if (std::regex_search(text, internal))
            found.push_back(text);
    return found;
}

MessageWindow* shownMessage()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* message = dynamic_cast<MessageWindow*>(window); message && message->IsShownOnScreen())
            return message;
    return nullptr;
}

// Steps run on the GUI thread from a timer, also inside the modal loops: each waits until its
// condition holds, then acts (xdotool runs to its end; the toolkit takes the input afterwards).
// A step that waits past its deadline fails the script, which then ends every modal loop.
class Script : public wxTimer {
public:
    struct Step {
        std::string FName;
        std::function<bool()> FReady;
        std::function<void()> FAct;
    };

    // Only a failure waits this long: a loaded machine may take many seconds to draw a page.
    static constexpr std::chrono::seconds StepBound { 60 };

    void add(std::string name, std::function<bool()> ready, std::function<void()> act = {})
    {
        FSteps.push_back({ std::move(name), std::move(ready), std::move(act) });
    }
    void click(const std::string& name, std::function<wxWindow*()> target)
    {
        add(
            name,
            [target] {
                wxWindow* window = target();
                return window && window->IsShownOnScreen() && window->IsEnabled();
            },
            [this, name, target] { xdotool(name, "mousemove " + at(target()) + " click 1"); });
    }
    // Clicks queued on the button before the loop turns, as a double click arrives.
    void clickTwice(const std::string& name, std::function<wxWindow*()> target)
    {
        add(
            name,
            [target] {
                wxWindow* window = target();
                return window && window->IsShownOnScreen() && window->IsEnabled();
            },
            [target] {
                wxWindow* button = target();
                for (int i = 0; i < 2; ++i) {
                    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                    click.SetEventObject(button);
                    button->GetEventHandler()->QueueEvent(click.Clone());
                }
            });
    }
    void xdotool(const std::string& name, const std::string& arguments)
    {
        if (!WXTesting::runQuietly("timeout 10 xdotool " + arguments))
            fail(name + ": xdotool " + arguments);
    }
    void begin()
    {
        FDeadline = std::chrono::steady_clock::now() + StepBound;
        Start(20);
    }
    bool done() const { return FSteps.empty() && FFailed.empty(); }
    const std::string& failed() const { return FFailed; }

    void Notify() override
    {
        if (!FFailed.empty()) {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
                    dialog->EndModal(-1);
            return;
        }
        if (FSteps.empty() || FActing)
            return;
        Step step = FSteps.front();
        if (step.FReady()) {
            FSteps.pop_front();
            FDeadline = std::chrono::steady_clock::now() + StepBound;
            FActing = true;
            if (step.FAct)
                step.FAct();
            FActing = false;
        } else if (std::chrono::steady_clock::now() > FDeadline) {
            fail("waited too long: " + step.FName);
        }
    }

    void fail(const std::string& why)
    {
        if (FFailed.empty())
            FFailed = why;
    }

private:
    std::deque<Step> FSteps;
    std::string FFailed;
    std::chrono::steady_clock::time_point FDeadline;
    bool FActing = false;
};

class TSLWizardTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        if (IsSkipped())
            return;
        std::string missing;
        if (!WXTesting::havePrograms({ "xdotool", "import" }, missing))
            GTEST_SKIP() << missing << " is not installed";
        std::filesystem::create_directories("wizard-screens");
    }

    // Runs the wizard with the script and waits for nothing more: the script ends it.
    void run(TSLWizard& wizard, WizardController& controller, Script& script)
    {
        script.begin();
        wizard.run(&controller);
        script.Stop();
        EXPECT_EQ(script.failed(), "");
        EXPECT_TRUE(script.done());
    }

    // Waits for the page of index to be drawn (its texts on the screen), then keeps the
    // screenshot of the dialog.
    void page(Script& script, TSLWizard& wizard, int index, const std::string& name)
    {
        script.add(
            name + " shown",
            [&wizard, index] {
                return wizard.page() && wizard.shownIndex() == index && wizard.page()->IsShownOnScreen();
            },
            [name, &wizard, index, &script] {
                const wxRect page = wizard.page()->GetScreenRect();
                wxImage screen;
                const bool drawn = WXTesting::screenUntil(
                    [&page](const wxImage& shot) {
                        int dark = 0;
                        const wxRect area = page.Intersect(wxRect(0, 0, shot.GetWidth(), shot.GetHeight()));
                        for (int y = area.y; y < area.GetBottom(); y += 2)
                            for (int x = area.x; x < area.GetRight(); x += 2)
                                dark += shot.GetRed(x, y) < 100 && shot.GetGreen(x, y) < 100
                                    && shot.GetBlue(x, y) < 100;
                        return dark > 20;
                    },
                    screen);
                if (!drawn) {
                    script.fail(name + ": the page was never drawn");
                    return;
                }
                for (const std::string& text : internalNames(&wizard))
                    script.fail(name + ": an internal name in \"" + text + "\"");
                const wxRect area
                    = wizard.GetScreenRect().Intersect(wxRect(0, 0, screen.GetWidth(), screen.GetHeight()));
                (void)screen.GetSubImage(area).SaveFile(
                    "wizard-screens/" + name + "-" + std::to_string(index) + ".png", wxBITMAP_TYPE_PNG);
            });
    }
};

} // namespace

// Diagnostics and benchmark with their preselection: list, three pages, Finish. On the way the
// buttons follow the page: Previous off on the list, Finish on the last page and Next again
// after Previous.
TEST_F(TSLWizardTest, DiagnosticsAndBenchmarkWalkedToFinish)
{
    TestController& controller = start();
    OperationManager& queue = controller.getOperationManager();
    for (const std::string name : { "WizardDiagnostics", "WizardBenchmark" }) {
        SCOPED_TRACE(name);
        std::unique_ptr<WizardControllerSlots> wizardController;
        if (name == "WizardDiagnostics")
            wizardController = std::make_unique<WizardControllerDiagnostics>(volume());
        else
            wizardController = std::make_unique<WizardControllerBenchmark>(disk());
        std::vector<Operation*> made;
        for (int slot = 0; slot < 3; ++slot)
            made.push_back(wizardController->getOperation(slot));
        const int queued = queue.getOperationCount();

        TSLWizard wizard(nullptr, "Wizard", wxSize(640, 480));
        EXPECT_EQ(wizard.GetId(), 10200);
        EXPECT_EQ(wizard.nextButton()->GetId(), 10207);
        Script script;
        page(script, wizard, 0, name);
        script.add(
            "Previous off, Next on the list", [&] { return wizard.nextButton()->IsEnabled(); },
            [&] {
                EXPECT_FALSE(wizard.previousButton()->IsEnabled());
                EXPECT_EQ(wizard.nextLabel()->GetLabelText(), "Next");
                EXPECT_TRUE(wizard.logo()->GetBitmap().IsOk());
            });
        for (int index = 1; index <= 3; ++index) {
            script.click("Next to " + std::to_string(index), [&] { return wizard.nextButton(); });
            page(script, wizard, index, name);
        }
        script.add(
            "Finish on the last page", [&] { return wizard.lastPage(); },
            [&] {
                EXPECT_EQ(wizard.nextLabel()->GetLabelText(), "Finish");
                EXPECT_TRUE(isPicture(
                    wizard.nextButtonController().bitmap(0), "UI/Graphics/Wizard/ButtonFinish/Normal"));
                EXPECT_TRUE(wizard.previousButton()->IsEnabled());
                // A language change relabels at once.
                wizard.nextLabel()->SetLabelText("x");
                wizard.SetTitle("x");
                wizard.translationChanged();
                EXPECT_EQ(wizard.nextLabel()->GetLabelText(), "Finish");
                EXPECT_EQ(wizard.previousLabel()->GetLabelText(), "Back");
                EXPECT_NE(wizard.GetTitle(), "x");
            });
        script.click("Previous", [&] { return wizard.previousButton(); });
        page(script, wizard, 2, name + "-back");
        script.add(
            "Next again", [&] { return !wizard.lastPage(); },
            [&] {
                EXPECT_EQ(wizard.nextLabel()->GetLabelText(), "Next");
                EXPECT_TRUE(isPicture(
                    wizard.nextButtonController().bitmap(0), "UI/Graphics/Wizard/ButtonNext/Normal"));
            });
        script.click("Next to the last again", [&] { return wizard.nextButton(); });
        script.add("last again", [&] { return wizard.lastPage() && wizard.shownIndex() == 3; });
        script.click("Finish", [&] { return wizard.nextButton(); });
        run(wizard, *wizardController, script);

        EXPECT_EQ(wizard.page(), nullptr);
        ASSERT_EQ(queue.getOperationCount(), queued + 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(queue.getOperation(queued + i), made[size_t(i)]);
        for (int slot = 0; slot < wizardController->getSlotCount(); ++slot)
            EXPECT_EQ(wizardController->getOperation(slot), nullptr);
    }
    EXPECT_FALSE(controller.isOperationThreadActive()) << "Finish queues; only Start runs";
    for (int i = 0; i < queue.getOperationCount(); ++i)
        EXPECT_EQ(queue.getOperation(i)->getStatus().FState, osPending);
}

// A double click moves one page: on the page before the last it shows the last page, which
// is never finished unseen; a double click on Finish queues the operations once, one on Cancel
// ends the wizard once with nothing queued.
TEST_F(TSLWizardTest, ADoubleClickMovesOnePageAndEndsTheWizardOnce)
{
    TestController& controller = start();
    OperationManager& queue = controller.getOperationManager();
    for (const bool finish : { true, false }) {
        SCOPED_TRACE(finish ? "Finish" : "Cancel");
        WizardControllerDiagnostics diagnostics(volume());
        const int queued = queue.getOperationCount();
        TSLWizard wizard(nullptr, "Wizard", wxSize(640, 480));
        Script script;
        script.add("the list shown", [&] { return wizard.page() && wizard.shownIndex() == 0; });
        for (int index = 1; index <= 3; ++index) {
            script.clickTwice("Next twice to " + std::to_string(index), [&] { return wizard.nextButton(); });
            script.add("page " + std::to_string(index) + " shown",
                [&wizard, index] { return wizard.page() && wizard.shownIndex() == index; });
        }
        script.add(
            "the last page stays", [&] { return wizard.lastPage(); },
            [&] {
                EXPECT_TRUE(wizard.IsModal());
                EXPECT_EQ(queue.getOperationCount(), queued);
            });
        script.clickTwice(finish ? "Finish twice" : "Cancel twice",
            [&, finish]() -> wxWindow* { return finish ? wizard.nextButton() : wizard.cancelButton(); });
        run(wizard, diagnostics, script);
        EXPECT_EQ(queue.getOperationCount(), queued + (finish ? 3 : 0));
    }
}

// Repair: the backup's page waits for a file, chosen through the browse button; Cancel on a
// later run queues nothing.
TEST_F(TSLWizardTest, RepairWalkedToFinishAndCancelled)
{
    TestController& controller = start();
    OperationManager& queue = controller.getOperationManager();
    const std::string image = FScratch / "card.IMG";
    TSLWizardPageBackupRestore::setFileSelector(
        [&image](const TSLWizardPageBackupRestore::FileRequest&) { return image; });
    {
        WizardControllerRepair repair(volume());
        TSLWizard wizard(nullptr, "Wizard", wxSize(640, 480));
        Script script;
        page(script, wizard, 0, "WizardRepair");
        script.click("Next", [&] { return wizard.nextButton(); });
        page(script, wizard, 1, "WizardRepair");
        script.add(
            "Next waits for a file", [&] { return wizard.lastPage(); },
            [&] { EXPECT_FALSE(wizard.nextButton()->IsEnabled()); });
        script.click("Browse", [&]() -> wxWindow* {
            auto* page = dynamic_cast<TSLWizardPageBackupRestore*>(wizard.page());
            return page ? page->buttonBrowse() : nullptr;
        });
        page(script, wizard, 1, "WizardRepair-file");
        script.click("Finish", [&] { return wizard.nextButton(); });
        run(wizard, repair, script);
        ASSERT_EQ(queue.getOperationCount(), 1);
        EXPECT_EQ(queue.getOperation(0)->getKind(), okRepairBackup);
        EXPECT_EQ(static_cast<OperationBackup*>(queue.getOperation(0))->FFileName, image);
    }
    {
        WizardControllerRepair repair(volume());
        TSLWizard wizard(nullptr, "Wizard", wxSize(640, 480));
        Script script;
        page(script, wizard, 0, "WizardRepair-cancel");
        script.click("Next", [&] { return wizard.nextButton(); });
        page(script, wizard, 1, "WizardRepair-cancel");
        script.click("Cancel", [&] { return wizard.cancelButton(); });
        run(wizard, repair, script);
        EXPECT_EQ(queue.getOperationCount(), 1) << "nothing more queued";
        EXPECT_EQ(repair.getOperation(0), nullptr);
    }
    TSLWizardPageBackupRestore::setFileSelector(nullptr);
}

// The question before a writing entry, answered by keys and clicks on the real message window.
TEST_F(TSLWizardTest, TheWriteWarningTakesKeysAsNo)
{
    TestController& controller = start();
    WizardControllerDiagnostics diagnostics(disk());
    TSLWizard wizard(nullptr, "Wizard", wxSize(640, 480));
    const auto box = [&wizard](size_t index) -> wxCheckBox* {
        auto* list = dynamic_cast<TSLWizardPageOperationList*>(wizard.page());
        return list && index < list->entries().size() ? list->entries()[index].FCheckBox : nullptr;
    };
    int questions = 0;
    Script script;
    page(script, wizard, 0, "WizardDiagnostics-warning");
    // Clicks an entry and, when a question comes, answers it with the given xdotool input over it.
    const auto tick = [&](const std::string& name, size_t index, const std::string& answer, bool checked) {
        script.click(name, [&, index] { return box(index); });
        if (!answer.empty()) {
            script.add(
                name + ": the question", [] { return shownMessage() != nullptr; },
                [&, name, answer] {
                    ++questions;
                    MessageWindow* message = shownMessage();
                    EXPECT_EQ(message->GetTitle(), "Data will be destroyed");
                    if (answer == "Yes") {
                        wxWindow* yes = message->FindWindow(MessageWindow::FirstButtonId);
                        script.xdotool(name, "mousemove " + at(yes) + " click 1");
                    } else {
                        script.xdotool(name, "mousemove " + at(message->text()) + " key " + answer);
                    }
                });
            script.add(name + ": answered", [] { return shownMessage() == nullptr; });
        }
        script.add(
            name + ": ticked as expected", [&, index, checked] { return box(index)->GetValue() == checked; });
    };
    tick("Return", 3, "Return", false);
    tick("keypad Enter", 3, "KP_Enter", false);
    tick("Space", 3, "space", false);
    tick("Yes", 3, "Yes", true);
    tick("a second writing entry", 4, "", true);
    tick("untick the first", 3, "", false);
    tick("untick the second", 4, "", false);
    tick("the second alone asks again", 4, "Yes", true);
    page(script, wizard, 0, "WizardDiagnostics-warning-ticked");
    tick("a reading entry", 0, "", false);
    tick("reading entries", 1, "", false);
    tick("never ask", 2, "", false);
    tick("untick the last writing entry", 4, "", false);
    script.add("nothing chosen: Next off", [&] { return !wizard.nextButton()->IsEnabled(); });
    script.click("Cancel", [&] { return wizard.cancelButton(); });
    run(wizard, diagnostics, script);
    EXPECT_EQ(questions, 5);
    EXPECT_EQ(controller.getOperationManager().getOperationCount(), 0);
}
