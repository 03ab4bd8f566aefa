// The main window and the windows it opens as a user meets them from the keyboard and the
// mouse, on the test display with and without a window manager: each window of the top bar
// (About, Options, the wizard, the report) has the keys in its main control when it opens,
// Escape closes it and Return presses its default button, a caption clicks as its button, and
// the list has the keys again once the window has closed or Rescan was clicked. Beside them what
// the main window shows: the message about a cut image centred on it and its record kept until
// answered, the Start question naming an active swap, the system disk's writes greyed out in the
// wizard, a typed image file, two volumes of one label told apart by their disk, an emptied
// list's information lines, the benchmark's longest time, and the wizard's reasons, the operation
// rows and the report's list whole however long their texts.
#include "tsl/linux/tests/WizardTesting.h"

#include "application/src/Configuration/ConfigNode.h"
#include "application/src/Configuration/ConfigValue.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/appgui/linux/tests/GUIControllerFixture.h"
#include "gui/linux/tests/ListKeysTesting.h"
#include "gui/linux/tests/ShownWindowTesting.h"
#include "gui/src/MessageWindow.h"
#include "gui/src/WindowAbout.h"
#include "gui/wxutils/src/DialogKeys.h"
#include "gui/wxutils/src/OEMLook.h"
#include "tsl/src/CaptionFocusMark.h"
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/GridCellRendererOperation.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationDiagnosticSequentialRead.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/Operation/OperationRestore.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/ReportDocument.h"
#include "tsl/src/TSLDevice.h"
#include "tsl/src/TSLMain.h"
#include "tsl/src/TSLMessageWindow.h"
#include "tsl/src/TSLOptions.h"
#include "tsl/src/TSLReport.h"
#include "tsl/src/Wizard/TSLWizard.h"
#include "tsl/src/Wizard/TSLWizardPage.h"
#include "tsl/src/Wizard/TSLWizardPageBackupRestore.h"
#include "tsl/src/Wizard/TSLWizardPageOperationList.h"
#include "tsl/src/Wizard/WizardControllerRepair.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/grid.h>
#include <wx/html/htmlwin.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace TSL;

namespace {

std::string text(
    const std::string& id, const Translation::VariableSet& variables = Translation::VariableSet())
{
    return Utils::toUTF8(TSLController::instance->translate(id, variables));
}

// The guard's findings for every device, as the test sets them.
class FakeAccess : public DeviceAccess {
public:
    explicit FakeAccess(std::vector<std::string> findings)
        : FFindings(std::move(findings))
    {
    }
    ErrorCodes::EResult identify(const std::string&, DeviceIdentity&) const override
    {
        return ErrorCodes::resNotReady;
    }
    std::vector<std::string> conflicts(const DeviceIdentity&, std::vector<std::string>&) const override
    {
        return FFindings;
    }
    Outcome open(const std::string&, const DeviceIdentity&, bool) override { return {}; }
    void close(int) override { }

private:
    std::vector<std::string> FFindings;
};

class TSLMainKeysTest : public WizardTesting::MainWindowTest {
protected:
    void guardFinds(const std::vector<std::string>& findings)
    {
        FController->getOperationManager().setAccessFactory(
            [findings] { return std::make_unique<FakeAccess>(findings); });
    }

    std::string incompleteImageRecord() const
    {
        const Configuration::ConfigValue* record
            = FController->getConfiguration()->findNode(TSLMain::IncompleteImageKey);
        return record ? record->getString() : std::string();
    }
};

using TSLMainWindowKeysTest = WizardTesting::ScreensAndManagersTest<TSLMainKeysTest>;

wxDialog* shownModal()
{
    wxDialog* modal = nullptr;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
            modal = dialog;
    return modal && modal->IsShownOnScreen() ? modal : nullptr;
}

bool within(const wxWindow* window, const wxWindow* ancestor)
{
    for (; window; window = window->GetParent())
        if (window == ancestor)
            return true;
    return false;
}

// Drives the next modal window as a user at the keyboard: once it is on the screen with the
// keyboard in its main control (or after some seconds without), notes where the focus is and
// types the key; a window the key does not end is ended after some seconds more.
class KeyAtModal : public wxTimer {
public:
    KeyAtModal(std::function<wxWindow*(wxDialog&)> mainControl, std::string key)
        : FMainControl(std::move(mainControl))
        , FKey(std::move(key))
    {
        Start(20);
    }
    ~KeyAtModal() override { Stop(); }

    bool FSeen = false; // a modal window came
    bool FFocusedMain = false; // its main control had the keys
    bool FEndedByKey = false;
    std::string FFocus; // the class of the focused window when the key was typed
    std::function<void(wxDialog&)> FBeforeKey; // looks at the window before the key

    void Notify() override
    {
        wxDialog* modal = shownModal();
        if (FTyped && !modal) {
            Stop();
            FEndedByKey = true;
            FDone = true;
            return;
        }
        if (!modal)
            return;
        FSeen = true;
        ++FTicks;
        if (!FTyped) {
            wxWindow* focus = wxWindow::FindFocus();
            wxWindow* main = FMainControl(*modal);
            FFocusedMain = main && within(focus, main);
            if (!FFocusedMain && FTicks < 250)
                return;
            FFocus = focus ? wxString(focus->GetClassInfo()->GetClassName()).utf8_string() : "(none)";
            if (FBeforeKey)
                FBeforeKey(*modal);
            FTyped = true;
            FTicks = 0;
            (void)ListKeysTesting::press(FKey);
            return;
        }
        if (FTicks > 250) {
            Stop();
            FDone = true;
            modal->EndModal(wxID_CANCEL);
        }
    }
    bool done() const { return FDone; }

private:
    std::function<wxWindow*(wxDialog&)> FMainControl;
    std::string FKey;
    bool FTyped = false;
    bool FDone = false;
    int FTicks = 0;
};

// Clicks the middle of the window on the screen.
bool clickOn(wxWindow& window)
{
    const wxRect rect = window.GetScreenRect();
    return WXTesting::runQuietly(
        "xdotool mousemove " + ListKeysTesting::at(rect.GetPosition() + rect.GetSize() / 2) + " click 1");
}

} // namespace

// Each window of the top bar, opened twice by a click on its picture or on its caption: it has
// the keys in its main control, Escape (or Return where the window has a default button) ends
// it, and the arrow keys then move the list's highlight without a click. Rescan, clicked, leaves
// the keys with the list as well.
TEST_P(TSLMainWindowKeysTest, EveryWindowOfTheTopBarTakesTheKeysAndGivesThemBackToTheList)
{
    start();
    FManager->FNextVolumes.push_back(FakeDevices::volume("LD:vol2"));
    FController->updateDevices();
    OperationStatus done;
    done.FState = osCompleted;
    auto backup = std::make_unique<OperationBackup>("PD:disk");
    backup->setStatus(done);
    FController->getOperationManager().addOperation(std::move(backup));
    TSLMain& main = openMain();
    main.Show();
    ASSERT_TRUE(
        WXTesting::pumpUntil([&] { return main.IsShownOnScreen() && main.deviceGrid()->IsShownOnScreen(); }));
    ShownWindowTesting::ServerPlace place;
    ASSERT_TRUE(ShownWindowTesting::settledPlace(main, place));
    wxGrid& grid = *main.deviceGrid();
    const auto reaches = [&](int row) {
        return WXTesting::pumpUntil(
            [&] {
                return WXUtils::GridRowKeys::highlightedRow(grid) == row
                    && main.getSelectedDeviceIdentifier() == grid.GetCellValue(row, 0).utf8_string();
            },
            10);
    };
    const auto byId = [](wxDialog& dialog, int id) { return dialog.FindWindow(id); };
    const struct {
        const char* FName;
        TSLMain::EButton FButton;
        bool FCaption; // clicked on its caption, not its picture
        const char* FKey;
        std::function<wxWindow*(wxDialog&)> FMainControl;
    } windows[] = {
        { "About", TSLMain::bAbout, false, "Escape",
            [&](wxDialog& dialog) { return byId(dialog, WindowAbout::CloseButtonId); } },
        { "About", TSLMain::bAbout, true, "Return",
            [&](wxDialog& dialog) { return byId(dialog, WindowAbout::CloseButtonId); } },
        { "Options", TSLMain::bOptions, false, "Escape",
            [&](wxDialog& dialog) { return byId(dialog, TSLOptions::ID_LANGUAGE); } },
        { "Options", TSLMain::bOptions, true, "Return",
            [&](wxDialog& dialog) { return byId(dialog, TSLOptions::ID_LANGUAGE); } },
        { "Diagnostics", TSLMain::bDiagnostics, false, "Escape",
            [](wxDialog& dialog) -> wxWindow* {
                auto* wizard = dynamic_cast<TSLWizard*>(&dialog);
                return wizard ? wizard->page() : nullptr;
            } },
        { "Benchmark", TSLMain::bBenchmark, true, "Escape",
            [](wxDialog& dialog) -> wxWindow* {
                auto* wizard = dynamic_cast<TSLWizard*>(&dialog);
                return wizard ? wizard->page() : nullptr;
            } },
        { "Report", TSLMain::bReport, false, "Escape",
            [&](wxDialog& dialog) { return byId(dialog, TSLReport::ID_SELECTION_LIST); } },
        { "Report", TSLMain::bReport, true, "Escape",
            [&](wxDialog& dialog) { return byId(dialog, TSLReport::ID_SELECTION_LIST); } },
    };
    for (const auto& window : windows) {
        SCOPED_TRACE(std::string(window.FName) + (window.FCaption ? " by its caption" : " by its picture")
            + ", closed by " + window.FKey);
        ASSERT_TRUE(ListKeysTesting::clickRow(grid, 0) && reaches(0));
        KeyAtModal driver(window.FMainControl, window.FKey);
        wxWindow& target = window.FCaption ? static_cast<wxWindow&>(*main.label(window.FButton))
                                           : static_cast<wxWindow&>(*main.button(window.FButton));
        ASSERT_TRUE(clickOn(target));
        // The pointer stays out of the way while the window is open: without a window manager
        // the keys would otherwise go to whatever window is under it.
        ASSERT_TRUE(WXTesting::pumpUntil([&] { return driver.FSeen; }, 20)) << "no window opened";
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return driver.done(); }, 30));
        EXPECT_TRUE(driver.FFocusedMain) << "the keys were in a " << driver.FFocus;
        EXPECT_TRUE(driver.FEndedByKey) << window.FKey << " did not end it";
        ASSERT_TRUE(ListKeysTesting::parkPointerOutside(main));
        // A window manager gives the main window the keyboard back some time after the window
        // closed; a key typed before that goes nowhere, for a user as well.
        EXPECT_TRUE(ListKeysTesting::keyboardBackIn(main, grid)) << "the keys are in " << ListKeysTesting::focusName();
        ASSERT_TRUE(ListKeysTesting::press("Down"));
        EXPECT_TRUE(reaches(1)) << "the keys do not reach the list: highlighted "
                                << WXUtils::GridRowKeys::highlightedRow(grid);
    }

    for (const bool caption : { false, true }) {
        SCOPED_TRACE(caption ? "Rescan by its caption" : "Rescan by its picture");
        ASSERT_TRUE(ListKeysTesting::clickRow(grid, 0) && reaches(0));
        FManager->FNextVolumes.push_back(FakeDevices::volume(caption ? "LD:vol4" : "LD:vol3"));
        const int before = grid.GetNumberRows();
        ASSERT_TRUE(clickOn(caption ? static_cast<wxWindow&>(*main.label(TSLMain::bRescan))
                                    : static_cast<wxWindow&>(*main.button(TSLMain::bRescan))));
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return grid.GetNumberRows() == before + 1; }, 10))
            << "the click did not rescan";
        ASSERT_TRUE(ListKeysTesting::parkPointerOutside(main));
        ASSERT_TRUE(ListKeysTesting::press("Down"));
        EXPECT_TRUE(reaches(1)) << "the keys do not reach the list after Rescan";
    }
}

// The message about a backup that the program's end cut, as the program shows it at its start:
// centred on the main window once that stands in its place, and the record of the image kept
// until the user has answered, so that a program ended again while it is open tells it again.
TEST_P(TSLMainWindowKeysTest, TheCutImageIsToldOnTheMainWindowAndForgottenOnlyOnceAnswered)
{
    start();
    const std::string image = FScratch / "cut.img";
    {
        std::ofstream(image) << "part";
    }
    for (const bool answered : { false, true }) {
        SCOPED_TRACE(answered ? "answered" : "ended by the program's end");
        FController->getConfiguration()->node(TSLMain::IncompleteImageKey).setString(image);
        TSLMain& main = openMain();
        main.SetTitle(answered ? "Main window answered" : "Main window ended");
        // As the program starts.
        main.Show();
        main.tellIncompleteImage();
        bool seen = false;
        std::string recordWhileOpen;
        wxTimer probe;
        probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            auto* message = dynamic_cast<TSLMessageWindow*>(shownModal());
            if (!message || seen)
                return;
            seen = true;
            probe.Stop();
            recordWhileOpen = incompleteImageRecord();
            EXPECT_TRUE(ShownWindowTesting::whole(*message, answered ? "answered" : "ended"));
            // OK as its button gives it; the program's end closes every window with Cancel.
            message->EndModal(answered ? wxOK : wxID_CANCEL);
        });
        probe.Start(20);
        ASSERT_TRUE(WXTesting::pumpUntil([&] { return seen; }, 30)) << "no message came";
        WXTesting::pump();
        EXPECT_EQ(recordWhileOpen, image);
        EXPECT_EQ(incompleteImageRecord(), answered ? "" : image);
        FMain->Destroy();
        FMain = nullptr;
        WXTesting::pump();
    }
}

namespace {

// The fewest lines the text can take at that width in the font: its length over the width.
int fewestLines(wxDC& dc, const wxString& text, int width)
{
    const int length = dc.GetTextExtent(text).x;
    return std::max(1, (length + width - 1) / std::max(1, width));
}

// Whether a row of the grid is as high as its texts need at the grid's width, each taking at
// least the lines its length asks; the rows' item height holds one line of each.
testing::AssertionResult rowsHoldTheirTexts(wxGrid& grid, const std::string& font, int itemHeight, int textLeft,
    int rightSpace, const std::function<std::pair<wxString, wxString>(int row)>& texts)
{
    wxClientDC dc(grid.GetGridWindow());
    dc.SetFont(TSLController::instance->getFont(font));
    const int line = dc.GetTextExtent("W").y;
    const int width = grid.GetColSize(0) - textLeft - rightSpace;
    std::ostringstream problems;
    if (grid.GetColSize(0) != grid.GetGridWindow()->GetClientSize().x)
        problems << "\n  the column is " << grid.GetColSize(0) << " wide in a list of "
                 << grid.GetGridWindow()->GetClientSize().x;
    for (int row = 0; row < grid.GetNumberRows(); ++row) {
        const auto [first, second] = texts(row);
        const int lines = fewestLines(dc, first, width) + fewestLines(dc, second, width);
        if (grid.GetRowSize(row) < itemHeight + (lines - 2) * line)
            problems << "\n  row " << row << " is " << grid.GetRowSize(row) << " high for " << lines
                     << " lines of " << width << " pixels: \"" << first << "\" / \"" << second << "\"";
    }
    if (problems.str().empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << problems.str();
}

// A suite of its own: a window test run on two screens and with two window managers takes long.
using TSLWholeTextsTest = WizardTesting::ScreensAndManagersTest<TSLMainKeysTest>;

} // namespace

// What the window tells about what will happen to which disk is whole where the user reads it,
// never cut at the edge: the reasons beside each wizard's greyed entries on the running
// system's disk, the operation rows with a long device name, reason and unreadable ranges, and
// the report window's list of them. With and without a window manager, at 1024x768 here and at
// 1280x1024 and 800x600 in runs of this test program on screens of those sizes.
TEST_P(TSLWholeTextsTest, TheWizardsReasonsTheOperationRowsAndTheReportListAreWhole)
{
    start();
    guardFinds({ "vda is the disk behind /" });
    FakeDevices::Disk& disk = FManager->FNextDisks.at(0);
    disk.FModel = "Samsung SSD 870 EVO 1TB";
    disk.FSerial = "S6PTNM0T512345X";
    disk.FUniquePath = "/dev/sdb";
    FController->updateDevices();
    TSLMain& main = openMain();
    main.SetTitle("Main window of the whole texts");
    main.Show();
    ShownWindowTesting::ServerPlace place;
    ASSERT_TRUE(ShownWindowTesting::settledPlace(main, place));
    const std::string screen = std::getenv("KN_TEST_SCREEN") ? std::getenv("KN_TEST_SCREEN") : "1024x768";
    if (!std::getenv("KN_TEST_SCREEN")) {
        // The smallest screen the program is made for, in a run of its own.
        const std::string log = FScratch / "small-screen.txt";
        const bool passed = AppGUITesting::passesOnScreen("800x600x24", log);
        std::ifstream in(log, std::ios::binary);
        EXPECT_TRUE(passed) << "the run at 800x600 failed: "
                            << std::string(
                                   std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Each wizard on the system's disk: every entry as wide and as high as its label needs and
    // inside the page.
    main.selectDevice("PD:disk");
    for (const auto& wizardButton :
        { std::pair { "repair", TSLMain::ID_REPAIR }, std::pair { "diagnostics", TSLMain::ID_DIAGNOSTICS },
            std::pair { "benchmark", TSLMain::ID_BENCHMARK } }) {
        const std::string name = wizardButton.first;
        const int button = wizardButton.second;
        SCOPED_TRACE(name);
        bool wizardChecked = false;
        wxTheApp->CallAfter([&] {
            // The one open: the wizard before may wait for its deletion.
            TSLWizard* wizard = nullptr;
            const bool shown = WXTesting::pumpUntil([&] {
                WXTesting::pump();
                wizard = dynamic_cast<TSLWizard*>(ListKeysTesting::modalDialog());
                return wizard && wizard->page() && wizard->page()->IsShownOnScreen();
            });
            if (!wizard)
                return;
            auto* list = dynamic_cast<TSLWizardPageOperationList*>(wizard->page());
            if (shown && list) {
                wizardChecked = true;
                WXTesting::pump();
                const wxRect page = list->panelContent()->GetScreenRect();
                const wxRect client(wizard->ClientToScreen(wxPoint(0, 0)), wizard->GetClientSize());
                int greyed = 0;
                for (const auto& entry : list->entries()) {
                    wxCheckBox* box = entry.FCheckBox;
                    const wxRect rect = box->GetScreenRect();
                    const std::string label = box->GetLabelText().utf8_string();
                    greyed += box->IsEnabled() ? 0 : 1;
                    EXPECT_GE(rect.width, box->GetBestSize().x) << "cut: " << label;
                    EXPECT_GE(rect.height, box->GetBestSize().y) << "cut: " << label;
                    EXPECT_TRUE(page.Contains(rect) && client.Contains(rect))
                        << "\"" << label << "\" " << ShownWindowTesting::describe(rect)
                        << " is not inside the page " << ShownWindowTesting::describe(page);
                }
                EXPECT_EQ(greyed, 3);
                if (HasFailure())
                    ShownWindowTesting::keepScreen(name + "-wizard-" + screen);
            }
            wizard->EndModal(TSLWizard::CancelResult);
        });
        wxCommandEvent click(wxEVT_BUTTON, button);
        if (button == TSLMain::ID_REPAIR)
            main.OnButtonrepairClick(click);
        else if (button == TSLMain::ID_DIAGNOSTICS)
            main.OnButtondiagClick(click);
        else
            main.OnButtonbenchClick(click);
        EXPECT_TRUE(wizardChecked);
    }

    // Rows of long texts: a refusal with its reason and advice, and a read with unreadable ranges.
    OperationStatus refused;
    refused.FState = osFailed;
    refused.FResult = ErrorCodes::resLockFailed;
    refused.FReason = "in use: /dev/sdb1 is mounted at /media/user/the card of the summer holidays";
    refused.FAdvice = "Unmount it (umount /dev/sdb1) and try again.";
    auto backup = std::make_unique<OperationBackup>("PD:disk");
    backup->setStatus(refused);
    FController->getOperationManager().addOperation(std::move(backup));
    OperationStatus read;
    read.FState = osCompleted;
    read.FElapsed = 2500000;
    read.FUnreadableBlocks = 96;
    read.FUnreadableRanges = "1024-1055, 20480-20511, 409600-409631";
    auto diagnostic = std::make_unique<OperationDiagnosticSequentialRead>("LD:vol");
    diagnostic->setStatus(read);
    FController->getOperationManager().addOperation(std::move(diagnostic));
    WXTesting::pump();
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return main.operationGrid()->GetNumberRows() == 2; }));
    const OEM::Group& oem = FController->getOEM();
    const auto oemInt = [&oem](const char* path) { return oem.value(path).content().asInt(); };
    wxGrid& operations = *main.operationGrid();
    WXTesting::pump();
    EXPECT_TRUE(rowsHoldTheirTexts(operations, "OperationList", oemInt("UI/Config/OperationList/ItemHeight"),
        oemInt("UI/Config/OperationList/IconWidth") + 2 * oemInt("UI/Config/OperationList/HorizontalSpace"),
        oemInt("UI/Config/OperationList/HorizontalSpace"), [&](int row) {
            const Operation* operation = FController->getOperationManager().findOperation(
                operations.GetCellValue(row, 0).utf8_string());
            wxString header, status;
            float overall = 0;
            if (operation)
                GridCellRendererOperation::texts(*operation, header, status, overall);
            return std::pair { header, status };
        }));

    // The report's list of the same operations.
    bool reportChecked = false;
    wxTheApp->CallAfter([&] {
        TSLReport* report = nullptr;
        const bool shown = WXTesting::pumpUntil([&] {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* found = dynamic_cast<TSLReport*>(window); found && found->IsModal())
                    report = found;
            WXTesting::pump();
            return report && report->IsShownOnScreen() && report->previewBuildCount() > 0;
        });
        if (!report)
            return;
        if (shown) {
            reportChecked = true;
            WXTesting::pump();
            const int space = oemInt("UI/Config/ReportSelectionList/HorizontalSpace");
            const wxBitmap box = WXUtils::bitmapFromOEM(oem.value("UI/Graphics/WindowReport/CheckboxOn"));
            EXPECT_TRUE(rowsHoldTheirTexts(*report->selectionList(), "ReportSelectionList",
                oemInt("UI/Config/ReportSelectionList/ItemHeight"), space + box.GetWidth() + space, space,
                [&](int row) {
                    Translation::VariableSet variables;
                    ReportDocument::describeEntry(
                        *FController, *FController->getOperationManager().getOperation(row), variables);
                    return std::pair { wxString::FromUTF8(text("WindowReport.ReportSelectionList.Line1", variables)),
                        wxString::FromUTF8(text("WindowReport.ReportSelectionList.Line2", variables)) };
                }));
        }
        report->EndModal(wxID_CLOSE);
    });
    wxCommandEvent reportClick(wxEVT_BUTTON, TSLMain::ID_REPORT);
    main.OnButtonreportClick(reportClick);
    EXPECT_TRUE(reportChecked);
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, TSLMainWindowKeysTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "UnderOpenbox" : "WithoutWindowManager";
    });

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, TSLWholeTextsTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "UnderOpenbox" : "WithoutWindowManager";
    });

// Start's question names an active swap among the devices it writes, as it names a mount point.
TEST_F(TSLMainKeysTest, StartsQuestionNamesAnActiveSwap)
{
    start();
    guardFinds({ "loop7p2 is active swap" });
    TSLMain& main = openMain();
    FController->getOperationManager().addOperation(std::make_unique<OperationWipe>("LD:vol"));
    const std::string question = main.writeQuestion();
    EXPECT_NE(question.find("active swap: loop7p2"), std::string::npos) << question;
}

// The disk the running system is on: the wizard greys out every entry that writes, saying why,
// and keeps the reading ones; a disk the system is not on keeps them all.
TEST_F(TSLMainKeysTest, TheSystemDisksWritesAreGreyedOutInTheWizardWithTheReason)
{
    start();
    for (const bool system : { true, false }) {
        SCOPED_TRACE(system ? "the system's disk" : "another disk");
        guardFinds(
            system ? std::vector<std::string> { "sda is the disk behind /" } : std::vector<std::string>());
        WizardControllerRepair controller(disk());
        controller.reset();
        TSLWizardPage* page = controller.createPage(0, parent());
        auto* list = dynamic_cast<TSLWizardPageOperationList*>(page);
        ASSERT_NE(list, nullptr);
        int writing = 0;
        for (const auto& entry : list->entries()) {
            const std::string label = entry.FCheckBox->GetLabelText().utf8_string();
            if (entry.FWarning.empty()) {
                EXPECT_TRUE(entry.FCheckBox->IsEnabled()) << label;
                continue;
            }
            ++writing;
            const bool wholeDiskFormat = label.find("whole disk") != std::string::npos;
            EXPECT_EQ(entry.FCheckBox->IsEnabled(), !system && !wholeDiskFormat) << label;
            EXPECT_EQ(label.find("sda is the disk behind /") != std::string::npos, system) << label;
        }
        EXPECT_GT(writing, 0);
        controller.leavePage(0);
        page->Destroy();
    }
}

// The image file of a backup and of a restore may be typed as well as chosen: what is typed is
// the image's path.
TEST_F(TSLMainKeysTest, TheImageFileOfABackupAndARestoreTakesTyping)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "xdotool" }, missing))
        GTEST_SKIP() << missing << " is not installed";
    start();
    OperationBackup backup("PD:disk");
    OperationRestore restore("PD:disk");
    parent(true);
    FFrame->SetTitle("pages of the typing");
    for (OperationBackupRestore* operation :
        { static_cast<OperationBackupRestore*>(&backup), static_cast<OperationBackupRestore*>(&restore) }) {
        SCOPED_TRACE(operation == &backup ? "backup" : "restore");
        auto* page = new TSLWizardPageBackupRestore(FFrame, wxSize(400, 300));
        page->setOperation(operation);
        page->SetSize(FFrame->GetClientSize());
        auto* field = dynamic_cast<wxTextCtrl*>(page->FindWindow(TSLWizardPageBackupRestore::TextFileNameId));
        ASSERT_NE(field, nullptr);
        // The frame takes the keyboard first: the toolkit puts its own focus back when it does.
        FFrame->Raise();
        ASSERT_TRUE(WXTesting::pumpUntil(
            [] {
                return ShownWindowTesting::commandOutput("xdotool getwindowfocus getwindowname")
                           .find("pages of the typing")
                    != std::string::npos;
            },
            10));
        field->SetFocus();
        ASSERT_TRUE(WXTesting::pumpUntil([&] { return wxWindow::FindFocus() == field; }, 10));
        ASSERT_TRUE(WXTesting::runQuietly("xdotool type --delay 20 /tmp/disk.img"));
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return operation->FFileName == "/tmp/disk.img"; }, 10))
            << "typed: \"" << field->GetValue().utf8_string() << "\", image: \"" << operation->FFileName
            << "\"";
        page->Destroy();
        WXTesting::pump();
    }
}

// Two volumes of one label and serial (a card restored onto another) name their disks in their
// rows and information lines; with both kinds of device hidden the lines go with the list.
TEST_F(TSLMainKeysTest, TwoVolumesOfOneLabelNameTheirDisksAndAnEmptyListEmptiesTheLines)
{
    start();
    FakeDevices::Disk second = FakeDevices::disk("PD:disk2");
    second.FUniquePath = "/dev/sdc";
    FManager->FNextDisks.at(0).FUniquePath = "/dev/sdb";
    FManager->FNextDisks.push_back(second);
    FManager->FNextVolumes.clear();
    for (const auto& [id, on] :
        { std::pair { "LD:card1", "PD:disk" }, std::pair { "LD:card2", "PD:disk2" } }) {
        FakeDevices::Volume card = FakeDevices::volume(id);
        card.FLabel = "CANON";
        card.FSerial = "1A2B:3C4D";
        card.FDisks = { on };
        FManager->FNextVolumes.push_back(card);
    }
    FController->updateDevices();
    TSLMain& main = openMain();
    std::vector<std::string> rows, infos;
    for (const char* id : { "LD:card1", "LD:card2" }) {
        Translation::VariableSet variables;
        FController->findDevice(id)->exportVariables(variables);
        rows.push_back(text("WindowMain.LogicalDeviceLine1", variables) + " / "
            + text("WindowMain.LogicalDeviceLine2", variables));
        main.selectDevice(id);
        infos.push_back(main.infoLine(0)->GetLabelText().utf8_string());
    }
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_NE(rows[0].find("/dev/sdb"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("/dev/sdc"), std::string::npos) << rows[1];
    EXPECT_NE(infos[0].find("CANON on /dev/sdb"), std::string::npos) << infos[0];
    EXPECT_NE(infos[1].find("CANON on /dev/sdc"), std::string::npos) << infos[1];

    FController->setShowPhysicalDevices(false);
    FController->setShowLogicalDevices(false);
    main.refreshDeviceList();
    EXPECT_EQ(main.deviceGrid()->GetNumberRows(), 0);
    for (int line = 0; line < 6; ++line)
        EXPECT_EQ(main.infoLine(line)->GetLabelText().utf8_string(), "") << "line " << line + 1;
}

// The benchmark's longest time says "1 second" and "2 seconds".
TEST_F(TSLMainKeysTest, TheLongestTimeOfABenchmarkCountsItsSeconds)
{
    start();
    for (const auto& [seconds, expected] : { std::pair { 1, "1 second" }, std::pair { 2, "2 seconds" } }) {
        Translation::VariableSet variables;
        variables.setInt("OperationMaxTime", seconds);
        const std::string shown = text("OperationPage.LabelMaxTimePrefix", variables);
        EXPECT_NE(shown.find(std::string(expected) + ""), std::string::npos) << shown;
        EXPECT_EQ(shown.find(std::string(expected) + "s"), std::string::npos) << shown;
    }
}

// What a keyboard user meets walking a window with Tab and Shift+Tab: the stops, in order.
namespace WalkByKeys {

// A control that does something with the keyboard once it has it; panels, texts, pictures and
// a list without rows do not.
bool acts(const wxWindow* window)
{
    if (const auto* list = dynamic_cast<const wxGrid*>(window))
        return list->GetNumberRows() > 0;
    return dynamic_cast<const wxAnyButton*>(window) || dynamic_cast<const wxCheckBox*>(window)
        || dynamic_cast<const wxChoice*>(window) || dynamic_cast<const wxTextCtrl*>(window)
        || dynamic_cast<const wxSlider*>(window) || dynamic_cast<const wxSpinCtrl*>(window)
        || dynamic_cast<const wxHtmlWindow*>(window);
}

// The control a focused window belongs to: the rows window of a grid has the keys for the grid.
wxWindow* controlOf(wxWindow* window)
{
    for (wxWindow* up = window; up && !up->IsTopLevel(); up = up->GetParent())
        if (dynamic_cast<wxGrid*>(up))
            return up;
    return window;
}

wxWindow* focused() { return controlOf(wxWindow::FindFocus()); }

std::string describe(const wxWindow* window)
{
    if (!window)
        return "nothing";
    std::string label;
    if (const auto* box = dynamic_cast<const wxCheckBox*>(window))
        label = box->GetLabelText().utf8_string();
    else if (const auto* button = dynamic_cast<const wxAnyButton*>(window))
        label = button->GetLabelText().utf8_string();
    if (label.empty() && window->GetParent())
        for (const wxWindow* sibling : window->GetParent()->GetChildren())
            if (const auto* caption = dynamic_cast<const wxStaticText*>(sibling); caption && sibling != window
                && !caption->GetLabelText().empty() && window->GetParent()->GetChildren().size() <= 3) {
                label = caption->GetLabelText().utf8_string();
                break;
            }
    const wxRect rect = window->GetScreenRect();
    return wxString(window->GetClassInfo()->GetClassName()).utf8_string() + " #"
        + std::to_string(window->GetId())
        + (label.empty() ? std::string() : " \"" + label.substr(0, 40) + "\"") + " at "
        + ShownWindowTesting::describe(rect);
}

// The window's controls that can act now: shown, enabled and taking the keyboard.
void controls(const wxWindow& root, std::vector<wxWindow*>& found)
{
    for (wxWindow* child : root.GetChildren()) {
        if (child->IsTopLevel() || !child->IsShownOnScreen())
            continue;
        if (acts(child) || dynamic_cast<wxGrid*>(child)) {
            if (acts(child) && child->IsEnabled() && child->CanAcceptFocusFromKeyboard())
                found.push_back(child);
            continue;
        }
        controls(*child, found);
    }
}

// Once the window has been drawn whole anew. A window given its first control's focus at an idle
// turn may not yet show it on a busy machine: a screen read before still shows the keyboard where
// the toolkit first put it, and the first Tab's mark, drawn there, would look like no change.
void drawnAnew(wxWindow& window)
{
    using Draw = void (*)(void*);
    using Clock = void* (*)(void*);
    using Counter = int64_t (*)(void*);
    static const auto queueDraw = reinterpret_cast<Draw>(dlsym(RTLD_DEFAULT, "gtk_widget_queue_draw"));
    static const auto clockOf = reinterpret_cast<Clock>(dlsym(RTLD_DEFAULT, "gtk_widget_get_frame_clock"));
    static const auto frames
        = reinterpret_cast<Counter>(dlsym(RTLD_DEFAULT, "gdk_frame_clock_get_frame_counter"));
    void* clock = queueDraw && clockOf && frames ? clockOf(window.GetHandle()) : nullptr;
    if (!clock) {
        WXTesting::pump();
        return;
    }
    // A frame paints all that was queued before it began, within one turn of the loop.
    const int64_t before = frames(clock);
    queueDraw(window.GetHandle());
    (void)WXTesting::pumpUntil([&] { return frames(clock) > before; }, 10);
}

// Where the control shows that it has the keyboard: a list on its highlighted row (the row the
// keys act on, also where it is the chosen one), the report's preview in the frame round it,
// anything else in its place or just round it (the toolkit's dotted frame of a check box).
wxRect markArea(wxWindow& control)
{
    if (auto* list = dynamic_cast<wxGrid*>(&control)) {
        wxWindow* rows = list->GetGridWindow();
        const wxRect shown(rows->GetScreenPosition(), rows->GetClientSize());
        const int row = WXUtils::GridRowKeys::highlightedRow(*list);
        if (row < 0)
            return shown;
        wxRect cell = list->CellToRect(row, 0);
        cell.SetPosition(rows->ClientToScreen(list->CalcScrolledPosition(cell.GetPosition())));
        return cell.Intersect(shown);
    }
    if (dynamic_cast<wxHtmlWindow*>(&control))
        return control.GetScreenRect().Inflate(4);
    return control.GetScreenRect().Inflate(2);
}

// Whether the two screens differ in the area by pixels that a user sees: some, by more than a
// few levels of colour (a white frame on a light row is no mark).
bool shownApart(const wxImage& one, const wxImage& other, const wxRect& area)
{
    int seen = 0;
    for (int y = area.GetTop(); y <= area.GetBottom() && seen < 8; ++y)
        for (int x = area.GetLeft(); x <= area.GetRight() && seen < 8; ++x)
            seen += WXTesting::near(WXTesting::pixel(one, x, y), WXTesting::pixel(other, x, y), 48) ? 0 : 1;
    return seen >= 8;
}

// From the control with the focus, the key typed until the focus is back on it: every stop
// after the first, that one last. Each key must move the focus within some seconds (a bound
// for a loaded machine, which has taken over five). With
// marks, each stop must show on the screen that it has the keyboard: where it lies the screen
// differs from the screen before the key, when the stop before had the keyboard.
std::vector<wxWindow*> walk(
    wxTopLevelWindow& window, const char* key, size_t limit, std::ostringstream& problems, bool marks = false)
{
    std::vector<wxWindow*> stops;
    wxWindow* const first = focused();
    wxWindow* at = first;
    wxImage before;
    if (marks) {
        drawnAnew(window);
        before = WXTesting::screenshot();
    }
    for (size_t n = 0; n < limit; ++n) {
        if (!ListKeysTesting::press(key)) {
            problems << "\n  xdotool could not type " << key;
            break;
        }
        wxWindow* next = nullptr;
        if (!WXTesting::pumpUntil(
                [&] {
                    next = focused();
                    return next && next != at;
                },
                15)) {
            problems << "\n  " << key << " leaves the focus on " << describe(next ? next : at);
            break;
        }
        if (wxGetTopLevelParent(next) != &window) {
            problems << "\n  " << key << " takes the focus out of the window, to " << describe(next);
            break;
        }
        if (marks) {
            // Painted on the toolkit's time after the focus moved.
            wxImage now;
            if (!WXTesting::pumpUntil(
                    [&] {
                        now = WXTesting::screenshot();
                        return shownApart(now, before, markArea(*next));
                    },
                    5))
                problems << "\n  " << describe(next) << " has the keyboard and shows no mark of it at "
                         << ShownWindowTesting::describe(markArea(*next));
            before = now;
        }
        stops.push_back(next);
        at = next;
        if (next == first)
            break;
    }
    if (!stops.empty() && stops.back() != first)
        problems << "\n  " << limit << " presses of " << key << " do not come back to " << describe(first);
    return stops;
}

// Some idle turns of the window: a window gives its main control the focus at an idle turn after
// it is on the screen, which may come after it has the keyboard.
struct IdleTurns : wxEvtHandler {
    int FCount = 0;
    void onIdle(wxIdleEvent& event)
    {
        event.Skip();
        ++FCount;
    }
};

void settle(wxWindow& window)
{
    IdleTurns turns;
    window.Bind(wxEVT_IDLE, &IdleTurns::onIdle, &turns);
    (void)WXTesting::pumpUntil([&] { return turns.FCount >= 3; }, 5);
    window.Unbind(wxEVT_IDLE, &IdleTurns::onIdle, &turns);
}

// Whether b, visited after a, stands after it on the screen: below it in a column, right of
// it in a row.
bool inScreenOrder(const wxWindow& a, const wxWindow& b)
{
    const wxRect ra = a.GetScreenRect();
    const wxRect rb = b.GetScreenRect();
    const bool column = ra.GetLeft() <= rb.GetRight() && rb.GetLeft() <= ra.GetRight();
    const bool row = ra.GetTop() <= rb.GetBottom() && rb.GetTop() <= ra.GetBottom();
    if (column && !row && rb.GetBottom() < ra.GetTop())
        return false;
    if (row && !column && rb.GetRight() < ra.GetLeft())
        return false;
    return true;
}

// The window has the keyboard, and Tab and Shift+Tab each go round every control that can act,
// only those, in screen order one way and back the other; each control shows when it has the
// keyboard.
testing::AssertionResult walksWhole(wxTopLevelWindow& window, const std::string& name)
{
    std::ostringstream problems;
    if (!WXTesting::pumpUntil(
            [&] { return focused() && wxGetTopLevelParent(focused()) == &window && window.IsActive(); }, 10))
        return testing::AssertionFailure()
            << name << ": the window does not have the keyboard, the focus is on " << describe(focused());
    settle(window);
    std::vector<wxWindow*> expected;
    controls(window, expected);
    std::vector<wxWindow*> forward;
    if (expected.size() > 1) {
        forward = walk(window, "Tab", expected.size() + 4, problems, true);
        const std::vector<wxWindow*> backward = walk(window, "shift+Tab", expected.size() + 4, problems);
        for (wxWindow* stop : forward)
            if (!acts(stop))
                problems << "\n  Tab stops on " << describe(stop) << ", which is no control";
        for (wxWindow* control : expected) {
            if (std::find(forward.begin(), forward.end(), control) == forward.end())
                problems << "\n  Tab never reaches " << describe(control);
            else if (std::find(backward.begin(), backward.end(), control) == backward.end())
                problems << "\n  Shift+Tab never reaches " << describe(control);
        }
        if (!forward.empty()) {
            std::vector<wxWindow*> back(forward.rbegin() + 1, forward.rend());
            back.push_back(forward.back());
            if (backward != back)
                problems << "\n  Shift+Tab does not go back the way Tab came";
            // The round is in screen order from one of its stops (the first of the columns'
            // controls, which need not be the one nearest the top left corner); the order from
            // the stop that breaks it least is told.
            std::string fewest;
            size_t fewestCount = forward.size() * forward.size() + 1;
            for (size_t start = 0; start < forward.size() && fewestCount > 0; ++start) {
                std::vector<wxWindow*> round = forward;
                std::rotate(round.begin(), round.begin() + std::ptrdiff_t(start), round.end());
                std::ostringstream broken;
                size_t count = 0;
                for (size_t i = 0; i < round.size(); ++i)
                    for (size_t j = i + 1; j < round.size(); ++j)
                        if (!inScreenOrder(*round[i], *round[j])) {
                            ++count;
                            broken << "\n  Tab goes from " << describe(round[i]) << " on to "
                                   << describe(round[j]) << ", which stands before it";
                        }
                if (count < fewestCount) {
                    fewestCount = count;
                    fewest = broken.str();
                }
            }
            problems << fewest;
        }
    } else if (expected.size() == 1 && focused() != expected.front()) {
        problems << "\n  the focus is on " << describe(focused()) << ", not on "
                 << describe(expected.front());
    }
    if (problems.str().empty())
        return testing::AssertionSuccess();
    problems << "\n  Tab visits:";
    for (wxWindow* stop : forward)
        problems << "\n    " << describe(stop);
    ShownWindowTesting::keepScreen(name);
    return testing::AssertionFailure() << name << ":" << problems.str();
}

// Once the next modal window is shown, runs the check inside it; a window the check left open is
// ended afterwards. True when a window came while open() ran.
bool insideNextModal(const std::function<void()>& open, const std::function<void(wxDialog&)>& check)
{
    // Dropped when open() showed no window: the call must not run later, on what is gone.
    auto abandoned = std::make_shared<bool>(false);
    bool came = false;
    wxTheApp->CallAfter([&, abandoned] {
        if (*abandoned)
            return;
        wxDialog* dialog = nullptr;
        if (!WXTesting::pumpUntil(
                [&] {
                    dialog = ListKeysTesting::modalDialog();
                    return dialog && dialog->IsShownOnScreen();
                },
                20))
            return;
        came = true;
        check(*dialog);
        if (ListKeysTesting::modalDialog() == dialog)
            dialog->EndModal(wxID_CANCEL);
    });
    open();
    *abandoned = true;
    return came;
}

// The message window's button that answers flag.
wxButton* messageButton(wxDialog& dialog, int flag)
{
    auto* message = dynamic_cast<MessageWindow*>(&dialog);
    if (!message)
        return nullptr;
    for (const auto& [id, answer] : message->buttonResults())
        if (answer == flag)
            return dynamic_cast<wxButton*>(dialog.FindWindow(id));
    return nullptr;
}

} // namespace WalkByKeys

namespace {

// The main window and every window it opens, on the test display with and without a window
// manager, driven by the keys as a user drives them.
class TSLWindowKeysTest : public TSLMainKeysTest, public testing::WithParamInterface<bool> {
protected:
    std::unique_ptr<AppGUITesting::WindowManager> FWindowManager;

    void SetUp() override
    {
        TSLMainKeysTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (const std::string reason
            = AppGUITesting::startWindowManager(GetParam(), FWindowManager, { "xdotool" }, true);
            !reason.empty())
            GTEST_SKIP() << reason;
    }

    void TearDown() override
    {
        FWindowManager.reset();
        TSLMainKeysTest::TearDown();
    }

    /// The main window shown over the disk, the volume and a second volume, with the pointer
    /// out of its way.
    TSLMain& showMain()
    {
        TSLMain& main = openMain();
        main.Show();
        EXPECT_TRUE(WXTesting::pumpUntil(
            [&] { return main.IsShownOnScreen() && main.deviceGrid()->IsShownOnScreen(); }));
        ShownWindowTesting::ServerPlace place;
        EXPECT_TRUE(ShownWindowTesting::settledPlace(main, place));
        EXPECT_TRUE(ListKeysTesting::parkPointerOutside(main));
        return main;
    }

    void runWizard(TSLMain& main, int buttonId)
    {
        wxCommandEvent click(wxEVT_BUTTON, buttonId);
        if (buttonId == TSLMain::ID_DIAGNOSTICS)
            main.OnButtondiagClick(click);
        else if (buttonId == TSLMain::ID_BENCHMARK)
            main.OnButtonbenchClick(click);
        else
            main.OnButtonrepairClick(click);
    }

    bool runEnded()
    {
        OperationManager& manager = FController->getOperationManager();
        return WXTesting::pumpUntil(
            [&manager] {
                manager.poll();
                return !manager.isThreadActive();
            },
            60);
    }
};

// The wizard's page shown after a click on Next, with the keyboard in it.
bool nextPage(TSLWizard& wizard)
{
    const int before = wizard.shownIndex();
    return WXUtils::clickButton(*wizard.nextButton())
        && WXTesting::pumpUntil(
            [&] {
                wxWindow* focus = wxWindow::FindFocus();
                return wizard.shownIndex() != before && wizard.page() && wizard.page()->IsShownOnScreen()
                    && focus && wxGetTopLevelParent(focus) == &wizard;
            },
            20);
}

TSLWizardPageOperationList::Entry entryNamed(TSLWizard& wizard, const std::string& words)
{
    if (auto* list = dynamic_cast<TSLWizardPageOperationList*>(wizard.page()))
        for (const auto& entry : list->entries())
            if (entry.FLabel.find(words) != std::string::npos)
                return entry;
    ADD_FAILURE() << "no entry \"" << words << "\"";
    return {};
}

} // namespace

// Tab and Shift+Tab in the main window and in every window it opens (options, about, the report,
// each wizard's pages, a question): each control that can act is reached, nothing else is, in
// screen order, each shows that it has the keyboard, an empty list is none of them, and each
// window has the keyboard when it opens and gives it back when it closes, to the button that
// opened it. The operation list passes Tab on and moves its highlight with the arrows; Start
// pressed from the keyboard, also where its question is answered Yes, leaves the keys on Cancel,
// and the list of what ran once the run has ended; the report's list moves with Down and ticks
// with Space.
TEST_P(TSLWindowKeysTest, TabAndShiftTabGoRoundEveryControlOfEveryWindowAndOnlyThose)
{
    using WalkByKeys::walksWhole;
    start();
    FManager->FNextVolumes.push_back(FakeDevices::volume("LD:vol2"));
    FController->updateDevices();
    OperationManager& manager = FController->getOperationManager();
    TSLMain& main = showMain();
    // After a window closed, the main window has the keyboard again, on the control that had it.
    const auto keysBackOn = [&](wxWindow& control, const std::string& after) {
        EXPECT_TRUE(ListKeysTesting::keyboardBackIn(main, control))
            << "after " << after << " the keys are on " << WalkByKeys::describe(WalkByKeys::focused())
            << (main.IsActive() ? "" : ", the main window is not active");
    };
    const auto openReport = [&] {
        wxCommandEvent click(wxEVT_BUTTON, TSLMain::ID_REPORT);
        main.OnButtonreportClick(click);
    };

    // Nothing queued yet: the operation list and the report's list are empty and no stops; the
    // report has the keys on Close.
    EXPECT_TRUE(walksWhole(main, "main window"));
    wxWindow& beforeReport = *WalkByKeys::focused();
    EXPECT_TRUE(WalkByKeys::insideNextModal(openReport, [&](wxDialog& dialog) {
        EXPECT_TRUE(walksWhole(dialog, "empty report"));
        EXPECT_EQ(WalkByKeys::focused(), dialog.FindWindow(TSLReport::ID_CLOSE))
            << WalkByKeys::describe(WalkByKeys::focused());
    })) << "the report did not open";
    keysBackOn(beforeReport, "the empty report");

    OperationStatus done;
    done.FState = osCompleted;
    auto backup = std::make_unique<OperationBackup>("PD:disk");
    backup->setStatus(done);
    manager.addOperation(std::move(backup));
    manager.addOperation(std::make_unique<OperationDiagnosticSequentialRead>("LD:vol"));

    // The operation list: reached from the device list, the arrows move its highlight.
    wxGrid& operations = *main.operationGrid();
    ASSERT_EQ(operations.GetNumberRows(), 2);
    main.deviceGrid()->SetFocus();
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return WalkByKeys::focused() == main.deviceGrid(); }, 10))
        << WalkByKeys::describe(WalkByKeys::focused());
    ASSERT_TRUE(ListKeysTesting::press("Tab"));
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return WalkByKeys::focused() == &operations; }, 10))
        << "Tab from the device list goes to " << WalkByKeys::describe(WalkByKeys::focused());
    const int first = WXUtils::GridRowKeys::highlightedRow(operations);
    EXPECT_EQ(first, 0) << "the list with the keys highlights no row";
    ASSERT_TRUE(ListKeysTesting::press("Down"));
    EXPECT_TRUE(
        WXTesting::pumpUntil([&] { return WXUtils::GridRowKeys::highlightedRow(operations) == 1; }, 10))
        << "Down highlights row " << WXUtils::GridRowKeys::highlightedRow(operations);

    // The windows of the top bar, from the list.
    const struct {
        const char* FName;
        std::function<void()> FOpen;
    } windows[] = {
        { "options",
            [&] {
                wxCommandEvent click(wxEVT_BUTTON, TSLMain::ID_OPTIONS);
                main.OnButtonoptClick(click);
            } },
        { "about",
            [&] {
                wxCommandEvent click(wxEVT_BUTTON, TSLMain::ID_ABOUT);
                main.OnButtonaboutClick(click);
            } },
    };
    for (const auto& window : windows) {
        EXPECT_TRUE(WalkByKeys::insideNextModal(
            window.FOpen, [&](wxDialog& dialog) { EXPECT_TRUE(walksWhole(dialog, window.FName)); }))
            << window.FName << " did not open";
        keysBackOn(operations, window.FName);
    }

    // The report, from its button: its list moves with Down and ticks with Space.
    main.button(TSLMain::bReport)->SetFocus();
    EXPECT_TRUE(WalkByKeys::insideNextModal(openReport, [&](wxDialog& dialog) {
        EXPECT_TRUE(walksWhole(dialog, "report"));
        auto* report = dynamic_cast<TSLReport*>(&dialog);
        ASSERT_NE(report, nullptr);
        wxGrid& list = *report->selectionList();
        ASSERT_TRUE(WXTesting::pumpUntil([&] { return WalkByKeys::focused() == &list; }, 10));
        const auto highlighted = [&] { return WXUtils::GridRowKeys::highlightedRow(list); };
        EXPECT_EQ(highlighted(), 0);
        ASSERT_TRUE(ListKeysTesting::press("Down"));
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return highlighted() == 1; }, 10))
            << "Down highlights row " << highlighted();
        const bool ticked = report->isRowTicked(1);
        ASSERT_TRUE(ListKeysTesting::press("space"));
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return report->isRowTicked(1) != ticked; }, 10))
            << "Space does not tick the highlighted row";
    })) << "the report did not open";
    keysBackOn(*main.button(TSLMain::bReport), "the report");

    // The wizards: the first page, then each kind of page after it. The running system's disk
    // greys the writing entries, which take no stop; a warned entry asks first.
    const struct {
        const char* FName;
        int FButton;
        const char* FDevice;
        std::vector<std::string> FFindings;
        std::vector<std::string> FTicks;
        bool FPages = true; // the pages after the first are walked too
    } wizards[] = {
        { "diagnostics", TSLMain::ID_DIAGNOSTICS, "PD:disk", { "vda is the disk behind /" },
            { "Read test, sequential" } },
        { "benchmark", TSLMain::ID_BENCHMARK, "PD:disk", { "vda is the disk behind /" },
            { "Read speed, sequential" } },
        { "repair", TSLMain::ID_REPAIR, "LD:vol", {}, { "Wipe" }, false },
    };
    for (const auto& wizard : wizards) {
        SCOPED_TRACE(wizard.FName);
        guardFinds(wizard.FFindings);
        main.selectDevice(wizard.FDevice);
        wxWindow& opener = *main.FindWindow(wizard.FButton);
        opener.SetFocus();
        EXPECT_TRUE(WalkByKeys::insideNextModal([&] { runWizard(main, wizard.FButton); },
            [&](wxDialog& dialog) {
                auto& shown = dynamic_cast<TSLWizard&>(dialog);
                ASSERT_TRUE(
                    WXTesting::pumpUntil([&] { return shown.page() && shown.page()->IsShownOnScreen(); }));
                EXPECT_TRUE(walksWhole(shown, std::string(wizard.FName) + " wizard"));
                bool asked = false;
                for (const std::string& words : wizard.FTicks) {
                    wxCheckBox* box = entryNamed(shown, words).FCheckBox;
                    ASSERT_NE(box, nullptr);
                    if (entryNamed(shown, words).FWarning.empty() || asked) {
                        WizardTesting::click(box);
                        continue;
                    }
                    asked = true;
                    EXPECT_TRUE(WalkByKeys::insideNextModal([&] { WizardTesting::click(box); },
                        [&](wxDialog& question) {
                            EXPECT_TRUE(walksWhole(question, "warning"));
                            wxButton* yes = WalkByKeys::messageButton(question, wxYES);
                            ASSERT_NE(yes, nullptr);
                            EXPECT_TRUE(WXUtils::clickButton(*yes));
                        }));
                    EXPECT_TRUE(ListKeysTesting::keyboardBackIn(shown, shown))
                        << "after the warning the keys are on "
                        << WalkByKeys::describe(WalkByKeys::focused());
                    EXPECT_TRUE(box->GetValue());
                }
                EXPECT_TRUE(WXTesting::pumpUntil([&] { return !shown.lastPage(); }, 10));
                for (int page = 1; wizard.FPages && !shown.lastPage(); ++page) {
                    ASSERT_TRUE(nextPage(shown))
                        << "page " << page + 1 << " did not come: page " << shown.shownIndex() << ", Next "
                        << (shown.nextButton()->IsEnabled() ? "on" : "off") << ", the focus on "
                        << WalkByKeys::describe(wxWindow::FindFocus());
                    EXPECT_TRUE(
                        walksWhole(shown, std::string(wizard.FName) + " page " + std::to_string(page + 1)));
                }
            }))
            << "the wizard did not open";
        keysBackOn(opener, std::string("the ") + wizard.FName + " wizard");
    }
    guardFinds({});

    // The question before a run that writes, asked with the keys on the operation list.
    manager.addOperation(std::make_unique<OperationWipe>("LD:vol2"));
    main.selectDevice("PD:disk");
    operations.GetGridWindow()->SetFocus();
    EXPECT_TRUE(WalkByKeys::insideNextModal(
        [&] {
            wxCommandEvent click(wxEVT_BUTTON, TSLMain::ID_START);
            main.OnButtonstartClick(click);
        },
        [&](wxDialog& question) {
            EXPECT_TRUE(walksWhole(question, "question"));
            wxButton* no = WalkByKeys::messageButton(question, wxNO);
            ASSERT_NE(no, nullptr);
            EXPECT_TRUE(WXUtils::clickButton(*no));
        }))
        << "Start asked nothing";
    manager.removeOperation(manager.getOperation(manager.getOperationCount() - 1)->getID());

    // Start from the keyboard: the keys go to Cancel while the run goes on, then to the list.
    // The keys are back where they were before the question.
    keysBackOn(operations, "the question");
    for (int tab = 0; tab < 3 && WalkByKeys::focused() != main.button(TSLMain::bStart); ++tab) {
        ASSERT_TRUE(ListKeysTesting::press("Tab"));
        const wxWindow* at = WalkByKeys::focused();
        WXTesting::pumpUntil([&] { return WalkByKeys::focused() != at; }, 5);
    }
    ASSERT_EQ(WalkByKeys::focused(), main.button(TSLMain::bStart))
        << WalkByKeys::describe(WalkByKeys::focused());
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return captionMarked(*main.label(TSLMain::bStart)); }, 5))
        << "Start has the keyboard and does not show it";
    EXPECT_FALSE(captionMarked(*main.label(TSLMain::bReport)));
    ASSERT_TRUE(ListKeysTesting::press("space"));
    EXPECT_TRUE(
        WXTesting::pumpUntil([&] { return manager.isThreadActive() || !manager.hasPendingOperations(); }, 10))
        << "Space did not start the run";
    EXPECT_TRUE(runEnded());
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return WalkByKeys::focused() == &operations; }, 10))
        << "after the run the keys are on " << WalkByKeys::describe(WalkByKeys::focused());

    // Start from the keyboard where the question comes first, answered Yes by the keys: the keys
    // go to Cancel as well, and to the list once the run has ended. What the run's end tells is
    // answered by the script.
    manager.addOperation(std::make_unique<OperationWipe>("LD:vol2"));
    wxWindow& start = *main.button(TSLMain::bStart);
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return start.IsEnabled(); }, 10));
    start.SetFocus();
    ASSERT_TRUE(ListKeysTesting::keyboardBackIn(main, start));
    FController->FShownForReal = 1;
    FController->FAnswers = { wxOK, wxOK };
    KeyAtModal yes(
        [](wxDialog& dialog) -> wxWindow* { return WalkByKeys::messageButton(dialog, wxNO); }, "Return");
    yes.FBeforeKey = [](wxDialog& dialog) {
        if (wxButton* button = WalkByKeys::messageButton(dialog, wxYES))
            button->SetFocus();
    };
    ASSERT_TRUE(ListKeysTesting::press("space"));
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return yes.done(); }, 30)) << "Start asked nothing";
    EXPECT_TRUE(yes.FEndedByKey) << "the keys were in a " << yes.FFocus;
    EXPECT_TRUE(WXTesting::pumpUntil(
        [&] {
            return main.IsActive()
                && (WalkByKeys::focused() == main.button(TSLMain::bCancel) || !manager.isThreadActive());
        },
        10))
        << "after Yes the keys are on " << WalkByKeys::describe(WalkByKeys::focused());
    EXPECT_TRUE(runEnded());
    keysBackOn(operations, "the run that wrote");
    FController->FAnswers.clear();
}

// Each window of the top bar and the help's message, opened twice from its button by the keys:
// once it has closed the main window has the keyboard again, on that button, which shows it.
// Help says so where no program can open its address.
TEST_P(TSLWindowKeysTest, EveryWindowOpenedByTheKeysGivesThemBackToItsButton)
{
    start();
    // The desktop's opener that finds no program for the address.
    const std::string bin = FScratch / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nexit 3\n";
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const ScopedEnvironment path("PATH", bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
    TSLMain& main = showMain();
    const auto byId = [](wxDialog& dialog, int id) { return dialog.FindWindow(id); };
    const auto wizardPage = [](wxDialog& dialog) -> wxWindow* {
        auto* wizard = dynamic_cast<TSLWizard*>(&dialog);
        return wizard ? wizard->page() : nullptr;
    };
    const struct {
        const char* FName;
        TSLMain::EButton FButton;
        std::function<wxWindow*(wxDialog&)> FMainControl;
    } windows[] = {
        { "options", TSLMain::bOptions,
            [&](wxDialog& dialog) { return byId(dialog, TSLOptions::ID_LANGUAGE); } },
        { "diagnostics", TSLMain::bDiagnostics, wizardPage },
        { "benchmark", TSLMain::bBenchmark, wizardPage },
        { "repair", TSLMain::bRepair, wizardPage },
        { "report", TSLMain::bReport, [&](wxDialog& dialog) { return byId(dialog, TSLReport::ID_CLOSE); } },
        { "help", TSLMain::bHelp,
            [](wxDialog& dialog) -> wxWindow* { return WalkByKeys::messageButton(dialog, wxOK); } },
        { "about", TSLMain::bAbout,
            [&](wxDialog& dialog) { return byId(dialog, WindowAbout::CloseButtonId); } },
    };
    for (const auto& window : windows)
        for (const int time : { 1, 2 }) {
            SCOPED_TRACE(std::string(window.FName) + ", time " + std::to_string(time));
            wxBitmapButton& button = *main.button(window.FButton);
            button.SetFocus();
            ASSERT_TRUE(ListKeysTesting::keyboardBackIn(main, button));
            std::string title;
            KeyAtModal driver(window.FMainControl, "Escape");
            driver.FBeforeKey = [&](wxDialog& dialog) { title = dialog.GetTitle().utf8_string(); };
            ASSERT_TRUE(ListKeysTesting::press("space"));
            EXPECT_TRUE(WXTesting::pumpUntil([&] { return driver.done(); }, 30)) << "no window opened";
            EXPECT_TRUE(driver.FFocusedMain) << "the keys were in a " << driver.FFocus;
            EXPECT_TRUE(driver.FEndedByKey) << "Escape did not end it";
            if (window.FButton == TSLMain::bHelp)
                EXPECT_EQ(title, text("WindowMain.HelpFailedTitle"));
            EXPECT_TRUE(ListKeysTesting::keyboardBackIn(main, button))
                << "the keys are on " << WalkByKeys::describe(WalkByKeys::focused())
                << (main.IsActive() ? "" : ", the main window is not active");
            EXPECT_TRUE(WXTesting::pumpUntil([&] { return captionMarked(*main.label(window.FButton)); }, 5))
                << "the button has the keyboard and does not show it";
        }
}

// Escape in every message and window of the program gives the answer that changes nothing: No
// to a question, Cancel where there is one, OK where it is the only answer; the question before
// a run that writes starts nothing, the warning of a wizard's entry leaves it unticked, the
// question before a report replaces a file keeps it, the wizard queues nothing, the options are
// put back, and a close asked during a run leaves the window open.
TEST_P(TSLWindowKeysTest, EscapeGivesTheAnswerThatChangesNothingInEveryMessageAndWindow)
{
    start();
    TSLMain& main = showMain();
    OperationManager& manager = FController->getOperationManager();
    const auto escapeInside = [&](const std::function<void()>& open, const std::string& name) {
        bool ended = false;
        const bool came = WalkByKeys::insideNextModal(open, [&](wxDialog& dialog) {
            const bool keyboard = WXTesting::pumpUntil(
                [&] {
                    wxWindow* focus = wxWindow::FindFocus();
                    return focus && wxGetTopLevelParent(focus) == &dialog && dialog.IsActive();
                },
                10);
            EXPECT_TRUE(keyboard) << name << " does not have the keyboard: the focus is on "
                                  << WalkByKeys::describe(wxWindow::FindFocus());
            // Typed elsewhere, the key could end a window beneath this one.
            if (!keyboard || !ListKeysTesting::press("Escape"))
                return;
            ended = WXTesting::pumpUntil([&] { return ListKeysTesting::modalDialog() != &dialog; }, 15);
        });
        EXPECT_TRUE(came) << name << " did not open";
        EXPECT_TRUE(ended) << "Escape does not end " << name;
    };

    // Each kind of message by its answers.
    const struct {
        long FStyle;
        int FAnswer;
    } messages[] = {
        { wxYES | wxNO | wxNO_DEFAULT, wxNO },
        { wxYES | wxNO, wxNO },
        { wxOK, wxOK },
        { wxOK | wxCANCEL, wxCANCEL },
        { wxYES | wxNO | wxCANCEL, wxCANCEL },
    };
    for (const auto& message : messages) {
        int answer = 0;
        escapeInside(
            [&] { answer = FController->showMessage("Replace the file?", "Report", message.FStyle, &main); },
            "the message of style " + std::to_string(message.FStyle));
        EXPECT_EQ(answer, message.FAnswer) << "style " << message.FStyle;
    }

    // "Data will be destroyed" before a run that writes: nothing starts.
    Operation* wipe = nullptr;
    {
        auto queued = std::make_unique<OperationWipe>("LD:vol");
        wipe = queued.get();
        manager.addOperation(std::move(queued));
    }
    escapeInside(
        [&] {
            wxCommandEvent click(wxEVT_BUTTON, TSLMain::ID_START);
            main.OnButtonstartClick(click);
        },
        "the question before a run that writes");
    EXPECT_FALSE(manager.isThreadActive());
    EXPECT_EQ(wipe->getStatus().FState, osPending);
    manager.removeOperation(wipe->getID());

    // "Data will be destroyed" on a wizard's writing entry: it stays unticked; Escape then ends
    // the wizard, which queues nothing.
    main.selectDevice("LD:vol");
    const int32_t queued = manager.getOperationCount();
    bool unticked = false;
    bool wizardEnded = false;
    EXPECT_TRUE(WalkByKeys::insideNextModal(
        [&] {
            wxCommandEvent click(wxEVT_BUTTON, TSLMain::ID_REPAIR);
            main.OnButtonrepairClick(click);
        },
        [&](wxDialog& dialog) {
            auto& wizard = dynamic_cast<TSLWizard&>(dialog);
            ASSERT_TRUE(
                WXTesting::pumpUntil([&] { return wizard.page() && wizard.page()->IsShownOnScreen(); }));
            wxCheckBox* box = entryNamed(wizard, "Wipe").FCheckBox;
            ASSERT_NE(box, nullptr);
            escapeInside([&] { WizardTesting::click(box); }, "the warning of a wizard's entry");
            unticked = !box->GetValue();
            ASSERT_TRUE(ListKeysTesting::keyboardBackIn(wizard, wizard));
            ASSERT_TRUE(ListKeysTesting::press("Escape"));
            wizardEnded = WXTesting::pumpUntil([&] { return !wizard.IsModal(); }, 10);
        }));
    EXPECT_TRUE(unticked);
    EXPECT_TRUE(wizardEnded) << "Escape does not end the wizard";
    EXPECT_EQ(manager.getOperationCount(), queued);

    // The options: a list switched off comes back.
    const bool physical = FController->getShowPhysicalDevices();
    bool optionsEnded = false;
    EXPECT_TRUE(WalkByKeys::insideNextModal(
        [&] {
            wxCommandEvent click(wxEVT_BUTTON, TSLMain::ID_OPTIONS);
            main.OnButtonoptClick(click);
        },
        [&](wxDialog& dialog) {
            auto& options = dynamic_cast<TSLOptions&>(dialog);
            ASSERT_TRUE(WXTesting::pumpUntil(
                [&] { return wxGetTopLevelParent(wxWindow::FindFocus()) == &options; }, 10));
            WizardTesting::click(options.showPhysical());
            EXPECT_NE(FController->getShowPhysicalDevices(), physical);
            ASSERT_TRUE(ListKeysTesting::press("Escape"));
            optionsEnded = WXTesting::pumpUntil([&] { return !options.IsModal(); }, 10);
        }));
    EXPECT_TRUE(optionsEnded) << "Escape does not end the options";
    EXPECT_EQ(FController->getShowPhysicalDevices(), physical);

    // About and the report; the report's question before it replaces a file keeps the file.
    escapeInside(
        [&] {
            wxCommandEvent click(wxEVT_BUTTON, TSLMain::ID_ABOUT);
            main.OnButtonaboutClick(click);
        },
        "about");
    const std::string saved = FScratch / "report.html";
    std::ofstream(saved) << "kept";
    bool reportEnded = false;
    EXPECT_TRUE(WalkByKeys::insideNextModal(
        [&] {
            wxCommandEvent click(wxEVT_BUTTON, TSLMain::ID_REPORT);
            main.OnButtonreportClick(click);
        },
        [&](wxDialog& dialog) {
            auto& report = dynamic_cast<TSLReport&>(dialog);
            report.setFileChooser([&](const TSLReport::FileRequest&) { return saved; });
            escapeInside([&] { report.save(); }, "the question before a report replaces a file");
            ASSERT_TRUE(ListKeysTesting::keyboardBackIn(report, report));
            ASSERT_TRUE(ListKeysTesting::press("Escape"));
            reportEnded = WXTesting::pumpUntil([&] { return !report.IsModal(); }, 10);
        }));
    EXPECT_TRUE(reportEnded) << "Escape does not end the report";
    std::ifstream in(saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "kept");

    // A close during a run asks, and Escape keeps the window open; what the run's end tells is
    // answered by the script.
    manager.addOperation(std::make_unique<OperationDiagnosticSequentialRead>("LD:vol"));
    FController->FShownForReal = 1;
    FController->FAnswers = { wxOK, wxOK };
    manager.start();
    bool closed = true;
    escapeInside([&] { closed = main.Close(false); }, "the question of a close during a run");
    EXPECT_FALSE(closed);
    EXPECT_FALSE(main.IsBeingDeleted());
    EXPECT_TRUE(runEnded());
    WXTesting::pump();
    FController->FAnswers.clear();
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, TSLWindowKeysTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "UnderOpenbox" : "WithoutWindowManager";
    });
