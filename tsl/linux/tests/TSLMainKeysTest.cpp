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
#include "gui/src/WindowAbout.h"
#include "gui/wxutils/src/OEMLook.h"
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/GridCellRendererOperation.h"
#include "tsl/src/Operation/OperationDiagnosticSequentialRead.h"
#include "tsl/src/Operation/OperationBackup.h"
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
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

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
// never cut at the edge: the reasons beside the Repair wizard's greyed entries on the running
// system's disk, the operation rows with a long device name, reason and unreadable ranges, and
// the report window's list of them. With and without a window manager, at 1024x768 here and at
// 1280x1024 in a run of this test program on a screen of that size.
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

    // The Repair wizard on the system's disk: every entry as wide as its label needs and inside
    // the page.
    main.selectDevice("PD:disk");
    bool wizardChecked = false;
    wxTheApp->CallAfter([&] {
        TSLWizard* wizard = nullptr;
        for (wxWindow* window : wxTopLevelWindows)
            if (!wizard)
                wizard = dynamic_cast<TSLWizard*>(window);
        const bool shown = WXTesting::pumpUntil([&] {
            WXTesting::pump();
            return wizard && wizard->IsModal() && wizard->page() && wizard->page()->IsShownOnScreen();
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
                    << "\"" << label << "\" " << ShownWindowTesting::describe(rect) << " is not inside the page "
                    << ShownWindowTesting::describe(page);
            }
            EXPECT_EQ(greyed, 3);
            if (HasFailure())
                ShownWindowTesting::keepScreen("wizard-" + screen);
        }
        wizard->EndModal(TSLWizard::CancelResult);
    });
    wxCommandEvent repair(wxEVT_BUTTON, TSLMain::ID_REPAIR);
    main.OnButtonrepairClick(repair);
    EXPECT_TRUE(wizardChecked);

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
