/*
 * Checks that WXUtils::applyControlStyle carries the entries of an OEM group over to real
 * controls: plain windows, gradient and circle panels, a state indicator, a grid and buttons. The
 * tests make a control as a child of the fixture's frame, fill an OEM::Group, apply it and read
 * the result back through the control's getters. The last argument of the call is a list of face
 * names, tried in order. Colours are 32-bit integers with red in the lowest byte, so the expected
 * wxColour values read backwards from the hex literals.
 */
#include "gui/wxutils/src/ControlStyle.h"

#include "gui/wxutils/src/CirclePanel.h"
#include "gui/wxutils/src/GradientPanel.h"
#include "gui/wxutils/src/StateIndicator.h"
#include "gui/wxutils/tests/WXTesting.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/OEMError.h"
#include "application/src/OEM/Value.h"
#include "application/src/OEM/Variant.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/image.h>
#include <wx/mstream.h>

namespace {

class ControlStyleTest : public WXTesting::WXTest {
protected:
    // When the base set-up skips the test no frame is made, so FFrame stays null and the test body
    // does not run.
    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        if (IsSkipped())
            return;
        FFrame = new wxFrame(nullptr, wxID_ANY, "style", wxPoint(0, 0), wxSize(400, 300));
    }
    // Runs after a skipped set-up too, hence the null check. Destroy() only queues a top-level
    // window for deletion, and the pump afterwards gives the event loop the chance to carry it
    // out.
    void TearDown() override
    {
        if (FFrame)
            FFrame->Destroy();
        WXTesting::pump();
    }

    // The int32_t parameter gives each literal the same Variant type. That matters for colours,
    // because colourFromOEM reads any other type as white.
    static void add(OEM::Group& group, const char* name, int32_t value) { group.addValue(name, OEM::Variant(value)); }

    // Encodes a one-colour square in memory, so the tests depend on no picture files. A failed
    // encoding is reported with EXPECT, since ASSERT cannot be used in a function that returns a
    // value.
    static OEM::Variant png(int size, const wxColour& colour)
    {
        wxImage image(size, size);
        image.SetRGB(wxRect(0, 0, size, size), colour.Red(), colour.Green(), colour.Blue());
        wxMemoryOutputStream out;
        EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
        std::vector<uint8_t> bytes(out.GetSize());
        out.CopyTo(bytes.data(), bytes.size());
        return OEM::Variant::blob(bytes);
    }

    // Parent of the controls under test. wx deletes children along with their parent, so the tests
    // do not delete them.
    wxFrame* FFrame = nullptr;
};

} // namespace

TEST_F(ControlStyleTest, ColoursAndFixedWidthOnAnyWindow)
{
    auto* panel = new wxPanel(FFrame, wxID_ANY, wxDefaultPosition, wxSize(50, 40));
    // Read back from the panel instead of repeating the 40, so the later check compares with the
    // height the toolkit really gave.
    const int heightBefore = panel->GetSize().y;
    OEM::Group style("Plain", "");
    // Red is the low byte 0x10, green 0x20 and blue 0x30, which gives wxColour(0x10, 0x20, 0x30).
    add(style, "BackgroundColor", 0x00302010);
    add(style, "TextColor", 0x000000FF);
    add(style, "FixedWidth", 120);
    WXUtils::applyControlStyle(*panel, style, {});
    EXPECT_EQ(panel->GetBackgroundColour(), wxColour(0x10, 0x20, 0x30));
    EXPECT_EQ(panel->GetForegroundColour(), wxColour(255, 0, 0));
    EXPECT_EQ(panel->GetSize().x, 120);
    EXPECT_EQ(panel->GetSize().y, heightBefore) << "height stays free";
    // -1 is the wx default coordinate, meaning no limit. Equal minimum and maximum widths pin the
    // panel to 120 in a sizer while its height can still change.
    EXPECT_EQ(panel->GetMinSize(), wxSize(120, -1));
    EXPECT_EQ(panel->GetMaxSize(), wxSize(120, -1));
}

TEST_F(ControlStyleTest, GradientPanelTakesItsColoursAndStyle)
{
    auto* panel = new WXUtils::GradientPanel(FFrame, wxID_ANY);
    OEM::Group style("Header", "");
    // 0xC8 is 200. In the low byte it is red, in the third byte blue, so the gradient runs from
    // (200, 0, 0) to (0, 0, 200).
    add(style, "GradientStartColor", 0x000000C8);
    add(style, "GradientEndColor", 0x00C80000);
    WXUtils::applyControlStyle(*panel, style, {});
    EXPECT_EQ(panel->gradientStartColor(), wxColour(200, 0, 0));
    EXPECT_EQ(panel->gradientEndColor(), wxColour(0, 0, 200));
    EXPECT_EQ(panel->gradientStyle(), WXUtils::GradientPanel::gsHorizontal) << "no GradientStyle: horizontal";
    // The group is applied a second time to the same panel, so the given style has to replace the
    // horizontal one set by the first call.
    add(style, "GradientStyle", 3);
    WXUtils::applyControlStyle(*panel, style, {});
    EXPECT_EQ(panel->gradientStyle(), WXUtils::GradientPanel::gsVerticalMirrored);

    // Only GradientStyle has a fallback. A group without GradientStartColor is refused with an
    // exception.
    OEM::Group missing("Broken", "");
    add(missing, "GradientEndColor", 0);
    EXPECT_THROW(WXUtils::applyControlStyle(*panel, missing, {}), OEM::OEMError);
}

TEST_F(ControlStyleTest, CirclePanelAndStateIndicatorTakeTheirEntries)
{
    auto* circle = new WXUtils::CirclePanel(FFrame, wxID_ANY);
    OEM::Group ring("Ring", "");
    add(ring, "RingColor", 0x0000FF00);
    add(ring, "CircleColor", 0x00FFFFFF);
    add(ring, "BorderThickness", 2);
    add(ring, "RingThickness", 6);
    WXUtils::applyControlStyle(*circle, ring, {});
    EXPECT_TRUE(circle->redrawPending());
    const auto geometry = circle->geometry(100, 60);
    // The radii differ by the RingThickness of 6: 27 - 6 = 21. Both stay within half of the
    // smaller side, 60 / 2 = 30.
    EXPECT_DOUBLE_EQ(geometry.FOuterRingRadius, 27);
    EXPECT_DOUBLE_EQ(geometry.FInnerRingRadius, 21);
    // The same group was accepted a moment ago, so the exception can only come from the removed
    // entry.
    ring.removeValue("RingThickness");
    EXPECT_THROW(WXUtils::applyControlStyle(*circle, ring, {}), OEM::OEMError);

    auto* indicator = new WXUtils::StateIndicator(FFrame, wxID_ANY, "");
    OEM::Group pictures("Indicator", "");
    // The pictures differ in size so that the best size shows which were taken: a height of 20
    // needs the larger OffImage.
    pictures.addValue("OnImage", png(12, *wxGREEN));
    pictures.addValue("OffImage", png(20, *wxRED));
    WXUtils::applyControlStyle(*indicator, pictures, {});
    // wx caches the best size, so a value computed before the pictures were set could be returned
    // without this call.
    indicator->InvalidateBestSize();
    EXPECT_EQ(indicator->GetBestSize(), wxSize(24, 20)) << "both pictures were set";
    pictures.removeValue("OffImage");
    EXPECT_THROW(WXUtils::applyControlStyle(*indicator, pictures, {}), OEM::OEMError);
}

// A face the system lacks is passed over for the next candidate; with none known the font
// stays as it was, and the forced face reaches windows whose style has no font.
TEST_F(ControlStyleTest, ForcedFaceNamesInOrder)
{
    // Starts from a face that none of the lists below contain, so a call that changes nothing
    // fails the first check. The test needs the DejaVu fonts installed.
    wxFont font(wxFontInfo(10).FaceName("DejaVu Serif"));
    ASSERT_TRUE(font.IsOk());
    WXUtils::applyForcedFontName(font, { "", "No Such Face Anywhere", "DejaVu Sans" });
    EXPECT_EQ(font.GetFaceName(), "DejaVu Sans");
    WXUtils::applyForcedFontName(font, { "No Such Face Anywhere" });
    EXPECT_EQ(font.GetFaceName(), "DejaVu Sans");
    EXPECT_TRUE(font.IsOk());

    auto* panel = new wxPanel(FFrame, wxID_ANY);
    OEM::Group style("NoFont", "");
    WXUtils::applyControlStyle(*panel, style, { "DejaVu Sans Mono" });
    EXPECT_EQ(panel->GetFont().GetFaceName(), "DejaVu Sans Mono");
}

TEST_F(ControlStyleTest, GridFollowsTheWindowWithoutTextColour)
{
    auto* grid = new wxGrid(FFrame, wxID_ANY);
    // The rows exist before the style is applied, so CellHeight has to reach them as well. The
    // check below uses the last one, index 2.
    grid->CreateGrid(3, 2);
    // The default text colour depends on the desktop theme, so it is remembered here. The group
    // has no TextColor, and the cells must then keep this colour.
    const wxColour textBefore = grid->GetDefaultCellTextColour();
    OEM::Group style("List", "");
    add(style, "BackgroundColor", 0x00404040);
    add(style, "HeaderTextColor", 0x000000FF);
    add(style, "GridLineColor", 0x0000FF00);
    add(style, "CellHeight", 33);
    add(style, "HeaderHeight", 21);
    WXUtils::applyControlStyle(*grid, style, { "DejaVu Sans" });
    EXPECT_EQ(grid->GetDefaultCellTextColour(), textBefore);
    EXPECT_EQ(grid->GetDefaultCellBackgroundColour(), wxColour(0x40, 0x40, 0x40));
    EXPECT_EQ(grid->GetDefaultCellFont().GetFaceName(), "DejaVu Sans");
    EXPECT_EQ(grid->GetLabelTextColour(), wxColour(255, 0, 0));
    EXPECT_EQ(grid->GetGridLineColour(), wxColour(0, 255, 0));
    EXPECT_EQ(grid->GetRowSize(2), 33) << "existing rows resized";
    EXPECT_EQ(grid->GetColLabelSize(), 21);
}

// A button with a hover picture gets its label back, the picture above it.
TEST_F(ControlStyleTest, ButtonWithHoverPictureShowsItAboveTheLabel)
{
    OEM::Group style("Button", "");
    add(style, "BitmapMargin", 7);
    auto* plain = new wxButton(FFrame, wxID_ANY, "Plain");
    WXUtils::applyControlStyle(*plain, style, {});
    // A BitmapMargin alone must not give a button a picture it did not have.
    EXPECT_FALSE(plain->GetBitmap().IsOk());

    // Starts with the label hidden by wxBU_NOTEXT and gets a normal and a hover picture. Applying
    // the style has to clear that flag.
    auto* pictured = new wxButton(FFrame, wxID_ANY, "Next", wxDefaultPosition, wxDefaultSize, wxBU_NOTEXT);
    wxImage image(16, 16);
    pictured->SetBitmap(wxBitmap(image));
    pictured->SetBitmapCurrent(wxBitmap(image));
    WXUtils::applyControlStyle(*pictured, style, {});
    EXPECT_FALSE(pictured->HasFlag(wxBU_NOTEXT)) << "the label shows";
    // GTK buttons keep no picture margins (the toolkit ignores them there), so the margin
    // itself cannot be read back on this platform.
}
