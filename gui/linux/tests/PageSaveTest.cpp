// The save page, its driver and the completed page in the test process, over found files with
// real work files: one row per file against the files on disk, the percent rule, the thumbnail
// asked for one at a time, out of space on a small tmpfs (retried after enlarging it, or
// cancelled), a target that exists, Stop with Yes and No, a save folder on the scanned device,
// and the completed page's folder opener, Restart, Burn and the search-again suggestion.
#include "gui/src/PageSave.h"

#include "deviceutils/linux/tests/HeldSource.h"
#include "discrec/src/DiscRec/Manager.h"
#include "foundation/linux/tests/SmallTmpfs.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/tests/FileBytes.h"
#include "gui/linux/tests/TestKNController.h"
#include "gui/src/PageCompleted.h"
#include "gui/src/PageScan.h"
#include "gui/src/SaveController.h"
#include "gui/src/SaveUI.h"
#include "recovery/linux/tests/KNControllerTesting.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "recovery/tests/ScanResultTesting.h"

#include "gui/wxutils/src/TransparentButton.h"
#include "gui/wxutils/src/TransparentText.h"

#include <wx/bmpbuttn.h>
#include <wx/dcmemory.h>
#include <wx/listctrl.h>
#include <wx/statbmp.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <thread>

using namespace KNControllerTesting;
using KNApp::ScanResultItem;

namespace {

/// A question's words and its buttons agree: each button word the text names is a button.
testing::AssertionResult wordsMatchButtons(const std::string& message, long style)
{
    const std::pair<const char*, long> buttons[]
        = { { "Yes", wxYES }, { "No", wxNO }, { "OK", wxOK }, { "Cancel", wxCANCEL } };
    for (const auto& [word, button] : buttons)
        if (std::regex_search(message, std::regex(std::string("\\b") + word + "\\b")) && !(style & button))
            return testing::AssertionFailure() << "\"" << message << "\" names " << word << ", no such button";
    return testing::AssertionSuccess();
}

/// The regular files below the folder.
std::vector<std::string> filesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> rowsOf(wxListCtrl& list, int column)
{
    std::vector<std::string> rows;
    for (int row = 0; row < list.GetItemCount(); ++row)
        rows.push_back(list.GetItemText(row, column).utf8_string());
    return rows;
}

class PageSaveTest : public ControllerTest {
protected:
    std::string FWork;
    std::string FSave;
    std::string FPicture
        = fileBytes(std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/png_rgb8_64x48.png");
    int FItems = 0;

    void SetUp() override
    {
        ControllerTest::SetUp();
        FWork = madeFolder(FScratch / "work");
        FSave = FScratch / "save";
    }

    /// The controller as a finished scan leaves it: the save folder set, a scan folder named.
    void prepare(TestKNController& controller, const std::string& saveFolder)
    {
        KNApp::KNBaseController::setSaveDirectory(saveFolder);
        controller.setScanFolderName("2024-05-01 10.30");
    }

    /// A found and recovered picture whose work file holds the bytes (the picture by default);
    /// a work file given is there already.
    ScanResultItem* addItem(TestKNController& controller, std::string bytes = {}, const std::string& name = {},
        std::string key = {})
    {
        if (bytes.empty())
            bytes = FPicture;
        ++FItems;
        if (key.empty()) {
            key = FWork + "/KN" + std::to_string(FItems);
            std::ofstream(key, std::ios::binary) << bytes;
        }
        const auto found = ScanResultTesting::contentEvent(key, FileInf::ftPNG,
            name.empty() ? "IMG_" + std::to_string(FItems) + ".PNG" : name, bytes.size());
        controller.scanResult()->handleScanThreadEvent(found.get());
        const auto done = ScanResultTesting::completedEvent(key, FileInf::ftPNG, false);
        controller.scanResult()->handleScanThreadEvent(done.get());
        return controller.scanResult()->itemByKey(key);
    }

#ifdef BAD_SECTOR_FS
    static constexpr int SmallFiles = 200, HeldFile = 100;

    /// SmallFiles small found files, the one at HeldFile served from folder by bad_sector_fs:
    /// it cannot be moved into the save folder, only copied, and its first read waits for the
    /// test, so the save stops there whatever the machine's speed. Null where it cannot be served.
    std::unique_ptr<HeldSourceTest::HeldSource> addSmallFilesOneHeld(
        TestKNController& controller, const std::string& folder)
    {
        std::unique_ptr<HeldSourceTest::HeldSource> held;
        for (int i = 0; i < SmallFiles; ++i) {
            const std::string bytes = "file " + std::to_string(i);
            if (i != HeldFile) {
                addItem(controller, bytes);
                continue;
            }
            const std::string image = folder + ".img";
            std::ofstream(image, std::ios::binary) << bytes;
            held = std::make_unique<HeldSourceTest::HeldSource>(BAD_SECTOR_FS, image, 0, folder);
            if (!held->mounted())
                return nullptr;
            addItem(controller, bytes, {}, held->path());
        }
        return held;
    }
#endif

    std::string targetFolder(TestKNController& controller)
    {
        return controller.getTargetDirectory(KNApp::dtcImage);
    }

    /// Makes a recorder the desktop's handler of folders (xdg-mime), so that no real file
    /// manager starts; answers the file it writes what it was asked to open into.
    std::string installFolderHandler()
    {
        const std::string record = FScratch / "opened.txt";
        const std::string handler = FScratch / "handler.sh";
        std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record << "'\n";
        fs::permissions(handler, fs::perms::owner_all);
        fs::create_directories(FScratch / "data/applications");
        std::ofstream(FScratch / "data/applications/kn-folder-test.desktop")
            << "[Desktop Entry]\nType=Application\nName=Folder test\nExec=" << handler
            << " %f\nMimeType=inode/directory;\n";
        EXPECT_EQ(std::system("xdg-mime default kn-folder-test.desktop inode/directory"), 0);
        return record;
    }

    static PageSave* enterSavePage(KNController& controller)
    {
        controller.showPage(5);
        return dynamic_cast<PageSave*>(controller.page());
    }

    static bool tickUntil(KNController& controller, const std::function<bool()>& condition)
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

    static bool saveEnded(KNController& controller, PageSave& page)
    {
        return tickUntil(controller, [&] { return page.driver() && page.driver()->isFinished(); });
    }
};

/// Records what the driver tells its page; answers from a script.
class RecordingUI : public SaveUI {
public:
    std::vector<std::string> FCalls;
    int FShown = 0;
    bool FStop = true;
    std::function<void()> FWhileAsked;

    void showItem(const wxBitmap& bitmap) override
    {
        FShown += bitmap.IsOk() ? 1 : 0;
        FCalls.push_back(bitmap.IsOk() ? "showItem" : "hideItem");
    }
    void fileSaveStarted(const std::string& target) override { FCalls.push_back("started " + target); }
    void saveCompleted() override { FCalls.push_back("saveCompleted"); }
    void saveFailed(ErrorCodes::EResult result) override
    {
        FCalls.push_back("saveFailed " + std::to_string(int(result)));
    }
    void fileSaved(ScanResultItem*, const std::string& target) override
    {
        FCalls.push_back("saved " + target);
    }
    void fileFailed(ScanResultItem*, const std::string& target, ErrorCodes::EResult) override
    {
        FCalls.push_back("failed " + target);
    }
    bool askOutOfSpace() override { return false; }
    bool askWriteError() override { return false; }
    bool askConfirmCancel() override
    {
        if (FWhileAsked)
            FWhileAsked();
        return FStop;
    }
    void fileSaveProgress(const std::string&) override { }
};

} // namespace

TEST(SaveControllerPercentTest, SinglePrecisionShareTruncated)
{
    // clang-format off
    struct Case { uint32_t saved, failed, total; int percent; };
    const Case cases[] = {
        { 0, 0, 0, 0 }, { 29, 0, 100, 28 }, { 57, 0, 100, 56 }, { 100, 0, 100, 100 },
        { 20, 9, 100, 28 }, { 1, 0, 3, 33 }, { 2, 0, 3, 66 }, { 0, 0, 7, 0 },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(SaveController::percentOf(c.saved, c.failed, c.total), c.percent)
            << c.saved << "+" << c.failed << " of " << c.total;
}

class PageSaveComposeTest : public WXTesting::WXTest { };

TEST_F(PageSaveComposeTest, SmallPicturesAreCentredLargeOnesClippedFromTheTopLeft)
{
    auto solid = [](int w, int h, const wxColour& colour) {
        wxBitmap bitmap(w, h);
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(colour));
        dc.Clear();
        dc.SelectObject(wxNullBitmap);
        return bitmap;
    };
    auto pixel = [](const wxBitmap& bitmap, int x, int y) {
        const wxImage image = bitmap.ConvertToImage();
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    };
    const wxBitmap small = PageSave::compose(solid(64, 48, *wxRED), 160, 120, *wxBLUE);
    ASSERT_TRUE(small.IsOk());
    EXPECT_EQ(small.GetSize(), wxSize(160, 120));
    EXPECT_EQ(pixel(small, 0, 0), *wxBLUE);
    EXPECT_EQ(pixel(small, 47, 36), *wxBLUE) << "left of the centred picture";
    EXPECT_EQ(pixel(small, 48, 36), *wxRED);
    EXPECT_EQ(pixel(small, 111, 83), *wxRED);
    EXPECT_EQ(pixel(small, 112, 84), *wxBLUE);
    const wxBitmap large = PageSave::compose(solid(300, 300, *wxRED), 160, 120, *wxBLUE);
    EXPECT_EQ(pixel(large, 0, 0), *wxRED);
    EXPECT_EQ(pixel(large, 159, 119), *wxRED);
    // A thumbnail size of 0 from the product file shows nothing rather than failing.
    EXPECT_FALSE(PageSave::compose(solid(64, 48, *wxRED), 0, 120, *wxBLUE).IsOk());
    EXPECT_FALSE(PageSave::compose(solid(64, 48, *wxRED), 160, -1, *wxBLUE).IsOk());
}

// The whole run: one row per file, the files where the layout says, the status, the percent,
// the columns fitted on rows 1 and 21 and at the end, the items' save results.
TEST_F(PageSaveTest, EveryKeptFileIsSavedWithOneRowAndTheCountsOfTheDisk)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller, FSave);
    std::vector<ScanResultItem*> kept;
    for (int i = 0; i < 25; ++i)
        kept.push_back(addItem(controller));
    ScanResultItem* dropped = addItem(controller);
    (void)dropped->setKeep(false);

    PageSave* page = enterSavePage(controller);
    ASSERT_NE(page, nullptr);
    WindowMain& window = *controller.mainWindow();
    EXPECT_FALSE(window.buttonNext()->IsEnabled()) << "nothing saved yet";
    EXPECT_FALSE(window.buttonPrevious()->IsEnabled());
    EXPECT_EQ(page->destinationText().utf8_string(), FSave);
    controller.processIdle();
    ASSERT_NE(page->driver(), nullptr);
    ASSERT_TRUE(saveEnded(controller, *page));

    const std::vector<std::string> files = filesBelow(FSave);
    ASSERT_EQ(files.size(), 25u);
    for (const std::string& file : files) {
        EXPECT_EQ(fs::path(file).parent_path().string(), FSave + "/2024-05-01 10.30/Pictures") << file;
        EXPECT_EQ(fileBytes(file), FPicture);
    }
    wxListCtrl& list = *page->fileList();
    ASSERT_EQ(list.GetItemCount(), 25);
    std::vector<std::string> names = rowsOf(list, 0), onDisk;
    for (const std::string& file : files)
        onDisk.push_back(fs::path(file).filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, onDisk);
    for (const std::string& status : rowsOf(list, 1))
        EXPECT_EQ(status, "Saved");
    // Every cell whole in its column, the source named as the device page names it.
    for (int column = 0; column < list.GetColumnCount(); ++column)
        for (const std::string& cell : rowsOf(list, column))
            EXPECT_LE(list.GetTextExtent(wxString::FromUTF8(cell)).x + 8, list.GetColumnWidth(column))
                << "column " << column << ": " << cell;
    for (const std::string& device : rowsOf(list, 4))
        EXPECT_EQ(device.find("[UDV:"), std::string::npos) << device;
    EXPECT_EQ(page->statusText(), "All 25 files are saved.");
    EXPECT_EQ(page->percent(), 100);
    EXPECT_EQ(page->progressText(), "100 %");
    EXPECT_EQ(page->columnFits(), 3) << "rows 1 and 21, and the end";
    EXPECT_GT(list.GetColumnWidth(0), list.GetTextExtent(wxString::FromUTF8(names.back())).x);
    EXPECT_FALSE(page->picture()->IsShown()) << "hidden at the end";
    for (ScanResultItem* item : kept)
        EXPECT_EQ(item->getSaveResult(), 0);
    EXPECT_EQ(dropped->getSaveResult(), -1);
    EXPECT_TRUE(window.buttonNext()->IsEnabled());
    EXPECT_FALSE(page->stopButton()->IsEnabled());
    EXPECT_TRUE(filesBelow(FWork).size() == 1u) << "only the dropped file's work file stays";

    // Throughput and time left come from the bytes of the kept files.
    SaveController& driver = *page->driver();
    EXPECT_EQ(driver.bytesTotal(), 25 * FPicture.size());
    EXPECT_EQ(driver.bytesDone(), driver.bytesTotal());
    EXPECT_GT(driver.bytesPerSecond(), 0u);
    EXPECT_EQ(driver.secondsLeft(), 0);
    page->fileSaveStarted(FSave + "/a\nb.png");
    EXPECT_TRUE(page->statusText().StartsWith("Saved 25 of 25 files, now a\\x0Ab.png (")) << page->statusText();
    EXPECT_TRUE(page->statusText().EndsWith("/s, about 0:00 left)")) << page->statusText();
}

// A run with nothing kept ends at once, says that nothing is saved and makes no folder; Next is
// on and the bar stays empty.
TEST_F(PageSaveTest, NothingKeptEndsAtOnce)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller, FSave);
    PageSave* page = enterSavePage(controller);
    controller.processIdle();
    EXPECT_TRUE(page->driver()->isFinished());
    EXPECT_EQ(page->statusText(), "No files were found to save, so nothing is saved.");
    EXPECT_FALSE(fs::exists(controller.getTargetDirectory(KNApp::dtcNone))) << "a folder for nothing";
    EXPECT_EQ(page->percent(), 0);
    EXPECT_EQ(page->driver()->saveProgressPercent(), 0);
    EXPECT_EQ(page->fileList()->GetItemCount(), 0);
    EXPECT_TRUE(controller.mainWindow()->buttonNext()->IsEnabled());
}

// A target that exists already fails its own row; the rest are saved; the existing file stays.
TEST_F(PageSaveTest, AnExistingTargetFailsItsRowAndTheRestAreSaved)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller, FSave);
    addItem(controller);
    ScanResultItem* taken = addItem(controller);
    addItem(controller);
    // In the scan's own folder, which the save goes on using.
    ASSERT_TRUE(controller.claimScanFolder());
    const std::string existing = targetFolder(controller) + "/" + taken->getTargetFileName();
    fs::create_directories(targetFolder(controller));
    std::ofstream(existing) << "the user's own";

    PageSave* page = enterSavePage(controller);
    controller.processIdle();
    ASSERT_TRUE(saveEnded(controller, *page));
    EXPECT_EQ(fileBytes(existing), "the user's own");
    EXPECT_EQ(filesBelow(FSave).size(), 3u);
    const std::vector<std::string> statuses = rowsOf(*page->fileList(), 1);
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Saved"), 2);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Not saved: A file or folder of this name exists already."), statuses.end());
    EXPECT_EQ(taken->getSaveResult(), int32_t(ErrorCodes::resAlreadyExists));
    EXPECT_EQ(page->statusText(), "2 files are saved; 1 could not be saved.");
    const auto failedRow = std::find(statuses.begin(), statuses.end(), "Not saved: A file or folder of this name exists already.");
    if (failedRow != statuses.end()) {
        EXPECT_TRUE(rowsOf(*page->fileList(), 2)[size_t(failedRow - statuses.begin())].empty())
            << "a failed row has no size";
    }
}

// Out of space on a small tmpfs: the question asks Yes or No with Yes and No buttons; Yes after
// enlarging it saves the rest; No ends the run, saying why, the files saved before are whole,
// and the last page says how many were saved and that saving stopped.
TEST_F(PageSaveTest, OutOfSpaceAsksAndRetriesOrStops)
{
    for (const bool retry : { true, false }) {
        SCOPED_TRACE(retry ? "Yes after enlarging" : "No");
        SmallTmpfs small(FScratch / (retry ? "small1" : "small2"), "64k");
        if (!small.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs: " << small.error();
        FItems = 0;
        fs::remove_all(FWork);
        fs::create_directories(FWork);
        TestKNController controller(changedBase([](OEM::Group&) {}));
        prepare(controller, small / "save");
        std::vector<std::string> contents;
        for (int i = 0; i < 6; ++i) {
            contents.push_back(std::string(20000, char('a' + i)));
            addItem(controller, contents.back());
        }
        controller.FAnswers = { retry ? wxYES : wxNO };
        controller.FWhileAsked = [&](const wxString&) {
            if (retry) {
                EXPECT_EQ(std::system(("mount -o remount,size=1m '" + (small / "") + "'").c_str()), 0);
            }
        };
        PageSave* page = enterSavePage(controller);
        controller.processIdle();
        ASSERT_TRUE(saveEnded(controller, *page));
        ASSERT_EQ(controller.FAsked.size(), 1u);
        EXPECT_EQ(controller.FAsked[0], controller.text("PageSave.MessageOutOfSpace").utf8_string());
        EXPECT_TRUE(wordsMatchButtons(controller.FAsked[0], controller.FAskedStyles[0]));
        const std::vector<std::string> files = filesBelow(small / "save");
        for (const std::string& file : files) {
            const std::string bytes = fileBytes(file);
            EXPECT_TRUE(std::find(contents.begin(), contents.end(), bytes) != contents.end()) << file;
        }
        const int saved = controller.getSavedCount();
        EXPECT_EQ(size_t(saved), files.size());
        const std::vector<std::string> statuses = rowsOf(*page->fileList(), 1);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Saved"), saved);
        if (retry) {
            EXPECT_EQ(files.size(), 6u);
            EXPECT_EQ(page->statusText(), "All 6 files are saved.");
        } else {
            EXPECT_LT(files.size(), 6u);
            const wxString stopped = wxString::Format("Saving stopped after %d of 6 files", saved);
            EXPECT_TRUE(page->statusText().StartsWith(stopped)) << page->statusText();
            EXPECT_NE(page->statusText().Find(controller.text("ResultCode.resOutOfSpace")), wxNOT_FOUND)
                << page->statusText();
            controller.nextPage();
            auto* completed = dynamic_cast<PageCompleted*>(controller.page());
            ASSERT_NE(completed, nullptr);
            EXPECT_TRUE(completed->infoText()->GetLabel().StartsWith(stopped)) << completed->infoText()->GetLabel();
        }
        controller.FWhileAsked = nullptr;
    }
}

// A folder that cannot be written: the write-error question; Cancel stops with resAccessDenied.
TEST_F(PageSaveTest, AnUnwritableFolderAsksTheWriteErrorQuestion)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller, FSave);
    addItem(controller);
    addItem(controller);
    // The scan's own folder, which the save goes on using.
    ASSERT_TRUE(controller.claimScanFolder());
    const std::string folder = targetFolder(controller);
    fs::create_directories(folder);
    if (std::system(("chattr +i '" + folder + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the file system of " << folder << " has no immutable folders";
    controller.FAnswers = { wxNO };
    PageSave* page = enterSavePage(controller);
    controller.processIdle();
    const bool ended = saveEnded(controller, *page);
    (void)std::system(("chattr -i '" + folder + "'").c_str());
    ASSERT_TRUE(ended);
    ASSERT_EQ(controller.FAsked.size(), 1u);
    EXPECT_EQ(controller.FAsked[0], controller.text("PageSave.MessageWriteError").utf8_string());
    EXPECT_TRUE(wordsMatchButtons(controller.FAsked[0], controller.FAskedStyles[0]));
    EXPECT_NE(page->statusText().Find(controller.text("ResultCode.resAccessDenied")), wxNOT_FOUND)
        << page->statusText();
    EXPECT_TRUE(filesBelow(FSave).empty());
}

// Stop: Yes ends with resCancelled and counts what is on disk; No runs to the end. Stop comes
// while the save waits on a file in the middle.
TEST_F(PageSaveTest, StopAsksWithTheQueueHeldYesCancelsNoGoesOn)
{
#ifndef BAD_SECTOR_FS
    GTEST_SKIP() << "bad_sector_fs was not built";
#else
    if (const std::string reason = HeldSourceTest::unavailableReason(BAD_SECTOR_FS); !reason.empty())
        GTEST_SKIP() << reason;
    for (const bool stop : { true, false }) {
        SCOPED_TRACE(stop ? "Yes" : "No");
        const std::string save = FScratch / (stop ? "save-yes" : "save-no");
        TestKNController controller(changedBase([](OEM::Group&) {}));
        prepare(controller, save);
        // After the controller: let go before the controller's end waits for the save.
        const auto held = addSmallFilesOneHeld(controller, FScratch / (stop ? "held-yes" : "held-no"));
        ASSERT_TRUE(held);
        PageSave* page = enterSavePage(controller);
        ASSERT_TRUE(page->stopButton()->IsShown()) << "Settings/ShowStopSave is on";
        controller.processIdle();
        EXPECT_TRUE(page->stopButton()->IsEnabled());
        ASSERT_TRUE(tickUntil(controller, [&] { return held->held(); })) << "the save never reached the held file";
        bool endedWhileAsked = true;
        controller.FWhileAsked = [&](const wxString&) {
            // Files end meanwhile and are listed, but the run cannot end during the question.
            for (int i = 0; i < 20; ++i) {
                controller.tick();
                WXTesting::pump();
            }
            endedWhileAsked = !controller.isSaving();
        };
        controller.FAnswers = { stop ? wxYES : wxNO };
        page->driver()->confirmStop();
        held->release();
        EXPECT_FALSE(endedWhileAsked);
        ASSERT_TRUE(saveEnded(controller, *page));
        const size_t onDisk = filesBelow(save).size();
        EXPECT_EQ(size_t(controller.getSavedCount()), onDisk);
        EXPECT_EQ(size_t(page->fileList()->GetItemCount()), onDisk) << "one row per file on disk";
        if (stop) {
            // The files before the held one, and the one the save was at, are saved; not the rest.
            EXPECT_GT(onDisk, size_t(HeldFile));
            EXPECT_LT(onDisk, size_t(SmallFiles));
            EXPECT_NE(page->statusText().Find(controller.text("ResultCode.resCancelled")), wxNOT_FOUND)
                << page->statusText();
            // The last page says that the save was stopped and how many files it saved, and
            // nowhere that the files are saved.
            controller.nextPage();
            auto* completed = dynamic_cast<PageCompleted*>(controller.page());
            ASSERT_NE(completed, nullptr);
            EXPECT_EQ(completed->infoText()->GetLabel(),
                wxString::Format("You stopped saving after %zu of 200 files. What would you like to do next?", onDisk));
            const wxString header = controller.mainWindow()->labelPageDescription()->GetLabel();
            EXPECT_EQ(header.Find("are saved"), wxNOT_FOUND) << header;
        } else {
            EXPECT_EQ(onDisk, 200u);
            EXPECT_EQ(page->statusText(), "All 200 files are saved.");
        }
        controller.FWhileAsked = nullptr;
    }
#endif
}

// Found files wait in work files until they are saved. After a save stopped before every file
// was saved, the window's close (on the save page and on the last page), Start again and Finish
// ask before they drop the rest: No keeps the page and every file, Yes starts again without
// them. After a whole save nothing is asked.
TEST_F(PageSaveTest, AStoppedSaveAsksBeforeTheFilesNotSavedAreDropped)
{
#ifndef BAD_SECTOR_FS
    GTEST_SKIP() << "bad_sector_fs was not built";
#else
    if (const std::string reason = HeldSourceTest::unavailableReason(BAD_SECTOR_FS); !reason.empty())
        GTEST_SKIP() << reason;
    for (const bool stopped : { true, false }) {
        SCOPED_TRACE(stopped ? "stopped" : "whole");
        TestKNController controller(changedBase([](OEM::Group&) {}));
        prepare(controller, FScratch / (stopped ? "save-stopped" : "save-whole"));
        // After the controller: let go before the controller's end waits for the save.
        const auto held = addSmallFilesOneHeld(controller, FScratch / (stopped ? "held-stopped" : "held-whole"));
        ASSERT_TRUE(held);
        PageSave* page = enterSavePage(controller);
        controller.processIdle();
        // Stop comes while the save waits on the file in the middle.
        ASSERT_TRUE(tickUntil(controller, [&] { return held->held(); })) << "the save never reached the held file";
        if (stopped) {
            controller.FAnswers = { wxYES };
            page->driver()->confirmStop();
        }
        held->release();
        ASSERT_TRUE(saveEnded(controller, *page));
        ASSERT_EQ(controller.getSavedCount() < 200, stopped) << controller.getSavedCount();
        const size_t found = controller.scanResult()->getItemCount();
        const std::string close = controller.text("WindowMain.CloseDiscardsResultsMessage").utf8_string();
        const std::string restart
            = controller.text("PageCompleted.RestartDiscardsResultsMessage").utf8_string();
        ASSERT_NE(restart, "PageCompleted.RestartDiscardsResultsMessage");
        WindowMain* window = controller.mainWindow();
        const auto asks = [&](const std::function<void()>& action, const std::string& question) {
            controller.FAsked.clear();
            controller.FAnswers = { wxNO };
            action();
            const std::vector<std::string> expected
                = stopped ? std::vector<std::string> { question } : std::vector<std::string> {};
            EXPECT_EQ(controller.FAsked, expected);
            controller.FAnswers.clear();
        };

        asks([&] { EXPECT_EQ(window->Close(false), !stopped); }, close);
        if (!stopped) {
            // The window closed: nothing was dropped that was not saved.
            EXPECT_TRUE(WXTesting::pumpUntil([&] { return controller.mainWindow() == nullptr; }));
            continue;
        }
        EXPECT_EQ(controller.mainWindow(), window) << "No keeps the window";
        EXPECT_EQ(controller.currentPage(), 5);
        controller.nextPage();
        auto* completed = dynamic_cast<PageCompleted*>(controller.page());
        ASSERT_NE(completed, nullptr);
        asks([&] { EXPECT_FALSE(window->Close(false)); }, close);
        wxCommandEvent click(wxEVT_BUTTON, PageCompleted::RestartId);
        asks([&] { completed->onRestartClick(click); }, restart);
        // Finish on the last page closes the window.
        asks([&] { controller.nextPage(); }, close);
        EXPECT_EQ(controller.mainWindow(), window);
        EXPECT_EQ(controller.currentPage(), 6);
        EXPECT_EQ(controller.scanResult()->getItemCount(), found) << "No keeps every file found";

        controller.FAsked.clear();
        controller.FAnswers = { wxYES };
        completed->onRestartClick(click);
        EXPECT_EQ(controller.FAsked, std::vector<std::string> { restart });
        EXPECT_EQ(controller.currentPage(), 0);
        EXPECT_EQ(controller.scanResult()->getItemCount(), 0u);
        // Nothing is left to drop.
        controller.FAsked.clear();
        controller.FAnswers = { wxNO };
        EXPECT_TRUE(window->Close(false));
        EXPECT_TRUE(controller.FAsked.empty());
        controller.FAnswers.clear();
    }
#endif
}

// The driver asks for one thumbnail at a time, shows it only while the run goes on, and
// marks each item with its result.
TEST_F(PageSaveTest, OneThumbnailIsAwaitedAtATime)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller, FSave);
    RecordingUI ui;
    SaveController driver(&ui);
    EXPECT_EQ(ui.FCalls, (std::vector<std::string> { "hideItem", "started ", "saveCompleted" }));
    ui.FCalls.clear();
    ScanResultItem* a = addItem(controller);
    ScanResultItem* b = addItem(controller);
    ASSERT_EQ(a->getThumbnailState(), ScanResultItem::isIdle);
    driver.fileSaveCompleted(a->getKey(), "/x/a.png");
    EXPECT_EQ(driver.awaitedKey(), a->getKey());
    EXPECT_EQ(a->getThumbnailState(), ScanResultItem::isGenerating);
    driver.fileSaveCompleted(b->getKey(), "/x/b.png");
    EXPECT_EQ(b->getThumbnailState(), ScanResultItem::isIdle) << "no second request while one is awaited";
    EXPECT_EQ(driver.awaitedKey(), a->getKey());
    driver.fileSaveFailed("no such key", "/x/c.png", ErrorCodes::resNotFound);
    driver.fileSaveFailed(b->getKey(), "/x/b.png", ErrorCodes::resAlreadyExists);
    EXPECT_EQ(a->getSaveResult(), 0);
    EXPECT_EQ(b->getSaveResult(), int32_t(ErrorCodes::resAlreadyExists));
    // The awaited thumbnail arrives after the run: the slot is freed, nothing is shown.
    driver.thumbnailChanged(b);
    EXPECT_EQ(driver.awaitedKey(), a->getKey()) << "another item's thumbnail changes nothing";
    driver.thumbnailChanged(a);
    EXPECT_TRUE(driver.awaitedKey().empty());
    EXPECT_EQ(ui.FShown, 0);
    EXPECT_EQ(
        ui.FCalls, (std::vector<std::string> { "saved /x/a.png", "saved /x/b.png", "failed /x/b.png" }));
    // The stop question after the end asks and changes nothing.
    ui.FStop = true;
    driver.confirmStop();
    EXPECT_TRUE(driver.isFinished());
}

// A save folder on the device that was scanned is refused before anything is made there.
TEST_F(PageSaveTest, ASaveFolderOnTheScannedDeviceIsRefused)
{
    if (std::system("command -v mkfs.ext2 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.ext2 is not installed";
    const std::string image = FScratch / "card.img";
    ASSERT_EQ(std::system(("mkfs.ext2 -q '" + image + "' 4M >/dev/null 2>&1").c_str()), 0);
    const std::string mountPoint = madeFolder(FScratch / "card");
    if (std::system(("mount -o loop '" + image + "' '" + mountPoint + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot mount a loop device here";
    struct Unmount {
        std::string path;
        ~Unmount() { (void)std::system(("umount '" + path + "'").c_str()); }
    } unmount { mountPoint };
    TestKNController controller(changedBase([](OEM::Group&) {}));
    ASSERT_NE(KNApp::KNBaseController::findDeviceRescan(image), nullptr);
    KNApp::KNBaseController::setSelectedDevice(image);
    prepare(controller, mountPoint + "/save");
    addItem(controller);
    PageSave* page = enterSavePage(controller);
    controller.processIdle();
    EXPECT_TRUE(page->driver()->isFinished());
    EXPECT_FALSE(fs::exists(mountPoint + "/save"));
    EXPECT_NE(page->statusText().Find(controller.text("ResultCode.resInvalidParameter")), wxNOT_FOUND)
        << page->statusText();
    EXPECT_TRUE(controller.mainWindow()->buttonNext()->IsEnabled());
}

// The completed page: the folder goes to the desktop's handler of folders, Restart empties the
// result and shows the first page, Burn only where discs can be recorded.
TEST_F(PageSaveTest, TheCompletedPageOpensRestartsAndBurnsOnlyWhereItCan)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "xdg-open", "xdg-mime" }, missing))
        GTEST_SKIP() << missing << " is not installed";
    const std::string record = installFolderHandler();

    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller, FSave);
    addItem(controller);
    PageSave* save = enterSavePage(controller);
    controller.processIdle();
    ASSERT_TRUE(saveEnded(controller, *save));
    controller.nextPage();
    auto* page = dynamic_cast<PageCompleted*>(controller.page());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(controller.mainWindow()->buttonPrevious()->IsEnabled());
    EXPECT_EQ(page->burnButton()->IsEnabled(), DiscRec::Manager::isRecordingSupported());

    wxCommandEvent open(wxEVT_BUTTON, PageCompleted::OpenId);
    page->onOpenResultClick(open);
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return fs::exists(record) && !fileBytes(record).empty(); }, 30));
    EXPECT_EQ(fileBytes(record), FSave + "/2024-05-01 10.30\n");

    ASSERT_EQ(controller.scanResult()->getItemCount(), 1u);
    wxCommandEvent restart(wxEVT_BUTTON, PageCompleted::RestartId);
    page->onRestartClick(restart);
    EXPECT_EQ(controller.currentPage(), 0);
    EXPECT_EQ(controller.scanResult()->getItemCount(), 0u);
}

// With the suggestion on: the folder is opened and the user asked; Yes searches again with
// reassembly from the scan page; with reassembly already on nothing is asked.
TEST_F(PageSaveTest, TheSearchAgainSuggestionOpensTheFolderAndYesScansWithReassembly)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "xdg-open", "xdg-mime" }, missing))
        GTEST_SKIP() << missing << " is not installed";
    const std::string record = installFolderHandler();
    TestKNController controller(changedBase([](OEM::Group& root) {
        root.group("Settings").removeValue("SuggestDefragScan");
        root.group("Settings").addValue("SuggestDefragScan", OEM::Variant(true));
    }));
    prepare(controller, FSave);
    fs::create_directories(FSave + "/2024-05-01 10.30");
    controller.setDefragmentation(false);
    addItem(controller);
    controller.FAnswers = { wxYES };
    controller.showPage(6);
    EXPECT_TRUE(controller.FAsked.empty()) << "asked after the switch, not inside it";
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return !controller.FAsked.empty(); }));
    EXPECT_EQ(controller.FAsked[0], controller.text("PageCompleted.SuggestDefragText").utf8_string());
    EXPECT_NE(controller.FAsked[0].find("not yet saved are discarded"), std::string::npos);
    EXPECT_EQ(controller.currentPage(), 4);
    EXPECT_TRUE(controller.getDefragmentation());
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return fs::exists(record) && !fileBytes(record).empty(); }, 30));
    EXPECT_EQ(fileBytes(record), FSave + "/2024-05-01 10.30\n");
    EXPECT_EQ(controller.scanResult()->getItemCount(), 0u);
    // The new scan starts on the next idle pass, which the pumping may already have run.
    auto* scanPage = dynamic_cast<PageScan*>(controller.page());
    ASSERT_NE(scanPage, nullptr);
    EXPECT_TRUE(controller.scanStartPending() || scanPage->driver());

    controller.showPage(6);
    WXTesting::pump();
    WXTesting::pump();
    EXPECT_EQ(controller.FAsked.size(), 1u) << "reassembly is on: no second question";
}

// The road from the scan page to the last page over a FAT32 card made by mkfs.fat and mtools:
// every file found is saved under "<save folder>/<scan folder>/<category>/", each saved file's
// bytes are one of the card's files, the tools accept them, the card is unchanged and no work
// file is left behind.
TEST_F(PageSaveTest, ACardScannedAndSavedGivesTheCardsFilesWhole)
{
    if (std::system("command -v mkfs.fat mcopy mdel file identify >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.fat, mtools, file or ImageMagick is not installed";
    const std::string image = FScratch / "card.img";
    const std::string data = std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/";
    const std::vector<std::string> names { "cjpeg_rgb_64x48.jpg", "exif_camera.jpg", "png_rgb8_64x48.png",
        "gif89_64x48.gif", "mp3_lame_joint_44k.mp3", "qt_h264_aac_160x120.mp4", "riff_pcm_stereo.wav" };
    std::string command = "mkfs.fat -C -F 32 '" + image + "' 40000 >/dev/null 2>&1";
    for (const std::string& name : names)
        command += " && mcopy -i '" + image + "' '" + data + name + "' ::/";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string before = fileBytes(image);
    std::set<std::string> originals;
    for (const std::string& name : names)
        originals.insert(fileBytes(data + name));

    TestKNController controller(changedBase([](OEM::Group&) {}));
    ASSERT_NE(KNApp::KNBaseController::findDeviceRescan(image), nullptr);
    KNApp::KNBaseController::setSelectedDevice(image);
    KNApp::WorkDirectories& work = controller.workDirectories();
    work.setTemporaryFolder(FWork);
    work.initVolumeList({ { { Files::volumePathOf(FWork) }, true } });
    for (int32_t category = KNApp::dtcImage; category <= KNApp::dtcOther; ++category)
        KNApp::KNBaseController::setDataTypeCategoryEnabled(category, true);
    KNApp::KNBaseController::setSaveDirectory(FSave);

    controller.showPage(4);
    controller.processIdle();
    ASSERT_TRUE(tickUntil(controller, [&] { return controller.mainWindow()->buttonNext()->IsEnabled(); }));
    const uint64_t found = controller.scanResult()->getItemCount();
    ASSERT_GE(found, names.size());
    controller.nextPage();
    auto* page = dynamic_cast<PageSave*>(controller.page());
    ASSERT_NE(page, nullptr);
    controller.processIdle();
    ASSERT_TRUE(saveEnded(controller, *page));

    const std::vector<std::string> files = filesBelow(FSave);
    EXPECT_EQ(files.size(), found);
    EXPECT_EQ(size_t(page->fileList()->GetItemCount()), files.size());
    EXPECT_EQ(page->statusText(), wxString::Format("All %d files are saved.", int(found)));
    const std::regex layout(std::regex_replace(FSave, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)")
        + R"(/\d{4}-\d\d-\d\d \d\d\.\d\d/(Pictures|Videos|Audio|Other Files)/[^/]+)");
    std::set<std::string> saved;
    for (const std::string& file : files) {
        EXPECT_TRUE(std::regex_match(file, layout)) << file;
        saved.insert(fileBytes(file));
        std::string type;
        FILE* pipe = popen(("file -b '" + file + "'").c_str(), "r");
        char buffer[256] = {};
        if (pipe) {
            type = fgets(buffer, sizeof buffer, pipe) ? buffer : "";
            pclose(pipe);
        }
        EXPECT_NE(type.rfind("data", 0), 0u) << file << ": " << type;
    }
    for (const std::string& original : originals)
        EXPECT_EQ(saved.count(original), 1u) << "a card file was not saved whole";
    EXPECT_EQ(fileBytes(image), before) << "the card is only read";
    EXPECT_TRUE(filesBelow(FWork).empty()) << "no work file is left";

    controller.nextPage();
    EXPECT_EQ(controller.currentPage(), 6);
}
