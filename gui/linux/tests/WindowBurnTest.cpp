// The burn window, its recorder list and the burn variables: recorders as the drives report
// them (in memory, or files standing in for drives through the drive library), and the window
// under the tests' Xvfb driven by xdotool: its labels whole and readable, Start only with one row chosen, a burn of saved files to its end
// with the window closing itself, the close box refused while a disc is written, Cancel during a burn, a
// refused start, the progress bar on screen and the grid repainted only when a recorder's medium changed.
#include "discrec/src/WindowBurn.h"

#include "discrec/src/DiscRec/Drives.h"
#include "discrec/src/DiscRec/Manager.h"
#include "discrec/src/DiscRec/RecordingState.h"
#include "discrec/tests/FakeDrives.h"
#include "foundation/tests/LogCapture.h"
#include "gui/linux/tests/DialogDriver.h"
#include "gui/linux/tests/KN5ProgramFixture.h"
#include "gui/linux/tests/ShownWindowTesting.h"
#include "gui/linux/tests/TestKNController.h"
#include "gui/linux/tests/WindowsTesting.h"
#include "gui/src/RecorderInfo.h"
#include "gui/wxutils/src/TransparentText.h"
#include "recovery/linux/tests/KNControllerTesting.h"

#include <wx/bmpbuttn.h>
#include <wx/grid.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

using namespace KNControllerTesting;
using DiscRecTest::FakeDrives;
using State = BurnController::EState;

namespace {

// ---- recorder variables ----

DiscRec::DriveIdentity writer(const std::string& address, std::vector<std::string> mountPoints)
{
    DiscRec::DriveIdentity identity;
    identity.FAddress = address;
    identity.FVendorID = "VENDOR";
    identity.FProductID = "BD WRITER " + address;
    identity.FProductRevision = "2.10";
    identity.FVolumeName = "PHOTOS";
    identity.FVolumePathNames = std::move(mountPoints);
    identity.FProfiles = { 0x08, 0x09, 0x0A, 0x10, 0x11, 0x41, 0x43 };
    identity.FOpened = true;
    return identity;
}

TEST(RecorderInfoTest, VariablesOfTheRecorderItsMountPointsAndItsMedium)
{
    auto drives = std::make_shared<FakeDrives>();
    drives->setDrives({ writer("r3", { "/media/a", "/media/b c", "/media/d" }), writer("r0", {}) });
    drives->insert(DiscRecTest::blankDisc(1000, 0x41), "r3");
    drives->insert(DiscRecTest::emptyTray(), "r0");
    DiscRec::Manager manager(drives);
    manager.rescanDevices();

    RecorderInfo three(&manager, "r3");
    EXPECT_TRUE(three.variables().variables().empty()) << "nothing before the first refresh";
    three.refresh();
    const std::map<std::string, std::string> expected { { "ID", "r3" }, { "ProductID", "BD WRITER r3" },
        { "VendorID", "VENDOR" }, { "ProductRevision", "2.10" }, { "VolumeName", "PHOTOS" },
        { "MountPoint0", "/media/a" }, { "MountPoint1", "/media/b c" }, { "MountPoint2", "/media/d" },
        { "MountPoints", "/media/a /media/b c /media/d" }, { "MediaLoadState", "LoadedBlank" },
        { "MediaType", "BDR" } };
    EXPECT_EQ(three.variables().variables(), expected);

    RecorderInfo none(&manager, "r0");
    none.refresh();
    EXPECT_EQ(none.variables().get("MountPoints"), "");
    EXPECT_FALSE(none.variables().has("MountPoint0"));
    EXPECT_EQ(none.variables().get("MediaLoadState"), "NoMedia");

    // The recorder goes: the row keeps its last texts and the refresh says why each time.
    drives->setDrives({ writer("r0", {}) });
    manager.rescanDevices();
    EXPECT_EQ(three.getDevice(), nullptr);
    LogTest::LogCapture log;
    three.refresh();
    three.refresh();
    EXPECT_EQ(three.variables().variables(), expected);
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& line) {
                      return line.find("(error)") != std::string::npos
                          && line.find("this=[RecorderInfo: ID=r3]: no device for id r3")
                          != std::string::npos;
                  }),
        2)
        << testing::PrintToString(lines);
}

// ---- burn variables ----

class NoUI : public BurnUI {
public:
    void stateChanged(State) override { }
    void writeProgress(int32_t) override { }
    void mediaTooSmall(uint64_t) override { }
};

TEST(BurnVariablesTest, RemainingDiscsAreThePendingBytesPerDiscRoundedUp)
{
    struct Case {
        std::vector<uint64_t> sizes;
        std::string cds, dvds;
    };
    const Case cases[] = {
        { {}, "0", "0" },
        { { 1 }, "1", "1" },
        { { 681984000 }, "1", "1" },
        { { 681984000, 1 }, "2", "1" },
        { { 4700372992 }, "7", "1" },
        { { 4700372992, 1 }, "7", "2" },
        { { 4700372992, 4700372992, 4700372992 }, "21", "3" },
    };
    NoUI ui;
    for (const Case& c : cases) {
        std::deque<BurnController::PendingFile> files;
        uint64_t total = 0;
        for (uint64_t size : c.sizes) {
            files.push_back({ "/nowhere/f" + std::to_string(files.size()), "Pictures", size, false });
            total += size;
        }
        BurnController controller(ui, std::move(files), std::make_shared<FakeDrives>());
        Translation::VariableSet variables;
        WindowBurn::burnVariables(controller, variables);
        EXPECT_EQ(variables.get("RemainingCD"), c.cds) << total;
        EXPECT_EQ(variables.get("RemainingDVD"), c.dvds) << total;
        EXPECT_EQ(variables.get("PendingSize"), std::to_string(total));
        EXPECT_EQ(variables.get("TotalCount"), std::to_string(c.sizes.size()));
        EXPECT_EQ(variables.get("ErrorCode"), "resOK");
        EXPECT_EQ(variables.variables().size(), 11u);
    }
}

// ---- the window ----

/// The screen's pixel is within tolerance of the colour (false off the screen).
bool looks(const wxImage& shot, int x, int y, const wxColour& colour, int tolerance)
{
    const wxColour found = WXTesting::pixel(shot, x, y);
    return found.IsOk() && WXTesting::near(found, colour, tolerance);
}

std::string rgb(const wxImage& shot, int x, int y)
{
    const wxColour found = WXTesting::pixel(shot, x, y);
    return found.IsOk() ? testing::PrintToString(found) : "(off the screen)";
}

// Writes report half the disc written, then wait like the fake's held writes.
class HalfWayDrives : public FakeDrives {
public:
    ErrorCodes::EResult write(
        const std::string& address, DiscRec::Image& image, DiscRec::RecordingEventHandler* handler) override
    {
        if (handler)
            handler->progress({ DiscRec::Writing, 0.5f });
        return FakeDrives::write(address, image, handler);
    }
};

class BurnKNController : public TestKNController {
public:
    using TestKNController::TestKNController;
    void useDrives(std::shared_ptr<DiscRec::Drives> drives)
    {
        FDiscRecording = std::make_unique<DiscRec::Manager>(std::move(drives));
        rebuildRecorderList();
    }
};

class TestWindowBurn : public WindowBurn {
public:
    TestWindowBurn(wxWindow* parent, std::deque<BurnController::PendingFile> files,
        std::shared_ptr<DiscRec::Drives> drives)
        : WindowBurn(parent, "WindowBurn", wxSize(500, 300))
        , FFiles(std::move(files))
        , FDrives(std::move(drives))
    {
    }
    std::unique_ptr<BurnController> createController() override
    {
        return std::make_unique<BurnController>(*this, FFiles, FDrives);
    }
    void repaintRecorders() override
    {
        ++FRepaints;
        WindowBurn::repaintRecorders();
    }
    std::deque<BurnController::PendingFile> FFiles;
    std::shared_ptr<DiscRec::Drives> FDrives;
    std::atomic<int> FRepaints = 0;
};

class WindowBurnTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        if (IsSkipped())
            return;
        std::string missing;
        if (!WXTesting::havePrograms({ "xdotool", "import" }, missing))
            GTEST_SKIP() << missing << " is not installed (packages xdotool, imagemagick)";
    }

    std::deque<BurnController::PendingFile> savedFiles()
    {
        std::deque<BurnController::PendingFile> files;
        int index = 0;
        for (const char* folder : { "Pictures", "Music" }) {
            const std::string path = FScratch / ("saved" + std::to_string(++index) + ".bin");
            std::ofstream(path, std::ios::binary) << std::string(5000 * index, char('a' + index));
            files.push_back({ path, folder, uint64_t(5000 * index), false });
        }
        return files;
    }

    /// Runs the window; once it is on screen, act gets it on the GUI thread inside its loop.
    bool runWindow(TestWindowBurn& window, const std::function<void(TestWindowBurn&)>& act)
    {
        FDriver.setWindow(&window);
        window.CallAfter([&] {
            if (!WXTesting::pumpUntil([&] { return window.IsShownOnScreen(); })) {
                ADD_FAILURE() << "the window did not come up";
                window.EndModal(-1);
                return;
            }
            WindowsTesting::runLoopFor(50);
            act(window);
        });
        const bool completed = window.run();
        FDriver.join();
        FDriver.setWindow(nullptr);
        EXPECT_FALSE(FDriver.FFailed) << "an xdotool step failed";
        return completed;
    }

    /// The centre of the grid's first row on the screen.
    static std::string firstRow(const TestWindowBurn& window)
    {
        wxGrid* grid = window.recorderGrid();
        const wxRect cell = grid->CellToRect(0, 0);
        const wxPoint centre = grid->GetGridWindow()->ClientToScreen(wxPoint(
            cell.x + std::min(cell.width, grid->GetClientSize().GetWidth()) / 2, cell.y + cell.height / 2));
        return at(centre);
    }
    static void click(const std::string& where)
    {
        EXPECT_TRUE(AppGUITesting::run("xdotool mousemove " + where + " click 1"));
    }
    static void click(const wxWindow* window) { click(WindowsTesting::centreOf(window)); }
    /// A step that must hold inside the window's loop; when it does not, the window ends.
    static bool require(bool holds, TestWindowBurn& window, const char* what)
    {
        if (!holds) {
            ADD_FAILURE() << what;
            window.EndModal(-1);
        }
        return holds;
    }
    /// Chooses the first recorder and presses Start.
    static bool startOnFirstRow(TestWindowBurn& window)
    {
        click(firstRow(window));
        if (!require(WXTesting::pumpUntil([&] { return window.startButton()->IsEnabled(); }), window,
                "Start did not come on"))
            return false;
        click(window.startButton());
        return true;
    }

    Driver FDriver;
};

TEST_F(WindowBurnTest, StartWaitsForOneChosenRecorderAndCancelWhileIdleClosesWithoutAMessage)
{
    for (const bool withRecorder : { false, true }) {
        SCOPED_TRACE(withRecorder ? "one recorder" : "no recorder");
        BurnKNController controller(changedBase([](OEM::Group&) {}));
        auto drives = std::make_shared<FakeDrives>();
        if (!withRecorder)
            drives->setDrives({});
        controller.useDrives(drives);
        TestWindowBurn window(controller.mainWindow(), savedFiles(), drives);
        bool startBefore = true, startAfter = false, closed = false;
        const bool completed = runWindow(window, [&](TestWindowBurn& w) {
            // Its labels, Start and Cancel under their pictures among them, whole and readable.
            EXPECT_TRUE(KN5Testing::dialogHolds(FScratch / "dump.txt", WindowBurn::WindowId));
            EXPECT_TRUE(ShownWindowTesting::whole(w, withRecorder ? "recorder" : "none"));
            EXPECT_EQ(w.recorderGrid()->GetNumberRows(), withRecorder ? 1 : 0);
            startBefore = w.startButton()->IsEnabled();
            EXPECT_TRUE(w.cancelButton()->IsEnabled());
            // Without a recorder the window says so instead of asking for a choice it cannot take.
            EXPECT_EQ(w.statusText()->GetLabel(),
                withRecorder ? "Ready to burn." : "Connect a recorder and open this window again.");
            if (withRecorder) {
                click(firstRow(w));
                startAfter = WXTesting::pumpUntil([&] { return w.startButton()->IsEnabled(); });
            }
            click(w.cancelButton());
            closed = WXTesting::pumpUntil([&] { return !w.IsModal(); });
        });
        EXPECT_FALSE(completed);
        EXPECT_FALSE(startBefore);
        EXPECT_EQ(startAfter, withRecorder);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(controller.FAsked.empty()) << testing::PrintToString(controller.FAsked);
    }
}

// The drive library writes the saved files onto a file standing in for a drive; the window
// reports the end and closes itself; the disc holds the files in their folders.
TEST_F(WindowBurnTest, ABurnOfTheSavedFilesEndsWithItsMessageAndTheWindowClosesItself)
{
    BurnKNController controller(changedBase([](OEM::Group&) {}));
    const std::string disc = FScratch / "disc.iso";
    auto drives = DiscRec::stdioDrives({ { disc, 0 } });
    controller.useDrives(drives);
    ASSERT_EQ(controller.getRecorderCount(), 1u);
    TestWindowBurn window(controller.mainWindow(), savedFiles(), drives);
    controller.FAnswers = { wxOK };
    std::vector<State> statesAsked;
    controller.FWhileAsked = [&](const wxString&) {
        statesAsked.push_back(window.controller()->getState());
        EXPECT_FALSE(window.startButton()->IsEnabled());
        EXPECT_FALSE(window.cancelButton()->IsEnabled());
        EXPECT_TRUE(window.progressText()->GetLabel().empty());
    };
    const bool completed = runWindow(window, [&](TestWindowBurn& w) { startOnFirstRow(w); });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(window.IsShown());
    EXPECT_EQ(statesAsked, std::vector<State> { BurnController::CompletedOK });
    ASSERT_EQ(controller.FAsked.size(), 1u);
    EXPECT_EQ(controller.FAsked[0], "All 2 files were written to 0 CDs and 1 DVD.");
    ASSERT_TRUE(std::filesystem::exists(disc));
    if (std::system("command -v isoinfo >/dev/null 2>&1") == 0) {
        const std::string listing = AppGUITesting::commandOutput("isoinfo -R -f -i '" + disc + "'");
        EXPECT_NE(listing.find("/Pictures/saved1.bin"), std::string::npos) << listing;
        EXPECT_NE(listing.find("/Music/saved2.bin"), std::string::npos) << listing;
    }
}

// While the disc is written: the close box is refused, half the bar is in the progress colour on
// screen, and Cancel, once pressed, stays off (the disc already being written is finished);
// afterwards the bar and its text are empty again.
TEST_F(WindowBurnTest, WhileWritingTheCloseIsRefusedAndTheBarShowsTheProgress)
{
    BurnKNController controller(changedBase([](OEM::Group&) {}));
    auto drives = std::make_shared<HalfWayDrives>();
    drives->insert(DiscRecTest::blankDisc(100000));
    drives->holdWrites();
    controller.useDrives(drives);
    TestWindowBurn window(controller.mainWindow(), savedFiles(), drives);
    controller.FAnswers = { wxOK };
    int progressAtEnd = -1;
    controller.FWhileAsked = [&](const wxString&) { progressAtEnd = window.progress(); };
    const bool completed = runWindow(window, [&](TestWindowBurn& w) {
        if (!startOnFirstRow(w)
            || !require(WXTesting::pumpUntil(
                            [&] {
                                return w.controller()->getState() == BurnController::Writing
                                    && drives->writing();
                            },
                            20),
                w, "the disc was not written")) {
            drives->releaseWrite();
            return;
        }
        EXPECT_EQ(w.progress(), 50);
        EXPECT_EQ(w.progressText()->GetLabel(), "50 %");
        EXPECT_FALSE(w.startButton()->IsEnabled());
        EXPECT_TRUE(w.cancelButton()->IsEnabled());
        EXPECT_FALSE(w.recorderGrid()->IsEnabled());

        EXPECT_FALSE(w.Close(false));
        WXTesting::pump();
        EXPECT_TRUE(w.IsModal());
        EXPECT_TRUE(w.IsShown());

        // The bar on screen: the first half in the OEM's progress colour (0x00D59B5B as
        // red, green, blue from the lowest byte), the second half in the panel's own.
        wxPanel* bar = w.progressPanel();
        const wxRect box(bar->GetScreenPosition(), bar->GetClientSize());
        const wxColour progress(0x5B, 0x9B, 0xD5);
        const wxColour rest = bar->GetBackgroundColour();
        EXPECT_GT(box.width, 40);
        const int y = box.y + 1;
        wxImage screen;
        EXPECT_TRUE(WXTesting::screenUntil(
            [&](const wxImage& shot) {
                return looks(shot, box.x + 1, y, progress, 8)
                    && looks(shot, box.x + box.width / 2 - 2, y, progress, 8)
                    && looks(shot, box.x + box.width / 2 + 2, y, rest, 8)
                    && looks(shot, box.x + box.width * 3 / 4, y, rest, 8);
            },
            screen))
            << "left " << rgb(screen, box.x + 1, y) << " middle-left "
            << rgb(screen, box.x + box.width / 2 - 2, y) << " middle-right "
            << rgb(screen, box.x + box.width / 2 + 2, y) << " in " << box.x << "," << box.y << " "
            << box.width << "x" << box.height;
        // Cancel while the disc is written asks the burn to stop and stays off, the burn still busy.
        click(w.cancelButton());
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return !w.cancelButton()->IsEnabled(); }));
        EXPECT_EQ(w.controller()->getState(), BurnController::Writing);
        WindowsTesting::runLoopFor(300);
        EXPECT_FALSE(w.cancelButton()->IsEnabled());
        drives->releaseWrite();
    });
    EXPECT_TRUE(completed);
    EXPECT_EQ(progressAtEnd, 0);
    EXPECT_EQ(window.progressText()->GetLabel(), "");
    ASSERT_EQ(controller.FAsked.size(), 1u);
}

TEST_F(WindowBurnTest, CancelDuringABurnDisablesItselfAndEndsInTheFailureMessage)
{
    BurnKNController controller(changedBase([](OEM::Group&) {}));
    auto drives = std::make_shared<FakeDrives>(); // an empty tray: the burn waits for a disc
    controller.useDrives(drives);
    TestWindowBurn window(controller.mainWindow(), savedFiles(), drives);
    controller.FAnswers = { wxOK };
    bool cancelOnWhileAsked = true;
    controller.FWhileAsked
        = [&](const wxString&) { cancelOnWhileAsked = window.cancelButton()->IsEnabled(); };
    const bool completed = runWindow(window, [&](TestWindowBurn& w) {
        if (!startOnFirstRow(w)
            || !require(WXTesting::pumpUntil(
                            [&] { return w.controller()->getState() == BurnController::WaitingForMedia; }),
                w, "the burn does not wait for a disc"))
            return;
        EXPECT_TRUE(w.cancelButton()->IsEnabled());
        EXPECT_FALSE(w.Close(false)) << "the close box is refused while the burn waits for a disc";
        // The press ends in the message box, whose answer ends the window.
        click(w.cancelButton());
    });
    EXPECT_FALSE(completed);
    EXPECT_FALSE(cancelOnWhileAsked);
    EXPECT_EQ(window.controller(), nullptr);
    ASSERT_EQ(controller.FAsked.size(), 1u);
    EXPECT_EQ(controller.FAsked[0],
        "The files could not be burned: The operation was cancelled. 0 of 2 files were written.");
    EXPECT_NE(controller.FAsked[0].find("0 of 2 files were written"), std::string::npos)
        << controller.FAsked[0];
}

// A start the controller refuses leaves the window idle with the reason shown.
TEST_F(WindowBurnTest, ARefusedStartShowsTheFailureMessageAndTheWindowStaysIdle)
{
    BurnKNController controller(changedBase([](OEM::Group&) {}));
    auto drives = std::make_shared<FakeDrives>();
    controller.useDrives(drives);
    TestWindowBurn window(controller.mainWindow(), {}, drives); // nothing to burn
    controller.FAnswers = { wxOK };
    bool stillOpen = false;
    runWindow(window, [&](TestWindowBurn& w) {
        if (!startOnFirstRow(w)
            || !require(WXTesting::pumpUntil([&] { return !controller.FAsked.empty(); }), w, "no message"))
            return;
        WindowsTesting::runLoopFor(100);
        stillOpen = w.IsModal() && w.controller()->getState() == BurnController::Idle;
        EXPECT_TRUE(w.cancelButton()->IsEnabled());
        click(w.cancelButton());
    });
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(controller.FAsked.size(), 1u);
    EXPECT_NE(controller.FAsked[0].find(controller.text("ResultCode.resInvalidRequestType").utf8_string()),
        std::string::npos)
        << controller.FAsked[0];
    EXPECT_EQ(controller.FAsked[0].find("resInvalidRequestType"), std::string::npos) << controller.FAsked[0];
}

// The row on screen: the band in the list's colour, the disc icon in the icon column and two
// lines of text; a disc put into the recorder repaints the grid at the next check, an unchanged
// recorder does not.
// The recorder's row names the disc in it in words, never by the state's or kind's code name.
TEST_F(WindowBurnTest, TheRecorderRowNamesItsDiscInWords)
{
    BurnKNController controller(changedBase([](OEM::Group&) {}));
    auto drives = std::make_shared<FakeDrives>();
    drives->setDrives({ writer("r3", { "/media/a" }), writer("r0", {}) });
    drives->insert(DiscRecTest::blankDisc(1000, 0x41), "r3");
    drives->insert(DiscRecTest::emptyTray(), "r0");
    DiscRec::Manager manager(drives);
    manager.rescanDevices();
    const std::pair<const char*, const char*> rows[] = { { "r3", "BD-R, blank disc /media/a" }, { "r0", "no disc " } };
    for (const auto& [id, line] : rows) {
        RecorderInfo recorder(&manager, id);
        recorder.refresh();
        EXPECT_EQ(controller.text("WindowBurn.RecorderLine2", recorder.variables()).utf8_string(), line) << id;
    }
}

TEST_F(WindowBurnTest, TheRecorderRowIsDrawnAndRepaintedOnlyWhenItsMediumChanges)
{
    BurnKNController controller(changedBase([](OEM::Group&) {}));
    auto drives = std::make_shared<FakeDrives>();
    controller.useDrives(drives);
    TestWindowBurn window(controller.mainWindow(), savedFiles(), drives);
    runWindow(window, [&](TestWindowBurn& w) {
        EXPECT_EQ(w.FRepaints, 0) << "a recorder first seen without a disc is no change";
        wxGrid* grid = w.recorderGrid();
        const wxPoint origin = grid->GetGridWindow()->GetScreenPosition();
        const wxRect cell = grid->CellToRect(0, 0);
        EXPECT_EQ(cell.height, 48);
        const wxColour band(0xFF, 0xFF, 0xFF);
        const wxColour text(0x1D, 0x35, 0x57);
        wxImage screen;
        EXPECT_TRUE(WXTesting::screenUntil(
            [&](const wxImage& shot) {
                // The right end of the band is plain; the icon column is not; each line's
                // strip beside the icon holds text pixels.
                if (!looks(shot, origin.x + cell.width - 3, origin.y + 2, band, 4)
                    || origin.x + cell.width > shot.GetWidth())
                    return false;
                int icon = 0, upper = 0, lower = 0;
                for (int x = 0; x < 40; ++x)
                    for (int y = 0; y < 48; ++y)
                        icon += !looks(shot, origin.x + x, origin.y + y, band, 4);
                for (int x = 46; x < 300; ++x) {
                    for (int y = 4; y < 22; ++y)
                        upper += looks(shot, origin.x + x, origin.y + y, text, 60);
                    for (int y = 26; y < 44; ++y)
                        lower += looks(shot, origin.x + x, origin.y + y, text, 60);
                }
                return icon > 100 && upper > 20 && lower > 20;
            },
            screen))
            << "band " << rgb(screen, origin.x + cell.width - 3, origin.y + 2) << " at " << origin.x << ","
            << origin.y << " " << cell.width;

        drives->insert(DiscRecTest::blankDisc(100000));
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return w.FRepaints == 1; }));
        const int queries = drives->queries();
        // Two more checks without a change.
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return drives->queries() >= queries + 6; }));
        EXPECT_EQ(w.FRepaints, 1);
        click(w.cancelButton());
    });
}

} // namespace
