// The main window, its operation renderer, the options window and the message window on the
// built TSL.OEM and English under the tests' Xvfb, over a fake disk and volume: the device list
// and its selection across a rescan, the information lines, the button table at start, with a
// selection and during a run, the close refused during a run, the answers to the queue, the
// question before a run that writes, help, the renderer's bar and icon, the options' live
// switches and their Cancel, the message window's button at the right edge, and the questions
// with long device texts on screens of two sizes, every question whole and centred on the main
// window every time, with and without a window manager, the wizard, its warning and the report
// placed alike, a row's whole text as its tooltip, on the screen and following the row, the list
// with the keys on its first row at the first showing, and the windows on an 800x600 screen.
#include "tsl/linux/tests/WizardTesting.h"

#include "application/src/Configuration/ConfigNode.h"
#include "application/src/Configuration/ConfigValue.h"
#include "application/src/Translation/LanguageInfo.h"
#include "application/src/Translation/Translation.h"
#include "application/src/Translation/TranslationManager.h"
#include "application/src/VariableSet.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/appgui/linux/tests/GUIControllerFixture.h"
#include "gui/linux/tests/ListKeysTesting.h"
#include "gui/linux/tests/ShownWindowTesting.h"
#include "gui/src/GridCellRendererDevice.h"
#include "gui/wxutils/src/OEMLook.h"
#include "tsl/src/GridCellRendererOperation.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationDiagnosticSequentialRead.h"
#include "tsl/src/Operation/OperationDiagnosticSequentialWrite.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/Operation/OperationRestore.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/ReportHTMLWindow.h"
#include "tsl/src/TSLDevice.h"
#include "tsl/src/TSLDeviceSource.h"
#include "tsl/src/TSLMain.h"
#include "tsl/src/TSLMessageWindow.h"
#include "tsl/src/TSLOptions.h"
#include "tsl/src/TSLReport.h"
#include "tsl/src/Wizard/TSLWizard.h"
#include "tsl/src/Wizard/TSLWizardPage.h"
#include "tsl/src/Wizard/TSLWizardPageOperationList.h"
#include "tsl/src/Wizard/WizardControllerDiagnostics.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

using namespace TSL;
using WizardTesting::TestController;
using WizardTesting::WizardTest;

namespace {

std::string text(
    const std::string& id, const Translation::VariableSet& variables = Translation::VariableSet())
{
    return Utils::toUTF8(TSLController::instance->translate(id, variables));
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

class TSLMainTest : public WizardTesting::MainWindowTest {
protected:
    std::vector<std::string> rows(wxGrid* grid) const
    {
        std::vector<std::string> cells;
        for (int row = 0; row < grid->GetNumberRows(); ++row)
            cells.push_back(grid->GetCellValue(row, 0).utf8_string());
        return cells;
    }

    /// Enabled state of every command button, in the window's button order.
    std::string enabledButtons() const
    {
        std::string states;
        for (int i = 0; i < TSLMain::ButtonCount; ++i)
            states += FMain->button(TSLMain::EButton(i))->IsEnabled() ? '1' : '0';
        return states;
    }

    Operation* queue(std::unique_ptr<Operation> operation)
    {
        Operation* raw = operation.get();
        FController->getOperationManager().addOperation(std::move(operation));
        return raw;
    }

    void runToEnd()
    {
        OperationManager& manager = FController->getOperationManager();
        ASSERT_TRUE(WXTesting::pumpUntil(
            [&manager] {
                manager.poll();
                return !manager.isThreadActive();
            },
            60));
    }
};

} // namespace

// Disks come first; nothing is selected after start; a selection shows the six lines of its
// class and follows its identifier across a rescan that moves its row.
TEST_F(TSLMainTest, ListsDisksFirstAndKeepsTheSelectionAcrossARescan)
{
    start();
    FManager->FNextVolumes.push_back(FakeDevices::volume("LD:vol2"));
    FController->updateDevices();
    TSLMain& main = openMain();
    EXPECT_EQ(rows(main.deviceGrid()), (std::vector<std::string> { "PD:disk", "LD:vol", "LD:vol2" }));
    EXPECT_EQ(main.getSelectedDeviceIdentifier(), "");
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(main.infoLine(n)->GetLabel(), "") << n;

    main.selectDevice("LD:vol");
    EXPECT_EQ(main.getSelectedDeviceIdentifier(), "LD:vol");
    Translation::VariableSet volume;
    FController->findDevice("LD:vol")->exportVariables(volume);
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(main.infoLine(n)->GetLabel().utf8_string(),
            text("WindowMain.LogicalDeviceInfoLine" + std::to_string(n + 1), volume))
            << n;
    EXPECT_EQ(main.infoLine(2)->GetLabel(), "Blocks: 2048 of 512 bytes");

    // Another disk: the volume's row moves down, the selection goes with it.
    FManager->FNextDisks = { FakeDevices::disk("PD:another"), FakeDevices::disk("PD:disk") };
    wxCommandEvent rescan;
    main.OnButtonrescanClick(rescan);
    EXPECT_TRUE(main.refreshPending());
    main.refreshDeviceList();
    EXPECT_FALSE(main.refreshPending());
    EXPECT_EQ(
        rows(main.deviceGrid()), (std::vector<std::string> { "PD:disk", "PD:another", "LD:vol", "LD:vol2" }));
    EXPECT_EQ(main.getSelectedDeviceIdentifier(), "LD:vol");
    EXPECT_EQ(main.deviceGrid()->GetSelectedRows().size(), 1u);

    main.selectDevice("PD:disk");
    Translation::VariableSet disk;
    FController->findDevice("PD:disk")->exportVariables(disk);
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(main.infoLine(n)->GetLabel().utf8_string(),
            text("WindowMain.PhysicalDeviceInfoLine" + std::to_string(n + 1), disk))
            << n;

    // A name no longer listed clears the selection.
    main.selectDevice("PD:gone");
    EXPECT_EQ(main.getSelectedDeviceIdentifier(), "");
}

// The button table (Options, Diagnostics, Benchmark, Repair, Report, Help, About, Rescan, Exit,
// Start, Cancel) at start, with a selection, with a queue, during a run and after it; the close
// box during the run asks whether to cancel the run, No keeps both, and the window's place is
// stored all the same.
TEST_F(TSLMainTest, ButtonsFollowSelectionQueueAndRunAndARunRefusesTheClose)
{
    start();
    TSLMain& main = openMain();
    main.updateButtons();
    EXPECT_EQ(enabledButtons(), "10001111100");
    main.selectDevice("PD:disk");
    EXPECT_EQ(enabledButtons(), "11111111100");

    const Operation* read = queue(std::make_unique<OperationDiagnosticSequentialRead>("PD:disk"));
    EXPECT_EQ(rows(main.operationGrid()), std::vector<std::string> { read->getID() });
    EXPECT_EQ(enabledButtons(), "11111111110");

    FController->getOperationManager().start();
    main.updateButtons();
    EXPECT_EQ(enabledButtons(), "00001110001");
    EXPECT_EQ(FController->getConfiguration()->findNode("Windows/TSLMain/W"), nullptr);
    // A close the user may refuse asks first; No keeps the window and the run.
    FController->FAnswers.push_back(wxNO);
    EXPECT_FALSE(main.Close(false));
    EXPECT_FALSE(main.IsBeingDeleted());
    ASSERT_EQ(FController->FAsked.size(), 1u);
    EXPECT_EQ(FController->FAsked[0], text("WindowMain.CloseDuringRunMessage"));
    EXPECT_EQ(FController->FStyles[0], wxYES | wxNO | wxNO_DEFAULT);
    EXPECT_TRUE(FController->isOperationThreadActive());
    EXPECT_NE(FController->getConfiguration()->findNode("Windows/TSLMain/W"), nullptr);
    EXPECT_NE(FController->getConfiguration()->findNode("Windows/TSLMain/SashPosition"), nullptr);
    // A close that cannot be refused (the session ends) stops the run first and then goes on.
    wxCloseEvent forced(wxEVT_CLOSE_WINDOW, main.GetId());
    forced.SetCanVeto(false);
    forced.SetEventObject(&main);
    main.OnClose(forced);
    EXPECT_TRUE(forced.GetSkipped());
    EXPECT_NE(read->getStatus().FState, osRunning);

    runToEnd();
    main.updateButtons();
    // The run was stopped: nothing is pending, Start stays off.
    EXPECT_NE(read->getStatus().FState, osPending);
    EXPECT_EQ(enabledButtons(), "11111111100");
    EXPECT_EQ(rows(main.operationGrid()), std::vector<std::string> { read->getID() });
}

// A backup or restore that did not end well stops the run, so that what was queued after it
// stays Pending; any other end, failed reads included, lets it go on.
TEST_F(TSLMainTest, OnlyAFailedBackupOrRestoreStopsTheRun)
{
    start();
    TSLMain& main = openMain();
    struct Case {
        const char* FName;
        std::function<std::unique_ptr<Operation>()> FMake;
        ErrorCodes::EResult FResult;
        bool FGoesOn;
    };
    const Case cases[] = {
        { "failed backup", [] { return std::make_unique<OperationBackup>("PD:disk"); },
            ErrorCodes::resOutOfSpace, false },
        { "failed restore", [] { return std::make_unique<OperationRestore>("PD:disk"); },
            ErrorCodes::resIOError, false },
        { "backup", [] { return std::make_unique<OperationBackup>("PD:disk"); }, ErrorCodes::resOK, true },
        { "failed read", [] { return std::make_unique<OperationDiagnosticSequentialRead>("PD:disk"); },
            ErrorCodes::resIOError, true },
        { "failed wipe", [] { return std::make_unique<OperationWipe>("PD:disk"); }, ErrorCodes::resIOError,
            true },
    };
    for (const Case& test : cases) {
        Operation* operation = queue(test.FMake());
        OperationStatus status = operation->getStatus();
        status.FState = test.FResult == ErrorCodes::resOK ? osCompleted : osFailed;
        status.FResult = test.FResult;
        operation->setStatus(status);
        EXPECT_EQ(main.onOperationFinished(operation->getID()), test.FGoesOn) << test.FName;
    }
    EXPECT_TRUE(main.onOperationFinished("ID99999")) << "an id not queued";
}

// Start asks once before a run that writes, listing each writing operation with its device;
// only Yes starts. A queue that only reads starts without a question.
TEST_F(TSLMainTest, StartAsksBeforeWritingAndOnlyYesStarts)
{
    start();
    TSLMain& main = openMain();
    OperationManager& manager = FController->getOperationManager();
    queue(std::make_unique<OperationDiagnosticSequentialRead>("PD:disk"));
    queue(std::make_unique<OperationDiagnosticSequentialWrite>("PD:disk"));
    queue(std::make_unique<OperationWipe>("LD:vol"));
    wxCommandEvent click;

    for (int answer : { int(wxNO), int(wxID_CANCEL), int(wxCANCEL) }) {
        FController->FAnswers = { answer };
        main.OnButtonstartClick(click);
        EXPECT_FALSE(manager.isThreadActive()) << answer;
    }
    ASSERT_EQ(FController->FAsked.size(), 3u);
    const std::string& question = FController->FAsked[0];
    EXPECT_EQ(FController->FStyles[0], long(wxYES | wxNO | wxNO_DEFAULT));
    EXPECT_NE(question.find("Write test, sequential"), std::string::npos) << question;
    EXPECT_NE(question.find("Wipe"), std::string::npos) << question;
    EXPECT_EQ(question.find("Read test"), std::string::npos) << question;
    // Each device by its path first, then model, serial, label and size; nothing is said of
    // mount points where there are none.
    EXPECT_NE(question.find("Write test, sequential (destroys data): /dev/fake, Disk, serial S1, 1.0 MB"),
        std::string::npos)
        << question;
    EXPECT_NE(question.find("Wipe (destroys data): /dev/fake, label \"CARD\", serial 1A2B-3C4D, "),
        std::string::npos)
        << question;
    EXPECT_EQ(question.find("mounted at"), std::string::npos) << question;
    for (int32_t i = 0; i < manager.getOperationCount(); ++i)
        EXPECT_EQ(manager.getOperation(i)->getStatus().FState, osPending);

    // The writes were queued without the identity a wizard records: the guard refuses them,
    // and the end of the run says why.
    FController->FAnswers = { wxYES, wxOK };
    main.OnButtonstartClick(click);
    EXPECT_TRUE(manager.isThreadActive());
    runToEnd();
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return FController->FAsked.size() == 5u; }, 60));
    EXPECT_EQ(FController->FStyles[4], long(wxOK));
    const std::string& refused = FController->FAsked[4];
    EXPECT_NE(refused.find("Write test, sequential (destroys data): /dev/fake, Disk, serial S1, 1.0 MB - no "
                           "identity was recorded for it"),
        std::string::npos)
        << refused;
    EXPECT_NE(refused.find("Wipe (destroys data): /dev/fake, label \"CARD\""), std::string::npos) << refused;

    // Reads only: no question before, only the refusal after.
    queue(std::make_unique<OperationDiagnosticSequentialRead>("LD:vol"));
    FController->FAnswers = { wxOK };
    main.OnButtonstartClick(click);
    EXPECT_TRUE(manager.isThreadActive());
    EXPECT_EQ(FController->FAsked.size(), 5u);
    runToEnd();
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return FController->FAsked.size() == 6u; }, 60));
    EXPECT_EQ(FController->FStyles[5], long(wxOK));
    EXPECT_NE(
        FController->FAsked[5].find("Read test, sequential: /dev/fake, label \"CARD\""), std::string::npos)
        << FController->FAsked[5];
    EXPECT_EQ(FController->FAsked[5].find("Write test"), std::string::npos) << "told once";
}

// Help hands the translated address to xdg-open (the first in PATH) as its one argument,
// slashes untouched; a text that is not a web or mail address starts nothing.
TEST_F(TSLMainTest, HelpOpensOnlyWebAndMailAddresses)
{
    start();
    TSLMain& main = openMain();
    const std::string bin = FScratch / "bin";
    std::filesystem::create_directories(bin);
    const std::string record = FScratch / "opened.txt";
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << record
                                     << ".new' && mv '" << record << ".new' '" << record << "'\n";
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    ScopedEnvironment path("PATH", bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    Translation::Translation* english = FController->getTranslationManager()->currentTranslation();
    ASSERT_NE(english, nullptr);
    wxCommandEvent click;

    struct Case {
        const char* FAddress;
        bool FOpened;
    };
    const Case cases[] = {
        { "https://example.org/help/index.html", true },
        { "mailto:help@example.org", true },
        { "-https://example.org/", false },
        { "file:///etc/passwd", false },
        { "/usr/bin/xterm", false },
        { "help.html", false },
    };
    for (const Case& test : cases) {
        std::filesystem::remove(record);
        english->addString("WindowMain.HelpURL", test.FAddress);
        main.OnButtonhelpClick(click);
        if (test.FOpened) {
            EXPECT_TRUE(WXTesting::pumpUntil([&record] { return std::filesystem::exists(record); }, 20))
                << test.FAddress;
            EXPECT_EQ(fileText(record), std::string("1|") + test.FAddress + "|");
        } else {
            // Give a wrongly started opener the time a right one gets.
            EXPECT_FALSE(WXTesting::pumpUntil([&record] { return std::filesystem::exists(record); }, 1))
                << test.FAddress;
        }
    }
}

// The renderer's bar, icon and keys against its pixels.
class OperationRendererTest : public TSLMainTest {
protected:
    static constexpr int Width = 300;
    static constexpr int Height = 52;
    wxGrid* FGrid = nullptr;

    /// The row of the operation (or of the key) drawn into a fresh picture filled with magenta.
    wxImage draw(const std::string& key, GridCellRendererOperation& renderer)
    {
        if (!FGrid) {
            FGrid = new wxGrid(parent(), wxID_ANY);
            FGrid->CreateGrid(1, 1);
        }
        FGrid->SetCellValue(0, 0, wxString::FromUTF8(key));
        wxBitmap bitmap(Width, Height, 24);
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
        dc.Clear();
        wxGridCellAttr* attr = FGrid->GetOrCreateCellAttr(0, 0);
        renderer.Draw(*FGrid, *attr, dc, wxRect(0, 0, Width, Height), 0, 0, false);
        attr->DecRef();
        dc.SelectObject(wxNullBitmap);
        return bitmap.ConvertToImage();
    }

    static GridCellRendererOperation* renderer(int iconWidth)
    {
        auto* made = new GridCellRendererOperation();
        made->setItemHeight(Height);
        made->setIconWidth(iconWidth);
        made->setVerticalSpace(4);
        made->setHorizontalSpace(4);
        return made;
    }
};

TEST_F(OperationRendererTest, BarFillsByProgressAndTheStatusLineShowsOtherwise)
{
    start();
    const wxColour done = FController->getBackgroundColor("ProgressBarLeft");
    const wxColour frame = FController->getBorderColor("ProgressBarLeft");
    const wxColour todo = FController->getBackgroundColor("ProgressBarRight");
    const wxColour row = FController->getBackgroundColor("OperationList");
    Operation* operation = queue(std::make_unique<OperationDiagnosticSequentialRead>("PD:disk"));
    wxObjectDataPtr<GridCellRendererOperation> drawer(renderer(48));
    const int x = 48 + 2 * 4;
    const int w = Width - x - 4;
    EXPECT_EQ(GridCellRendererOperation::doneWidth(w, 0.5f), w / 2);
    EXPECT_EQ(GridCellRendererOperation::doneWidth(232, 0.3f), 69) << "232 * 0.3f = 69.6, truncated";

    struct Case {
        EOperationState FState;
        float FProgress;
        int FLeftQuarter; // 0 todo, 1 done, 2 no bar
        int FRightQuarter;
    };
    const Case cases[] = {
        { osRunning, 0.5f, 1, 0 },
        { osRunning, 0.0f, 0, 0 },
        { osRunning, 1.0f, 1, 1 },
        { osPending, 0.5f, 2, 2 },
        { osCompleted, 1.0f, 2, 2 },
    };
    for (const Case& test : cases) {
        OperationStatus status = operation->getStatus();
        status.FState = test.FState;
        status.FProgress = test.FProgress;
        operation->setStatus(status);
        const wxImage image = draw(operation->getID(), *drawer);
        constexpr int y = Height - 4 - 6; // inside the bar, under any text
        const auto colourAt = [&image](int px) { return WXTesting::pixel(image, px, y); };
        const wxColour expected[3] = { todo, done, row };
        EXPECT_TRUE(WXTesting::near(colourAt(x + w / 4), expected[test.FLeftQuarter], 8))
            << test.FState << " " << test.FProgress;
        EXPECT_TRUE(WXTesting::near(colourAt(x + 3 * w / 4), expected[test.FRightQuarter], 8))
            << test.FState << " " << test.FProgress;
        if (test.FState == osRunning) { // the frame's bottom line
            EXPECT_TRUE(WXTesting::near(WXTesting::pixel(image, x + w / 2, Height - 4 - 1), frame, 8));
        }
    }

    // A key that names no operation leaves the cell as it was.
    const wxImage untouched = draw("ID77777", *drawer);
    EXPECT_TRUE(
        WXTesting::near(WXTesting::pixel(untouched, Width / 2, Height / 2), wxColour(255, 0, 255), 0));
    const wxImage empty = draw("", *drawer);
    EXPECT_TRUE(WXTesting::near(WXTesting::pixel(empty, 2, 2), wxColour(255, 0, 255), 0));
}

// The category picture is centred in the icon column; one pixel too wide it starts at the
// left edge, two pixels too wide it is left out.
TEST_F(OperationRendererTest, IconIsLeftOutWhenTwoPixelsTooWide)
{
    start();
    const wxColour row = FController->getBackgroundColor("OperationList");
    Operation* operation = queue(std::make_unique<OperationDiagnosticSequentialRead>("PD:disk"));
    const wxBitmap picture
        = WXUtils::bitmapFromOEM(FController->getOEM().value("UI/Graphics/OperationIcons/DiagnosticRead"));
    ASSERT_TRUE(picture.IsOk());
    const wxImage expected = picture.ConvertToImage();
    const int pw = picture.GetWidth();
    // A column of the picture that is not all background.
    int column = -1;
    for (int px = 0; px < pw && column < 0; ++px)
        for (int py = 0; py < picture.GetHeight(); ++py)
            if (!expected.HasAlpha() || expected.GetAlpha(px, py) == 255) {
                column = px;
                break;
            }
    ASSERT_GE(column, 0);
    const auto painted = [&](const wxImage& image, int left) {
        for (int py = 0; py < Height; ++py)
            if (!WXTesting::near(WXTesting::pixel(image, left + column, py), row, 8))
                return true;
        return false;
    };
    struct Case {
        int FIconWidth;
        int FLeft; // -1: not drawn
    };
    const Case cases[] = { { pw + 10, 5 }, { pw - 1, 0 }, { pw - 2, -1 } };
    for (const Case& test : cases) {
        wxObjectDataPtr<GridCellRendererOperation> drawer(renderer(test.FIconWidth));
        const wxImage image = draw(operation->getID(), *drawer);
        if (test.FLeft >= 0)
            EXPECT_TRUE(painted(image, test.FLeft)) << test.FIconWidth;
        else
            EXPECT_FALSE(painted(image, 0)) << test.FIconWidth;
    }
}

// The options window: a language switches at once and comes back on Cancel; the volumes switch
// hides them from the device list at once and comes back on Cancel; the debug log is stored
// only on OK.
TEST_F(TSLMainTest, OptionsSwitchLiveAndCancelPutsThemBack)
{
    start();
    Translation::TranslationManager& languages = *FController->getTranslationManager();
    Translation::LanguageInfo german("de", "German", "Deutsch");
    german.FEnglishCountryName.clear();
    ASSERT_TRUE(languages.addTranslation(german));
    Translation::Translation& de = *languages.getTranslation("de");
    ASSERT_TRUE(de.addString("WindowOptions.Title", "Einstellungen"));
    ASSERT_TRUE(de.addString("WindowMain.ButtonOptions", "Einstellungen"));
    TSLMain& main = openMain();
    EXPECT_EQ(main.label(TSLMain::bOptions)->GetLabel(), "Options");
    const auto storedLog = [this] {
        const Configuration::ConfigValue* node = FController->getConfiguration()->findNode("DebugLog");
        return node ? node->getInt() : -1;
    };
    const int logBefore = storedLog();

    {
        TSLOptions options(&main, wxID_ANY, "TSLOptions");
        options.setUp();
        EXPECT_EQ(options.GetTitle(), "Options");
        ASSERT_EQ(options.languageIDs(), (std::vector<std::string> { "de", "en" }));
        EXPECT_EQ(options.languageList()->GetString(0), "[de] German / Deutsch");
        EXPECT_EQ(options.languageList()->GetSelection(), 1);
        options.chooseLanguage(0);
        EXPECT_EQ(options.GetTitle(), "Einstellungen");
        EXPECT_EQ(main.label(TSLMain::bOptions)->GetLabel(), "Einstellungen");

        options.showLogical()->SetValue(false);
        wxCommandEvent toggle(wxEVT_CHECKBOX, TSLOptions::ID_SHOW_LOGICAL);
        toggle.SetInt(0);
        options.GetEventHandler()->ProcessEvent(toggle);
        EXPECT_TRUE(main.refreshPending());
        main.refreshDeviceList();
        EXPECT_EQ(rows(main.deviceGrid()), std::vector<std::string> { "PD:disk" });

        options.debugLog()->SetValue(!FController->isDebugLogEnabled());
        options.cancel();
    }
    EXPECT_EQ(languages.currentLanguage(), "en");
    EXPECT_EQ(main.label(TSLMain::bOptions)->GetLabel(), "Options");
    EXPECT_TRUE(FController->getShowLogicalDevices());
    main.refreshDeviceList();
    EXPECT_EQ(rows(main.deviceGrid()), (std::vector<std::string> { "PD:disk", "LD:vol" }));
    EXPECT_EQ(storedLog(), logBefore) << "not stored on Cancel";

    const std::string log = FScratch / "home/chosen.log";
    {
        TSLOptions options(&main, wxID_ANY, "TSLOptions");
        options.setUp();
        options.setFileChooser(
            [&log](const std::string&, const std::string&, const std::string&) { return log; });
        options.browse();
        EXPECT_EQ(options.debugLogFile()->GetValue().utf8_string(), log);
        options.debugLog()->SetValue(true);
        options.ok();
    }
    EXPECT_EQ(storedLog(), 1);
    ASSERT_NE(FController->getConfiguration()->findNode("DebugLogFile"), nullptr);
    EXPECT_EQ(FController->getConfiguration()->findNode("DebugLogFile")->getString(), log);
    Application::Controller::setDebugLogEnabled(false);
}

// The program's message window: ids of its layout, the panels styled "Main", and one button at
// the right edge, not in the middle.
TEST_F(TSLMainTest, MessageWindowPutsItsButtonAtTheRightEdge)
{
    start();
    auto* window = new TSLMessageWindow(parent(), "MessageWindow");
    EXPECT_EQ(window->GetId(), TSLMessageWindow::DialogId);
    EXPECT_EQ(window->mainPanel()->GetId(), TSLMessageWindow::MainPanelId);
    EXPECT_EQ(window->buttonPanel()->GetId(), TSLMessageWindow::ButtonPanelId);
    wxButton* button = nullptr;
    window->CallAfter([window, &button] {
        for (wxWindow* child : window->buttonPanel()->GetChildren())
            if (auto* found = dynamic_cast<wxButton*>(child))
                button = found;
        // Wait for the layout the window shows.
        window->CallAfter([window] { window->EndModal(wxOK); });
    });
    EXPECT_EQ(window->run("A rather long message that makes the window wide enough.", "Caption", wxOK), wxOK);
    ASSERT_NE(button, nullptr);
    const wxRect panel = window->buttonPanel()->GetClientRect();
    const wxRect place = button->GetRect();
    EXPECT_GT(place.x, panel.width / 2) << "not centred";
    EXPECT_LE(panel.width - place.GetRight() - 1, 10) << "at the right edge";
    EXPECT_EQ(window->buttonPanel()->GetBackgroundColour(), FController->getBackgroundColor("Main"));
    window->Destroy();
}

namespace {

// What a shown message window looked like on the screen, taken once it was drawn.
struct ShownMessage {
    wxRect FWindow, FText, FDisplay;
    wxSize FTextNeeds; // the extent of the text's lines
    struct Button {
        wxRect FRect;
        wxSize FLabel; // the label's extent
        int FInk = 0; // pixels of the screenshot inside the button that differ from its face
    };
    std::vector<Button> FButtons;
    bool FTaken = false;
};

// Ends the program's modal message window once it is on the screen, after measuring it and
// saving a screenshot under name.
class MeasureShown : public wxTimer {
public:
    MeasureShown(ShownMessage& shown, std::string name)
        : FShown(shown)
        , FName(std::move(name))
    {
        Start(50);
    }

    void Notify() override
    {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* message = dynamic_cast<TSLMessageWindow*>(window);
            if (!message || !message->IsShownOnScreen() || !message->IsModal() || FShown.FTaken)
                continue;
            FShown.FTaken = true;
            Stop();
            WXTesting::pump();
            const wxImage screen = WXTesting::screenshot();
            if (screen.IsOk())
                (void)screen.SaveFile(FName + ".png", wxBITMAP_TYPE_PNG);
            FShown.FWindow = message->GetScreenRect();
            FShown.FText = message->text()->GetScreenRect();
            FShown.FDisplay = wxDisplay(0u).GetGeometry();
            wxClientDC dc(message->text());
            dc.SetFont(message->text()->GetFont());
            FShown.FTextNeeds = dc.GetMultiLineTextExtent(message->text()->GetLabel());
            for (const auto& [id, result] : message->buttonResults()) {
                wxWindow* button = message->FindWindow(id);
                ShownMessage::Button shown { button->GetScreenRect(),
                    button->GetTextExtent(button->GetLabel()) };
                if (screen.IsOk()) {
                    // The face's colour is the one at the button's left inner edge.
                    const wxRect& r = shown.FRect;
                    const wxColour face = WXTesting::pixel(screen, r.x + 4, r.y + r.height / 2);
                    for (int y = r.y + 2; y < r.GetBottom() - 1; ++y)
                        for (int x = r.x + 6; x < r.GetRight() - 5; ++x)
                            if (!WXTesting::near(WXTesting::pixel(screen, x, y), face, 60))
                                ++shown.FInk;
                }
                FShown.FButtons.push_back(shown);
            }
            message->EndModal(wxNO);
            return;
        }
    }

private:
    ShownMessage& FShown;
    std::string FName;
};

} // namespace

// Start's question and the wizard's write warning with long device texts (words longer than a
// line among them) on the real window: within the screen, no wider than 80% of it, the whole
// text shown, every button as large as its label with the label drawn. At 1024x768 here and at
// 1280x1024 in a run of this test program on a screen of that size; screenshots in the working
// folder.
TEST_F(TSLMainTest, QuestionsWithLongDeviceTextsFitTheScreen)
{
    const char* size = std::getenv("KN_TEST_SCREEN");
    if (!size)
        EXPECT_TRUE(AppGUITesting::passesOnALargeScreen(FScratch / "large-screen.txt"))
            << "the run at 1280x1024 failed: " << fileText(FScratch / "large-screen.txt");
    start();
    FakeDevices::Disk& disk = FManager->FNextDisks.at(0);
    disk.FVendor = "A VENDOR WITH A RATHER LONG NAME";
    disk.FModel = "MODEL NAME THAT GOES ON AND ON AND ON FOR A WHILE LONGER";
    disk.FSerial = std::string(60, '7') + "ABCDEF" + std::string(60, '3');
    FakeDevices::Volume& volume = FManager->FNextVolumes.at(0);
    volume.FLabel = "A LABEL WITH SPACES";
    volume.FSerial = "10766317104598997";
    volume.FMountPoints = { "/media/user/" + std::string(150, 'x') + "/and/a/path/without/any/spaces/in/it" };
    FController->updateDevices();
    TSLMain& main = openMain();
    main.Show();
    queue(std::make_unique<OperationDiagnosticSequentialWrite>("PD:disk"));
    queue(std::make_unique<OperationWipe>("LD:vol"));
    const std::string startQuestion = main.writeQuestion();
    ASSERT_NE(startQuestion.find(disk.FSerial), std::string::npos) << startQuestion;
    WizardControllerDiagnostics diagnostics(this->disk());
    std::unique_ptr<TSLWizardPage> page(diagnostics.createPage(0, parent()));
    const std::string warning = diagnostics.listPage()->entries().at(3).FWarning;
    ASSERT_NE(warning.find(disk.FSerial), std::string::npos) << warning;

    const std::string screen = size ? size : "1024x768x24";
    const struct {
        const char* FName;
        std::string FText;
    } questions[] = { { "tslmain-start-question-", startQuestion }, { "tslmain-write-warning-", warning } };
    for (const auto& question : questions) {
        SCOPED_TRACE(question.FName + screen);
        ShownMessage shown;
        {
            MeasureShown measure(shown, question.FName + screen);
            (void)FController->showMessage(
                question.FText, "Data will be destroyed", wxYES_NO | wxNO_DEFAULT, &main);
        }
        ASSERT_TRUE(shown.FTaken);
        const wxRect& display = shown.FDisplay;
        EXPECT_EQ(std::to_string(display.width) + "x" + std::to_string(display.height) + "x24", screen);
        EXPECT_TRUE(display.Contains(shown.FWindow))
            << "window " << shown.FWindow.x << "," << shown.FWindow.y << " " << shown.FWindow.width << "x"
            << shown.FWindow.height;
        EXPECT_LE(shown.FWindow.width, display.width * 8 / 10);
        EXPECT_GE(shown.FText.height, shown.FTextNeeds.y) << "the last lines are cut";
        EXPECT_GE(shown.FText.width, shown.FTextNeeds.x);
        ASSERT_EQ(shown.FButtons.size(), 2u);
        for (const auto& button : shown.FButtons) {
            EXPECT_TRUE(shown.FWindow.Contains(button.FRect));
            EXPECT_GE(button.FRect.height, button.FLabel.y);
            EXPECT_GE(button.FRect.width, button.FLabel.x);
            EXPECT_GT(button.FInk, 20) << "no label drawn";
        }
    }
}

// The shared device rows draw this program's wrappers while its controller lives: class, icon
// and variables of a disk and a volume, nothing for an identifier no longer listed.
TEST_F(TSLMainTest, DeviceRowsComeFromTheProgramsWrappers)
{
    start();
    TSLMain& main = openMain();
    ASSERT_EQ(GridCellRendererDevice::source(), &TSLDeviceSource::instance());
    wxGridCellRenderer* drawn = main.deviceGrid()->GetCellRenderer(0, 0);
    auto* renderer = dynamic_cast<GridCellRendererDevice*>(drawn);
    if (!renderer)
        drawn->DecRef();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->FTextPrefix, "WindowMain.");
    EXPECT_EQ(renderer->FItemHeight,
        FController->getOEM().value("UI/Config/DeviceList/ItemHeight").content().asInt());
    renderer->DecRef();
    struct Case {
        const char* FIdentifier;
        bool FFound;
        Devices::EDeviceClass FClass;
        const char* FLine;
    };
    const Case cases[] = {
        { "PD:disk", true, Devices::dcPhysical, "PhysicalDeviceLine" },
        { "LD:vol", true, Devices::dcLogical, "LogicalDeviceLine" },
        { "PD:gone", false, Devices::dcVirtual, "" },
    };
    for (const Case& test : cases) {
        Devices::EDeviceClass deviceClass = Devices::dcVirtual;
        wxBitmap icon;
        Translation::VariableSet variables;
        EXPECT_EQ(
            GridCellRendererDevice::source()->describeDevice(test.FIdentifier, deviceClass, icon, variables),
            test.FFound)
            << test.FIdentifier;
        if (!test.FFound)
            continue;
        EXPECT_EQ(deviceClass, test.FClass);
        EXPECT_TRUE(icon.IsOk()) << test.FIdentifier;
        EXPECT_EQ(GridCellRendererDevice::lineName(deviceClass), test.FLine);
        EXPECT_NE(text(std::string("WindowMain.") + test.FLine + "1", variables), "") << test.FIdentifier;
    }
    FMain->Destroy();
    FMain = nullptr;
    WXTesting::pump();
    FController.reset();
    EXPECT_NE(GridCellRendererDevice::source(), &TSLDeviceSource::instance())
        << "put back with the controller";
}

// A failed operation's row: its whole text, the reason before what the failure means, is the
// list's tooltip while the pointer is over the row, and nothing is over no row.
TEST_F(TSLMainTest, TheWholeRowTextIsTheTooltipOfTheRowUnderThePointer)
{
    start();
    TSLMain& main = openMain();
    main.Show();
    Operation* wipe = queue(std::make_unique<OperationWipe>("LD:vol"));
    OperationStatus failed = wipe->getStatus();
    failed.FState = osFailed;
    failed.FResult = ErrorCodes::resLockFailed;
    failed.FReason = "in use: loop1 is mounted at /media/user/a folder with a rather long name";
    wipe->setStatus(failed);
    WXTesting::pump();
    const wxString text = main.operationRowText(0);
    const size_t reason
        = text.find("in use: loop1 is mounted at /media/user/a folder with a rather long name");
    const size_t meaning = text.find("The volume could not be locked");
    ASSERT_NE(reason, wxString::npos) << text;
    ASSERT_NE(meaning, wxString::npos) << text;
    EXPECT_LT(reason, meaning) << text;
    EXPECT_TRUE(main.operationRowText(1).empty());

    wxGrid* grid = main.operationGrid();
    wxWindow* rows = grid->GetGridWindow();
    const auto hover = [&](int y) {
        wxMouseEvent motion(wxEVT_MOTION);
        motion.SetPosition(wxPoint(10, y));
        motion.SetEventObject(rows);
        rows->GetEventHandler()->ProcessEvent(motion);
        return rows->GetToolTipText();
    };
    // Lines may be broken anywhere; every character is there, in order.
    const auto letters = [](wxString text) {
        text.Replace("\n", "");
        text.Replace(" ", "");
        return text;
    };
    EXPECT_EQ(letters(hover(grid->GetRowSize(0) / 2)), letters(text));
    EXPECT_EQ(hover(grid->GetRowSize(0) + 5), "") << "below the last row";
}

namespace {

// The tooltip the X server shows now (a window of the tooltip type), empty when none is.
wxRect shownToolTip()
{
    std::istringstream ids(ShownWindowTesting::commandOutput("xdotool search --onlyvisible --name ''"));
    for (std::string id; std::getline(ids, id);) {
        ShownWindowTesting::ServerPlace place;
        if (ShownWindowTesting::commandOutput("xprop -id " + id + " _NET_WM_WINDOW_TYPE").find("TOOLTIP")
                != std::string::npos
            && ShownWindowTesting::serverPlace(id, place))
            return place.FClient;
    }
    return {};
}

// Runs the toolkit until the server's tooltip satisfies the condition, looking every quarter of
// a second (each look starts programs); the last tooltip seen.
bool toolTipUntil(
    const std::function<bool(const wxRect&)>& condition, wxRect& tip, const std::function<void()>& nudge = {})
{
    auto next = std::chrono::steady_clock::now();
    auto nudged = next;
    return WXTesting::pumpUntil([&] {
        const auto now = std::chrono::steady_clock::now();
        if (now < next)
            return false;
        next = now + std::chrono::milliseconds(250);
        tip = shownToolTip();
        if (condition(tip))
            return true;
        // A pointer that came while the toolkit was busy may have shown nothing: it comes
        // again, seldom enough for the toolkit's delay before a tip to pass.
        if (nudge && now - nudged > std::chrono::seconds(3)) {
            nudged = now;
            nudge();
        }
        return false;
    });
}

} // namespace

// The real tip under the real pointer at the list's right edge: a row whose text holds a path
// far wider than the screen gives a tip wholly on the screen; when the row's state changes under
// the resting pointer, the tip shown changes with it.
TEST_F(TSLMainTest, ALongRowTipStaysOnTheScreenAndFollowsTheRowsState)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "xdotool", "xwininfo", "xprop" }, missing))
        GTEST_SKIP() << missing << " is not installed";
    start();
    TSLMain& main = openMain();
    main.SetTitle("Main window of the tips");
    main.Show();
    Operation* wipe = queue(std::make_unique<OperationWipe>("LD:vol"));
    OperationStatus failed = wipe->getStatus();
    failed.FState = osFailed;
    failed.FResult = ErrorCodes::resLockFailed;
    failed.FReason
        = "in use: loop1 is mounted at /media/user/" + std::string(200, 'x') + " by another program";
    wipe->setStatus(failed);
    ShownWindowTesting::ServerPlace place;
    ASSERT_TRUE(ShownWindowTesting::settledPlace(main, place));
    wxGrid* grid = main.operationGrid();
    const wxRect rows = grid->GetGridWindow()->GetScreenRect();
    const std::string over
        = std::to_string(rows.GetRight() - 20) + " " + std::to_string(rows.y + grid->GetRowSize(0) / 2);
    const auto point = [&] {
        (void)WXTesting::runQuietly("xdotool mousemove " + std::to_string(rows.GetRight() - 30) + " "
            + std::to_string(rows.y + 10) + " mousemove " + over);
    };
    point();
    wxRect tip;
    ASSERT_TRUE(toolTipUntil([](const wxRect& shown) { return !shown.IsEmpty(); }, tip, point))
        << "no tip came over the row";
    const wxRect screen = wxDisplay(0u).GetGeometry();
    EXPECT_TRUE(screen.Contains(tip)) << "the tip " << ShownWindowTesting::describe(tip)
                                      << " is not on the screen " << ShownWindowTesting::describe(screen);

    // Changed with the pointer at rest: no motion tells the list.
    failed.FReason = "in use: loop1 is swap";
    wipe->setStatus(failed);
    EXPECT_TRUE(WXTesting::pumpUntil([&] {
        return grid->GetGridWindow()->GetToolTipText().Contains("in use: loop1 is swap");
    })) << grid->GetGridWindow()->GetToolTipText();
    const wxRect before = tip;
    EXPECT_TRUE(toolTipUntil(
        [&](const wxRect& shown) { return !shown.IsEmpty() && shown.GetSize() != before.GetSize(); }, tip))
        << "the tip shown is still the one of the old state: " << ShownWindowTesting::describe(tip);
    (void)WXTesting::runQuietly("xdotool mousemove 0 0");
}

namespace {

using TSLMessagePlaceTest = WizardTesting::ScreensAndManagersTest<TSLMainTest>;

} // namespace

// The program's questions and notices as its controller shows them on the main window, each
// shown twice in one session: every button as large as its label, the whole text inside the
// window, the window centred on the main window, with and without a window manager; without one,
// the title shown inside the window. At 1024x768 here and at 1280x1024 in a run of this test
// program on a screen of that size.
TEST_P(TSLMessagePlaceTest, EveryMessageIsWholeAndCentredOnTheMainWindowEveryTime)
{
    const char* size = std::getenv("KN_TEST_SCREEN");
    start();
    TSLMain& main = openMain();
    main.SetTitle("Main window of the messages");
    main.Show();
    ShownWindowTesting::ServerPlace place;
    ASSERT_TRUE(ShownWindowTesting::settledPlace(main, place))
        << "the main window is not shown: the server shows " << ShownWindowTesting::describe(place.FClient)
        << ", the toolkit lays out " << ShownWindowTesting::describe(wxRect(main.GetClientSize()));
    queue(std::make_unique<OperationDiagnosticSequentialWrite>("PD:disk"));
    queue(std::make_unique<OperationWipe>("LD:vol"));
    Translation::VariableSet refused;
    refused.set("RefusedOperations", "Wipe of Volume vol: the volume could not be locked");
    Translation::VariableSet report;
    report.set("Filename", "/home/user/Documents/reports/the diagnostics report of the disk.html");
    const struct {
        std::string FName, FText, FCaption;
        long FStyle;
    } messages[] = {
        { "start", main.writeQuestion(), text("WindowMain.ConfirmWriteTitle"), wxYES | wxNO | wxNO_DEFAULT },
        { "refused", text("WindowMain.RefusedMessage", refused), text("WindowMain.RefusedTitle"), wxOK },
        { "replace", text("ReportWindow.OverwriteWarningMessage", report),
            text("ReportWindow.OverwriteWarningTitle", report), wxYES_NO | wxNO_DEFAULT },
    };
    for (int round = 1; round <= 2; ++round) {
        for (const auto& message : messages) {
            ASSERT_FALSE(message.FText.empty()) << message.FName;
            const std::string shot
                = message.FName + "-" + std::to_string(round) + "-" + (size ? size : "1024x768");
            bool checked = false;
            wxTheApp->CallAfter([&] {
                for (wxWindow* window : wxTopLevelWindows) {
                    auto* shown = dynamic_cast<TSLMessageWindow*>(window);
                    if (!shown || !shown->IsModal())
                        continue;
                    checked = true;
                    EXPECT_TRUE(ShownWindowTesting::whole(*shown, shot));
                    // Without a window manager no title bar shows the title: the window does.
                    const wxWindow* title = shown->FindWindow(MessageWindow::TitleId);
                    if (GetParam())
                        EXPECT_TRUE(!title || !title->IsShown()) << shot;
                    else
                        EXPECT_TRUE(title && title->IsShownOnScreen()
                            && title->GetLabel() == wxString::FromUTF8(message.FCaption)
                            && shown->GetScreenRect().Contains(title->GetScreenRect()))
                            << shot;
                    shown->EndModal(wxID_ABORT);
                }
            });
            EXPECT_EQ(
                FController->showMessage(message.FText, message.FCaption, message.FStyle, &main), wxID_ABORT);
            EXPECT_TRUE(checked) << shot;
            WXTesting::pump();
        }
    }
}

// The place the user left the main window at comes back, not the middle of the screen.
TEST_F(TSLMainTest, AStoredPlaceWinsOverCentring)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "xdotool", "xwininfo", "xprop" }, missing))
        GTEST_SKIP() << missing << " is not installed";
    start();
    Configuration::ConfigNode& settings = *FController->getConfiguration();
    const std::pair<const char*, int> stored[] = { { "Windows/TSLMain/X", 60 }, { "Windows/TSLMain/Y", 50 },
        { "Windows/TSLMain/W", 800 }, { "Windows/TSLMain/H", 560 } };
    for (const auto& [key, value] : stored)
        settings.node(key).setInt(value);
    TSLMain& main = openMain();
    main.SetTitle("Main window of the stored place");
    main.Show();
    ShownWindowTesting::ServerPlace place;
    ASSERT_TRUE(ShownWindowTesting::settledPlace(main, place));
    EXPECT_EQ(place.outer().GetPosition(), wxPoint(60, 50)) << ShownWindowTesting::describe(place.outer());
}

namespace {

// The modal window of the class that the toolkit shows now, null when there is none.
template <class Window> Window* shownModal()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* shown = dynamic_cast<Window*>(window); shown && shown->IsModal())
            return shown;
    return nullptr;
}

// Clicks the main window's button as the toolkit delivers a click; returns once the window the
// button opens has ended.
void clickButton(TSLMain& main, TSLMain::EButton which)
{
    wxBitmapButton* button = main.button(which);
    ASSERT_TRUE(button->IsEnabled());
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

} // namespace

// The wizard, the warning over it before a writing entry and the report window, each opened
// twice from the main window's buttons, the second time with the main window moved: every one
// whole and centred on its parent, the warning inside the wizard, and the report's preview at
// the font that fits the preview as it is shown, not as it was before the window had its size.
// With and without a window manager, at 1024x768 here and at 1280x1024 in a run of this test
// program on a screen of that size.
TEST_P(TSLMessagePlaceTest, TheWizardItsWarningAndTheReportAreWholeAndCentredEveryTime)
{
    const char* size = std::getenv("KN_TEST_SCREEN");
    start();
    FakeDevices::Disk& disk = FManager->FNextDisks.at(0);
    disk.FModel = "Samsung SSD 870 EVO 1TB";
    disk.FSerial = "S6PTNM0T512345X";
    FController->updateDevices();
    TSLMain& main = openMain();
    main.SetTitle("Main window of the wizard and the report");
    main.Show();
    OperationStatus done;
    done.FState = osCompleted;
    done.FElapsed = 2500000;
    done.FIOByteCount = 5u << 20;
    queue(std::make_unique<OperationBackup>("PD:disk"))->setStatus(done);
    queue(std::make_unique<OperationDiagnosticSequentialRead>("LD:vol"))->setStatus(done);
    const std::string screen = size ? size : "1024x768";
    for (int round = 1; round <= 2; ++round) {
        ShownWindowTesting::ServerPlace place;
        ASSERT_TRUE(ShownWindowTesting::settledPlace(main, place))
            << "the main window is not shown: the server shows "
            << ShownWindowTesting::describe(place.FClient);
        if (round == 1) {
            // A new main window stands in the middle of the screen, also where a window manager
            // would put it in a corner.
            const wxRect screen = wxDisplay(0u).GetGeometry();
            const wxRect outer = place.outer();
            EXPECT_NEAR(outer.x + outer.width / 2, screen.width / 2, 2 + (place.FLeft + place.FRight + 1) / 2)
                << ShownWindowTesting::describe(outer);
            EXPECT_NEAR(
                outer.y + outer.height / 2, screen.height / 2, 2 + (place.FTop + place.FBottom + 1) / 2)
                << ShownWindowTesting::describe(outer);
        } else {
            // Away from the middle and the corner of the screen: what is centred on the screen,
            // or left where the window manager puts a new window, is not centred on it.
            main.Move(main.GetPosition() == wxPoint(150, 120) ? wxPoint(90, 70) : wxPoint(150, 120));
            ASSERT_TRUE(WXTesting::pumpUntil([&] {
                ShownWindowTesting::ServerPlace moved;
                return ShownWindowTesting::settledPlace(main, moved, 5) && moved.FClient != place.FClient;
            })) << "the main window did not move";
        }
        const std::string shot = std::to_string(round) + "-" + screen;

        main.selectDevice("PD:disk");
        bool wizardChecked = false;
        bool warningChecked = false;
        wxTheApp->CallAfter([&] {
            TSLWizard* wizard = nullptr;
            const bool shown = WXTesting::pumpUntil([&] {
                wizard = shownModal<TSLWizard>();
                return wizard && wizard->page() && wizard->page()->IsShownOnScreen();
            });
            if (!wizard)
                return;
            if (shown) {
                wizardChecked = true;
                EXPECT_TRUE(ShownWindowTesting::whole(*wizard, "wizard-" + shot));
                auto* list = dynamic_cast<TSLWizardPageOperationList*>(wizard->page());
                wxCheckBox* box = nullptr;
                if (list)
                    for (const auto& entry : list->entries())
                        if (!box && !entry.FWarning.empty() && entry.FCheckBox->IsEnabled())
                            box = entry.FCheckBox;
                EXPECT_NE(box, nullptr) << "no writing entry on the wizard's first page";
                if (box) {
                    wxTheApp->CallAfter([&] {
                        TSLMessageWindow* warning = nullptr;
                        if (!WXTesting::pumpUntil([&] { return (warning = shownModal<TSLMessageWindow>()); }))
                            return;
                        warningChecked = true;
                        EXPECT_TRUE(ShownWindowTesting::whole(*warning, "warning-" + shot));
                        ShownWindowTesting::ServerPlace over, under;
                        EXPECT_TRUE(ShownWindowTesting::settledPlace(*warning, over));
                        EXPECT_TRUE(ShownWindowTesting::settledPlace(*wizard, under));
                        EXPECT_LE(over.outer().width, under.outer().width)
                            << "the warning " << ShownWindowTesting::describe(over.outer())
                            << " is wider than the wizard " << ShownWindowTesting::describe(under.outer());
                        warning->EndModal(wxID_NO);
                    });
                    box->SetValue(true);
                    wxCommandEvent tick(wxEVT_CHECKBOX, box->GetId());
                    tick.SetEventObject(box);
                    tick.SetInt(1);
                    box->GetEventHandler()->ProcessEvent(tick);
                    EXPECT_FALSE(box->GetValue()) << "No leaves the entry unticked";
                }
            }
            wizard->EndModal(TSLWizard::CancelResult);
        });
        clickButton(main, TSLMain::bDiagnostics);
        EXPECT_TRUE(wizardChecked) << shot;
        EXPECT_TRUE(warningChecked) << shot;
        WXTesting::pump();

        bool reportChecked = false;
        wxTheApp->CallAfter([&] {
            TSLReport* report = nullptr;
            const bool shown = WXTesting::pumpUntil([&] {
                report = shownModal<TSLReport>();
                return report && report->IsShownOnScreen() && report->previewBuildCount() > 0;
            });
            if (!report)
                return;
            if (shown) {
                reportChecked = true;
                EXPECT_TRUE(ShownWindowTesting::whole(*report, "report-" + shot));
                // What the preview shows now is what a build at its present size gives.
                WXTesting::pump();
                const int fitted = report->preview()->fontSize();
                const int width = report->preview()->GetClientSize().GetWidth();
                report->updatePreview();
                EXPECT_EQ(report->preview()->fontSize(), fitted)
                    << "the preview's font was fitted to another width than its " << width;
            }
            report->EndModal(wxID_CLOSE);
        });
        clickButton(main, TSLMain::bReport);
        EXPECT_TRUE(reportChecked) << shot;
        WXTesting::pump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, TSLMessagePlaceTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "UnderOpenbox" : "WithoutWindowManager";
    });

// The main window and the report on a screen of 800x600 under openbox, in a run of this test
// program on a screen of that size: each wholly inside the screen's work area, its client area
// the one the toolkit laid out, with Exit, Start, Cancel and the last information line in it.
TEST_F(TSLMainTest, TheMainWindowAndTheReportFitASmallScreenUnderAWindowManager)
{
    const char* size = std::getenv("KN_TEST_SCREEN");
    if (!size || std::string(size) != "800x600x24") {
        const std::string log = FScratch / "small-screen.txt";
        const std::string command = "KN_TEST_SCREEN=800x600x24 '"
            + std::filesystem::read_symlink("/proc/self/exe").string()
            + "' --gtest_filter=TSLMainTest.TheMainWindowAndTheReportFitASmallScreenUnderAWindowManager >'" + log
            + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "the run at 800x600 failed: " << fileText(log);
        return;
    }
    std::unique_ptr<AppGUITesting::WindowManager> manager;
    if (const std::string reason = AppGUITesting::startWindowManager(true, manager); !reason.empty())
        GTEST_SKIP() << reason;
    start();
    TSLMain& main = openMain();
    main.SetTitle("Main window on a small screen");
    main.Show();
    ShownWindowTesting::ServerPlace place;
    ASSERT_TRUE(ShownWindowTesting::settledPlace(main, place))
        << "the server shows " << ShownWindowTesting::describe(place.FClient) << ", the toolkit lays out "
        << ShownWindowTesting::describe(wxRect(main.GetClientSize()));
    const wxRect area = wxDisplay(0u).GetClientArea();
    EXPECT_TRUE(area.Contains(place.outer()))
        << "the window " << ShownWindowTesting::describe(place.outer()) << " is not inside the work area "
        << ShownWindowTesting::describe(area);
    const wxRect client(main.GetClientSize());
    for (wxWindow* control : { static_cast<wxWindow*>(main.button(TSLMain::bExit)),
             static_cast<wxWindow*>(main.label(TSLMain::bStart)), static_cast<wxWindow*>(main.label(TSLMain::bCancel)),
             static_cast<wxWindow*>(main.infoLine(5)) }) {
        const wxRect rect = ShownWindowTesting::inClientArea(*control);
        EXPECT_TRUE(client.Contains(rect)) << ShownWindowTesting::describe(rect) << " is not inside the window "
                                           << ShownWindowTesting::describe(client);
    }
    if (HasFailure())
        ShownWindowTesting::keepScreen("main-800x600");

    bool reportChecked = false;
    wxTheApp->CallAfter([&] {
        TSLReport* report = nullptr;
        const bool shown = WXTesting::pumpUntil([&] {
            report = shownModal<TSLReport>();
            return report && report->IsShownOnScreen();
        });
        if (!report)
            return;
        if (shown) {
            reportChecked = true;
            EXPECT_TRUE(ShownWindowTesting::whole(*report, "report-800x600"));
        }
        report->EndModal(wxID_CLOSE);
    });
    clickButton(main, TSLMain::bReport);
    EXPECT_TRUE(reportChecked);
}

namespace {

class TSLDeviceKeysTest : public TSLMainTest, public testing::WithParamInterface<bool> {
protected:
    /// The disk of the highlighted row, "(none)" without one.
    static std::string highlighted(TSLMain& main, const std::vector<std::string>& listed)
    {
        const int row = WXUtils::GridRowKeys::highlightedRow(*main.deviceGrid());
        return row < 0 ? std::string("(none)") : listed[size_t(row)];
    }
    /// The chosen disk, the highlighted row and the one selected row are the row's, within a bound.
    static bool reaches(TSLMain& main, const std::vector<std::string>& listed, int row)
    {
        return WXTesting::pumpUntil(
            [&] {
                return main.getSelectedDeviceIdentifier() == listed[size_t(row)]
                    && highlighted(main, listed) == listed[size_t(row)]
                    && main.deviceGrid()->GetSelectedRows().size() == 1u;
            },
            10);
    }
};

} // namespace

// The disk list from the keyboard, on the test display with and without a window manager: the
// highlighted row is the disk every operation goes to. Return keeps the clicked row (a grid's
// Return moves to the next one: a wipe would go to the disk below); Home, End and the arrows move
// the highlight and the chosen disk together; after a message and after About the keys act on
// the list again without a click.
TEST_P(TSLDeviceKeysTest, ReturnKeepsTheClickedDiskAndTheKeysComeBackAfterAMessage)
{
    std::unique_ptr<AppGUITesting::WindowManager> manager;
    if (const std::string reason = AppGUITesting::startWindowManager(GetParam(), manager, { "xdotool" }, true);
        !reason.empty())
        GTEST_SKIP() << reason;
    start();
    FManager->FNextVolumes.push_back(FakeDevices::volume("LD:vol2"));
    FController->updateDevices();
    TSLMain& main = openMain();
    main.Show();
    ASSERT_TRUE(
        WXTesting::pumpUntil([&] { return main.IsShownOnScreen() && main.deviceGrid()->IsShownOnScreen(); }));
    const std::vector<std::string> listed = rows(main.deviceGrid());
    ASSERT_EQ(listed, (std::vector<std::string> { "PD:disk", "LD:vol", "LD:vol2" }));
    const auto highlighted = [&] { return TSLDeviceKeysTest::highlighted(main, listed); };
    const auto reaches = [&](int row) { return TSLDeviceKeysTest::reaches(main, listed, row); };
    const auto click = [&](int row) {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (ListKeysTesting::clickRow(*main.deviceGrid(), row) && reaches(row))
                return true;
        return false;
    };

    ASSERT_TRUE(click(1)) << main.getSelectedDeviceIdentifier();
    // Return, then Up: from the clicked row Up reaches the first; from the row below, the clicked one.
    ASSERT_TRUE(ListKeysTesting::press("Return"));
    ASSERT_TRUE(ListKeysTesting::press("Up"));
    EXPECT_TRUE(reaches(0)) << "Return moved the chosen disk: " << main.getSelectedDeviceIdentifier();
    const struct {
        const char* FKey;
        int FRow;
    } moves[] = { { "End", 2 }, { "Up", 1 }, { "Home", 0 }, { "Up", 0 }, { "Down", 1 }, { "KP_Enter", 1 },
        { "Up", 0 }, { "ctrl+End", 2 }, { "ctrl+Home", 0 } };
    for (const auto& move : moves) {
        ASSERT_TRUE(ListKeysTesting::press(move.FKey));
        EXPECT_TRUE(reaches(move.FRow)) << move.FKey << ": chose " << main.getSelectedDeviceIdentifier()
                                        << ", highlighted " << highlighted();
    }

    for (const bool about : { false, true }) {
        SCOPED_TRACE(about ? "after About" : "after a message");
        ASSERT_TRUE(click(0)) << main.getSelectedDeviceIdentifier();
        ASSERT_TRUE(ListKeysTesting::parkPointerOutside(main));
        ListKeysTesting::EndModalWhenFocused ending(wxID_OK);
        if (about) {
            wxCommandEvent pressed(wxEVT_BUTTON);
            main.OnButtonaboutClick(pressed);
        } else {
            (void)FController->showMessage("The backup is complete.", "Backup", wxOK, &main);
        }
        EXPECT_TRUE(ending.FEnded);
        EXPECT_TRUE(ListKeysTesting::keyboardBackIn(main, *main.deviceGrid()))
            << "the list did not get the keyboard back: the focus is on " << ListKeysTesting::focusName();
        ASSERT_TRUE(ListKeysTesting::press("Down"));
        EXPECT_TRUE(reaches(1)) << "the keys do not reach the list: chose "
                                << main.getSelectedDeviceIdentifier() << ", highlighted " << highlighted();
    }
}

// The window as the program first shows it, without a click: the list has the keys on its first
// row, so that End and the arrows move at once, and Repair opens for the row they leave
// highlighted, not for another one.
TEST_P(TSLDeviceKeysTest, TheListHasTheKeysOnItsFirstRowWhenTheWindowFirstShows)
{
    std::unique_ptr<AppGUITesting::WindowManager> manager;
    if (const std::string reason = AppGUITesting::startWindowManager(GetParam(), manager, { "xdotool" }, true);
        !reason.empty())
        GTEST_SKIP() << reason;
    start();
    FManager->FNextVolumes.push_back(FakeDevices::volume("LD:vol2"));
    FController->updateDevices();
    // As the program makes it: the list is read once the window is shown.
    FMain = new TSLMain("TSLMain", wxSize(800, 560));
    TSLMain& main = *FMain;
    main.SetTitle("Main window of the first keys");
    main.Show();
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return main.IsShownOnScreen() && !main.refreshPending(); }));
    // Without a window manager the keys go to the window under the pointer: it rests on the
    // operation list, away from the disks, as a user's hand would leave it.
    const wxRect rest = main.operationGrid()->GetScreenRect();
    ASSERT_TRUE(WXTesting::runQuietly(
        "xdotool mousemove " + ListKeysTesting::at(rest.GetPosition() + rest.GetSize() / 2)));
    const std::vector<std::string> listed = rows(main.deviceGrid());
    ASSERT_EQ(listed, (std::vector<std::string> { "PD:disk", "LD:vol", "LD:vol2" }));
    const auto highlighted = [&] { return TSLDeviceKeysTest::highlighted(main, listed); };
    const auto reaches = [&](int row) { return TSLDeviceKeysTest::reaches(main, listed, row); };
    EXPECT_TRUE(reaches(0)) << "chose " << main.getSelectedDeviceIdentifier() << ", highlighted "
                            << highlighted();
    EXPECT_TRUE(ListKeysTesting::keyboardBackIn(main, *main.deviceGrid()))
        << "the list does not have the keyboard: the focus is on " << ListKeysTesting::focusName();
    ASSERT_TRUE(ListKeysTesting::press("End"));
    EXPECT_TRUE(reaches(2)) << "End: chose " << main.getSelectedDeviceIdentifier() << ", highlighted "
                            << highlighted();
    ASSERT_TRUE(ListKeysTesting::press("Up"));
    EXPECT_TRUE(reaches(1)) << "Up: chose " << main.getSelectedDeviceIdentifier() << ", highlighted "
                            << highlighted();

    // Repair goes to the highlighted volume: its wizard is titled with that volume.
    Translation::VariableSet variables;
    FController->findDevice(highlighted())->exportVariables(variables);
    variables.set("OperationCategory", "Repair");
    const std::string expected = text("SelectOperationPage.Title", variables);
    std::string title;
    wxTheApp->CallAfter([&] {
        TSLWizard* wizard = nullptr;
        if (!WXTesting::pumpUntil([&] { return (wizard = shownModal<TSLWizard>()) && wizard->page(); }))
            return;
        title = wizard->GetTitle().utf8_string();
        wizard->EndModal(TSLWizard::CancelResult);
    });
    clickButton(main, TSLMain::bRepair);
    EXPECT_EQ(title, expected);
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, TSLDeviceKeysTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "UnderOpenbox" : "WithoutWindowManager";
    });
