/*
 * Checks the colours a GradientPanel paints, along with its defaults and its wx class information.
 * The fixture gives the panel a red start and a blue end colour. paint() sends an erase event with
 * a memory DC to the panel and returns the resulting picture, so most tests need no visible
 * window. The last test shows the frame and examines a screenshot instead.
 */
#include "gui/wxutils/src/GradientPanel.h"

#include "gui/wxutils/tests/WXTesting.h"

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Start has no blue and End no red, so red falls while blue rises along the gradient and a single
// channel tells how far a pixel lies along it. Halfway the colour is about (100, 0, 100).
const wxColour Start(200, 0, 0);
const wxColour End(0, 0, 200);
// Pure green appears in no mixture of Start and End, so a pixel the panel left alone cannot be
// mistaken for a painted one.
const wxColour Untouched(0, 255, 0);

class GradientPanelTest : public WXTesting::WXTest {
protected:
    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        if (IsSkipped())
            return;
        FFrame = new wxFrame(nullptr, wxID_ANY, "gradient", wxPoint(0, 0), wxSize(300, 300));
        // The panel is a child of the frame and goes away with it, so TearDown destroys only the
        // frame.
        FPanel = new WXUtils::GradientPanel(FFrame, wxID_ANY);
        FPanel->setGradientStartColor(Start);
        FPanel->setGradientEndColor(End);
    }
    void TearDown() override
    {
        if (FFrame)
            FFrame->Destroy();
        WXTesting::pump();
    }

    // The panel's gradient as painted through its erase handler into a w x h picture that
    // starts out green.
    wxImage paint(int style, int width, int height)
    {
        FPanel->setGradientStyle(style);
        // The panel gets the size of the bitmap so that a gradient laid over its whole area fills
        // the picture exactly.
        FPanel->SetSize(width, height);
        wxBitmap bitmap(width, height, 24);
        {
            // The inner block ends the life of the DC before the bitmap is converted. A bitmap
            // still selected into a wxMemoryDC must not be read elsewhere.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(Untouched));
            dc.Clear();
            wxEraseEvent event(FPanel->GetId(), &dc);
            event.SetEventObject(FPanel);
            // ProcessEvent runs the handlers before it returns, so the picture is finished here
            // without an event loop.
            FPanel->GetEventHandler()->ProcessEvent(event);
        }
        return bitmap.ConvertToImage();
    }

    // The toolkit's gradient takes its first step at the first pixel already.
    static testing::AssertionResult near(const wxColour& actual, const wxColour& expected)
    {
        // Applies to each channel separately: (197, 0, 3) is near Start, (195, 0, 5) is not.
        const int tolerance = 4;
        if (std::abs(actual.Red() - expected.Red()) <= tolerance && std::abs(actual.Green() - expected.Green()) <= tolerance
            && std::abs(actual.Blue() - expected.Blue()) <= tolerance)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << testing::PrintToString(actual) << " is not near "
                                           << testing::PrintToString(expected);
    }

    static wxColour at(const wxImage& image, int x, int y)
    {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }

    wxFrame* FFrame = nullptr;
    WXUtils::GradientPanel* FPanel = nullptr;
};

} // namespace

TEST_F(GradientPanelTest, DefaultsAndCreationStyle)
{
    // Made with the default constructor and never created as a window, so the getters must work
    // without a native one.
    WXUtils::GradientPanel plain;
    EXPECT_EQ(plain.gradientStyle(), WXUtils::GradientPanel::gsBackground);
    EXPECT_EQ(plain.gradientStartColor(), wxColour(255, 255, 255));
    EXPECT_EQ(plain.gradientEndColor(), wxColour(0, 0, 0));
    // Without this flag a resize may repaint only the newly uncovered strip, and the rest would
    // keep a gradient computed for the old size.
    EXPECT_TRUE(FPanel->HasFlag(wxFULL_REPAINT_ON_RESIZE));
    EXPECT_TRUE(FPanel->HasFlag(wxBORDER_NONE));
    // wx finds classes by their registered name, which includes the namespace here. CreateObject()
    // uses the default constructor and leaves the object to the caller, hence the delete.
    const wxClassInfo* info = wxClassInfo::FindClass("WXUtils::GradientPanel");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsKindOf(wxCLASSINFO(wxPanel)));
    wxObject* made = info->CreateObject();
    EXPECT_NE(dynamic_cast<WXUtils::GradientPanel*>(made), nullptr);
    delete made;
}

TEST_F(GradientPanelTest, PlainStylesRunFromStartToEnd)
{
    const wxImage right = paint(WXUtils::GradientPanel::gsHorizontal, 100, 20);
    EXPECT_TRUE(near(at(right, 0, 10), Start));
    // Colours change by about 200 / 100 = 2 per column, so a limit of 10 lets the last column stop
    // a few steps short of End.
    EXPECT_LT(at(right, 99, 10).Red(), 10);
    EXPECT_GT(at(right, 99, 10).Blue(), 190);
    EXPECT_EQ(at(right, 50, 0), at(right, 50, 19)) << "a horizontal gradient is the same on every row";

    const wxImage down = paint(WXUtils::GradientPanel::gsVertical, 20, 100);
    EXPECT_TRUE(near(at(down, 10, 0), Start));
    EXPECT_GT(at(down, 10, 99).Blue(), 190);
    EXPECT_EQ(at(down, 0, 50), at(down, 19, 50));

    // The background style must ignore both gradient colours and fill the panel with its ordinary
    // background, which two opposite corners confirm.
    FPanel->SetBackgroundColour(wxColour(10, 20, 30));
    const wxImage plain = paint(WXUtils::GradientPanel::gsBackground, 30, 30);
    EXPECT_EQ(at(plain, 0, 0), wxColour(10, 20, 30));
    EXPECT_EQ(at(plain, 29, 29), wxColour(10, 20, 30));
}

// Height 101: rows 0-49 run start to end, rows 50-100 end to start. Width 101: columns 0-49
// and 49-100, the right half overlapping the left by one column.
TEST_F(GradientPanelTest, MirroredStylesSplitAtTheMiddle)
{
    const wxImage vertical = paint(WXUtils::GradientPanel::gsVerticalMirrored, 10, 101);
    EXPECT_TRUE(near(at(vertical, 5, 0), Start));
    // Each half covers the full range in about 50 rows, roughly 4 per row. The limit of 180
    // therefore allows about five steps short of 200.
    EXPECT_GT(at(vertical, 5, 49).Blue(), 180);
    EXPECT_TRUE(near(at(vertical, 5, 50), End));
    EXPECT_GT(at(vertical, 5, 50).Blue(), at(vertical, 5, 51).Blue()) << "the lower half starts at row 50";
    EXPECT_GT(at(vertical, 5, 100).Red(), 180);
    // Blue may stay level between neighbouring rows but not fall. The loop ends at row 49 because
    // the second half turns back from row 50.
    for (int y = 1; y < 50; ++y)
        EXPECT_GE(at(vertical, 5, y).Blue(), at(vertical, 5, y - 1).Blue()) << y;

    const wxImage horizontal = paint(WXUtils::GradientPanel::gsHorizontalMirrored, 101, 10);
    EXPECT_TRUE(near(at(horizontal, 0, 5), Start));
    EXPECT_TRUE(near(at(horizontal, 49, 5), End));
    EXPECT_GT(at(horizontal, 48, 5).Blue(), 180);
    // Blue already falls from column 49 to 50, while in the vertical case it falls from row 50 to
    // 51. This pins down the different turning points of the two styles.
    EXPECT_GT(at(horizontal, 49, 5).Blue(), at(horizontal, 50, 5).Blue()) << "the right half starts one column early";
    EXPECT_GE(at(horizontal, 49, 5).Blue(), at(horizontal, 48, 5).Blue());
    EXPECT_GT(at(horizontal, 100, 5).Red(), 180);
}

TEST_F(GradientPanelTest, UnknownStylePaintsNothing)
{
    // Values on both sides of the known styles must leave the green in place, with no fallback to
    // the background fill.
    const wxImage image = paint(5, 40, 40);
    EXPECT_EQ(at(image, 0, 0), Untouched);
    EXPECT_EQ(at(image, 39, 39), Untouched);
    const wxImage negative = paint(-1, 40, 40);
    EXPECT_EQ(at(negative, 20, 20), Untouched);
}

// On a shown window the toolkit's own erase reaches the panel: a screenshot of the display
// (ImageMagick's import) shows the gradient where the panel is.
TEST_F(GradientPanelTest, ShownPanelPaintsItsGradientOnScreen)
{
    if (system("command -v import >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's import is not installed";
    FPanel->setGradientStyle(WXUtils::GradientPanel::gsHorizontal);
    FFrame->SetPosition(wxPoint(0, 0));
    FFrame->SetClientSize(200, 100);
    FFrame->Show();
    FPanel->SetSize(0, 0, 200, 100);
    FPanel->Refresh();
    // Update() carries out the pending repaint at once instead of waiting for the event loop.
    FPanel->Update();
    WXTesting::pump();
    // The screenshot uses display coordinates, so the samples below are offset by the panel's
    // position on screen.
    const wxPoint origin = FPanel->GetScreenPosition();

    // The server maps and exposes the window on its own time: shoot until the panel's first
    // column shows up painted.
    wxImage screen;
    (void)WXTesting::screenUntil(
        [&](const wxImage& shot) { return near(at(shot, origin.x + 1, origin.y + 50), Start); }, screen);
    ASSERT_TRUE(screen.IsOk());
    // Samples columns 1 and 198 of 200, one pixel inside the panel's edges and halfway down. The
    // colour changes by about 1 per column, so the limits of 180 and 20 leave ample room.
    EXPECT_TRUE(near(at(screen, origin.x + 1, origin.y + 50), Start));
    EXPECT_GT(at(screen, origin.x + 198, origin.y + 50).Blue(), 180);
    EXPECT_LT(at(screen, origin.x + 198, origin.y + 50).Red(), 20);
}
