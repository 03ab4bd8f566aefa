// The scan page and its driver in the test process: a FAT32 card image made by mkfs.fat and
// mtools scanned from the page (one strip item per file that kn_recover --program finds,
// under the same names, the source unchanged), the look-ahead and preview arithmetic, Stop
// and the discard question, renames refused where the name would leave the save folder, and
// the page's refusal to go on before the scan has run.
#include "gui/src/PageScan.h"

#include "fileinf/src/FileInfo.h"
#include "gui/linux/tests/TestKNController.h"
#include "gui/src/ScanController.h"
#include "gui/wxutils/src/TransparentText.h"
#include "gui/wxutils/src/WXThumbnails.h"
#include "gui/wxutils/src/WXThumbnailsItem.h"
#include "recovery/linux/tests/KNControllerTesting.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableContent.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCanceled.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCompleted.h"

#include "foundation/src/Files/FileSystem.h"
#include "gui/wxutils/src/TransparentButton.h"

#include <wx/bmpbuttn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

using namespace KNControllerTesting;

namespace {

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The output of a command, or nothing when it failed.
bool commandOutput(const std::string& command, std::string& output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    return pclose(pipe) == 0;
}

class PageScanTest : public ControllerTest {
protected:
    std::string FImage;

    /// A FAT32 card of pictures, sounds and a film, one picture deleted, made by the tools.
    bool makeCard()
    {
        FImage = FScratch / "card.img";
        const std::string data = std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/";
        std::string command = "mkfs.fat -C -F 32 '" + FImage + "' 40000 >/dev/null 2>&1";
        for (const char* file : { "cjpeg_rgb_64x48.jpg", "exif_camera.jpg", "png_rgb8_64x48.png",
                 "gif89_64x48.gif", "mp3_lame_joint_44k.mp3", "qt_h264_aac_160x120.mp4",
                 "riff_pcm_stereo.wav", "im_gradient_80x60.jpg" })
            command += " && mcopy -i '" + FImage + "' '" + data + file + "' ::/";
        command += " && mdel -i '" + FImage + "' ::/im_gradient_80x60.jpg";
        return std::system(command.c_str()) == 0;
    }

    /// The controller set up as the earlier pages leave it: the image selected, every
    /// category on, the work files in the scratch folder.
    void prepare(TestKNController& controller)
    {
        ASSERT_NE(KNApp::KNBaseController::findDeviceRescan(FImage), nullptr);
        KNApp::KNBaseController::setSelectedDevice(FImage);
        KNApp::WorkDirectories& work = controller.workDirectories();
        work.setTemporaryFolder(FScratch / "tmp");
        work.initVolumeList({ { { Files::volumePathOf(FScratch / "tmp") }, true } });
        for (int32_t category = KNApp::dtcImage; category <= KNApp::dtcOther; ++category)
            KNApp::KNBaseController::setDataTypeCategoryEnabled(category, true);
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

    static PageScan* enterScanPage(KNController& controller)
    {
        controller.showPage(4);
        return dynamic_cast<PageScan*>(controller.page());
    }

    static std::vector<std::string> stripLabels(PageScan& page)
    {
        std::vector<std::string> labels;
        WXUtils::WXThumbnails* strip = page.thumbnails();
        for (int i = 0; i < strip->getItemCount(); ++i)
            labels.push_back(strip->getItem(i)->getLabel().utf8_string());
        std::sort(labels.begin(), labels.end());
        return labels;
    }
};

} // namespace

TEST(ScanControllerLookTest, LookAheadFitsTheCacheAndNeverWraps)
{
    // Screen 1280 px, pitch 276: 4 visible; a 256×200 thumbnail takes 204,800 bytes.
    // clang-format off
    struct Case { int64_t screen, pitch, cacheMiB, w, h; ScanController::Look look; const char* what; };
    const Case cases[] = {
        { 1280, 276, 16, 256, 200, { 70, 5 }, "81 fit: 81 - 4 - 7 ahead" },
        { 1280, 276, 2, 256, 200, { 0, 0 }, "10 fit: fewer than visible + 7" },
        { 1280, 276, 2, 256, 180, { 0, 5 }, "11 fit: exactly visible + 7 gives no look-ahead, 5 behind" },
        { 1280, 0, 16, 256, 200, { 0, 0 }, "a pitch of 0 divides nothing" },
        { 1280, -1, 16, 256, 200, { 0, 0 }, "a negative pitch" },
        { 1280, 276, 16, -1, 200, { 0, 0 }, "a thumbnail width from a value of another type" },
        { 1280, 276, 0, 256, 200, { 0, 0 }, "no cache" },
        { 1280, 276, 8192, 256, 200, { 41932, 5 }, "8 GiB does not wrap at 32 bits" },
        { 100000, 1, 1, 16, 16, { 0, 0 }, "more visible than fit: no wrap to a huge look-ahead" },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(ScanController::computeLook(c.screen, c.pitch, c.cacheMiB, c.w, c.h), c.look) << c.what;
}

TEST(PageScanPreviewTest, PreviewIsScaledToFitAndHiddenInATinyArea)
{
    // clang-format off
    struct Case { wxSize picture, client, shown; };
    const Case cases[] = {
        { { 640, 480 }, { 320, 300 }, { 320, 240 } },
        { { 200, 100 }, { 400, 300 }, { 200, 100 } },
        { { 640, 480 }, { 320, 9 }, { 0, 0 } },
        { { 10000, 1 }, { 100, 100 }, { 100, 1 } },
        { { 480, 640 }, { 300, 320 }, { 240, 320 } },
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(PageScan::previewSize(c.picture, c.client), c.shown)
            << c.picture.x << "x" << c.picture.y << " in " << c.client.x << "x" << c.client.y;
}

// The whole road: the page before its deferred start, the scan, the strip against the
// command-line recovery of the same card, the details, renames, the final state.
TEST_F(PageScanTest, ACardScanShowsOneItemPerFileUnderTheNamesOfTheCommandLineRecovery)
{
    if (std::system("command -v mkfs.fat mcopy mdel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
    ASSERT_TRUE(makeCard());
    const std::string before = fileBytes(FImage);

    std::string listing;
    const std::string out = FScratch / "cli";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(commandOutput(
        std::string("'") + KN_RECOVER_PROGRAM + "' --program '" + FImage + "' '" + out + "' 2>/dev/null",
        listing));
    std::vector<std::string> expected;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (size_t slash = line.rfind('/');
            slash != std::string::npos && line.find("\tsaved\t") != std::string::npos)
            expected.push_back(line.substr(slash + 1));
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), 8u) << listing;

    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller);
    PageScan* page = enterScanPage(controller);
    ASSERT_NE(page, nullptr);
    WindowMain& window = *controller.mainWindow();
    EXPECT_EQ(page->progressState(), std::string("ScanInactive"));
    EXPECT_EQ(page->progress(), 0);
    EXPECT_FALSE(page->pauseButton()->IsEnabled());
    EXPECT_FALSE(page->resumeButton()->IsEnabled());
    EXPECT_FALSE(page->stopButton()->IsEnabled());
    EXPECT_FALSE(window.buttonNext()->IsEnabled()) << "nothing was scanned yet";
    controller.nextPage();
    EXPECT_EQ(controller.currentPage(), 4) << "Next before the scan started stays";

    controller.processIdle();
    ASSERT_NE(page->driver(), nullptr);
    ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
    EXPECT_EQ(page->progressState(), std::string("ScanCompleted"));
    EXPECT_EQ(page->progress(), 100);
    EXPECT_TRUE(
        page->progressText().StartsWith("Search complete: 8 files found, 0 unreadable blocks, in 0:0"))
        << page->progressText();
    EXPECT_FALSE(page->stopButton()->IsEnabled());
    EXPECT_TRUE(window.buttonNext()->IsEnabled());
    EXPECT_TRUE(window.buttonPrevious()->IsEnabled());

    KNApp::ScanResult& result = *controller.scanResult();
    WXUtils::WXThumbnails& strip = *page->thumbnails();
    ASSERT_EQ(uint64_t(strip.getItemCount()), result.getItemCount());
    EXPECT_EQ(stripLabels(*page), expected);
    EXPECT_EQ(fileBytes(FImage), before) << "the source is only read";

    // Details follow the selection; renames that would leave the folder are refused.
    strip.setSelection(0);
    KNApp::ScanResultItem* first = result.itemByKey(strip.getItem(0)->FKey);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(page->infoHeader()->GetLabel().utf8_string(), first->getTargetFileName());
    EXPECT_FALSE(page->infoRows().front().first->GetLabel().empty()) << "a first row of details";
    ScanController& driver = *page->driver();
    for (const char* name : { "../x", "a/b", ".", "..", "a\nb" })
        EXPECT_FALSE(driver.canRename(&strip, 0, wxString::FromUTF8(name))) << name;
    EXPECT_FALSE(driver.canRename(&strip, 0, strip.getItem(1)->getLabel())) << "another item's name";
    EXPECT_TRUE(driver.canRename(&strip, 0, "holiday.jpg"));
    strip.getItem(0)->setLabel("holiday.jpg");
    driver.rename(&strip, 0);
    EXPECT_EQ(first->getTargetFileName(), "holiday.jpg");

    // A check mark is the item's keep flag.
    strip.getItem(1)->setChecked(false);
    driver.onCheckChanged(&strip, 1);
    EXPECT_FALSE(result.itemByKey(strip.getItem(1)->FKey)->getKeep());

    // Going back asks: No keeps the results, Yes empties strip, result and work files.
    controller.FAnswers = { wxNO };
    controller.previousPage();
    ASSERT_EQ(controller.currentPage(), 4);
    EXPECT_EQ(strip.getItemCount(), 8);
    controller.FAnswers = { wxYES };
    controller.previousPage();
    EXPECT_EQ(controller.currentPage(), 3);
    EXPECT_EQ(result.getItemCount(), 0u);
    size_t workFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FScratch / "tmp"))
        workFiles += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(workFiles, 0u) << "the discarded results' work files are deleted";
}

// Stop asks with the scan held; No leaves a paused scan paused, Yes cancels it with a full bar.
TEST_F(PageScanTest, StopAsksWithTheScanHeldAndCancelsOnYes)
{
    if (std::system("command -v mkfs.fat mcopy mdel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
    ASSERT_TRUE(makeCard());
    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller);
    controller.FPausedScans = true;
    PageScan* page = enterScanPage(controller);
    ASSERT_NE(page, nullptr);
    controller.processIdle();
    ASSERT_TRUE(controller.isScanRunning());
    controller.tick();
    EXPECT_EQ(page->progressState(), std::string("ScanPaused"));
    EXPECT_EQ(page->progressText(), "Paused at 0 %, 0 files found, 0 unreadable blocks.");
    // The running scan's line, with its rate and the time left worked out by the translation.
    page->setProgress(40, "ScanActive");
    EXPECT_TRUE(
        page->progressText().StartsWith("Searching: 40 % at 0.0 MB/s, 0 files found, 0 unreadable blocks"))
        << page->progressText();
    EXPECT_FALSE(page->pauseButton()->IsEnabled());
    EXPECT_TRUE(page->resumeButton()->IsEnabled());
    EXPECT_TRUE(page->stopButton()->IsEnabled());
    EXPECT_FALSE(controller.mainWindow()->buttonPrevious()->IsEnabled());

    controller.FAnswers = { wxNO };
    page->driver()->confirmCancel();
    EXPECT_TRUE(controller.isScanPaused()) << "paused before Stop, paused after No";

    // Resume, then Stop: the question finds the scan held, Yes lets it run to its cancelled end.
    page->driver()->resume();
    EXPECT_FALSE(controller.isScanPaused());
    bool heldWhileAsked = false;
    controller.FWhileAsked = [&](const wxString&) { heldWhileAsked = controller.isScanPaused(); };
    controller.FAnswers = { wxYES };
    page->driver()->confirmCancel();
    EXPECT_TRUE(heldWhileAsked);
    ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
    EXPECT_EQ(controller.scanResult()->getErrorCode(), ErrorCodes::resCancelled);
    EXPECT_EQ(page->progressState(), std::string("ScanCanceled"));
    EXPECT_EQ(page->progress(), 100) << "a full bar after the end";

    EXPECT_EQ(controller.FAsked.size(), 2u);
}

// A start that is refused (a scan already runs) is a failure, never a completed scan.
TEST_F(PageScanTest, ARefusedStartShowsAFailureWithBusy)
{
    if (std::system("command -v mkfs.fat mcopy mdel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
    ASSERT_TRUE(makeCard());
    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller);
    controller.FPausedScans = true;
    controller.applyEnabledDataTypeCategories();
    controller.setScanMode(KNApp::smContentOverlapping);
    controller.startScan();
    ASSERT_TRUE(controller.isScanRunning());
    PageScan* page = enterScanPage(controller);
    ASSERT_NE(page, nullptr);
    controller.processIdle();
    ASSERT_NE(page->driver(), nullptr);
    EXPECT_TRUE(page->driver()->startRefused());
    EXPECT_EQ(page->progressState(), std::string("ScanFailed"));
    EXPECT_NE(page->progressText().Find("resBusy"), wxNOT_FOUND) << page->progressText();
    // The scan that ran before ends as it would; the page still tells of the refusal.
    controller.cancelScan();
    controller.resumeScan();
    ASSERT_TRUE(tickUntil(controller, [&] { return !controller.isScanRunning(); }));
    page->refreshPage();
    EXPECT_EQ(page->progressState(), std::string("ScanFailed"));
    EXPECT_NE(page->progressText().Find("resBusy"), wxNOT_FOUND) << page->progressText();
}

// A file whose recovery was cancelled leaves the strip and the result, but only once the
// scan result's notification has returned; a found file in view gets its thumbnail asked
// for as soon as it is recovered.
TEST_F(PageScanTest, CancelledFilesGoAfterTheNotificationAndRequestsFollowTheView)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    PageScan* page = enterScanPage(controller);
    ASSERT_NE(page, nullptr);
    controller.processIdle();
    ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
    KNApp::ScanResult& result = *controller.scanResult();
    WXUtils::WXThumbnails& strip = *page->thumbnails();

    const std::string picture
        = fileBytes(std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/cjpeg_rgb_64x48.jpg");
    auto found = [&](int i) {
        const std::string key
            = (std::filesystem::path(FScratch / "tmp") / ("found" + std::to_string(i) + ".jpg")).string();
        std::ofstream(key, std::ios::binary) << picture;
        KNApp::ScanThreadEventFileRecoverableContent event;
        event.FKey = key;
        event.FName = "IMG_" + std::to_string(i) + ".JPG";
        event.FSize = picture.size();
        event.FFileType = FileInf::ftJFIFJPEG;
        result.handleScanThreadEvent(&event);
        return key;
    };
    const std::string cancelled = found(0);
    ASSERT_EQ(strip.getItemCount(), 1);
    KNApp::ScanThreadEventFileRecoveryCanceled cancel(cancelled);
    result.handleScanThreadEvent(&cancel);
    EXPECT_EQ(strip.getItemCount(), 1) << "still there while the scan result works on it";
    // A discard before the tick leaves the tick nothing to touch.
    page->driver()->discardResults();
    EXPECT_EQ(strip.getItemCount(), 0);
    EXPECT_EQ(result.getItemCount(), 0u);
    controller.tick();

    const std::string second = found(1);
    KNApp::ScanThreadEventFileRecoveryCanceled cancelSecond(second);
    result.handleScanThreadEvent(&cancelSecond);
    controller.tick();
    EXPECT_EQ(strip.getItemCount(), 0) << "gone on the tick";
    EXPECT_EQ(result.getItemCount(), 0u);

    // In view: asked for once recovered.
    const std::string shown = found(2);
    auto file = std::make_unique<Files::File>(shown);
    ASSERT_TRUE(file->open(false));
    auto info = std::make_unique<FileInf::FileInfo>();
    info->setFileType(FileInf::ftJFIFJPEG);
    KNApp::ScanThreadEventFileRecoveryCompleted done(std::move(file), std::move(info), shown);
    result.handleScanThreadEvent(&done);
    KNApp::ScanResultItem* item = result.itemByKey(shown);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->getThumbnailState(), KNApp::ScanResultItem::isIdle) << "requested without scrolling";
}
