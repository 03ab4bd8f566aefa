// The scan page and its driver in the test process: a FAT32 card image made by mkfs.fat and
// mtools scanned from the page (one strip item per file that kn_recover --program finds,
// under the same names, the source unchanged), the look-ahead and preview arithmetic, Stop
// and the discard question, renames refused where the name would leave the save folder, and
// the page's refusal to go on before the scan has run.
#include "gui/src/PageScan.h"

#include "fileinf/src/FileInfo.h"
#include "gui/appgui/linux/tests/GUIControllerFixture.h"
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

#include "deviceutils/linux/tests/HeldSource.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/tests/ShellCommand.h"
#include "gui/wxutils/src/TransparentButton.h"
#include "gui/wxutils/linux/src/GTKLook.h"

#include <wx/bmpbuttn.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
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

#ifdef BAD_SECTOR_FS
    /// The card served by bad_sector_fs behind a loop device, which becomes FImage: the scan's
    /// first read of 24 MiB in, past the files, waits for the test, so that the scan cannot end
    /// before the test has acted on it while it runs. Made after the controller, so that it is
    /// let go before the controller's end waits for the scan; null where it cannot be served.
    std::unique_ptr<HeldSourceTest::HeldSource> holdCard()
    {
        auto held = std::make_unique<HeldSourceTest::HeldSource>(
            BAD_SECTOR_FS, FImage, uint64_t(24) << 20, FScratch / "held");
        if (!held->mounted())
            return nullptr;
        const LoopTest::LoopDisk& loop = held->attachLoop();
        if (!loop.attached())
            return nullptr;
        FImage = loop.path();
        return held;
    }

    /// Why a held card cannot be served here; empty when it can.
    static std::string heldCardUnavailable()
    {
        if (std::string reason = HeldSourceTest::unavailableReason(BAD_SECTOR_FS); !reason.empty())
            return reason;
        return LoopTest::unavailableReason();
    }
#endif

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
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\tsaved\t") == std::string::npos)
            continue;
        // The saved path is the eighth field; the note follows it.
        std::vector<std::string> fields;
        std::istringstream fieldStream(line);
        for (std::string field; std::getline(fieldStream, field, '\t');)
            fields.push_back(field);
        if (fields.size() >= 8)
            if (size_t slash = fields[7].rfind('/'); slash != std::string::npos)
                expected.push_back(fields[7].substr(slash + 1));
    }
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
    // Every item's details: a value never runs over its label or out of the panel, and a row
    // that is shown has both.
    for (int i = 0; i < strip.getItemCount(); ++i) {
        strip.setSelection(i);
        for (const auto& [label, value] : page->infoRows()) {
            SCOPED_TRACE(
                page->infoHeader()->GetLabel().utf8_string() + ": " + label->GetLabel().utf8_string());
            EXPECT_EQ(label->GetLabel().empty(), value->GetLabel().empty()) << value->GetLabel();
            if (value->GetLabel().empty())
                continue;
            EXPECT_FALSE(label->GetRect().Intersects(value->GetRect()));
            EXPECT_LE(value->GetRect().GetRight(), value->GetParent()->GetClientSize().x);
            EXPECT_GE(value->GetSize().y, value->GetBestSize().y);
        }
    }
    strip.setSelection(0);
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

// Office documents that the scan finds as ZIP archives: identification of each copy names it by
// its own type, and the strip's label follows (it was made with the scan's "File001.zip").
TEST_F(PageScanTest, OfficeDocumentsFoundAsArchivesAreShownUnderTheirOwnExtension)
{
    const std::string data = std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/";
    const std::pair<const char*, const char*> documents[] = {
        { "office_odt_mimetype_late.odt", "odt" }, { "office_ods_streamed_deflated.ods", "ods" },
        { "office_odp_zip.odp", "odp" }, { "zip_libreoffice.odt", "odt" },
        { "office_docx_content_types_last.docx", "docx" }, { "office_xlsx_streamed.xlsx", "xlsx" },
        { "office_pptx_zip_descriptors.pptx", "pptx" },
    };
    FImage = FScratch / "documents.img";
    {
        std::string image(65536, '\0');
        for (const auto& [name, extension] : documents) {
            image += fileBytes(data + name);
            image.resize((image.size() + 4095) / 4096 * 4096 + 8192, 'Z');
        }
        image.resize(image.size() + 65536, '\0');
        std::ofstream(FImage, std::ios::binary) << image;
    }

    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller);
    PageScan* page = enterScanPage(controller);
    ASSERT_NE(page, nullptr);
    controller.processIdle();
    ASSERT_NE(page->driver(), nullptr);
    ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
    // The last copy is identified after the scan's end reached the page.
    KNApp::ScanResult& result = *controller.scanResult();
    ASSERT_TRUE(tickUntil(controller, [&] {
        for (uint64_t i = 0; i < result.getItemCount(); ++i)
            if (result.getItem(i)->getRecoveryState() != KNApp::ScanResultItem::rsRecovered)
                return false;
        return true;
    }));

    WXUtils::WXThumbnails& strip = *page->thumbnails();
    ASSERT_EQ(strip.getItemCount(), int(std::size(documents)));
    std::multiset<std::string> extensions;
    std::multiset<std::string> expected;
    for (const auto& [name, extension] : documents)
        expected.insert(extension);
    for (int i = 0; i < strip.getItemCount(); ++i) {
        KNApp::ScanResultItem* item = result.itemByKey(strip.getItem(i)->FKey);
        ASSERT_NE(item, nullptr);
        const std::string label = strip.getItem(i)->getLabel().utf8_string();
        EXPECT_EQ(label, item->getTargetFileName());
        EXPECT_EQ(label.substr(0, 4), "File") << label;
        extensions.insert(label.substr(label.rfind('.') + 1));
    }
    EXPECT_EQ(extensions, expected);

    // The details of the selected item say the same name.
    strip.setSelection(0);
    EXPECT_EQ(page->infoHeader()->GetLabel().utf8_string(), strip.getItem(0)->getLabel().utf8_string());
}

// Stop asks with the scan held; No leaves a paused scan paused, Yes cancels it, its bar where it stopped.
TEST_F(PageScanTest, StopAsksWithTheScanHeldAndCancelsOnYes)
{
    if (std::system("command -v mkfs.fat mcopy mdel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
#ifndef BAD_SECTOR_FS
    GTEST_SKIP() << "bad_sector_fs was not built";
#else
    if (const std::string reason = heldCardUnavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    ASSERT_TRUE(makeCard());
    TestKNController controller(changedBase([](OEM::Group&) {}));
    const auto held = holdCard();
    ASSERT_TRUE(held);
    prepare(controller);
    controller.FPausedScans = true;
    PageScan* page = enterScanPage(controller);
    ASSERT_NE(page, nullptr);
    controller.processIdle();
    ASSERT_TRUE(controller.isScanRunning());
    controller.tick();
    EXPECT_EQ(page->progressState(), std::string("ScanPaused"));
    EXPECT_EQ(page->progressText(), "Paused at 0 %, 0 files found, 0 unreadable blocks.");
    // The running scan's line, with the time left worked out by the translation; no rate
    // before the scan has one.
    page->setProgress(40, "ScanActive");
    EXPECT_TRUE(page->progressText().StartsWith("Searching: 40 %, 0 files found, 0 unreadable blocks"))
        << page->progressText();
    EXPECT_FALSE(page->pauseButton()->IsEnabled());
    EXPECT_TRUE(page->resumeButton()->IsEnabled());
    EXPECT_TRUE(page->stopButton()->IsEnabled());
    EXPECT_FALSE(controller.mainWindow()->buttonPrevious()->IsEnabled());

    controller.FAnswers = { wxNO };
    page->driver()->confirmCancel();
    EXPECT_TRUE(controller.isScanPaused()) << "paused before Stop, paused after No";

    // Resume, then Stop while the scan waits on its read past the files: the question finds
    // the scan held, Yes lets it run to its cancelled end.
    page->driver()->resume();
    EXPECT_FALSE(controller.isScanPaused());
    ASSERT_TRUE(tickUntil(controller, [&] { return held->held(); })) << "the scan never read 24 MiB in";
    bool heldWhileAsked = false;
    int askedAt = -1;
    controller.FWhileAsked = [&](const wxString&) {
        heldWhileAsked = controller.isScanPaused();
        askedAt = page->driver()->progressPercent();
    };
    controller.FAnswers = { wxYES };
    page->driver()->confirmCancel();
    held->release();
    EXPECT_TRUE(heldWhileAsked);
    ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
    EXPECT_EQ(controller.scanResult()->getErrorCode(), ErrorCodes::resCancelled);
    EXPECT_EQ(page->progressState(), std::string("ScanCanceled"));
    // The rest was never searched: the bar stays where the scan stopped.
    EXPECT_GE(page->progress(), askedAt);
    EXPECT_LT(page->progress(), 100);

    EXPECT_EQ(controller.FAsked.size(), 2u);
#endif
}

// The three picture buttons say what they do, on hover and to screen readers, in the texts
// of the translations.
TEST_F(PageScanTest, PauseResumeAndStopHaveTooltipsAndAccessibleNames)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    PageScan* page = enterScanPage(controller);
    ASSERT_NE(page, nullptr);
    // clang-format off
    const std::pair<wxBitmapButton*, const char*> buttons[] = {
        { page->pauseButton(), "Pause the search" },
        { page->resumeButton(), "Resume the search" },
        { page->stopButton(), "Stop the search" },
    };
    // clang-format on
    for (const auto& [button, text] : buttons) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(button->GetLabel().empty()) << "a picture only";
        EXPECT_EQ(button->GetToolTipText().utf8_string(), text);
        EXPECT_EQ(WXUtils::Linux::accessibleName(*button).utf8_string(), text);
    }
    EXPECT_EQ(page->pauseButton()->GetToolTipText(), controller.text("PageScan.ButtonPause"));
    EXPECT_EQ(page->stopButton()->GetToolTipText(), controller.text("PageScan.ButtonStop"));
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
    EXPECT_NE(page->progressText().Find(controller.text("ResultCode.resBusy")), wxNOT_FOUND) << page->progressText();
    // The scan that ran before ends as it would; the page still tells of the refusal.
    controller.cancelScan();
    controller.resumeScan();
    ASSERT_TRUE(tickUntil(controller, [&] { return !controller.isScanRunning(); }));
    page->refreshPage();
    EXPECT_EQ(page->progressState(), std::string("ScanFailed"));
    EXPECT_NE(page->progressText().Find(controller.text("ResultCode.resBusy")), wxNOT_FOUND) << page->progressText();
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

namespace {

/// A tmpfs of the given size for the test's lifetime (root only).
class SmallVolume {
public:
    SmallVolume(const std::string& path, const std::string& size)
        : FPath(path)
    {
        std::filesystem::create_directories(path);
        FMounted = std::system(("mount -t tmpfs -o size=" + size + " tmpfs '" + path + "'").c_str()) == 0;
    }
    ~SmallVolume()
    {
        if (FMounted)
            (void)std::system(("umount -l '" + FPath + "'").c_str());
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;
    bool mounted() const { return FMounted; }

private:
    std::string FPath;
    bool FMounted = false;
};

/// The variable sets of every sample of every string of a samples file, by string.
std::map<std::string, std::vector<std::map<std::string, std::string>>> readSamples(const std::string& path)
{
    std::map<std::string, std::vector<std::map<std::string, std::string>>> samples;
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str()))
        return samples;
    const TiXmlElement* root = document.FirstChildElement("TranslationSamples");
    for (const TiXmlElement* string = root ? root->FirstChildElement("String") : nullptr; string;
         string = string->NextSiblingElement("String")) {
        auto& list = samples[string->Attribute("ID") ? string->Attribute("ID") : ""];
        for (const TiXmlElement* sample = string->FirstChildElement("Sample"); sample;
             sample = sample->NextSiblingElement("Sample")) {
            std::map<std::string, std::string> variables;
            for (const TiXmlElement* variable = sample->FirstChildElement("Variable"); variable;
                 variable = variable->NextSiblingElement("Variable"))
                if (variable->Attribute("Name") && variable->Attribute("Value"))
                    variables[variable->Attribute("Name")] = variable->Attribute("Value");
            list.push_back(std::move(variables));
        }
    }
    return samples;
}

/// "x y" of a screen point, for xdotool.
std::string at(const wxPoint& point) { return std::to_string(point.x) + " " + std::to_string(point.y); }

class PageScanCheckTest : public PageScanTest {
protected:
    void SetUp() override
    {
        PageScanTest::SetUp();
        if (IsSkipped())
            return;
        if (std::system("command -v mkfs.fat mcopy mdel >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "mkfs.fat or mtools is not installed";
        ASSERT_TRUE(makeCard());
    }
};

} // namespace

// The only work volume holds 1 MiB: the scan holds itself for space and the page asks once,
// however many ticks pass; a Resume that finds the volume still full asks once more.
TEST_F(PageScanCheckTest, AFullWorkVolumeAsksOnceAndAgainAfterResume)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string folder = FScratch / "small";
    SmallVolume volume(folder, "1m");
    ASSERT_TRUE(volume.mounted());
    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller);
    KNApp::WorkDirectories& work = controller.workDirectories();
    work.setTemporaryFolder(folder);
    work.initVolumeList({ { { Files::volumePathOf(folder) }, true } });
    PageScan* page = enterScanPage(controller);
    ASSERT_NE(page, nullptr);
    controller.FAnswers = { wxOK, wxOK, wxYES };
    controller.processIdle();
    ASSERT_TRUE(tickUntil(controller, [&] { return controller.FAsked.size() == 1; }));
    EXPECT_EQ(controller.FAsked[0], controller.text("Scan.MessagePausedOutOfSpace").utf8_string());
    for (int i = 0; i < 10; ++i) {
        controller.tick();
        WXTesting::pump();
    }
    EXPECT_EQ(controller.FAsked.size(), 1u) << "one question for one suspension";
    EXPECT_EQ(page->progressState(), std::string("ScanPausedSpace"));
    EXPECT_TRUE(page->resumeButton()->IsEnabled());

    page->driver()->resume();
    ASSERT_TRUE(tickUntil(controller, [&] { return controller.FAsked.size() == 2; }))
        << "the volume is still full after Resume";
    EXPECT_EQ(controller.FAsked[1], controller.FAsked[0]);
    for (int i = 0; i < 10; ++i) {
        controller.tick();
        WXTesting::pump();
    }
    EXPECT_EQ(controller.FAsked.size(), 2u);

    page->driver()->confirmCancel();
    ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
    EXPECT_EQ(page->progressState(), std::string("ScanCanceled"));
    EXPECT_EQ(controller.FAsked.size(), 3u);
    EXPECT_EQ(controller.scanResult()->getItemCount(), 0u) << "no work file fitted";
}

// The translation samples of a card scan: the camera's make and model that the details
// showed are those exiftool reads from the card's pictures, and the last completed line
// counted every item.
TEST_F(PageScanCheckTest, TranslationSamplesHoldTheCardsMakeAndModelAndTheFinalCount)
{
    if (std::system("command -v exiftool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    const std::string pictures = FScratch / "pictures";
    std::filesystem::create_directories(pictures);
    ASSERT_EQ(std::system(("mcopy -n -i '" + FImage + "' '::/*.jpg' '" + pictures + "/'").c_str()), 0);
    std::set<std::pair<std::string, std::string>> expected;
    for (const auto& entry : std::filesystem::directory_iterator(pictures)) {
        std::string make, model;
        ASSERT_TRUE(commandOutput("exiftool -s -s -s -Make '" + entry.path().string() + "'", make));
        ASSERT_TRUE(commandOutput("exiftool -s -s -s -Model '" + entry.path().string() + "'", model));
        while (!make.empty() && make.back() == '\n')
            make.pop_back();
        while (!model.empty() && model.back() == '\n')
            model.pop_back();
        if (!make.empty())
            expected.emplace(make, model);
    }
    ASSERT_FALSE(expected.empty()) << "the card holds a camera's picture";

    const std::string base = changedBase([](OEM::Group& root) {
        OEM::Group& translation = root.group("Settings/Translation");
        translation.removeValue("EnableSampling");
        translation.addValue("EnableSampling", OEM::Variant(true));
        translation.removeValue("SamplesPerString");
        translation.addValue("SamplesPerString", OEM::Variant(int32_t(100)));
    });
    changeTranslation(base, {});
    int items = 0;
    {
        TestKNController controller(base);
        prepare(controller);
        PageScan* page = enterScanPage(controller);
        ASSERT_NE(page, nullptr);
        controller.processIdle();
        ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
        ASSERT_EQ(page->progressState(), std::string("ScanCompleted"));
        WXUtils::WXThumbnails& strip = *page->thumbnails();
        items = strip.getItemCount();
        // Each item's details, as a user who selects them one after the other sees them.
        for (int i = 0; i < items; ++i)
            strip.setSelection(i);
    }
    ASSERT_EQ(items, 8);
    const auto samples = readSamples(base + "lng/lng.smp");
    std::set<std::pair<std::string, std::string>> shown;
    for (const auto& [id, list] : samples)
        if (id.rfind("MetaInfo.", 0) == 0)
            for (const auto& variables : list)
                if (auto make = variables.find("DeviceBrand");
                    make != variables.end() && !make->second.empty())
                    shown.emplace(
                        make->second, variables.count("DeviceModel") ? variables.at("DeviceModel") : "");
    EXPECT_EQ(shown, expected);
    const auto completed = samples.find("PageScan.ProgressScanCompleted");
    ASSERT_NE(completed, samples.end());
    ASSERT_FALSE(completed->second.empty());
    EXPECT_EQ(completed->second.back().at("FileCount"), std::to_string(items));
    EXPECT_EQ(completed->second.back().at("ErrorBlockCount"), "0");
}

// A card behind a loop device whose file answers EIO on one range: the scan goes past it to
// the end, and the page counts exactly the range's 512-byte blocks as unreadable.
TEST_F(PageScanCheckTest, UnreadableBlocksBehindALoopDeviceAreCountedAndTheScanCompletes)
{
#ifndef BAD_SECTOR_FS
    GTEST_SKIP() << "built without libfuse3 (Debian packages libfuse3-dev and fuse3)";
#else
    if (!std::filesystem::exists("/dev/fuse"))
        GTEST_SKIP() << "/dev/fuse is missing: this machine cannot serve FUSE file systems";
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a FUSE file system and attaching loop devices needs root";
    if (const std::string missing = ShellTest::loopDevicesMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    // Page-aligned, so that the kernel's page reads lose no block beside it.
    constexpr uint64_t Begin = 16 * 1048576, End = Begin + 5 * 4096;
    const std::string mountPoint = FScratch / "fuse";
    std::filesystem::create_directories(mountPoint);
    const std::string mounted = ShellTest::runCommand(std::string(BAD_SECTOR_FS) + " '" + FImage + "' "
        + std::to_string(Begin) + "-" + std::to_string(End) + " '" + mountPoint + "' 2>&1");
    ASSERT_TRUE(std::filesystem::exists(mountPoint + "/disk")) << mounted;
    struct Unmount {
        std::string FPath;
        ~Unmount()
        {
            ShellTest::runCommand("fusermount3 -u '" + FPath + "' 2>&1 || umount -l '" + FPath + "'");
        }
    } unmount { mountPoint };
    uint64_t blocks = 0;
    {
        ShellTest::LoopDevice loop(mountPoint + "/disk");
        ASSERT_FALSE(loop.path().empty()) << loop.error();
        ShellTest::runCommand("blockdev --setra 0 '" + loop.path() + "' 2>&1");
        FImage = loop.path();
        TestKNController controller(changedBase([](OEM::Group&) {}));
        prepare(controller);
        PageScan* page = enterScanPage(controller);
        ASSERT_NE(page, nullptr);
        controller.processIdle();
        ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
        EXPECT_EQ(page->progressState(), std::string("ScanCompleted"));
        EXPECT_EQ(controller.scanResult()->getErrorCode(), ErrorCodes::resOK);
        blocks = controller.getScanErrorBlocks();
        EXPECT_NE(page->progressText().Find(std::to_string((End - Begin) / 512) + " unreadable blocks"),
            wxNOT_FOUND)
            << page->progressText();
        EXPECT_EQ(page->thumbnails()->getItemCount(), 8) << "no file lies on the bad range";
    }
    EXPECT_EQ(blocks, (End - Begin) / 512);
#endif
}

// The page on the test display with the product's look: a frame every pitch from the item
// area's left edge and the decoded thumbnails of the pictures in view; End from the keyboard
// selects the last item, whose frame turns to the selected colour; F2, a name and Return
// rename it, and a name that would leave the save folder keeps the label.
TEST_F(PageScanCheckTest, TheStripShowsThumbnailsAndTakesEndAndF2FromTheKeyboard)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "import", "xdotool" }, missing))
        GTEST_SKIP() << missing << " is not installed";
    TestKNController controller(changedBase([](OEM::Group&) {}));
    prepare(controller);
    PageScan* page = enterScanPage(controller);
    ASSERT_NE(page, nullptr);
    controller.processIdle();
    ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
    KNApp::ScanResult& result = *controller.scanResult();
    WXUtils::WXThumbnails& strip = *page->thumbnails();
    ASSERT_EQ(strip.getItemCount(), 8);
    ASSERT_EQ(strip.getScrollOffset(), 0);
    // The pointer rests in the window above the strip, so that no item is hovered; without a
    // window manager the keys go where the pointer is.
    const wxPoint parked = controller.mainWindow()->GetScreenPosition() + wxPoint(10, 10);
    ASSERT_TRUE(WXTesting::runQuietly("xdotool mousemove " + at(parked)));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return wxGetMousePosition() == parked; }));

    const WXUtils::WXThumbnailsLook& look = strip.getLook();
    const int pitch = strip.getPitch();
    const int s = look.FSelectionFrame;
    const wxRect area = strip.getItemAreaRect();
    const wxPoint origin = strip.GetScreenPosition();
    const int top = origin.y + area.y;
    // Items wholly in view.
    const int shown = std::min(strip.getItemCount(), (area.width + look.FImageSpacing) / pitch);
    ASSERT_GE(shown, 2);
    auto itemOf = [&](int i) { return result.itemByKey(strip.getItem(i)->FKey); };
    auto decoded = [&](int i) {
        KNApp::ScanResultItem* item = itemOf(i);
        return item->getCategory() != FileInf::fcImage
            || item->getThumbnailState() == KNApp::ScanResultItem::isLoaded;
    };
    ASSERT_TRUE(tickUntil(controller, [&] {
        for (int i = 0; i < shown; ++i)
            if (!decoded(i))
                return false;
        return true;
    }));
    int pictures = 0;
    wxImage screen;
    auto pictureCentre = [&](int i) {
        return wxPoint(
            origin.x + area.x + pitch * i + s + look.FImageWidth / 2, top + s + look.FImageHeight / 2);
    };
    auto thumbnailCentre = [&](int i) {
        const wxImage picture = strip.getItem(i)->getBitmap().ConvertToImage();
        return WXTesting::pixel(picture, picture.GetWidth() / 2, picture.GetHeight() / 2);
    };
    ASSERT_TRUE(WXTesting::screenUntil(
        [&](const wxImage& shot) {
            for (int i = 0; i < shown; ++i)
                if (itemOf(i)->getCategory() == FileInf::fcImage
                    && !WXTesting::near(WXTesting::pixel(shot, pictureCentre(i).x, pictureCentre(i).y),
                        thumbnailCentre(i), 8))
                    return false;
            return true;
        },
        screen))
        << "the thumbnails in view are drawn";
    for (int i = 0; i < shown; ++i) {
        EXPECT_TRUE(WXTesting::near(
            WXTesting::pixel(screen, origin.x + area.x + pitch * i + 1, top + 1), look.FColorFrame, 2))
            << "frame of item " << i;
        pictures += itemOf(i)->getCategory() == FileInf::fcImage ? 1 : 0;
    }
    EXPECT_GE(pictures, 1) << "a picture in view";

    // Without a window manager a click on a text field gives the window the keyboard: a click
    // on the first label opens the editor, Escape closes it; within the window the strip then
    // takes the keys (the page may hand the focus to another of its controls).
    auto editor = [&] { return static_cast<wxTextCtrl*>(strip.FindWindow("text")); };
    const wxPoint label(
        origin.x + area.x + s + look.FImageWidth / 2, top + s + look.FImageHeight + look.FLabelHeight / 2);
    ASSERT_TRUE(WXTesting::runQuietly("xdotool mousemove --sync " + at(label) + " click 1"));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return strip.isEditing() && wxWindow::FindFocus() == editor(); }));
    ASSERT_TRUE(WXTesting::runQuietly("xdotool key Escape mousemove --sync " + at(parked)));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return !strip.isEditing(); }));
    EXPECT_EQ(strip.getItem(0)->getLabel().utf8_string(),
        result.itemByKey(strip.getItem(0)->FKey)->getTargetFileName());
    strip.SetFocus();
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return wxWindow::FindFocus() == &strip; }));
    ASSERT_TRUE(WXTesting::runQuietly("xdotool key End"));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return strip.getSelection() == 7; }));
    const int last = origin.x + area.x + pitch * 7 - strip.getScrollOffset();
    EXPECT_TRUE(WXTesting::screenUntil(
        [&](const wxImage& shot) {
            return WXTesting::near(WXTesting::pixel(shot, last + 1, top + 1), look.FColorFrameSelected, 2);
        },
        screen))
        << testing::PrintToString(WXTesting::pixel(screen, last + 1, top + 1));
    EXPECT_TRUE(WXTesting::near(WXTesting::pixel(screen, last - pitch + 1, top + 1), look.FColorFrame, 2));

    // F2, the whole name replaced, Return.
    KNApp::ScanResultItem* item = itemOf(7);
    const std::string before = strip.getItem(7)->getLabel().utf8_string();
    auto renameTo = [&](const std::string& name) {
        EXPECT_TRUE(WXTesting::runQuietly("xdotool key F2"));
        EXPECT_TRUE(
            WXTesting::pumpUntil([&] { return strip.isEditing() && wxWindow::FindFocus() == editor(); }));
        EXPECT_TRUE(WXTesting::runQuietly("xdotool key ctrl+a"));
        EXPECT_TRUE(WXTesting::runQuietly("xdotool type '" + name + "'"));
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return editor()->GetValue().utf8_string() == name; }))
            << editor()->GetValue();
        EXPECT_TRUE(WXTesting::runQuietly("xdotool key Return"));
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return !strip.isEditing(); }));
    };
    for (const char* refused : { "../x", "a/b", "." }) {
        SCOPED_TRACE(refused);
        renameTo(refused);
        EXPECT_EQ(strip.getItem(7)->getLabel().utf8_string(), before);
        EXPECT_EQ(item->getTargetFileName(), before);
    }
    renameTo("holiday.jpg");
    EXPECT_EQ(strip.getItem(7)->getLabel().utf8_string(), "holiday.jpg");
    EXPECT_EQ(item->getTargetFileName(), "holiday.jpg");
}

// Under openbox, the window manager's close request (Alt+F4) never drops found files without
// asking: while a scan runs it asks whether to stop it, once a scan that found files has ended
// whether to discard them. No keeps the window, the scan and the files; Yes closes the window
// with the scan stopped.
TEST_F(PageScanCheckTest, TheWindowManagersCloseAsksBeforeItStopsTheScanOrDropsTheFiles)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "openbox", "xdotool", "xprop" }, missing))
        GTEST_SKIP() << missing << " is not installed";
    struct WindowManager {
        pid_t FPid = -1;
        ~WindowManager()
        {
            if (FPid > 0) {
                ::kill(FPid, SIGTERM);
                while (::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) { }
            }
        }
    } manager;
    char program[] = "openbox";
    char noSession[] = "--sm-disable";
    char* argv[] = { program, noSession, nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawnp(&manager.FPid, "openbox", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    for (const bool scanEnded : { false, true }) {
        SCOPED_TRACE(scanEnded ? "after the scan" : "during the scan");
        // Counted by the window's handler, which the controller's end calls too: it outlives it.
        int closes = 0;
        TestKNController controller(changedBase([](OEM::Group&) {}));
        prepare(controller);
        // A scan held paused cannot end before the close is asked for.
        controller.FPausedScans = !scanEnded;
        PageScan* page = enterScanPage(controller);
        ASSERT_NE(page, nullptr);
        controller.processIdle();
        ASSERT_TRUE(controller.isScanRunning());
        if (scanEnded) {
            ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
            ASSERT_GT(controller.scanResult()->getItemCount(), 0u);
        }
        const uint64_t filesFound = controller.scanResult()->getItemCount();

        WindowMain* window = controller.mainWindow();
        window->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
            ++closes;
            event.Skip();
        });
        std::string id;
        ASSERT_TRUE(WXTesting::pumpUntil(
            [&] {
                std::string found;
                commandOutput("xdotool search --name '^KN5 Photo and File Recovery$' 2>/dev/null", found);
                id = found.substr(0, found.find('\n'));
                std::string extents;
                // openbox has taken the window once it gave it a frame.
                return !id.empty() && commandOutput("xprop -id " + id + " _NET_FRAME_EXTENTS", extents)
                    && extents.find("=") != std::string::npos;
            },
            30));
        auto askToClose = [&] {
            return WXTesting::runQuietly("xdotool windowactivate --sync " + id)
                && WXTesting::runQuietly("xdotool key alt+F4");
        };
        const std::string question = controller
                                         .text(scanEnded ? "WindowMain.CloseDiscardsResultsMessage"
                                                         : "WindowMain.CloseStopsScanMessage")
                                         .utf8_string();
        controller.FAnswers = { wxNO };
        // A close request the window manager did not hand over is asked for again once it is
        // known not to have come.
        for (int attempt = 0; attempt < 3 && closes == 0; ++attempt) {
            ASSERT_TRUE(askToClose());
            (void)WXTesting::pumpUntil([&] { return closes > 0; }, 20);
        }
        WXTesting::pump();
        ASSERT_EQ(closes, 1);
        EXPECT_EQ(controller.FAsked, std::vector<std::string> { question });
        EXPECT_EQ(controller.mainWindow(), window) << "No keeps the window";
        EXPECT_EQ(controller.isScanRunning(), !scanEnded);
        EXPECT_EQ(controller.currentPage(), 4);
        EXPECT_EQ(controller.scanResult()->getItemCount(), filesFound);

        controller.FAnswers = { wxYES };
        for (int attempt = 0; attempt < 3 && controller.mainWindow(); ++attempt) {
            const size_t asked = controller.FAsked.size();
            ASSERT_TRUE(askToClose());
            (void)WXTesting::pumpUntil([&] { return controller.FAsked.size() > asked; }, 20);
        }
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return controller.mainWindow() == nullptr; }, 30))
            << "Yes closes the window";
        EXPECT_FALSE(controller.isScanRunning());
        EXPECT_EQ(controller.FAsked.size(), 2u);
    }
}

// Scrolling asks only for what enters the requested range and withdraws what leaves it: at
// every step each recovered item in the range has its thumbnail asked for (or has it), none
// outside is still being made; also after items inside the range went away.
TEST_F(PageScanTest, ThumbnailRequestsFollowTheRangeStepByStep)
{
    TestKNController controller(changedBase([](OEM::Group& root) {
        root.group("Settings").removeValue("ThumbCacheMB");
        root.group("Settings").addValue("ThumbCacheMB", OEM::Variant(int32_t(2)));
    }));
    PageScan* page = enterScanPage(controller);
    ASSERT_NE(page, nullptr);
    controller.processIdle();
    ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
    KNApp::ScanResult& result = *controller.scanResult();
    WXUtils::WXThumbnails& strip = *page->thumbnails();
    ScanController& driver = *page->driver();
    ASSERT_GT(driver.look().ahead, 0);

    const std::string picture
        = fileBytes(std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/cjpeg_rgb_64x48.jpg");
    const int count = 3 * (driver.look().ahead + driver.look().behind) + 40;
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) {
        const std::string key
            = (std::filesystem::path(FScratch / "tmp") / ("found" + std::to_string(i) + ".jpg")).string();
        std::ofstream(key, std::ios::binary) << picture;
        KNApp::ScanThreadEventFileRecoverableContent event;
        event.FKey = key;
        event.FName = "IMG_" + std::to_string(i) + ".JPG";
        event.FSize = picture.size();
        event.FFileType = FileInf::ftJFIFJPEG;
        result.handleScanThreadEvent(&event);
        auto file = std::make_unique<Files::File>(key);
        ASSERT_TRUE(file->open(false));
        auto info = std::make_unique<FileInf::FileInfo>();
        info->setFileType(FileInf::ftJFIFJPEG);
        KNApp::ScanThreadEventFileRecoveryCompleted done(std::move(file), std::move(info), key);
        result.handleScanThreadEvent(&done);
        keys.push_back(key);
    }
    ASSERT_EQ(strip.getItemCount(), count);

    auto check = [&](const std::string& when) {
        for (int i = 0; i < strip.getItemCount(); ++i) {
            KNApp::ScanResultItem* item = result.itemByKey(strip.getItem(i)->FKey);
            const bool inRange = i >= driver.requestFirst() && i < driver.requestEnd();
            if (inRange)
                EXPECT_NE(item->getThumbnailState(), KNApp::ScanResultItem::isIdle) << when << ": item " << i;
            else
                EXPECT_NE(item->getThumbnailState(), KNApp::ScanResultItem::isGenerating)
                    << when << ": item " << i;
        }
    };
    const int pitch = strip.getPitch();
    for (int step = 0; step < count / 2; ++step) {
        strip.scrollBy(pitch);
        controller.tick();
        check("step " + std::to_string(step));
    }
    // Items inside the range go (their recovery was cancelled): indexes move under the range.
    for (int i : { driver.requestFirst() + 1, driver.requestFirst() + 3 }) {
        KNApp::ScanThreadEventFileRecoveryCanceled cancel(strip.getItem(i)->FKey);
        result.handleScanThreadEvent(&cancel);
    }
    controller.tick();
    ASSERT_EQ(strip.getItemCount(), count - 2);
    for (int step = 0; step < 5; ++step) {
        strip.scrollBy(-pitch);
        controller.tick();
        check("back " + std::to_string(step));
    }
    strip.scrollTo(strip.getMaxScrollOffset());
    controller.tick();
    check("at the end");
    ASSERT_TRUE(tickUntil(controller, [&] {
        for (int i = strip.getFirstVisibleIndex(); i < strip.getVisibleEnd(); ++i)
            if (result.itemByKey(strip.getItem(i)->FKey)->getThumbnailState()
                != KNApp::ScanResultItem::isLoaded)
                return false;
        return true;
    })) << "the items in view get their thumbnails";
}

namespace {

class PageScanButtonsTest : public PageScanCheckTest, public testing::WithParamInterface<bool> {
protected:
    /// The scan page, entered once the main window has been laid out at the size the server
    /// gave it. The scan starts at the first idle pass on its page, and on a busy machine its
    /// ticks, due again before one has ended, keep the toolkit from ever sizing a window that
    /// has not had its first size yet: the page entered before would never be laid out.
    static PageScan* enterScanPageLaidOut(TestKNController& controller)
    {
        WindowMain& window = *controller.mainWindow();
        if (!WXTesting::pumpUntil([&] {
                const wxSize area = window.pageArea()->GetSize();
                return window.IsShownOnScreen() && area.x >= 400 && area.y >= 300;
            }))
            return nullptr;
        return enterScanPage(controller);
    }
};

/// What keeps the page's buttons from being used: one smaller than its picture, one not wholly
/// on the page, or the details reaching into the buttons' row; empty when none.
std::string buttonsProblem(PageScan& page)
{
    std::ostringstream problems;
    const wxRect pageRect(page.GetClientSize());
    const auto describe = [](const wxRect& r) {
        return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) + ","
            + std::to_string(r.y);
    };
    for (wxBitmapButton* button : { page.pauseButton(), page.resumeButton(), page.stopButton() }) {
        const wxSize picture = button->GetBitmap().GetSize();
        const wxRect place = button->GetRect();
        if (place.width < picture.x || place.height < picture.y)
            problems << " button " << button->GetId() << " " << describe(place) << " for a picture of "
                     << picture.x << "x" << picture.y << ";";
        if (!pageRect.Contains(place))
            problems << " button " << button->GetId() << " " << describe(place) << " not inside the page "
                     << describe(pageRect) << ";";
        if (page.infoScroll()->GetRect().Intersects(place))
            problems << " the details " << describe(page.infoScroll()->GetRect()) << " over button "
                     << button->GetId() << ";";
    }
    return problems.str();
}

} // namespace

// Pause, Resume and Stop keep their size whatever the details show: with each found file's
// details selected (a photo's Exif fills all eight rows), the buttons stay as large as their
// pictures, wholly on the page and clear of the details, which scroll in the room left and can
// be scrolled to their end. During the scan, paused, and after it, on the test display with
// and without a window manager; at 1024x768 here and at 1280x1024 in a run of this test
// program on a screen of that size.
TEST_P(PageScanButtonsTest, PauseResumeAndStopKeepTheirSizeWhateverTheDetailsHold)
{
    const char* size = std::getenv("KN_TEST_SCREEN");
    if (const std::string log = FScratch / "large-screen.txt"; !size)
        EXPECT_TRUE(AppGUITesting::passesOnALargeScreen(log)) << "the run at 1280x1024 failed:\n"
                                                              << fileBytes(log);
    std::unique_ptr<AppGUITesting::WindowManager> manager;
    if (const std::string reason = AppGUITesting::startWindowManager(GetParam(), manager, {}, true);
        !reason.empty())
        GTEST_SKIP() << reason;
#ifndef BAD_SECTOR_FS
    GTEST_SKIP() << "bad_sector_fs was not built";
#else
    if (const std::string reason = heldCardUnavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    TestKNController controller(changedBase([](OEM::Group&) {}));
    const auto held = holdCard();
    ASSERT_TRUE(held);
    prepare(controller);
    PageScan* page = enterScanPageLaidOut(controller);
    ASSERT_NE(page, nullptr) << "the main window was never laid out";
    WindowMain& window = *controller.mainWindow();
    ASSERT_TRUE(page->GetSize().x >= 400 && page->GetSize().y >= 300) << "the page was not laid out";
    controller.processIdle();
    ASSERT_TRUE(controller.isScanRunning());
    KNApp::ScanResult& result = *controller.scanResult();
    WXUtils::WXThumbnails& strip = *page->thumbnails();
    const auto filledRows = [&] {
        int filled = 0;
        for (const auto& row : page->infoRows())
            filled += !row.second->GetLabel().empty();
        return filled;
    };
    // Each item's details shown in turn; the one that fills most rows last, as the user leaves it.
    const auto showEveryItem = [&](const char* when) {
        int fullest = -1, most = -1;
        for (int i = 0; i < strip.getItemCount(); ++i) {
            strip.setSelection(i);
            WXTesting::pump();
            if (filledRows() > most) {
                most = filledRows();
                fullest = i;
            }
            EXPECT_EQ(buttonsProblem(*page), "") << when << ", " << page->infoHeader()->GetLabel();
        }
        if (fullest >= 0)
            strip.setSelection(fullest);
        WXTesting::pump();
        return most;
    };

    // During the scan: paused once it has found a photo, as a user who pauses to look. It
    // cannot end first: its read past the files waits for the test until the pause is asked for.
    const auto photoShown = [&] {
        for (int i = 0; i < strip.getItemCount(); ++i)
            if (KNApp::ScanResultItem* item = result.itemByKey(strip.getItem(i)->FKey);
                item && item->getCategory() == FileInf::fcImage)
                return true;
        return false;
    };
    ASSERT_TRUE(tickUntil(controller, [&] { return held->held() && photoShown(); }))
        << "the scan never read 24 MiB in, or found no photo before";
    controller.pauseScan();
    held->release();
    // The pause reaches the page through the scan's events.
    ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanPaused(); }));
    controller.updateControls();
    ASSERT_FALSE(page->driver()->isScanEnded());
    ASSERT_TRUE(controller.isScanRunning());
    (void)showEveryItem("paused");
    EXPECT_EQ(buttonsProblem(*page), "") << "paused";
    EXPECT_TRUE(page->resumeButton()->IsEnabled());
    EXPECT_TRUE(page->stopButton()->IsEnabled());
    controller.resumeScan();
    ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));
    const int most = showEveryItem("after the scan");
    EXPECT_EQ(most, PageScan::InfoRows) << "a photo's Exif fills every row";
    EXPECT_EQ(buttonsProblem(*page), "") << "after the scan, " << page->infoHeader()->GetLabel();
    // The details' end can be scrolled to: the whole panel lies within what the area scrolls over.
    wxScrolledWindow& scroll = *page->infoScroll();
    wxWindow* panel = page->FindWindow(PageScan::InfoPanelId);
    ASSERT_NE(panel, nullptr);
    EXPECT_GE(scroll.GetVirtualSize().GetHeight(), panel->GetSize().GetHeight());
    // And the window's own layout holds after the window manager's sizing came.
    window.SendSizeEvent();
    WXTesting::pump();
    EXPECT_EQ(buttonsProblem(*page), "") << "after a new layout";
#endif
}

// The status line whole in the 800x600 window, and each file's details from their top: the
// line of a scan that has found many files, with its rate and the time left, takes the lines it
// needs at the bar's width; after the details of a photo were scrolled to their end, another
// file shows its name and type at the top. On the test display with and without a window
// manager; at 1024x768 here and at 1280x1024 in a run of this test program on a screen of
// that size.
TEST_P(PageScanButtonsTest, TheStatusLineIsWholeAndEachFilesDetailsShowFromTheTop)
{
    const char* size = std::getenv("KN_TEST_SCREEN");
    if (const std::string log = FScratch / "large-screen.txt"; !size)
        EXPECT_TRUE(AppGUITesting::passesOnALargeScreen(log)) << "the run at 1280x1024 failed:\n"
                                                              << fileBytes(log);
    std::unique_ptr<AppGUITesting::WindowManager> manager;
    if (const std::string reason = AppGUITesting::startWindowManager(GetParam(), manager, {}, true);
        !reason.empty())
        GTEST_SKIP() << reason;
    const std::string base = changedBase([](OEM::Group&) {});
    const std::string line = "Searching: 19 % at 24.7 MB/s, 1553 files found, 0 unreadable blocks, about 1:00 left.";
    changeTranslation(base, { { "PageScan.ProgressScanActive", line } });
    TestKNController controller(base);
    prepare(controller);
    PageScan* page = enterScanPageLaidOut(controller);
    ASSERT_NE(page, nullptr) << "the main window was never laid out";
    ASSERT_TRUE(page->GetSize().x >= 400 && page->GetSize().y >= 300) << "the page was not laid out";
    controller.processIdle();
    ASSERT_TRUE(tickUntil(controller, [&] { return page->driver()->isScanEnded(); }));

    page->setProgress(19, "ScanActive");
    ASSERT_EQ(page->progressText(), line);
    WXUtils::TransparentText* label = page->progressLabel();
    wxRect shown;
    wxSize needed;
    const auto whole = [&] {
        shown = label->GetScreenRect();
        needed = label->textBlockSize(shown.width);
        return shown.height >= needed.y && shown.width >= needed.x && needed.y > 0
            && page->GetScreenRect().Contains(shown);
    };
    EXPECT_TRUE(WXTesting::pumpUntil(whole, 10))
        << "the line needs " << needed.x << "x" << needed.y << ", has " << shown.width << "x" << shown.height;
    EXPECT_EQ(buttonsProblem(*page), "");

    // The photo whose Exif fills every row, its details scrolled to their end, then each other file.
    KNApp::ScanResult& result = *controller.scanResult();
    WXUtils::WXThumbnails& strip = *page->thumbnails();
    wxScrolledWindow& scroll = *page->infoScroll();
    int photo = -1;
    for (int i = 0; i < strip.getItemCount() && photo < 0; ++i) {
        strip.setSelection(i);
        WXTesting::pump();
        int filled = 0;
        for (const auto& row : page->infoRows())
            filled += !row.second->GetLabel().empty();
        if (filled == PageScan::InfoRows)
            photo = i;
    }
    ASSERT_GE(photo, 0) << "no photo fills the details";
    for (int i = 0; i < strip.getItemCount(); ++i) {
        if (i == photo)
            continue;
        strip.setSelection(photo);
        WXTesting::pump();
        scroll.Scroll(0, 10000);
        WXTesting::pump();
        ASSERT_GT(scroll.GetViewStart().y, 0) << "the details do not scroll here";
        strip.setSelection(i);
        WXTesting::pump();
        EXPECT_EQ(scroll.GetViewStart().y, 0) << result.itemByKey(strip.getItem(i)->FKey)->getTargetFileName();
    }
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, PageScanButtonsTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "UnderOpenbox" : "WithoutWindowManager";
    });
