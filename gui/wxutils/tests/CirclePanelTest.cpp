/*
 * Checks a panel that draws a disc, a ring and a border around a common centre, first through its
 * computed radii and then through the pixels it paints. The fixture builds the panel in a frame it
 * never shows, and the tests paint it into a bitmap by sending it an erase event. Setters defer
 * their redraw to the event loop, so a test pumps events between changing a value and looking at
 * the buffer or the picture.
 */
#include "gui/wxutils/src/CirclePanel.h"

#include "gui/wxutils/tests/WXTesting.h"

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cmath>

namespace {

class CirclePanelTest : public WXTesting::WXTest {
protected:
    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        // A skipped test leaves both pointers null, which is why TearDown tests the frame first.
        if (IsSkipped())
            return;
        FFrame = new wxFrame(nullptr, wxID_ANY, "circle", wxPoint(0, 0), wxSize(300, 300));
        FPanel = new WXUtils::CirclePanel(FFrame, wxID_ANY, wxDefaultPosition, wxSize(100, 60), wxBORDER_NONE);
        FPanel->SetBackgroundColour(wxColour(0, 255, 0));
        FPanel->SetSize(100, 60);
    }
    void TearDown() override
    {
        // The panel is the frame's child and goes with it; a frame's Destroy is deferred, so the
        // pump comes after it.
        if (FFrame)
            FFrame->Destroy();
        WXTesting::pump();
    }

    // Goes through the panel's event handler as a real erase would, and ProcessEvent returns only
    // when the drawing is done.
    wxImage paint()
    {
        const wxSize size = FPanel->GetClientSize();
        // The inner block ends the DC's hold on the bitmap before it is converted to an image.
        wxBitmap bitmap(size.x, size.y, 24);
        {
            wxMemoryDC dc(bitmap);
            wxEraseEvent event(FPanel->GetId(), &dc);
            event.SetEventObject(FPanel);
            FPanel->GetEventHandler()->ProcessEvent(event);
        }
        return bitmap.ConvertToImage();
    }

    // Rounds to the nearest pixel without a bounds check, so callers pass points inside the image.
    static wxColour at(const wxImage& image, double x, double y)
    {
        const int ix = int(std::lround(x));
        const int iy = int(std::lround(y));
        return wxColour(image.GetRed(ix, iy), image.GetGreen(ix, iy), image.GetBlue(ix, iy));
    }

    wxFrame* FFrame = nullptr;
    WXUtils::CirclePanel* FPanel = nullptr;
};

} // namespace

TEST_F(CirclePanelTest, GeometryOfAHundredBySixty)
{
    const auto g = FPanel->geometry(100, 60);
    EXPECT_DOUBLE_EQ(g.FCenterX, 50);
    EXPECT_DOUBLE_EQ(g.FCenterY, 30);
    // Half the shorter side less one: 60 / 2 - 1 = 29. A border of 4 then leaves 25, and a ring of
    // 10 leaves 15.
    EXPECT_DOUBLE_EQ(g.FRadius, 29);
    EXPECT_DOUBLE_EQ(g.FOuterRingRadius, 25);
    EXPECT_DOUBLE_EQ(g.FInnerRingRadius, 15);
}

// Disc, ring and border land where the geometry puts them: black disc inside radius 15, red ring
// between 15 and 25, black border out to 29, background outside.
TEST_F(CirclePanelTest, PaintsDiscRingAndBorder)
{
    ASSERT_EQ(FPanel->GetClientSize(), wxSize(100, 60));
    const wxImage image = paint();
    const wxColour black(0, 0, 0), red(255, 0, 0), green(0, 255, 0);
    EXPECT_EQ(at(image, 50, 30), black) << "inside the inner radius";
    EXPECT_EQ(at(image, 50 + 20, 30), red);
    EXPECT_EQ(at(image, 50, 30 - 20), red);
    EXPECT_EQ(at(image, 50 - 27, 30), black) << "the border between ring and edge";
    EXPECT_EQ(at(image, 2, 2), green);
    EXPECT_EQ(at(image, 97, 30), green);
}

TEST_F(CirclePanelTest, SettersQueueOneRedrawAndEqualValuesNone)
{
    (void)paint();
    // Without a buffer to begin with, finding one after the pump would not show that equal values
    // kept it.
    ASSERT_TRUE(FPanel->buffer().IsOk());
    FPanel->setRingColor(wxColour(255, 0, 0, 255));
    FPanel->setCircleColor(wxColour(0, 0, 0));
    FPanel->setBorderThickness(4);
    FPanel->setRingThickness(10);
    EXPECT_FALSE(FPanel->redrawPending()) << "equal values change nothing";
    WXTesting::pump();
    EXPECT_TRUE(FPanel->buffer().IsOk());

    FPanel->setRingColor(wxColour(0, 0, 255));
    EXPECT_TRUE(FPanel->redrawPending());
    FPanel->setCircleColor(wxColour(255, 255, 0));
    // The radius stays 29, so the ring runs from 29 - 2 = 27 in to 27 - 5 = 22: a point 24 from
    // the centre is ring, one at 20 is disc.
    FPanel->setBorderThickness(2);
    FPanel->setRingThickness(5);
    WXTesting::pump();
    EXPECT_FALSE(FPanel->redrawPending());
    EXPECT_FALSE(FPanel->buffer().IsOk()) << "the deferred call drops the stale buffer";

    const wxImage image = paint();
    EXPECT_EQ(at(image, 50, 30), wxColour(255, 255, 0));
    EXPECT_EQ(at(image, 50 + 24, 30), wxColour(0, 0, 255)) << "ring now between 22 and 27";
    EXPECT_EQ(at(image, 50 + 20, 30), wxColour(255, 255, 0));
}

TEST_F(CirclePanelTest, ResizeRebuildsTheBufferWithoutASetter)
{
    (void)paint();
    EXPECT_EQ(FPanel->buffer().GetSize(), wxSize(100, 60));
    FPanel->SetSize(40, 80);
    // No pump or setter comes before this, so painting itself has to notice that the buffer has
    // the old size.
    const wxImage image = paint();
    EXPECT_EQ(FPanel->buffer().GetSize(), FPanel->GetClientSize());
    EXPECT_EQ(at(image, 20, 40), wxColour(0, 0, 0));
}

// Where the border and ring do not fit (a radius at or below zero), or the panel has no area,
// only the background shows.
TEST_F(CirclePanelTest, PanelsTooSmallForTheRingShowOnlyTheBackground)
{
    const wxColour green(0, 255, 0);
    const struct {
        wxSize FSize;
        int FBorder;
        int FRing;
    } cases[] = {
        { wxSize(12, 12), 4, 10 },  // radius 5: both ring radii negative
        { wxSize(100, 60), 20, 9 }, // radius 29: the inner radius is exactly 0
        { wxSize(100, 60), 29, 1 }, // the outer radius is 0
        { wxSize(2, 2), 4, 10 },    // radius 0
    };
    for (const auto& c : cases) {
        FPanel->SetSize(c.FSize);
        FPanel->setBorderThickness(c.FBorder);
        FPanel->setRingThickness(c.FRing);
        // The second and third cases share one size, so only the redraw queued by the setters
        // tells them apart. The second has an outer radius of 29 - 20 = 9 and still paints no
        // border.
        WXTesting::pump();
        const wxImage image = paint();
        // An empty image would let the pixel loops pass without checking anything.
        ASSERT_EQ(image.GetSize(), c.FSize);
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                ASSERT_EQ(at(image, x, y), green) << c.FSize.x << "x" << c.FSize.y << " border " << c.FBorder << " ring "
                                                  << c.FRing << " at " << x << "," << y;
    }
    FPanel->SetSize(0, 0);
    // A bitmap of no area cannot be painted into, so paintTo gets a white one of its own, which
    // must stay white.
    wxBitmap bitmap(4, 4, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        FPanel->paintTo(dc);
    }
    EXPECT_EQ(at(bitmap.ConvertToImage(), 1, 1), wxColour(255, 255, 255)) << "a 0 x 0 panel draws nothing";
}
