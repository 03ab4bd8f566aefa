// The file types and brand page in the test process: the toggles' bits, the brand the grid's
// cell event names (not the row selection the grid still has from before), the fragmented-files
// warning once per visit, video-only mode and hidden categories.
#include "gui/src/PageTypeBrand.h"

#include "gui/linux/tests/TestKNController.h"
#include "recovery/linux/tests/KNControllerTesting.h"
#include "recovery/src/KNApp/BrandDefinition.h"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/grid.h>

using namespace KNControllerTesting;

namespace {

// Each test builds its own controller, opens the page through enter and drives it with click and
// tick, then compares the page's widgets with what the controller stores. The helpers send events
// straight to the page's handler, so no real mouse input is needed.
class PageTypeBrandTest : public ControllerTest {
protected:
    // Shows page 1 and returns it, or null when the page there is of another type, so a caller
    // checks the result before using it.
    static PageTypeBrand* enter(TestKNController& controller)
    {
        controller.showPage(1);
        return dynamic_cast<PageTypeBrand*>(controller.page());
    }
    // Packs the four category flags into one number, category n as bit n: categories 1 and 3 on
    // give 2 + 8 = 0b1010.
    static int bits(TestKNController& controller)
    {
        int value = 0;
        for (int category = 0; category < 4; ++category)
            value |= controller.isDataTypeCategoryEnabled(category) ? 1 << category : 0;
        return value;
    }
    /// A release on the button as the toggle sees it, then the toolkit's click.
    static void click(PageTypeBrand& page, int category)
    {
        WXUtils::WXToggleButtonController& toggle = page.categoryToggle(category);
        // The event made below carries no press of its own, so the toggle is flipped first and the
        // handler finds the new state.
        toggle.setValue(!toggle.getValue());
        wxCommandEvent event(wxEVT_BUTTON, PageTypeBrand::ButtonImageId + category);
        event.SetEventObject(page.categoryButton(category));
        page.GetEventHandler()->ProcessEvent(event);
    }
    static void tick(PageTypeBrand& page)
    {
        // SetValue on a checkbox sends no event, hence the one built by hand; its int must be read
        // after the flip, since IsChecked reports it.
        page.fragmentedCheck()->SetValue(!page.fragmentedCheck()->GetValue());
        wxCommandEvent event(wxEVT_CHECKBOX, PageTypeBrand::CheckFragmentedId);
        event.SetInt(page.fragmentedCheck()->GetValue());
        page.GetEventHandler()->ProcessEvent(event);
    }
};

} // namespace

TEST_F(PageTypeBrandTest, TogglesSetTheirBitsAndNextNeedsABrandAndACategory)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    // Cleared before the page opens, so that the bits checked later come from the clicks alone.
    for (int category = 0; category < 4; ++category)
        KNApp::KNBaseController::setDataTypeCategoryEnabled(category, false);
    PageTypeBrand* page = enter(controller);
    ASSERT_NE(page, nullptr);
    ASSERT_GT(page->brandGrid()->GetNumberRows(), 2);
    EXPECT_FALSE(page->isNextEnabled());

    click(*page, 1);
    click(*page, 3);
    EXPECT_EQ(bits(controller), 0b1010);
    EXPECT_FALSE(page->isNextEnabled()) << "no brand yet";
    // From 0b1010, category 0 goes on (0b1011) and category 3 goes off (0b0011), which shows that
    // a second click clears just its own bit.
    click(*page, 0);
    click(*page, 3);
    EXPECT_EQ(bits(controller), 0b0011);

    // The brand is set behind the open page's back, so isNextEnabled has to reflect the current
    // choice without a grid event.
    KNApp::KNBaseController::setSelectedBrand(controller.brands()[0]->brandName());
    EXPECT_TRUE(page->isNextEnabled());
    click(*page, 0);
    click(*page, 1);
    EXPECT_EQ(bits(controller), 0);
    EXPECT_FALSE(page->isNextEnabled()) << "a brand but no category";
}

TEST_F(PageTypeBrandTest, TheCellEventsRowIsStoredNotTheStaleSelection)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    // Chosen before the page opens, so that the grid starts with row 0 selected; the assertion on
    // the selection below guards this precondition.
    KNApp::KNBaseController::setSelectedBrand(controller.brands()[0]->brandName());
    PageTypeBrand* page = enter(controller);
    ASSERT_NE(page, nullptr);
    wxGrid& grid = *page->brandGrid();
    ASSERT_TRUE(grid.IsInSelection(0, 0));
    // The grid sends this before its row selection moves from row 0 to row 2.
    wxGridEvent event(grid.GetId(), wxEVT_GRID_SELECT_CELL, &grid, 2, 0);
    // At this moment the event says row 2 and the selection still says row 0, so a handler that
    // read the selection would store the first brand again.
    grid.GetEventHandler()->ProcessEvent(event);
    EXPECT_EQ(controller.getSelectedBrand(), controller.brands()[2]->brandName());
    // Also ties the grid's row order to the controller's brand order.
    EXPECT_EQ(controller.getSelectedBrand(), grid.GetCellValue(2, 0).utf8_string());
}

TEST_F(PageTypeBrandTest, TheFragmentedWarningIsAskedOncePerVisit)
{
    TestKNController controller(changedBase([](OEM::Group&) {}));
    PageTypeBrand* page = enter(controller);
    ASSERT_NE(page, nullptr);
    controller.FAnswers = { wxNO };
    tick(*page);
    EXPECT_EQ(controller.FAsked.size(), 1u);
    EXPECT_FALSE(page->fragmentedCheck()->GetValue()) << "No unticks";
    EXPECT_FALSE(controller.getDefragmentation());

    // A No leaves the box unticked and does not use up the question, so this tick asks a second
    // time; after the Yes, unticking and ticking again ask nothing more.
    controller.FAnswers = { wxYES };
    tick(*page);
    EXPECT_EQ(controller.FAsked.size(), 2u);
    EXPECT_TRUE(controller.getDefragmentation());
    tick(*page);
    EXPECT_FALSE(controller.getDefragmentation());
    tick(*page);
    EXPECT_EQ(controller.FAsked.size(), 2u) << "not asked again on this visit";
    EXPECT_TRUE(controller.getDefragmentation());

    controller.showPage(0);
    // The page is fetched anew after leaving it, rather than relying on the earlier pointer.
    page = enter(controller);
    EXPECT_TRUE(page->fragmentedCheck()->GetValue()) << "the engine's switch is shown";
    // The box opens ticked from the earlier Yes, so this tick clears it and only the next one
    // turns it on and asks.
    tick(*page);
    controller.FAnswers = { wxNO };
    tick(*page);
    EXPECT_EQ(controller.FAsked.size(), 3u) << "asked again on the next visit";
    EXPECT_FALSE(controller.getDefragmentation());
}

TEST_F(PageTypeBrandTest, VideoOnlyLeavesOnlyTheVideoBit)
{
    TestKNController controller(changedBase(
        [](OEM::Group& root) { replaceValue(root, "Settings", "VideoOnly", OEM::Variant(true)); }));
    // All four bits start on (15), so the result of 2, bit 1 alone, proves that opening the page
    // cleared the others.
    for (int category = 0; category < 4; ++category)
        KNApp::KNBaseController::setDataTypeCategoryEnabled(category, true);
    PageTypeBrand* page = enter(controller);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(bits(controller), 2);
    for (int category = 0; category < 4; ++category)
        EXPECT_FALSE(page->categoryButton(category)->IsShown());
    EXPECT_TRUE(page->fragmentedCheck()->IsShown());
}

TEST_F(PageTypeBrandTest, AHiddenCategoryKeepsItsBitWithItsToggleOff)
{
    TestKNController controller(changedBase(
        [](OEM::Group& root) { replaceValue(root, "Settings", "ShowCategoryAudio", OEM::Variant(false)); }));
    for (int category = 0; category < 4; ++category)
        KNApp::KNBaseController::setDataTypeCategoryEnabled(category, true);
    PageTypeBrand* page = enter(controller);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->categoryButton(2)->IsShown());
    EXPECT_FALSE(page->categoryToggle(2).getValue());
    EXPECT_TRUE(page->categoryToggle(1).getValue());
    // Hiding category 2 turns off only what its toggle shows: bit 2, worth 4, is still part of the
    // 15.
    EXPECT_EQ(bits(controller), 0b1111);
}
