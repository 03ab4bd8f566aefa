// The recovery program's controller and main window in the test process: page switching with
// the listeners' view of it, deferred start actions, the customer name, layout type 2, the
// required OEM keys, and the rules of what the help button and the diagnostics button start.
#include "gui/src/KNController.h"

#include "application/src/OEM/File.h"
#include "application/src/OEM/Group.h"
#include "application/src/OEM/Variant.h"
#include "discrec/src/DiscRec/Manager.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "gui/appgui/linux/tests/GUIControllerFixture.h"
#include "gui/linux/tests/ShownWindowTesting.h"
#include "gui/linux/tests/TestKNController.h"
#include "gui/src/KNControllerEventHandler.h"
#include "gui/src/KNRequiredKeys.h"
#include "gui/src/MessageWindow.h"
#include "gui/src/PageCompleted.h"
#include "gui/src/PageDevice.h"
#include "gui/src/PageReview.h"
#include "gui/src/PageSave.h"
#include "gui/src/PageTypeBrand.h"
#include "gui/src/SaveController.h"
#include "gui/src/PageScan.h"
#include "gui/src/PageWelcome.h"
#include "gui/src/ScanController.h"
#include "gui/src/WindowMain.h"
#include "gui/wxutils/src/TransparentButton.h"
#include "gui/wxutils/src/TransparentText.h"
#include "gui/wxutils/src/WindowFit.h"
#include "recovery/linux/tests/KNControllerTesting.h"
#include "recovery/src/KNApp/EDataTypeCategory.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanThread.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace KNControllerTesting;

namespace {

class PageListener : public KNControllerEventHandler {
public:
    std::vector<std::string> FCalls;
    int FTicks = 0;
    void oemChanged() override { }
    void translationChanged() override { }
    void configurationChanged() override { }
    void event(const std::string&) override { }
    void controllerTick() override { }
    void pageChanging(int oldPage, int newPage) override
    {
        FCalls.push_back("changing " + std::to_string(oldPage) + ">" + std::to_string(newPage));
    }
    void pageChanged(int newPage, int oldPage) override
    {
        FCalls.push_back("changed " + std::to_string(oldPage) + ">" + std::to_string(newPage));
    }
    void tick() override { ++FTicks; }
};

class KNControllerTest : public ControllerTest {
protected:
    std::string base(const std::function<void(OEM::Group&)>& change = [](OEM::Group&) {})
    {
        return changedBase(change);
    }
};

std::string label(wxWindow* window) { return window->GetLabel().utf8_string(); }

/// Ticks the controller as its timer would until the condition holds (one minute at most).
bool tickUntil(KNController& controller, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        controller.tick();
        WXTesting::pump();
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST_F(KNControllerTest, NextAndPreviousWalkThePagesWithTheListenersTold)
{
    TestKNController controller(base());
    WindowMain& window = *controller.mainWindow();
    PageListener listener;
    ASSERT_EQ(controller.currentPage(), 0);
    EXPECT_NE(dynamic_cast<PageWelcome*>(controller.page()), nullptr);
    EXPECT_FALSE(window.buttonPrevious()->IsShown()) << "page 0 has no Previous";
    EXPECT_EQ(label(window.labelStep()), "");
    EXPECT_EQ(label(window.labelNextFinish()), "Next");
    EXPECT_EQ(window.GetTitle().utf8_string(), "KN5 Photo and File Recovery");

    // Previous keeps its room while hidden: Next stays where it is on every page.
    const int nextX = window.buttonNext()->GetPosition().x;
    const auto forward = [&](int to) {
        for (int page = controller.currentPage() + 1; page <= to; ++page) {
            controller.nextPage();
            ASSERT_EQ(controller.currentPage(), page);
            if (page == 4) {
                // The scan page lets the wizard on once its scan (here of no device) has ended.
                auto* scanPage = dynamic_cast<PageScan*>(controller.page());
                ASSERT_NE(scanPage, nullptr);
                // The scan starts once the device page's rescan has been listed.
                ASSERT_TRUE(tickUntil(controller, [&] {
                    controller.processIdle();
                    return scanPage->driver() != nullptr;
                }));
                ASSERT_TRUE(tickUntil(controller, [&] { return scanPage->driver()->isScanEnded(); }));
            } else if (page == 5) {
                // The save page (of nothing kept) likewise once its run has ended.
                auto* savePage = dynamic_cast<PageSave*>(controller.page());
                ASSERT_NE(savePage, nullptr);
                controller.processIdle();
                ASSERT_NE(savePage->driver(), nullptr);
                ASSERT_TRUE(tickUntil(controller, [&] { return savePage->driver()->isFinished(); }));
            } else if (page == 6) {
                EXPECT_NE(dynamic_cast<PageCompleted*>(controller.page()), nullptr);
            } else {
                const wxWindowID ids[] = { 0, PageTypeBrand::PageId, PageDevice::PageId, PageReview::PageId };
                EXPECT_EQ(controller.page()->GetId(), ids[page]);
            }
            EXPECT_TRUE(window.buttonPrevious()->IsShown());
            EXPECT_EQ(window.buttonPrevious()->IsEnabled(), page < 5) << "page " << page;
            EXPECT_EQ(label(window.labelStep()), "Step " + std::to_string(page));
            EXPECT_EQ(window.buttonNext()->GetPosition().x, nextX) << "page " << page;
            EXPECT_EQ(window.pageSizer()->GetItemCount(), 1u) << "the old page left the sizer";
        }
    };
    forward(4);
    for (int page = 3; page >= 0; --page) {
        if (page == 3)
            controller.FAnswers.push_back(wxYES); // discard the results of the scan page
        controller.previousPage();
        ASSERT_EQ(controller.currentPage(), page);
    }
    controller.previousPage();
    EXPECT_EQ(controller.currentPage(), 0) << "nothing before page 0";
    EXPECT_EQ(label(window.labelNextFinish()), "Next");
    forward(6);
    EXPECT_EQ(label(window.labelNextFinish()), "Finish");
    EXPECT_EQ(label(window.labelPageName()), "Done");
    controller.previousPage();
    EXPECT_EQ(controller.currentPage(), 6) << "the saved run is not left backwards";

    ASSERT_EQ(listener.FCalls.size(), 28u);
    EXPECT_EQ(listener.FCalls[0], "changing 0>1");
    EXPECT_EQ(listener.FCalls[1], "changed 0>1");
    EXPECT_EQ(listener.FCalls[15], "changed 1>0");
    EXPECT_EQ(listener.FCalls[27], "changed 5>6");
    listener.FCalls.clear();
    controller.showPage(6);
    EXPECT_TRUE(listener.FCalls.empty()) << "the current page is not shown again";
}

TEST_F(KNControllerTest, DeferredStartActionsRunOnceOnTheNextIdlePass)
{
    TestKNController controller(base());
    PageListener listener;
    controller.showPage(2);
    EXPECT_TRUE(controller.deviceRescanPending());
    controller.showPage(4);
    EXPECT_TRUE(controller.scanStartPending());
    controller.showPage(5);
    EXPECT_TRUE(controller.saveStartPending());
    // Each idle event of the application reaches the controller twice; the flags make the
    // actions run once.
    controller.processIdle();
    EXPECT_FALSE(controller.deviceRescanPending());
    EXPECT_FALSE(controller.saveStartPending());
    // The scan waits while the rescan has the engine.
    EXPECT_EQ(controller.scanStartPending(), controller.isDeviceRescanRunning());
    ASSERT_TRUE(tickUntil(controller, [&] { return !controller.isDeviceRescanRunning(); }));
    const int ticks = listener.FTicks;
    controller.processIdle();
    EXPECT_FALSE(controller.scanStartPending());
    controller.processIdle();
    EXPECT_EQ(listener.FTicks, ticks + 2);
    EXPECT_FALSE(controller.isBusy()) << "the placeholder pages start no scan and no save";
}

TEST_F(KNControllerTest, CustomerNameEnablesNextOnlyAsOneFolderName)
{
    TestKNController controller(base(
        [](OEM::Group& root) { replaceValue(root, "Settings", "CustomerNameEnabled", OEM::Variant(true)); }));
    WindowMain& window = *controller.mainWindow();
    auto* page = dynamic_cast<PageWelcome*>(controller.page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->customerField()->IsShown());
    EXPECT_FALSE(window.buttonNext()->IsEnabled()) << "no name yet";
    const std::string defaultFolder = controller.getDefaultSaveDirectory();

    page->customerField()->SetValue("  Smith  ");
    EXPECT_TRUE(window.buttonNext()->IsEnabled());
    EXPECT_EQ(controller.getSaveDirectory(), defaultFolder + "/  Smith")
        << "trailing blanks go, leading stay";

    // clang-format off
    struct Case { const char* text; };
    const Case refused[] = { {".."}, {"a/b"}, {"."}, {"   "}, {"../x"} };
    // clang-format on
    for (const Case& c : refused) {
        page->customerField()->SetValue(c.text);
        EXPECT_FALSE(window.buttonNext()->IsEnabled()) << c.text;
        EXPECT_EQ(controller.getCustomerName(), "") << c.text << " is not stored";
        EXPECT_EQ(controller.getSaveDirectory().find(c.text), std::string::npos) << c.text;
    }

    // A new visit has an empty field; the stored name stays what was last usable.
    page->customerField()->SetValue("Jones");
    controller.showPage(1);
    controller.showPage(0);
    page = dynamic_cast<PageWelcome*>(controller.page());
    EXPECT_EQ(page->customerField()->GetValue(), "");
    EXPECT_FALSE(window.buttonNext()->IsEnabled());
    EXPECT_EQ(controller.getSaveDirectory(), defaultFolder + "/Jones");
}

TEST_F(KNControllerTest, CustomerRowHiddenAndNextOnWhenTheOEMSaysNo)
{
    TestKNController controller(base());
    auto* page = dynamic_cast<PageWelcome*>(controller.page());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->customerField()->IsShown());
    EXPECT_TRUE(controller.mainWindow()->buttonNext()->IsEnabled());
}

// What confirmed options run again only sets properties: the same windows stay.
TEST_F(KNControllerTest, TheLookAppliedAgainAddsNoWindows)
{
    TestKNController controller(base());
    WindowMain& window = *controller.mainWindow();
    std::function<size_t(wxWindow*)> count = [&](wxWindow* parent) {
        size_t n = 1;
        for (wxWindow* child : parent->GetChildren())
            n += count(child);
        return n;
    };
    const size_t before = count(&window);
    window.applyConfirmedOptions();
    window.applyConfirmedOptions();
    EXPECT_EQ(count(&window), before);
    EXPECT_EQ(window.pageSizer()->GetItemCount(), 1u);
}

TEST_F(KNControllerTest, LayoutTypeTwoMovesEachToolGroupOnceIntoTheFooter)
{
    TestKNController controller(base([](OEM::Group& root) {
        replaceValue(root, "Settings", "WindowLayoutType", OEM::Variant(int32_t(2)));
    }));
    WindowMain& window = *controller.mainWindow();
    window.updateLayout();
    window.updateLayout();
    EXPECT_EQ(window.toolGroups()->GetItemCount(), 0u);
    ASSERT_EQ(window.footerGroups()->GetItemCount(), 4u);
    std::vector<wxWindow*> buttons;
    for (wxSizerItem* group : window.footerGroups()->GetChildren()) {
        ASSERT_TRUE(group->IsSizer());
        ASSERT_EQ(group->GetSizer()->GetItemCount(), 2u);
        buttons.push_back(group->GetSizer()->GetItem(size_t(0))->GetWindow());
    }
    const std::vector<wxWindow*> expected { window.buttonOptions(), window.buttonTSL(), window.buttonAbout(),
        window.buttonHelp() };
    EXPECT_EQ(buttons, expected);
    for (wxWindow* button : buttons)
        EXPECT_EQ(button->GetParent()->GetId(), WindowMain::ID_FOOTER_AREA);
    EXPECT_FALSE(window.buttonTSL()->IsShown()) << "no diagnostics program beside the test program";
    EXPECT_FALSE(controller.getShowAllDevices());
}

TEST_F(KNControllerTest, OptionsHotkeysAndRecordersWithoutARecorder)
{
    TestKNController controller(base());
    EXPECT_FALSE(controller.hotkeys().empty());
    EXPECT_EQ(controller.getRecorderCount(), 0u);
    EXPECT_EQ(controller.findRecorder("any"), nullptr);
    // libburn starts here, so discs could be burned; the list is empty without an optical drive.
    EXPECT_TRUE(DiscRec::Manager::isRecordingSupported());
    ASSERT_NE(controller.discRecording(), nullptr);
    EXPECT_THROW((void)controller.discRecording()->getDeviceAt(0), std::out_of_range);
}

TEST_F(KNControllerTest, CentreWindowKeepsTheSize)
{
    TestKNController controller(base());
    controller.mainWindow()->SetSize(100, 100, 800, 600);
    wxFrame other(nullptr, wxID_ANY, "other", wxPoint(0, 0), wxSize(400, 300));
    controller.centerWindow(&other);
    EXPECT_EQ(other.GetPosition(), wxPoint(300, 250));
    EXPECT_EQ(other.GetSize(), wxSize(400, 300));
}

// A running scan, also a paused one, keeps the window open against a close that may be
// refused when the user answers No to stopping it; a close that cannot be refused stops the
// scan without asking and waits for it.
TEST_F(KNControllerTest, AScanKeepsTheWindowOpenUntilTheCloseCannotBeRefused)
{
    TestKNController controller(base());
    const std::string image = FScratch / "picture.img";
    {
        std::ifstream in(
            std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/png_rgb8_64x48.png", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(64 * 1024, '\0');
        std::ofstream(image, std::ios::binary) << bytes;
    }
    ASSERT_NE(KNApp::KNBaseController::findDeviceRescan(image), nullptr);
    KNApp::KNBaseController::setSelectedDevice(image);
    KNApp::WorkDirectories& work = controller.workDirectories();
    work.setTemporaryFolder(FScratch / "tmp");
    work.initVolumeList({ { { Files::volumePathOf(FScratch / "tmp") }, true } });
    for (int32_t category = KNApp::dtcImage; category <= KNApp::dtcOther; ++category)
        KNApp::KNBaseController::setDataTypeCategoryEnabled(category, true);
    controller.applyEnabledDataTypeCategories();
    controller.setScanMode(KNApp::smContentOverlapping);
    controller.FPausedScans = true;

    controller.startScan();
    ASSERT_TRUE(controller.isScanRunning());
    WindowMain* window = controller.mainWindow();
    window->updateButtons();
    EXPECT_TRUE(window->buttonOptions()->IsEnabled()) << "a paused scan allows the options";
    controller.FAnswers = { wxNO };
    EXPECT_FALSE(window->Close(false));
    WXTesting::pump();
    ASSERT_EQ(controller.mainWindow(), window) << "the close was refused";
    EXPECT_EQ(controller.FAsked,
        std::vector<std::string> { controller.text("WindowMain.CloseStopsScanMessage").utf8_string() });
    EXPECT_TRUE(controller.isScanRunning());

    window->Close(true);
    EXPECT_EQ(controller.FAsked.size(), 1u) << "a close that cannot be refused asks nothing";
    WXTesting::pump();
    EXPECT_EQ(controller.mainWindow(), nullptr);
    EXPECT_FALSE(controller.isScanRunning()) << "the scan was stopped and waited for";
    EXPECT_EQ(controller.scanResult()->getErrorCode(), ErrorCodes::resCancelled);
}

// Every key the list names as required: taken out of the product file, the start check names it.
TEST(KNRequiredKeysTest, EachMissingKeyIsNamed)
{
    OEM::File oem;
    Files::File in(KN5_OEM_FILE);
    ASSERT_TRUE(in.open(false));
    ASSERT_TRUE(oem.read(in));
    ASSERT_EQ(KNRequiredKeys::firstMissing(oem.root()), "");
    ASSERT_GT(KNRequiredKeys::keys().size(), 150u);
    for (const KNRequiredKeys::Key& key : KNRequiredKeys::keys()) {
        OEM::Group root(oem.root());
        const std::string path = key.FPath;
        const size_t slash = path.rfind('/');
        OEM::Group& parent = slash == std::string::npos ? root : root.group(path.substr(0, slash));
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (std::string(key.FType) == "group")
            parent.removeGroup(name);
        else
            parent.removeValue(name);
        EXPECT_EQ(KNRequiredKeys::firstMissing(root), path);
    }
}

TEST(WindowMainTest, HelpOpensAddressesAndFilesOfTheResourceFolderOnly)
{
    ScratchFolder scratch;
    const std::string resources = scratch / "res";
    fs::create_directories(resources + "/help");
    std::ofstream(resources + "/help/index.html") << "<html></html>";
    std::ofstream(resources + "/tool") << "#!/bin/sh\n";
    fs::permissions(resources + "/tool", fs::perms::owner_all);
    std::ofstream(scratch / "outside.html") << "<html></html>";
    // clang-format off
    struct Case { std::string address; std::string target; };
    const Case cases[] = {
        { "https://www.korvane.example/kn5/help/", "https://www.korvane.example/kn5/help/" },  // unchanged, slashes too
        { "HTTP://host/a/b", "HTTP://host/a/b" },
        { "mailto:support@korvane.example", "mailto:support@korvane.example" },
        { "help/index.html", resources + "/help/index.html" },
        { "javascript:alert(1)", "" },
        { "file:///etc/passwd", "" },
        { "../outside.html", "" },                       // a file outside the resource folder
        { scratch / "outside.html", "" },
        { "tool", "" },                                  // a program is never started
        { "help", "" },                                  // a folder
        { "help/missing.html", "" },
        { "", "" },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(WindowMain::helpTarget(c.address, resources), c.target) << c.address;
    EXPECT_EQ(WindowMain::helpTarget("help/index.html", ""), "") << "no resource folder, no files";
}

TEST(KNControllerTSLTest, TheDiagnosticsProgramComesFromTheProgramFolderOnly)
{
    ScratchFolder scratch;
    const std::string program = scratch / "bin";
    fs::create_directories(program);
    auto make = [](const std::string& path, fs::perms perms) {
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, perms);
    };
    make(program + "/TSL", fs::perms::owner_all);
    make(program + "/TSLPlain", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(program + "/TSLFolder");
    // clang-format off
    struct Case { std::string folder; std::string name; std::string found; };
    const Case cases[] = {
        { program, "TSL", program + "/TSL" },
        { program, "TSLPlain", "" },          // not executable
        { program, "TSLFolder", "" },         // not a file
        { program, "Missing", "" },
        { program, "../bin/TSL", "" },        // one name of the folder, no path
        { scratch / "elsewhere", "TSL", "" },
        { "", "TSL", "" },
        { program, "", "" },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(KNController::findTSLExecutable(c.folder, c.name), c.found) << c.folder << " " << c.name;
}

TEST_F(KNControllerTest, NextOnTheLastPageClosesTheWindowAndLeavesThePage)
{
    TestKNController controller(base());
    controller.showPage(6);
    controller.nextPage();
    WXTesting::pump();
    EXPECT_EQ(controller.mainWindow(), nullptr);
    EXPECT_EQ(controller.page(), nullptr);
    EXPECT_EQ(controller.currentPage(), -1);
    EXPECT_EQ(controller.getDefaultConfigInt("Windows/WindowMain/W", 0), 800) << "the place is stored";
}

// The desktop's opener that finds no program for the folder (xdg-open ends with 3): "Open
// folder" says so instead of doing nothing; an opener that opened it (exit 0) asks nothing.
TEST_F(KNControllerTest, OpenFolderSaysWhenNothingCouldOpenIt)
{
    const std::string bin = FScratch / "bin";
    fs::create_directories(bin);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    TestKNController controller(base());
    KNApp::KNBaseController::setSaveDirectory(FScratch / "save");
    fs::create_directories(controller.getTargetDirectory(KNApp::dtcNone));
    // A spare answer: a wrong question must not open a real window and wait.
    controller.FAnswers = { wxOK, wxOK };
    for (const int code : { 0, 3 }) {
        SCOPED_TRACE(code);
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << bin << "/opened'\nexit "
                                         << code << "\n";
        fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
        fs::remove(bin + "/opened");
        controller.openResultFolder();
        ASSERT_TRUE(tickUntil(controller, [&] { return fs::exists(bin + "/opened"); }));
    }
    ASSERT_TRUE(tickUntil(controller, [&] { return !controller.FAsked.empty(); }));
    ASSERT_EQ(controller.FAsked.size(), 1u) << "only the opener that failed is told of";
    EXPECT_NE(controller.FAsked[0].find("No program was found to show the folder"), std::string::npos)
        << controller.FAsked[0];
    setenv("PATH", oldPath.c_str(), 1);
}

// Under a window manager the frame gets its size some time after it is shown, so the texts may
// be laid out while the window's panels still have their first few pixels. The product name
// must not stay wrapped to that width (a column of letters that pushes the page out of the
// window): once the window has its size, the top band is a band again and the page has its room.
TEST_F(KNControllerTest, TheProductNameFitsTheBandOnceTheWindowHasItsSize)
{
    TestKNController controller(base());
    WindowMain& window = *controller.mainWindow();
    WXTesting::pump();
    wxWindow* root = window.FindWindow(WindowMain::ID_ROOT);
    wxWindow* top = window.FindWindow(WindowMain::ID_TOP_AREA);
    ASSERT_TRUE(root && top);
    root->SetSize(20, 20);
    window.updateTexts();
    WXTesting::pump();
    window.SendSizeEvent();
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return root->GetSize().GetWidth() > 700; }));
    WXTesting::pump();
    EXPECT_LE(top->GetSize().GetHeight(), 110);
    EXPECT_GE(window.pageArea()->GetSize().GetHeight(), 300);
    wxWindow* name = nullptr;
    for (wxWindow* child : top->GetChildren())
        if (child->GetLabel() == "KN5 File Recovery")
            name = child;
    ASSERT_NE(name, nullptr);
    EXPECT_GE(name->GetSize().GetWidth(), name->GetBestSize().GetWidth() / 2) << "wrapped to a column";
}

namespace {

// KN5's main window shown and settled on the server, under openbox where the parameter says so.
class KNControllerPlaceTest : public KNControllerTest, public testing::WithParamInterface<bool> {
protected:
    std::unique_ptr<AppGUITesting::WindowManager> FWindowManager;
    std::unique_ptr<TestKNController> FController;
    ShownWindowTesting::ServerPlace FPlace;

    void SetUp() override
    {
        KNControllerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (const std::string reason = AppGUITesting::startWindowManager(GetParam(), FWindowManager);
            !reason.empty())
            GTEST_SKIP() << reason;
        FController = std::make_unique<TestKNController>(base());
        FController->mainWindow()->Show();
        ASSERT_TRUE(ShownWindowTesting::settledPlace(*FController->mainWindow(), FPlace));
    }

    void TearDown() override
    {
        FController.reset();
        FWindowManager.reset();
        KNControllerTest::TearDown();
    }
};
// A suite of its own: a window shown in the process after its window manager has gone is not
// mapped, so each suite runs without one first.
class KNControllerScreenTest : public KNControllerPlaceTest { };

// The shown message, the window whose modal loop runs.
MessageWindow* shownMessage()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* message = dynamic_cast<MessageWindow*>(window); message && message->IsModal())
            return message;
    return nullptr;
}

} // namespace

// Messages as the pages ask for them, on the application's top window (the first window made,
// the start picture where there is one): centred on KN5's own window wherever it was moved,
// with the start picture still shown and once it is gone, with and without a window manager.
TEST_P(KNControllerPlaceTest, MessagesAreCentredOnTheMainWindowWhereverItIs)
{
    TestKNController& controller = *FController;
    WindowMain& main = *controller.mainWindow();
    ShownWindowTesting::ServerPlace& place = FPlace;
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const wxSize size = main.GetSize();
    const std::string id = ShownWindowTesting::xWindowOf(main.GetTitle());
    ASSERT_FALSE(id.empty()) << "the main window is not on the server";
    for (const wxPoint at : { wxPoint(0, 0),
             wxPoint(screen.GetRight() + 1 - size.x, screen.GetBottom() + 1 - size.y), wxPoint(90, 50) }) {
        // Moved on the server, as a user drags it: the program learns the place from there.
        ASSERT_TRUE(WXTesting::runQuietly(
            "xdotool windowmove --sync " + id + " " + std::to_string(at.x) + " " + std::to_string(at.y)));
        ASSERT_TRUE(ShownWindowTesting::settledPlace(main, place));
        WXTesting::pump();
        const std::string shot = "message-at-" + std::to_string(at.x) + "-" + std::to_string(at.y);
        wxTheApp->CallAfter([&] {
            MessageWindow* message = nullptr;
            WXTesting::pumpUntil([&] { return (message = shownMessage()) && message->IsShownOnScreen(); });
            ASSERT_NE(message, nullptr) << "no message came up";
            EXPECT_EQ(wxGetTopLevelParent(message->GetParent()), &main) << shot;
            EXPECT_TRUE(ShownWindowTesting::whole(*message, shot));
            message->EndModal(wxID_ABORT);
        });
        EXPECT_EQ(controller.showMessage("The image file cannot be opened: it is not there any more.",
                      "File not opened", wxOK, wxTheApp->GetTopWindow()),
            wxID_ABORT);
    }
}

// Windows that size themselves are kept whole on the screen: GTK's file chooser, which asks for
// more than a 1024x768 screen has (without a window manager nothing else would bring its buttons
// back), and a window that asks for more than the screen's work area.
TEST_P(KNControllerScreenTest, WindowsThatSizeThemselvesAreKeptWholeOnTheScreen)
{
    TestKNController& controller = *FController;
    WindowMain& main = *controller.mainWindow();
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const wxRect area = wxDisplay(0u).GetClientArea();
    // The window's place on the server once it stays put between two looks and is whole on
    // the screen; the last place seen when that does not come.
    const auto wholeOnScreen = [&](const std::string& title, ShownWindowTesting::ServerPlace& shown) {
        ShownWindowTesting::ServerPlace last;
        bool haveLast = false;
        const bool whole = WXTesting::pumpUntil(
            [&] {
                if (!ShownWindowTesting::serverPlace(ShownWindowTesting::xWindowOf(title), shown))
                    return false;
                const bool same = haveLast && shown == last;
                last = shown;
                haveLast = true;
                return same && shown.FClient.width > 0 && screen.Contains(shown.outer());
            },
            30);
        if (!whole)
            ShownWindowTesting::keepScreen(title);
        return whole;
    };

    {
        const std::string title = "Save the drive as an image file";
        wxFileDialog chooser(&main, title, wxEmptyString, "Backup.IMG",
            "Image files (*.img;*.IMG)|*.img;*.IMG", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        wxTheApp->CallAfter([&] {
            ShownWindowTesting::ServerPlace shown;
            EXPECT_TRUE(wholeOnScreen(title, shown))
                << "GTK's file chooser is at " << ShownWindowTesting::describe(shown.outer())
                << " on the screen " << ShownWindowTesting::describe(screen);
            chooser.EndModal(wxID_CANCEL);
        });
        EXPECT_EQ(controller.showFileDialog(chooser), wxID_CANCEL);
    }
    {
        // GTK's folder chooser at the size it kept from an earlier use on a larger screen (in the
        // tests' memory settings), more than this screen holds.
        using SettingsNew = void* (*)(const char*);
        using SettingsSet = int (*)(void*, const char*, const char*, ...);
        using Unref = void (*)(void*);
        auto settingsNew = reinterpret_cast<SettingsNew>(dlsym(RTLD_DEFAULT, "g_settings_new"));
        auto settingsSet = reinterpret_cast<SettingsSet>(dlsym(RTLD_DEFAULT, "g_settings_set"));
        auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "g_object_unref"));
        ASSERT_TRUE(settingsNew && settingsSet && unref);
        void* chooserSettings = settingsNew("org.gtk.Settings.FileChooser");
        ASSERT_NE(chooserSettings, nullptr);
        EXPECT_TRUE(settingsSet(chooserSettings, "window-size", "(ii)", screen.width + 296, screen.height + 222));
        unref(chooserSettings);
        const std::string title = "Choose the save folder";
        struct Opened : wxModalDialogHook {
            wxDialog* FDialog = nullptr;
            int Enter(wxDialog* dialog) override
            {
                FDialog = dialog;
                return wxID_NONE;
            }
            void Exit(wxDialog*) override { }
        } opened;
        opened.Register();
        wxTheApp->CallAfter([&] {
            ShownWindowTesting::ServerPlace shown;
            EXPECT_TRUE(wholeOnScreen(title, shown))
                << "GTK's folder chooser is at " << ShownWindowTesting::describe(shown.outer())
                << " on the screen " << ShownWindowTesting::describe(screen);
            ASSERT_NE(opened.FDialog, nullptr) << "no folder chooser";
            opened.FDialog->EndModal(wxID_CANCEL);
        });
        EXPECT_EQ(controller.chooseFolder(title, FScratch.path().string(), &main), wxString());
        opened.Unregister();
    }
    {
        const std::string title = "Larger than the screen";
        wxDialog dialog(&main, wxID_ANY, title, wxPoint(area.x - 36, area.y - 27),
            wxSize(area.width + 72, area.height + 54), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
        WXUtils::keepOnScreen(dialog);
        dialog.Show();
        ShownWindowTesting::ServerPlace shown;
        EXPECT_TRUE(wholeOnScreen(title, shown)) << "at " << ShownWindowTesting::describe(shown.outer())
                                                 << " on the screen " << ShownWindowTesting::describe(screen);
        EXPECT_LE(shown.outer().width, area.width);
        EXPECT_LE(shown.outer().height, area.height);
        dialog.Hide();
    }
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, KNControllerPlaceTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "UnderOpenbox" : "WithoutWindowManager";
    });
INSTANTIATE_TEST_SUITE_P(
    WindowManagers, KNControllerScreenTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "UnderOpenbox" : "WithoutWindowManager";
    });
