// The device page in the test process: an image file opened as the source (listed, selected,
// its folder remembered, the file unchanged), files that cannot be a source refused with their
// result code, and the save flow with a stand-in backup: a target on the source or on a listed
// image file is refused and the dialog offered again, a vanished device stops the flow. Rescans
// held up by a drive (a gated device manager) leave the windows working on the last list.
#include "gui/src/PageDevice.h"

#include "gui/appgui/linux/tests/GUIControllerFixture.h"
#include "gui/linux/tests/ListKeysTesting.h"
#include "gui/linux/tests/TestKNController.h"
#include "gui/src/WindowAbout.h"
#include "gui/wxutils/src/GridRowKeys.h"
#include "gui/wxutils/src/TransparentButton.h"
#include "gui/wxutils/src/TransparentText.h"
#include "recovery/linux/tests/KNControllerTesting.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/tests/GatedDeviceManager.h"

#include <wx/bmpbuttn.h>
#include <wx/grid.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

using namespace KNControllerTesting;

namespace {

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PageDeviceTest : public ControllerTest {
protected:
    std::string image(const std::string& name, char fill)
    {
        const std::string path = FScratch / name;
        std::ofstream(path, std::ios::binary) << std::string(256 * 1024, fill);
        return path;
    }
    static PageDevice* enter(TestKNController& controller)
    {
        controller.showPage(2);
        controller.processIdle();
        EXPECT_TRUE(controller.settleDevices());
        return dynamic_cast<PageDevice*>(controller.page());
    }
    /// The open-file flow, then until its rescan has been listed.
    static void openFile(TestKNController& controller, PageDevice& page)
    {
        wxCommandEvent click(wxEVT_BUTTON, PageDevice::ButtonOpenFileId);
        page.GetEventHandler()->ProcessEvent(click);
        wxIdleEvent idle;
        page.GetEventHandler()->ProcessEvent(idle);
        EXPECT_TRUE(controller.settleDevices());
    }
    static void saveFile(PageDevice& page)
    {
        wxCommandEvent click(wxEVT_BUTTON, PageDevice::ButtonSaveFileId);
        page.GetEventHandler()->ProcessEvent(click);
    }
    static std::vector<std::string> rows(PageDevice& page)
    {
        std::vector<std::string> result;
        for (int row = 0; row < page.deviceGrid()->GetNumberRows(); ++row)
            result.push_back(page.deviceGrid()->GetCellValue(row, 0).utf8_string());
        return result;
    }
};

} // namespace

TEST_F(PageDeviceTest, AnOpenedImageFileIsListedSelectedAndLeftAsItWas)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    PageDevice* page = enter(controller);
    ASSERT_NE(page, nullptr);
    const std::string card = image("card.img", 'c');
    struct stat before { };
    ASSERT_EQ(::stat(card.c_str(), &before), 0);

    controller.FFileAnswers = { "" };
    openFile(controller, *page);
    EXPECT_EQ(controller.getSelectedDeviceName(), "");
    EXPECT_EQ(controller.stringSetting("OpenFilePath"), "") << "a cancel changes nothing";

    // Separators doubled as a path typed into the chooser may have them.
    controller.FFileAnswers = { FScratch.path().string() + "//card.img" };
    openFile(controller, *page);
    EXPECT_FALSE(page->openFileRequested());
    EXPECT_EQ(controller.getSelectedDeviceName(), card);
    EXPECT_EQ(controller.stringSetting("OpenFilePath"), FScratch.path().string());
    const auto listed = rows(*page);
    ASSERT_EQ(std::count(listed.begin(), listed.end(), card), 1);
    const int row = int(std::find(listed.begin(), listed.end(), card) - listed.begin());
    EXPECT_TRUE(page->deviceGrid()->IsInSelection(row, 0));
    EXPECT_TRUE(page->isNextEnabled());
    EXPECT_FALSE(page->saveFileButton()->IsEnabled()) << "an image file is not saved again";
    EXPECT_TRUE(controller.FAsked.empty());

    struct stat after { };
    ASSERT_EQ(::stat(card.c_str(), &after), 0);
    EXPECT_EQ(fileBytes(card), std::string(256 * 1024, 'c'));
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(PageDeviceTest, WhatCannotBeASourceIsRefusedWithItsResultCode)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    PageDevice* page = enter(controller);
    ASSERT_NE(page, nullptr);
    const std::string fifo = FScratch / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(FScratch / "folder");
    struct Case {
        std::string path;
        const char* result;
    };
    const Case cases[] = {
        { fifo, "resInvalidParameter" }, // a scan would wait for a writer forever
        { "/dev/null", "resInvalidParameter" },
        { FScratch / "folder", "resInvalidParameter" },
        { FScratch / "missing.img", "resNotFound" },
    };
    for (const Case& test : cases) {
        controller.FAsked.clear();
        controller.FAnswers = { wxOK };
        controller.FFileAnswers = { test.path };
        openFile(controller, *page);
        ASSERT_EQ(controller.FAsked.size(), 1u) << test.path;
        // The result as a sentence, never its name.
        EXPECT_NE(controller.FAsked[0].find(controller.text(std::string("ResultCode.") + test.result).utf8_string()),
            std::string::npos)
            << controller.FAsked[0];
        EXPECT_EQ(controller.FAsked[0].find(test.result), std::string::npos) << controller.FAsked[0];
        EXPECT_EQ(controller.getSelectedDeviceName(), "") << test.path;
        const auto listed = rows(*page);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), test.path), 0);
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(PageDevice::checkSourceFile(image("ok.img", 0)), ErrorCodes::resOK);

    // A file this user may not read: the reason, without the advice to choose another kind of file.
    controller.FAsked.clear();
    controller.FAnswers = { wxOK };
    PageDevice::showImageFileResult(FScratch / "locked.img", ErrorCodes::resAccessDenied);
    ASSERT_EQ(controller.FAsked.size(), 1u);
    EXPECT_NE(controller.FAsked[0].find(controller.text("ResultCode.resAccessDenied").utf8_string()), std::string::npos)
        << controller.FAsked[0];
    EXPECT_EQ(controller.FAsked[0].find("not a folder"), std::string::npos) << controller.FAsked[0];
}

TEST_F(PageDeviceTest, SaveTargetsOnTheSourceAreRefusedAndTheDialogOfferedAgain)
{
    TestKNController controller(changedBase(
        [](OEM::Group& root) { replaceValue(root, "Settings", "ShowSaveFile", OEM::Variant(true)); }));
    PageDevice* page = enter(controller);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->saveFileButton()->IsShown());
    const std::string source = image("source.img", 's');
    const std::string other = image("other.img", 'o');
    ASSERT_NE(KNApp::KNBaseController::findDeviceRescan(other), nullptr);
    ASSERT_NE(KNApp::KNBaseController::findDeviceRescan(source), nullptr);
    KNApp::KNBaseController::setSelectedDevice(source);

    const std::string backup = FScratch / "backup.img";
    controller.FAnswers = { wxOK, wxOK };
    controller.FFileAnswers = { source, other, backup };
    saveFile(*page);
    EXPECT_TRUE(controller.settleDevices());
    ASSERT_EQ(controller.FAsked.size(), 2u);
    EXPECT_TRUE(controller.FFileAnswers.empty()) << "offered again after each refusal";
    EXPECT_EQ(controller.FBackups, std::vector<std::string> { backup });
    EXPECT_EQ(fileBytes(source), std::string(256 * 1024, 's'));
    EXPECT_EQ(fileBytes(other), std::string(256 * 1024, 'o')) << "a listed image file is no target";
    EXPECT_EQ(controller.getSelectedDeviceName(), backup);
    const auto listed = rows(*page);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), backup), 1);

    // Cancelled: nothing more.
    controller.FAsked.clear();
    controller.FFileAnswers = { "" };
    saveFile(*page);
    EXPECT_TRUE(controller.FAsked.empty());
    EXPECT_EQ(controller.FBackups.size(), 1u);

    // The selected device is gone: the flow stops with a message and writes nothing.
    KNApp::KNBaseController::setSelectedDevice("/dev/gone");
    controller.FAnswers = { wxOK };
    controller.FFileAnswers = { FScratch / "late.img", FScratch / "later.img" };
    saveFile(*page);
    EXPECT_EQ(controller.FAsked.size(), 1u);
    EXPECT_EQ(controller.FFileAnswers.size(), 1u);
    EXPECT_EQ(controller.FBackups.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(FScratch / "late.img"));
}

// GTK's save chooser selects only the stem of the default "Backup.IMG": a name typed over it
// keeps the default's ".IMG" behind whatever was typed. A name that ends with the image
// extension in any case is kept as typed, one without it gets it once, and where that differs
// from what the chooser checked, an existing file is replaced only when the user says so.
TEST_F(PageDeviceTest, ATypedImageNameIsSavedAsTypedWithTheExtensionOnce)
{
    const struct {
        const char* chosen;
        const char* saved;
    } names[] = {
        { "/d/copy1.img.IMG", "/d/copy1.img" },
        { "/d/copy1.IMG.IMG", "/d/copy1.IMG" },
        { "/d/copy1.iMg.IMG", "/d/copy1.iMg" },
        { "/d/copy1.img", "/d/copy1.img" },
        { "/d/copy1.Img", "/d/copy1.Img" },
        { "/d/copy2.IMG", "/d/copy2.IMG" },
        { "/d/copy3", "/d/copy3.IMG" },
        { "/d/copy4.bin", "/d/copy4.bin.IMG" },
        { "/d/copy4.bin.IMG", "/d/copy4.bin.IMG" },
        { "/d/copy5.img.img", "/d/copy5.img.img" }, // typed so: the chooser adds ".IMG" only
        { "/d.img/copy6", "/d.img/copy6.IMG" },
        { "/d/.img", "/d/.img.IMG" }, // a hidden file's whole name
        { "/d/.img.IMG", "/d/.img.IMG" },
    };
    for (const auto& name : names)
        EXPECT_EQ(PageDevice::imagePath(name.chosen), name.saved) << name.chosen;

    TestKNController controller(changedBase(
        [](OEM::Group& root) { replaceValue(root, "Settings", "ShowSaveFile", OEM::Variant(true)); }));
    PageDevice* page = enter(controller);
    ASSERT_NE(page, nullptr);
    const std::string source = image("source.img", 's');
    ASSERT_NE(KNApp::KNBaseController::findDeviceRescan(source), nullptr);
    KNApp::KNBaseController::setSelectedDevice(source);

    controller.FFileAnswers = { FScratch / "copy1.img.IMG" };
    saveFile(*page);
    EXPECT_TRUE(controller.settleDevices());
    EXPECT_TRUE(controller.FAsked.empty());
    EXPECT_EQ(controller.FBackups, std::vector<std::string> { FScratch / "copy1.img" });
    EXPECT_FALSE(std::filesystem::exists(FScratch / "copy1.img.IMG"));

    // The name meant exists: No offers the chooser again, Yes replaces it.
    KNApp::KNBaseController::setSelectedDevice(source);
    const std::string kept = image("kept.IMG", 'k');
    controller.FBackups.clear();
    controller.FAnswers = { wxNO, wxYES };
    controller.FFileAnswers = { FScratch / "kept", "", FScratch / "kept" };
    saveFile(*page);
    ASSERT_EQ(controller.FAsked.size(), 1u);
    EXPECT_NE(controller.FAsked[0].find(kept + " exists already"), std::string::npos) << controller.FAsked[0];
    EXPECT_EQ(controller.FFileAnswers.size(), 1u) << "offered again after No, then cancelled";
    EXPECT_TRUE(controller.FBackups.empty());
    EXPECT_EQ(fileBytes(kept), std::string(256 * 1024, 'k'));
    saveFile(*page);
    EXPECT_TRUE(controller.settleDevices());
    EXPECT_EQ(controller.FAsked.size(), 2u);
    EXPECT_EQ(controller.FBackups, std::vector<std::string> { kept });
    EXPECT_EQ(fileBytes(kept), std::string(256 * 1024, 's'));
}

TEST_F(PageDeviceTest, TheSaveButtonIsShownAsTheProductFileSays)
{
    for (const bool shown : { true, false }) {
        TestKNController controller(changedBase([shown](OEM::Group& root) {
            if (!shown)
                replaceValue(root, "Settings", "ShowSaveFile", OEM::Variant(false));
        }));
        PageDevice* page = enter(controller);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->saveFileButton()->IsShown(), shown);
        EXPECT_TRUE(page->openFileButton()->IsShown());
        EXPECT_TRUE(page->showAllButton()->IsShown());
    }
}

// A rescan that a drive holds up runs on the worker: the windows tick, paint and answer from the
// last list, whose devices stay as they were; a file opened meanwhile is added by one more
// rescan after it; once listed, page 2 shows what was found and keeps the selection.
TEST_F(PageDeviceTest, AHeldRescanLeavesTheWindowsWorkingOnTheLastList)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    GatedDeviceManager manager;
    const std::shared_ptr<GatedDeviceManager::Gate> gate = manager.gate();
    controller.useDeviceManager(&manager);
    gate->set(true);
    PageDevice* page = enter(controller);
    ASSERT_NE(page, nullptr);
    const std::string first = image("first.img", 'f');
    controller.FFileAnswers = { first };
    openFile(controller, *page);
    ASSERT_EQ(controller.getSelectedDeviceName(), first);
    const auto listed = rows(*page);
    ASSERT_EQ(gate->Ran, 2);

    gate->set(false);
    wxCommandEvent click(wxEVT_BUTTON, PageDevice::ButtonShowAllDevicesId);
    page->GetEventHandler()->ProcessEvent(click);
    controller.processIdle();
    ASSERT_TRUE(gate->waitFor([](const GatedDeviceManager::Gate& g) { return g.Entered == 3; }));
    EXPECT_TRUE(controller.isDeviceRescanRunning());
    KN::DeviceRef* kept = controller.findDevice(first);
    ASSERT_NE(kept, nullptr);

    // A second file while the rescan is held: it waits for the next one.
    const std::string second = image("second.img", 's');
    controller.FFileAnswers = { second };
    wxCommandEvent open(wxEVT_BUTTON, PageDevice::ButtonOpenFileId);
    page->GetEventHandler()->ProcessEvent(open);
    wxIdleEvent idle;
    page->GetEventHandler()->ProcessEvent(idle);

    for (int round = 0; round < 20; ++round) {
        controller.tick();
        controller.processIdle();
        page->deviceGrid()->Refresh();
        page->deviceGrid()->Update();
        WXTesting::pump();
    }
    EXPECT_TRUE(controller.isDeviceRescanRunning());
    EXPECT_EQ(rows(*page), listed);
    EXPECT_EQ(controller.findDevice(first), kept);
    EXPECT_STREQ(kept->getIdentifier(), first.c_str());
    EXPECT_EQ(kept->getBlockCount(), 512u);
    EXPECT_TRUE(page->isNextEnabled()) << "Next stays as it was";
    EXPECT_EQ(controller.findDevice(second), nullptr);
    EXPECT_EQ(gate->Ran, 2);

    gate->set(true);
    ASSERT_TRUE(controller.settleDevices());
    EXPECT_EQ(gate->Ran, 4) << "the held rescan, then once more for the file opened meanwhile";
    EXPECT_EQ(controller.getSelectedDeviceName(), second);
    auto now = rows(*page);
    EXPECT_EQ(std::count(now.begin(), now.end(), first), 1);
    ASSERT_EQ(std::count(now.begin(), now.end(), second), 1);
    EXPECT_TRUE(page->deviceGrid()->IsInSelection(int(std::find(now.begin(), now.end(), second) - now.begin()), 0));
    EXPECT_TRUE(controller.FAsked.empty());

    // Rescanned again: the selection stays where it was.
    controller.requestDeviceRescan();
    controller.processIdle();
    ASSERT_TRUE(controller.settleDevices());
    EXPECT_EQ(gate->Ran, 5);
    EXPECT_EQ(controller.getSelectedDeviceName(), second);
    now = rows(*page);
    ASSERT_EQ(std::count(now.begin(), now.end(), second), 1);
    EXPECT_TRUE(page->deviceGrid()->IsInSelection(int(std::find(now.begin(), now.end(), second) - now.begin()), 0));
    EXPECT_TRUE(page->isNextEnabled());
}

// The wizard does not start a scan while a rescan has the engine: the scan page waits for the
// rescan to be listed, then scans the selected device.
TEST_F(PageDeviceTest, TheScanWaitsForAHeldRescan)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    GatedDeviceManager manager;
    const std::shared_ptr<GatedDeviceManager::Gate> gate = manager.gate();
    controller.useDeviceManager(&manager);
    gate->set(true);
    PageDevice* page = enter(controller);
    ASSERT_NE(page, nullptr);
    const std::string card = image("card.img", 'c');
    controller.FFileAnswers = { card };
    openFile(controller, *page);
    ASSERT_EQ(controller.getSelectedDeviceName(), card);

    gate->set(false);
    controller.requestDeviceRescan();
    controller.processIdle();
    ASSERT_TRUE(gate->waitFor([](const GatedDeviceManager::Gate& g) { return g.Entered == 3; }));
    controller.showPage(4);
    for (int round = 0; round < 10; ++round) {
        controller.tick();
        controller.processIdle();
        WXTesting::pump();
    }
    EXPECT_TRUE(controller.scanStartPending());
    EXPECT_FALSE(controller.isScanRunning());

    gate->set(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (controller.scanStartPending() && std::chrono::steady_clock::now() < deadline) {
        controller.tick();
        controller.processIdle();
        WXTesting::pump();
    }
    EXPECT_FALSE(controller.scanStartPending());
    EXPECT_FALSE(controller.isDeviceRescanRunning());
    EXPECT_EQ(controller.scanDevicePath(), card);
    controller.stopRunningWork();
}

// The program ends while a drive holds a rescan up: the controller goes without waiting for
// it, and the rescan, once the drive answers, ends on its own without touching what is gone.
TEST_F(PageDeviceTest, EndingDuringAHeldRescanLeavesItToEndOnItsOwn)
{
    auto manager = std::make_unique<GatedDeviceManager>();
    const std::shared_ptr<GatedDeviceManager::Gate> gate = manager->gate();
    {
        TestKNController controller(changedBase([](OEM::Group&) {}));
        controller.useDeviceManager(manager.get());
        controller.showPage(2);
        controller.processIdle();
        ASSERT_TRUE(gate->waitFor([](const GatedDeviceManager::Gate& g) { return g.Entered == 1; }));
        ASSERT_TRUE(controller.isDeviceRescanRunning());
    }
    manager.reset();
    {
        std::lock_guard lock(gate->Lock);
        EXPECT_EQ(gate->Ran, 0);
        EXPECT_EQ(gate->Alive, 1);
    }
    gate->set(true);
    EXPECT_TRUE(gate->waitFor([](const GatedDeviceManager::Gate& g) { return g.Alive == 0 && g.Ran == 1; }));
}

// While the list is held (a device backup reads the selected device's object), a rescan that
// has ended waits to be listed, and the devices stay as they are.
TEST_F(PageDeviceTest, AHeldListWaitsWithTheRescansResult)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    GatedDeviceManager manager;
    const std::shared_ptr<GatedDeviceManager::Gate> gate = manager.gate();
    controller.useDeviceManager(&manager);
    gate->set(true);
    PageDevice* page = enter(controller);
    ASSERT_NE(page, nullptr);
    const std::string card = image("card.img", 'c');
    controller.FFileAnswers = { card };
    openFile(controller, *page);
    KN::DeviceRef* device = controller.findDevice(card);
    ASSERT_NE(device, nullptr);

    controller.holdDeviceList();
    controller.requestDeviceRescan();
    controller.processIdle();
    ASSERT_TRUE(gate->waitFor([](const GatedDeviceManager::Gate& g) { return g.Ran == 3; }));
    for (int round = 0; round < 10; ++round) {
        controller.tick();
        WXTesting::pump();
    }
    EXPECT_TRUE(controller.isDeviceRescanRunning()) << "ended, but not listed";
    EXPECT_EQ(controller.findDevice(card), device);
    EXPECT_STREQ(device->getIdentifier(), card.c_str());

    controller.releaseDeviceList();
    ASSERT_TRUE(controller.settleDevices());
    EXPECT_NE(controller.findDevice(card), nullptr);
    EXPECT_EQ(controller.getSelectedDeviceName(), card);
}

// The row each list key moves to: one row for the arrows, the ends for Home and End, a page of
// rows for the page keys, never past either end, and from no highlighted row the first one
// (Down too); no move on an empty list or for other keys.
TEST(GridRowKeysTest, EachKeyMovesToOneRowWithinTheList)
{
    const struct {
        int FKey, FRow, FCount, FPage, FTarget;
    } cases[] = {
        { WXK_DOWN, 1, 5, 3, 2 },
        { WXK_DOWN, 4, 5, 3, 4 },
        { WXK_DOWN, -1, 5, 3, 0 },
        { WXK_UP, 3, 5, 3, 2 },
        { WXK_UP, 0, 5, 3, 0 },
        { WXK_UP, -1, 5, 3, 0 },
        { WXK_HOME, 3, 5, 3, 0 },
        { WXK_END, 1, 5, 3, 4 },
        { WXK_NUMPAD_END, -1, 5, 3, 4 },
        { WXK_PAGEDOWN, 1, 10, 3, 4 },
        { WXK_PAGEDOWN, 8, 10, 3, 9 },
        { WXK_PAGEUP, 5, 10, 3, 2 },
        { WXK_PAGEUP, 1, 10, 3, 0 },
        { WXK_PAGEDOWN, 0, 10, 0, 1 },
        { WXK_DOWN, -1, 0, 3, -1 },
        { WXK_RETURN, 1, 5, 3, -1 },
        { WXK_LEFT, 1, 5, 3, -1 },
        { 'A', 1, 5, 3, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WXUtils::GridRowKeys::targetRow(c.FKey, c.FRow, c.FCount, c.FPage), c.FTarget)
            << "key " << c.FKey << " from row " << c.FRow << " of " << c.FCount << ", pages of " << c.FPage;
}

// Arriving with no drive chosen (the grid's cursor, which is not drawn, on the first row), the
// first Down chooses the first drive, not the second; the next one the second.
TEST_F(PageDeviceTest, TheFirstDownWithNoDriveChosenChoosesTheFirstRow)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    GatedDeviceManager devices(GatedDeviceManager::Drives::None);
    controller.useDeviceManager(&devices);
    devices.gate()->set(true);
    PageDevice* page = enter(controller);
    ASSERT_NE(page, nullptr);
    for (const char* name : { "first.img", "second.img", "third.img" }) {
        controller.FFileAnswers = { image(name, name[0]) };
        openFile(controller, *page);
    }
    KNApp::KNBaseController::setSelectedDevice("");
    controller.showPage(1);
    page = enter(controller);
    ASSERT_NE(page, nullptr);
    const std::vector<std::string> listed = rows(*page);
    ASSERT_GE(listed.size(), 3u);
    wxGrid& grid = *page->deviceGrid();
    EXPECT_EQ(WXUtils::GridRowKeys::highlightedRow(grid), -1) << "a row is highlighted before any is chosen";
    for (int row = 0; row < 2; ++row) {
        wxKeyEvent down(wxEVT_KEY_DOWN);
        down.m_keyCode = WXK_DOWN;
        down.SetEventObject(&grid);
        grid.GetEventHandler()->ProcessEvent(down);
        EXPECT_EQ(controller.getSelectedDeviceName(), listed[size_t(row)]) << "Down " << row + 1;
        EXPECT_EQ(WXUtils::GridRowKeys::highlightedRow(grid), row) << "Down " << row + 1;
    }
}

namespace {

class PageDeviceKeysTest : public PageDeviceTest, public testing::WithParamInterface<bool> { };

} // namespace

// The device list from the keyboard, on the test display with and without a window manager: a
// clicked drive and Return go on with that drive (as Next), never with the one below it; Home,
// End and the arrows move the highlighted row and the chosen drive together; after a message
// and after About the keys act on the list again without a click.
TEST_P(PageDeviceKeysTest, ReturnGoesOnWithTheHighlightedDriveAndTheKeysComeBackAfterAMessage)
{
    std::unique_ptr<AppGUITesting::WindowManager> manager;
    if (const std::string reason = AppGUITesting::startWindowManager(GetParam(), manager, { "xdotool" }, true);
        !reason.empty())
        GTEST_SKIP() << reason;
    TestKNController controller(changedBase([](OEM::Group&) {}));
    GatedDeviceManager devices(GatedDeviceManager::Drives::None);
    const std::shared_ptr<GatedDeviceManager::Gate> gate = devices.gate();
    controller.useDeviceManager(&devices);
    gate->set(true);
    PageDevice* page = enter(controller);
    ASSERT_NE(page, nullptr);
    for (const char* name : { "first.img", "second.img", "third.img" }) {
        controller.FFileAnswers = { image(name, name[0]) };
        openFile(controller, *page);
    }
    std::vector<std::string> listed = rows(*page);
    ASSERT_GE(listed.size(), 3u);
    int last = int(listed.size()) - 1;
    WindowMain& window = *controller.mainWindow();
    ASSERT_TRUE(WXTesting::pumpUntil(
        [&] { return window.IsShownOnScreen() && page->deviceGrid()->IsShownOnScreen(); }));
    const auto chosen = [&] { return controller.getSelectedDeviceName(); };
    const auto highlighted = [&] {
        const int row = WXUtils::GridRowKeys::highlightedRow(*page->deviceGrid());
        return row < 0 ? std::string("(none)") : listed[size_t(row)];
    };
    // The chosen drive and the highlighted row are that row's, within a bound.
    const auto reaches = [&](int row) {
        return WXTesting::pumpUntil(
            [&] { return chosen() == listed[size_t(row)] && highlighted() == listed[size_t(row)]; }, 10);
    };
    const auto click = [&](int row) {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (ListKeysTesting::clickRow(*page->deviceGrid(), row) && reaches(row))
                return true;
        return false;
    };

    // Return on a clicked drive: the review page, of that drive.
    ASSERT_TRUE(click(1)) << chosen();
    ASSERT_TRUE(ListKeysTesting::press("Return"));
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return controller.currentPage() == 3; }, 10)) << "Return is Next";
    EXPECT_EQ(chosen(), listed[1]) << "Return chose another drive";
    controller.previousPage();
    page = dynamic_cast<PageDevice*>(controller.page());
    ASSERT_NE(page, nullptr);
    controller.processIdle();
    ASSERT_TRUE(controller.settleDevices());
    listed = rows(*page);
    ASSERT_GE(listed.size(), 3u);
    last = int(listed.size()) - 1;
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return page->deviceGrid()->IsShownOnScreen(); }));

    ASSERT_TRUE(click(1)) << chosen();
    const struct {
        const char* FKey;
        int FRow;
    } moves[] = { { "End", last }, { "Up", last - 1 }, { "Home", 0 }, { "Up", 0 }, { "Down", 1 },
        { "ctrl+End", last }, { "Down", last }, { "ctrl+Home", 0 } };
    for (const auto& move : moves) {
        ASSERT_TRUE(ListKeysTesting::press(move.FKey));
        EXPECT_TRUE(reaches(move.FRow))
            << move.FKey << ": chose " << chosen() << ", highlighted " << highlighted();
    }

    // Focus back after a message and after About: the next key moves the list.
    for (const bool about : { false, true }) {
        SCOPED_TRACE(about ? "after About" : "after a message");
        ASSERT_TRUE(click(0)) << chosen();
        ASSERT_TRUE(ListKeysTesting::parkPointerOutside(window));
        ListKeysTesting::EndModalWhenFocused ending(wxID_OK);
        if (about) {
            wxCommandEvent pressed(wxEVT_BUTTON, WindowMain::ID_BUTTON_ABOUT);
            window.GetEventHandler()->ProcessEvent(pressed);
        } else {
            (void)controller.showMessage("The image is saved.", "Image saved", wxOK, &window);
        }
        EXPECT_TRUE(ending.FEnded);
        EXPECT_TRUE(ListKeysTesting::keyboardBackIn(window, *page->deviceGrid()))
            << "the list did not get the keyboard back: the focus is on " << ListKeysTesting::focusName();
        ASSERT_TRUE(ListKeysTesting::press("Down"));
        EXPECT_TRUE(reaches(1)) << "the keys do not reach the list: chose " << chosen() << ", highlighted "
                                << highlighted();
    }
    EXPECT_TRUE(controller.FAsked.empty());
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, PageDeviceKeysTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "UnderOpenbox" : "WithoutWindowManager";
    });

// The keys and focus on the device list as a user comes to it, on the test display with and
// without a window manager, at 1024x768 here and at 1280x1024 in a run of this test program on
// a screen of that size: arriving by Next or by the words beside Back, and after About (opened
// by its button or its caption, closed by Escape or by its Close caption) and Options (by its
// button, closed by Escape), Home and Down move the list at once; Return after Back
// goes on (Next), never back again.
TEST_P(PageDeviceKeysTest, TheListHasTheKeysOnArrivalAndAfterAboutAndOptions)
{
    const char* size = std::getenv("KN_TEST_SCREEN");
    if (const std::string log = FScratch / "large-screen.txt"; !size)
        EXPECT_TRUE(AppGUITesting::passesOnALargeScreen(log)) << "the run at 1280x1024 failed:\n" << fileBytes(log);
    std::unique_ptr<AppGUITesting::WindowManager> manager;
    if (const std::string reason = AppGUITesting::startWindowManager(GetParam(), manager, { "xdotool" }, true);
        !reason.empty())
        GTEST_SKIP() << reason;
    TestKNController controller(changedBase([](OEM::Group&) {}));
    GatedDeviceManager devices(GatedDeviceManager::Drives::None);
    const std::shared_ptr<GatedDeviceManager::Gate> gate = devices.gate();
    controller.useDeviceManager(&devices);
    gate->set(true);
    PageDevice* page = enter(controller);
    ASSERT_NE(page, nullptr);
    for (const char* name : { "first.img", "second.img", "third.img" }) {
        controller.FFileAnswers = { image(name, name[0]) };
        openFile(controller, *page);
    }
    // Next is open on the page before: a kind of file and a brand are chosen.
    KNApp::KNBaseController::setDataTypeCategoryEnabled(KNApp::dtcImage, true);
    KNApp::KNBaseController::setSelectedBrand("Canon");
    WindowMain& window = *controller.mainWindow();
    std::vector<std::string> listed;
    // The page shown now, once its list is filled and on the screen.
    const auto devicePage = [&] {
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return controller.currentPage() == 2; }, 10)) << controller.currentPage();
        page = dynamic_cast<PageDevice*>(controller.page());
        if (!page)
            return false;
        controller.processIdle();
        EXPECT_TRUE(controller.settleDevices());
        listed = rows(*page);
        return listed.size() >= 3 && WXTesting::pumpUntil([&] { return page->deviceGrid()->IsShownOnScreen(); });
    };
    ASSERT_TRUE(devicePage());
    const auto reaches = [&](int row) {
        return WXTesting::pumpUntil([&] {
            const std::string chosen = controller.getSelectedDeviceName();
            const int highlighted = WXUtils::GridRowKeys::highlightedRow(*page->deviceGrid());
            return chosen == listed[size_t(row)] && highlighted == row;
        }, 10);
    };
    const auto choose = [&](int row) {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (ListKeysTesting::clickRow(*page->deviceGrid(), row) && reaches(row))
                return true;
        return false;
    };
    const auto escape = [](wxDialog&) { (void)ListKeysTesting::press("Escape"); };
    const auto closeCaption = [](wxDialog& about) {
        if (auto* shown = dynamic_cast<WindowAbout*>(&about))
            (void)ListKeysTesting::clickOn(*shown->closeLabel());
    };
    const auto openAndClose = [&](wxWindow& opener, std::function<void(wxDialog&)> close) {
        return [&opener, close] {
            ListKeysTesting::ActOnModal acting(close);
            EXPECT_TRUE(ListKeysTesting::clickOn(opener));
            EXPECT_TRUE(WXTesting::pumpUntil([&] { return acting.FActed; }, 20)) << "no window came";
            EXPECT_TRUE(WXTesting::pumpUntil([] { return !ListKeysTesting::modalShown(); }, 20));
            EXPECT_TRUE(acting.FHadFocus) << "the window did not have the keyboard";
            EXPECT_FALSE(acting.FForced) << "the window stayed open";
        };
    };
    const auto byCaption = [&](wxWindow& caption, int from) {
        return [&controller, &caption, from] {
            controller.showPage(from);
            WXTesting::pumpUntil([&] { return caption.IsShownOnScreen(); }, 10);
            EXPECT_TRUE(ListKeysTesting::clickOn(caption));
        };
    };
    struct Way {
        const char* FName;
        std::function<void()> FGo;
        bool FArrival; // the page is entered anew
    };
    const Way ways[] = {
        { "About by its button, closed by Escape", openAndClose(*window.buttonAbout(), escape), false },
        { "About by its caption, closed by its Close caption", openAndClose(*window.labelAbout(), closeCaption),
            false },
        { "Options by its button, closed by Escape", openAndClose(*window.buttonOptions(), escape), false },
        { "Next from the page before", [&] {
             controller.showPage(1);
             WXTesting::pumpUntil([&] { return window.buttonNext()->IsEnabled() && window.buttonNext()->IsShownOnScreen(); }, 10);
             EXPECT_TRUE(ListKeysTesting::clickOn(*window.buttonNext()));
         }, true },
        { "the caption beside Next, from the page before", byCaption(*window.labelNextFinish(), 1), true },
        { "the caption beside Back, from the page after", byCaption(*window.labelPrevious(), 3), true },
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.FName);
        ASSERT_TRUE(choose(1)) << controller.getSelectedDeviceName();
        way.FGo();
        if (way.FArrival)
            ASSERT_TRUE(devicePage()) << "not on the device page: " << controller.currentPage();
        EXPECT_TRUE(ListKeysTesting::keyboardBackIn(window, *page->deviceGrid()))
            << "the list did not get the keyboard back: the focus is on " << ListKeysTesting::focusName();
        ASSERT_TRUE(ListKeysTesting::parkPointerOutside(window));
        ASSERT_TRUE(ListKeysTesting::press("Home"));
        EXPECT_TRUE(reaches(0)) << "Home does not reach the list";
        ASSERT_TRUE(ListKeysTesting::press("Down"));
        EXPECT_TRUE(reaches(1)) << "Down does not reach the list";
    }
    // Return after Back goes on with the drive, where Back had the focus and went back again.
    ASSERT_TRUE(ListKeysTesting::press("Return"));
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return controller.currentPage() == 3; }, 10))
        << "Return led to page " << controller.currentPage();
    EXPECT_TRUE(controller.FAsked.empty());
}
