// The review page in the test process: the shortening of the save folder as a table, the
// summary lines, the chooser's start folder and the default folder stored as empty, and a
// folder on the searched device refused with Next held back (a loop-mounted image).
#include "gui/src/PageReview.h"

#include "gui/linux/tests/TestKNController.h"
#include "recovery/linux/tests/KNControllerTesting.h"
#include "recovery/src/KNApp/BrandDefinition.h"

#include <wx/bmpbuttn.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <cstdlib>

using namespace KNControllerTesting;

namespace {

// Drives the review page through a test controller whose folder chooser and message boxes answer
// from scripted lists instead of opening. A test sets device, categories and save folder through
// KNBaseController, enters the page, then simulates clicks and compares labels, stored settings
// and the recorded questions. Settings the page shows on entry have to be made before enter(). The
// shortening table needs none of this and calls the static function directly.
class PageReviewTest : public ControllerTest {
protected:
    // The cast gives null when page 3 is not a PageReview, so callers assert on the result before
    // using it.
    static PageReview* enter(TestKNController& controller)
    {
        controller.showPage(3);
        return dynamic_cast<PageReview*>(controller.page());
    }
    // ProcessEvent handles the click before it returns, so a caller can check the outcome on the
    // next line without pumping events.
    static void clickDestination(PageReview& page)
    {
        wxCommandEvent click(wxEVT_BUTTON, PageReview::DestinationButtonId);
        page.GetEventHandler()->ProcessEvent(click);
    }
};

} // namespace

TEST(PageReviewShortenTest, FifteenCharactersOrWhatFits)
{
    // Ten pixels a character.
    const auto measure = [](const wxString& text) { return int(text.length()) * 10; };
    struct Case {
        const char* path;
        int width;
        const char* shown;
    };
    // At 150 the 16-character path measures 160 and is cut to "/ho" + "..." + "ser/abcde", 3 + 3 +
    // 9 = 15 characters, exactly 150. At 200 the same pattern keeps the last 14 characters, 20 in
    // all.
    const Case cases[] = {
        { "/home/user/abcd", 10, "/home/user/abcd" }, // 15 characters are never shortened
        { "/home/user/abcde", 160, "/home/user/abcde" }, // fits
        { "/home/user/abcde", 150, "/ho...ser/abcde" }, // the first candidate that fits
        { "/home/user/Documents/Recovered", 200, "/ho...ents/Recovered" },
        { "/home/user/Documents/Recovered", 0, "/ho...Recovered" }, // stops at 15 characters
        { "/home/user/Documents/Recovered", 250, "/ho...Documents/Recovered" },
    };
    for (const Case& test : cases)
        EXPECT_EQ(PageReview::shortened(test.path, test.width, measure).utf8_string(), test.shown)
            << test.path << " in " << test.width;
}

TEST_F(PageReviewTest, TheSummaryAndTheDefaultFolderStoredEmpty)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    // Leaves category 2 off, which is why the summary below names three categories and icon 2 is
    // hidden.
    for (int category = 0; category < 4; ++category)
        KNApp::KNBaseController::setDataTypeCategoryEnabled(category, category != 2);
    const std::string card = FScratch / "card.img";
    // The temporary stream closes at the end of the statement, so all 65536 bytes are in the file
    // before the device lookup reads it.
    std::ofstream(card) << std::string(64 * 1024, 'c');
    ASSERT_NE(KNApp::KNBaseController::findDeviceRescan(card), nullptr);
    KNApp::KNBaseController::setSelectedDevice(card);
    KNApp::KNBaseController::setSelectedBrand(controller.brands()[0]->brandName());
    PageReview* page = enter(controller);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->categoryText()->GetLabel().utf8_string(), "Photos, Videos, Other files");
    EXPECT_TRUE(page->categoryIcon(0)->IsShown());
    EXPECT_FALSE(page->categoryIcon(2)->IsShown());
    EXPECT_EQ(page->deviceText()->GetLabel().utf8_string(), "Image file " + card);
    EXPECT_EQ(page->brandText()->GetLabel().utf8_string(), controller.brands()[0]->brandName());
    EXPECT_TRUE(page->isNextEnabled());

    const std::string chosen = FScratch / "chosen";
    std::filesystem::create_directories(chosen);
    // One answer is used per click, in this order: empty for a cancelled chooser, a new folder,
    // then the default folder.
    controller.FFolderAnswers = { "", chosen, controller.getDefaultSaveDirectory() };
    const std::string start = controller.getSaveDirectory();
    clickDestination(*page);
    EXPECT_EQ(controller.getSaveDirectory(), start) << "cancelled";
    clickDestination(*page);
    EXPECT_EQ(controller.getSaveDirectory(), chosen);
    clickDestination(*page);
    // The raw setting is empty while getSaveDirectory() still resolves to the default folder, so
    // both are checked.
    EXPECT_EQ(controller.stringSetting("SaveDir"), "");
    EXPECT_EQ(controller.getSaveDirectory(), controller.getDefaultSaveDirectory());
    // The chooser starts in the folder itself, never in its shortened text.
    EXPECT_EQ(controller.FFolderStarts, (std::vector<std::string> { start, start, chosen }));
    EXPECT_TRUE(controller.FAsked.empty());
}

TEST_F(PageReviewTest, AFolderOnTheSearchedDeviceIsRefusedAndHoldsNextBack)
{
    const std::string card = FScratch / "ext4.img";
    const std::string mountPoint = FScratch / "mnt";
    std::filesystem::create_directories(mountPoint);
    // The image is a plain file, not a block device, hence -F; the 4M argument sets its size.
    if (std::system(("mkfs.ext4 -q -F '" + card + "' 4M >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mkfs.ext4 is not available";
    if (std::system(("mount -o loop,ro '" + card + "' '" + mountPoint + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "this machine cannot mount a loop device";
    // Unmounts on every way out, including a failed ASSERT. Declared before the controller, it is
    // destroyed after it, so the controller is gone when umount runs.
    struct Unmount {
        std::string path;
        ~Unmount() { (void)std::system(("umount '" + path + "' >/dev/null 2>&1").c_str()); }
    } unmount { mountPoint };

    TestKNController controller(changedBase([](OEM::Group&) {}));
    ASSERT_NE(KNApp::KNBaseController::findDeviceRescan(card), nullptr);
    KNApp::KNBaseController::setSelectedDevice(card);
    PageReview* page = enter(controller);
    ASSERT_NE(page, nullptr);
    const std::string before = controller.getSaveDirectory();
    EXPECT_TRUE(page->isNextEnabled());

    controller.FAnswers = { wxOK };
    // mkfs.ext4 creates lost+found itself, which gives a real folder to choose although the mount
    // is read-only.
    controller.FFolderAnswers = { mountPoint + "/lost+found" };
    clickDestination(*page);
    ASSERT_EQ(controller.FAsked.size(), 1u);
    EXPECT_EQ(controller.getSaveDirectory(), before);

    // Stored by other means (an earlier run): Next stays off.
    KNApp::KNBaseController::setSaveDirectory(mountPoint + "/out");
    // The "out" folder was never created, so the check has to place a path that does not exist yet
    // on its device.
    EXPECT_TRUE(controller.saveFolderOnSelectedDevice());
    EXPECT_FALSE(page->isNextEnabled());
    KNApp::KNBaseController::setSelectedDevice("/dev/gone");
    EXPECT_TRUE(controller.saveFolderOnSelectedDevice()) << "undecided counts as on the device";
}
