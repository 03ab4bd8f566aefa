// The transparent widgets: the word-wrap layout on fixed character widths, the text block and
// drawing positions with a real font, and on the test display (ImageMagick's import) the
// parent's gradient showing through a text, also through a transparent panel between them.
#include "gui/wxutils/src/GradientPanel.h"
#include "gui/wxutils/src/TransparentBitmap.h"
#include "gui/wxutils/src/TransparentButton.h"
#include "gui/wxutils/src/TransparentPanel.h"
#include "gui/wxutils/src/TransparentText.h"

#include "gui/wxutils/tests/WXTesting.h"

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include <vector>

namespace {

using Lines = std::vector<wxString>;

const wxColour Start(200, 40, 0);
const wxColour End(0, 60, 220);

class TransparentWidgetsTest : public WXTesting::WXTest {
protected:
    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        if (IsSkipped())
            return;
        FFrame = new wxFrame(nullptr, wxID_ANY, "transparent", wxPoint(0, 0), wxSize(400, 300));
        FGradient = new WXUtils::GradientPanel(FFrame, wxID_ANY);
        FGradient->setGradientStartColor(Start);
        FGradient->setGradientEndColor(End);
    }
    void TearDown() override
    {
        if (FFrame)
            FFrame->Destroy();
        WXTesting::pump();
    }

    // The gradient panel's own colours over a width x height area.
    wxImage gradient(int width, int height)
    {
        wxBitmap bitmap(width, height, 24);
        {
            wxMemoryDC dc(bitmap);
            FGradient->paintGradient(dc, wxRect(0, 0, width, height));
        }
        return bitmap.ConvertToImage();
    }

    wxFrame* FFrame = nullptr;
    WXUtils::GradientPanel* FGradient = nullptr;
};

// The text drawn in black on white into a picture of the size.
wxImage drawn(WXUtils::TransparentText& text, const wxSize& size)
{
    wxBitmap bitmap(size.x, size.y, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        text.drawText(dc, wxRect(wxPoint(0, 0), size));
    }
    return bitmap.ConvertToImage();
}

bool ink(const wxImage& image, int x, int y)
{
    return image.GetRed(x, y) < 160 && image.GetGreen(x, y) < 160 && image.GetBlue(x, y) < 160;
}

std::vector<int> inkPerRow(WXUtils::TransparentText& text, const wxSize& size)
{
    const wxImage image = drawn(text, size);
    std::vector<int> rows(size_t(size.y), 0);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            rows[size_t(y)] += ink(image, x, y) ? 1 : 0;
    return rows;
}

int firstInkColumn(WXUtils::TransparentText& text, const wxSize& size)
{
    const wxImage image = drawn(text, size);
    for (int x = 0; x < size.x; ++x)
        for (int y = 0; y < size.y; ++y)
            if (ink(image, x, y))
                return x;
    return -1;
}

} // namespace

TEST(TransparentTextLayout, BreakCharacters)
{
    for (const wxUniChar c : std::initializer_list<wxUniChar> { '\t', '\n', '\r', ' ', '(', ')', ',', '-', '.', '/', ':', ';', '\\' })
        EXPECT_TRUE(WXUtils::TransparentText::isBreakChar(c)) << int(c.GetValue());
    for (const wxUniChar c : std::initializer_list<wxUniChar> { 'a', 'Z', '0', '_', '!', '?', '[', ']', '{', '|', wxUniChar(0x2014), wxUniChar(0x3000) })
        EXPECT_FALSE(WXUtils::TransparentText::isBreakChar(c)) << int(c.GetValue());
}

// Every character 10 pixels wide, so that each case states exactly where a line ends.
TEST(TransparentTextLayout, WordWrapTable)
{
    const struct {
        const char* FName;
        wxString FLabel;
        int FWidth;
        bool FWordWrap;
        Lines FLines;
    } cases[] = {
        // "abcd efgh" in 70: the space is a break after the line is more than half full, so
        // the first word keeps the space and the second word moves down whole.
        { "two words", "abcd efgh", 70, true, { "abcd ", "efgh" } },
        // A break that comes before the line is half full is not taken: the word is cut.
        { "early break", "ab cdefghij", 70, true, { "ab cdef", "ghij" } },
        // The overflowing character is a space: it begins the next line.
        { "space overflows", "abcdefg hi", 70, true, { "abcdefg", " hi" } },
        { "line feed", "a\nb", 100, true, { "a", "b" } },
        { "line feed, no wrapping", "a\nb", 100, false, { "a\nb" } },
        { "no wrapping", "abcdefghij klmno", 50, false, { "abcdefghij klmno" } },
        { "no break character", "abcdefghijklmnopq", 50, true, { "abcde", "fghij", "klmno", "pq" } },
        // Below 20 pixels the layout takes 20: two characters a line.
        { "width below 20", "abcde", 5, true, { "ab", "cd", "e" } },
        { "width 0", "abc", 0, true, { "ab", "c" } },
        { "trailing line feed", "ab\n", 100, true, { "ab" } },
        { "empty line", "a\n\nb", 100, true, { "a", "", "b" } },
        { "path", "/usr/share/doc/x", 80, true, { "/usr/", "share/", "doc/x" } },
        { "empty", "", 100, true, {} },
    };
    for (const auto& c : cases) {
        const std::vector<int> widths(c.FLabel.length(), 10);
        EXPECT_EQ(WXUtils::TransparentText::layoutLines(c.FLabel, widths, c.FWidth, c.FWordWrap), c.FLines) << c.FName;
    }
}

TEST(TransparentTextLayout, ACharacterWiderThanTheLineStandsAlone)
{
    const wxString label = "aWb";
    EXPECT_EQ(WXUtils::TransparentText::layoutLines(label, { 10, 50, 10 }, 20, true), (Lines { "a", "W", "b" }));
}

TEST_F(TransparentWidgetsTest, TextBlockAndDrawingPositions)
{
    auto* text = new WXUtils::TransparentText(FGradient, wxID_ANY, "");
    EXPECT_EQ(text->GetId(), wxID_STATIC);
    EXPECT_FALSE(text->AcceptsFocus());
    EXPECT_EQ(text->GetBestSize(), wxSize(0, 0)) << "an empty label";
    EXPECT_NE(wxClassInfo::FindClass("WXUtils::TransparentText"), nullptr);

    text->SetLabel("one\ntwo\nthree");
    wxMemoryDC measure;
    measure.SetFont(text->GetFont());
    int tallest = 0, widest = 0;
    for (const char* line : { "one", "two", "three" }) {
        tallest = std::max(tallest, measure.GetTextExtent(line).y);
        widest = std::max(widest, measure.GetTextExtent(line).x);
    }
    const wxSize block(widest, 3 * (tallest + 1));
    EXPECT_EQ(text->GetBestSize(), block);
    EXPECT_EQ(text->GetSize(), block) << "a new label resizes the text to its best size";

    // Three lines centred in a window 30 high start at (30 - 3 x step) / 2, negative for
    // lines of 13 pixels (step 14: y = -6) and for the real font here: the picture is the
    // uncentred one moved up by that much.
    text->SetWindowStyle(wxST_NO_AUTORESIZE);
    text->SetForegroundColour(*wxBLACK);
    const int step = tallest + 1;
    const int top = (30 - 3 * step) / 2;
    ASSERT_LT(top, 0);
    const std::vector<int> centred = inkPerRow(*text, wxSize(200, 30));
    text->setVerticalCenter(false);
    EXPECT_FALSE(text->verticalCenter());
    const std::vector<int> uncentred = inkPerRow(*text, wxSize(200, 100));
    EXPECT_GT(uncentred[size_t(step + tallest / 2)], 0) << "the second line";
    // Rows with ink line up exactly; how many pixels of a row pass for ink may differ by the
    // odd anti-aliased one.
    for (int y = 0; y < 30; ++y) {
        const int moved = uncentred[size_t(y - top)];
        EXPECT_EQ(centred[size_t(y)] > 0, moved > 0) << "row " << y << ", top " << top;
        EXPECT_NEAR(centred[size_t(y)], moved, 2) << "row " << y << ", top " << top;
    }

    // Fitted to a width that holds the first two words and the space: two lines, and the
    // block becomes size, best size and minimum size.
    text->SetLabel("alpha beta gamma");
    text->fitToWidth(measure.GetTextExtent("alpha beta ").x);
    const wxSize fitted(std::max(measure.GetTextExtent("alpha beta ").x, measure.GetTextExtent("gamma").x),
        2 * (measure.GetTextExtent("alpha beta gamma").y + 1));
    EXPECT_EQ(text->GetSize(), fitted);
    EXPECT_EQ(text->GetMinSize(), fitted);
    EXPECT_EQ(text->GetBestSize(), fitted);

    // Lines left-aligned from x = 0, centred in the width, or right-aligned.
    text->SetLabel("ab");
    const int textWidth = measure.GetTextExtent("ab").x;
    const struct {
        long FStyle;
        int FLeft;
    } alignments[] = {
        { 0, 0 },
        { wxALIGN_CENTRE_HORIZONTAL, (200 - textWidth) / 2 },
        { wxALIGN_CENTRE_VERTICAL, (200 - textWidth) / 2 },
        { wxALIGN_RIGHT, 200 - textWidth },
    };
    for (const auto& alignment : alignments) {
        text->SetWindowStyle(wxST_NO_AUTORESIZE | alignment.FStyle);
        const int first = firstInkColumn(*text, wxSize(200, 30));
        EXPECT_GE(first, alignment.FLeft) << alignment.FStyle;
        EXPECT_LE(first, alignment.FLeft + 3) << alignment.FStyle;
    }
}

TEST_F(TransparentWidgetsTest, NothingShowsAtANegativePositionOrOutsideTheParent)
{
    FGradient->setGradientStyle(WXUtils::GradientPanel::gsHorizontal);
    FGradient->SetSize(0, 0, 100, 50);
    auto* text = new WXUtils::TransparentText(FGradient, wxID_ANY, "", wxDefaultPosition, wxSize(20, 20), wxST_NO_AUTORESIZE);
    const wxColour paper(0, 255, 0);
    auto paint = [&](const wxPoint& at) {
        text->SetSize(at.x, at.y, 20, 20, wxSIZE_ALLOW_MINUS_ONE);
        wxBitmap bitmap(20, 20, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(paper));
            dc.Clear();
            wxEraseEvent erase(text->GetId(), &dc);
            erase.SetEventObject(text);
            text->GetEventHandler()->ProcessEvent(erase);
        }
        return bitmap.ConvertToImage();
    };
    // Inside: the gradient at that x.
    const wxImage inside = paint(wxPoint(40, 10));
    const wxImage reference = gradient(100, 50);
    EXPECT_TRUE(WXTesting::near(WXTesting::pixel(inside, 5, 5), WXTesting::pixel(reference, 45, 15), 2));
    // At x = -1, and wholly right of or below the parent, nothing is drawn (and nothing fails).
    for (const wxPoint at : { wxPoint(-1, 10), wxPoint(10, -1), wxPoint(150, 10), wxPoint(10, 80) })
        EXPECT_EQ(WXTesting::pixel(paint(at), 10, 10), paper) << at.x << "," << at.y;
    // Half outside on the right: what lies inside shows, the rest stays as it was.
    const wxImage half = paint(wxPoint(90, 10));
    EXPECT_TRUE(WXTesting::near(WXTesting::pixel(half, 5, 5), WXTesting::pixel(reference, 95, 15), 2));
    EXPECT_EQ(WXTesting::pixel(half, 15, 5), paper);
}

// On screen: a text straight on the gradient, and one on a transparent panel on it, show the
// gradient at their x behind their letters; mirrored styles keep their rows and columns.
TEST_F(TransparentWidgetsTest, GradientShowsThroughOnScreen)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "import" }, missing))
        GTEST_SKIP() << missing << " is not installed (package imagemagick)";
    FFrame->SetPosition(wxPoint(0, 0));
    FFrame->SetClientSize(300, 220);
    FGradient->SetSize(0, 0, 300, 220);
    FGradient->setGradientStyle(WXUtils::GradientPanel::gsHorizontal);
    auto* direct = new WXUtils::TransparentText(FGradient, wxID_ANY, "Direct", wxDefaultPosition, wxSize(120, 40),
        wxST_NO_AUTORESIZE);
    direct->SetPosition(wxPoint(10, 10));
    direct->SetForegroundColour(*wxWHITE);
    auto* panel = new WXUtils::TransparentPanel(FGradient, wxID_ANY);
    panel->SetSize(150, 60, 140, 150);
    auto* nested = new WXUtils::TransparentText(panel, wxID_ANY, "Nested", wxDefaultPosition, wxSize(101, 101),
        wxST_NO_AUTORESIZE);
    nested->SetPosition(wxPoint(20, 30));
    nested->SetForegroundColour(*wxWHITE);
    FFrame->Show();
    WXTesting::pump();

    const wxImage reference = gradient(300, 220);
    const wxPoint origin = FGradient->GetScreenPosition();
    // Probes away from the letters: the right end of the direct text, the bottom rows of the
    // nested one.
    const std::vector<wxPoint> probes { { 100, 12 }, { 128, 45 }, { 171, 180 }, { 220, 185 }, { 270, 189 } };
    auto matches = [&](const wxImage& screen) {
        for (const wxPoint& p : probes)
            if (!WXTesting::near(WXTesting::pixel(screen, origin.x + p.x, origin.y + p.y), WXTesting::pixel(reference, p.x, p.y), 2))
                return false;
        return true;
    };
    wxImage screen;
    EXPECT_TRUE(WXTesting::screenUntil(matches, screen));
    for (const wxPoint& p : probes)
        EXPECT_TRUE(WXTesting::near(WXTesting::pixel(screen, origin.x + p.x, origin.y + p.y), WXTesting::pixel(reference, p.x, p.y), 2))
            << p.x << "," << p.y;

    // Style 3 on a 101-high panel under a full-size transparent panel and text: rows 0 and 100
    // near the start colour, 49 and 50 near the end colour.
    FGradient->SetSize(0, 0, 101, 101);
    direct->Hide();
    panel->SetSize(0, 0, 101, 101);
    nested->SetLabel("");
    nested->SetPosition(wxPoint(0, 0));
    FGradient->setGradientStyle(WXUtils::GradientPanel::gsVerticalMirrored);
    panel->Refresh();
    nested->Refresh();
    const int x = origin.x + 50;
    auto vertical = [&](const wxImage& shot) {
        return WXTesting::near(WXTesting::pixel(shot, x, origin.y + 0), Start, 8)
            && WXTesting::near(WXTesting::pixel(shot, x, origin.y + 100), Start, 8)
            && WXTesting::near(WXTesting::pixel(shot, x, origin.y + 49), End, 8)
            && WXTesting::near(WXTesting::pixel(shot, x, origin.y + 50), End, 8);
    };
    EXPECT_TRUE(WXTesting::screenUntil(vertical, screen));
    for (const int row : { 0, 49, 50, 100 })
        EXPECT_TRUE(WXTesting::near(WXTesting::pixel(screen, x, origin.y + row), row == 0 || row == 100 ? Start : End, 8)) << row;

    // Style 4, width 101: column 49 is the end colour, the edges the start colour.
    FGradient->setGradientStyle(WXUtils::GradientPanel::gsHorizontalMirrored);
    panel->Refresh();
    nested->Refresh();
    const int y = origin.y + 50;
    auto horizontal = [&](const wxImage& shot) {
        return WXTesting::near(WXTesting::pixel(shot, origin.x + 49, y), End, 8)
            && WXTesting::near(WXTesting::pixel(shot, origin.x + 0, y), Start, 8)
            && WXTesting::near(WXTesting::pixel(shot, origin.x + 100, y), Start, 8);
    };
    EXPECT_TRUE(WXTesting::screenUntil(horizontal, screen));
    EXPECT_TRUE(WXTesting::near(WXTesting::pixel(screen, origin.x + 49, y), End, 8));
}

TEST_F(TransparentWidgetsTest, BitmapAndButtonCreation)
{
    auto* bitmap = new WXUtils::TransparentBitmap(FGradient, 1234, wxNullBitmap, wxPoint(50, 50), wxSize(300, 300), wxBORDER_SIMPLE);
    EXPECT_EQ(bitmap->GetId(), wxID_STATIC);
    EXPECT_EQ(bitmap->GetName(), "staticBitmap");
    EXPECT_FALSE(bitmap->GetBitmap().IsOk());
    auto* button = new WXUtils::TransparentButton(FGradient, 4321, wxNullBitmap, wxPoint(5, 5), wxSize(300, 300), wxBORDER_SUNKEN);
    EXPECT_EQ(button->GetId(), 4321);
    EXPECT_TRUE(button->HasFlag(wxBORDER_NONE));
    EXPECT_EQ(button->GetBackgroundStyle(), wxBG_STYLE_ERASE);
    for (const char* name : { "WXUtils::TransparentPanel", "WXUtils::TransparentBitmap", "WXUtils::TransparentButton" })
        EXPECT_NE(wxClassInfo::FindClass(name), nullptr) << name;

    // The picture centred on the bitmap's full size, drawn with its alpha.
    wxImage picture(10, 10);
    picture.SetRGB(wxRect(0, 0, 10, 10), 255, 0, 0);
    picture.InitAlpha();
    picture.SetAlpha(0, 0, 0);
    bitmap->SetBitmap(wxBitmap(picture));
    bitmap->SetSize(40, 30);
    wxBitmap canvas(40, 30, 24);
    {
        wxMemoryDC dc(canvas);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        bitmap->drawBitmap(dc);
    }
    const wxImage drawn = canvas.ConvertToImage();
    EXPECT_EQ(WXTesting::pixel(drawn, 15, 10), *wxWHITE) << "the transparent corner at (15, 10)";
    EXPECT_EQ(WXTesting::pixel(drawn, 16, 11), *wxRED);
    EXPECT_EQ(WXTesting::pixel(drawn, 24, 19), *wxRED);
    EXPECT_EQ(WXTesting::pixel(drawn, 25, 20), *wxWHITE);
}
