/*
 * Checks the indicator's window flags, its best size, and what it paints for the off and on
 * states. The fixture keeps one indicator in a frame that is not shown, and firstInkColumn has it
 * paint into a memory bitmap, so the pixel checks read that bitmap and need no screenshot. Each
 * paint follows the setters under test, because the bitmap holds only the state at that moment.
 * The toolkit caches a window's best size, so the tests invalidate it after changing a picture, a
 * label or a style.
 */
#include "gui/wxutils/src/StateIndicator.h"

#include "gui/wxutils/src/ControlStyle.h"
#include "gui/wxutils/tests/WXTesting.h"
#include "gui/wxutils/tests/WidgetsOEM.h"

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

namespace {

class StateIndicatorTest : public WXTesting::WXTest {
protected:
    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        // A skip in the base SetUp returns only from that function. Without this look the frame
        // would be created with no toolkit running.
        if (IsSkipped())
            return;
        FFrame = new wxFrame(nullptr, wxID_ANY, "state", wxPoint(0, 0), wxSize(300, 300));
        FIndicator = new WXUtils::StateIndicator(FFrame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN);
    }
    void TearDown() override
    {
        // FFrame is still null after a skip. Destroying the frame takes the indicator with it, and
        // the pump lets the delayed deletion happen before the next test.
        if (FFrame)
            FFrame->Destroy();
        WXTesting::pump();
    }

    static wxBitmap square(int size, const wxColour& colour)
    {
        wxImage image(size, size);
        image.SetRGB(wxRect(0, 0, size, size), colour.Red(), colour.Green(), colour.Blue());
        return wxBitmap(image);
    }

    // The control painted on white at 120 x 30; the first column from the left that is not white.
    int firstInkColumn(wxImage* out = nullptr)
    {
        FIndicator->SetSize(120, 30);
        wxBitmap bitmap(120, 30, 24);
        {
            // The block ends the DC, which releases the bitmap before it is converted to an image.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            FIndicator->paintTo(dc);
        }
        const wxImage image = bitmap.ConvertToImage();
        // Handed out before the scan, so the caller has the picture even when nothing was painted
        // and the result is -1.
        if (out)
            *out = image;
        for (int x = 0; x < image.GetWidth(); ++x)
            for (int y = 0; y < image.GetHeight(); ++y)
                if (image.GetRed(x, y) != 255 || image.GetGreen(x, y) != 255 || image.GetBlue(x, y) != 255)
                    return x;
        return -1;
    }

    wxFrame* FFrame = nullptr;
    WXUtils::StateIndicator* FIndicator = nullptr;
};

} // namespace

TEST_F(StateIndicatorTest, CreationDropsTheBorderAndTheClassIsRegistered)
{
    EXPECT_TRUE(FIndicator->HasFlag(wxBORDER_NONE));
    EXPECT_FALSE(FIndicator->HasFlag(wxBORDER_SUNKEN));
    EXPECT_TRUE(FIndicator->HasFlag(wxFULL_REPAINT_ON_RESIZE));
    EXPECT_FALSE(FIndicator->getState());
    EXPECT_NE(wxClassInfo::FindClass("WXUtils::StateIndicator"), nullptr);
    EXPECT_NE(wxClassInfo::FindClass("WXUtils::CirclePanel"), nullptr);
    EXPECT_NE(wxClassInfo::FindClass("WXUtils::GradientPanel"), nullptr);
}

TEST_F(StateIndicatorTest, BestSizeCoversPictureAndLabel)
{
    EXPECT_EQ(FIndicator->GetBestSize(), wxSize(16, 16)) << "nothing to show";
    FIndicator->setOnImage(square(16, *wxRED));
    FIndicator->InvalidateBestSize();
    // The state is off, yet the on picture counts: 16 + 4 = 20 wide.
    EXPECT_EQ(FIndicator->GetBestSize(), wxSize(20, 16));
    FIndicator->setOffImage(square(24, *wxBLUE));
    FIndicator->InvalidateBestSize();
    // The larger picture decides, 24 + 4 = 28, so a change of state needs no new layout.
    EXPECT_EQ(FIndicator->GetBestSize(), wxSize(28, 24));

    FIndicator->SetLabel("Device ready");
    FIndicator->InvalidateBestSize();
    wxMemoryDC dc;
    dc.SetFont(FIndicator->GetFont());
    const wxSize text = dc.GetTextExtent("Device ready");
    EXPECT_EQ(FIndicator->GetBestSize(), wxSize(28 + text.x, std::max(24, text.y)));
}

TEST_F(StateIndicatorTest, PaintsThePictureOfTheStateThenTheLabel)
{
    FIndicator->SetLabel("Ready");
    FIndicator->setOffImage(square(10, *wxRED));
    wxImage image;
    EXPECT_EQ(firstInkColumn(&image), 2);
    EXPECT_EQ(wxColour(image.GetRed(2, 10), image.GetGreen(2, 10), image.GetBlue(2, 10)), *wxRED) << "at (2, (30 - 10) / 2)";
    EXPECT_EQ(image.GetRed(2, 9), 255);
    // Between picture and text: columns 12 and 13 stay white, the label starts at 10 + 4.
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ(image.GetGreen(12, y), 255) << y;

    // On without an on picture: only the label, from x = 2.
    FIndicator->setState(true);
    EXPECT_TRUE(FIndicator->getState());
    const int ink = firstInkColumn(&image);
    // A glyph may begin a little right of its text origin, hence a range instead of exactly 2.
    EXPECT_GE(ink, 2);
    EXPECT_LE(ink, 4);
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 30; ++y)
            ASSERT_FALSE(image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 0) << "no red picture";
}

// The pictures of a style in the tests' OEM (16 x 16, drawn by ImageMagick): best size
// (20, 16) without a label, and the picture of the state drawn at x = 2.
TEST_F(StateIndicatorTest, PicturesFromAStyle)
{
    WXUtils::applyControlStyle(*FIndicator, WXTesting::widgetsGroup("UI/Graphics/Indicator"), {});
    FIndicator->InvalidateBestSize();
    EXPECT_EQ(FIndicator->GetBestSize(), wxSize(20, 16));
    wxImage image;
    EXPECT_EQ(firstInkColumn(&image), 2);
    EXPECT_EQ(wxColour(image.GetRed(2, 7), image.GetGreen(2, 7), image.GetBlue(2, 7)), wxColour(192, 0, 0)) << "off";
    FIndicator->setState(true);
    (void)firstInkColumn(&image);
    // The last pixel of the 16 x 16 picture: x = 2 + 15, y = (30 - 16) / 2 + 15 = 22.
    EXPECT_EQ(wxColour(image.GetRed(17, 22), image.GetGreen(17, 22), image.GetBlue(17, 22)), wxColour(0, 192, 0)) << "on";
}
