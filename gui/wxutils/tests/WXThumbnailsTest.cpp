// The thumbnail strip: geometry and hit parts, inserts and removals around the view, the
// selection and an open edit, the held scroll buttons on an injected clock, the keys, the
// rename editor, and on the test display (ImageMagick's import, xdotool) the painted frames.
#include "gui/wxutils/src/WXThumbnails.h"
#include "gui/wxutils/src/WXThumbnailsEventHandler.h"
#include "gui/wxutils/src/WXThumbnailsItem.h"

#include "gui/wxutils/tests/WXTesting.h"

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <string>
#include <vector>

namespace {

using WXUtils::WXThumbnails;
using Calls = std::vector<std::string>;
using Hit = WXThumbnails::Hit;

// Writes every notice of the strip as a string into one list, so a test can compare kind, item
// index and order at once. Names in FRefused are turned down by canRename; with the list empty
// every name is accepted.
class Recorder : public WXUtils::WXThumbnailsEventHandler {
public:
    Calls FCalls;
    std::vector<wxString> FRefused;

    // Empties the list as it returns it, so each check sees only the notices since the last take.
    Calls take()
    {
        Calls calls;
        calls.swap(FCalls);
        return calls;
    }

    void onVisibleRangeChanged(WXThumbnails*) override { FCalls.push_back("visible"); }
    void onSelectionChanged(WXThumbnails*, int index) override { add("selection", index); }
    void onCheckChanged(WXThumbnails*, int index) override { add("check", index); }
    void onHoverChanged(WXThumbnails*, int index) override { add("hover", index); }
    bool canRename(WXThumbnails*, int index, const wxString& name) override
    {
        // Recorded before the answer, so refused names show up in the list too.
        FCalls.push_back("canRename " + std::to_string(index) + " " + name.utf8_string());
        return std::find(FRefused.begin(), FRefused.end(), name) == FRefused.end();
    }
    void rename(WXThumbnails*, int index) override { add("rename", index); }

private:
    void add(const char* what, int index) { FCalls.push_back(what + (" " + std::to_string(index))); }
};

wxBitmap solid(int width, int height, const wxColour& colour)
{
    wxBitmap bitmap(width, height, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(colour));
    dc.Clear();
    return bitmap;
}

// Buttons 20 x 40: the item area runs from x = 5 + 20 + 5 = 30 to 700 - 30 = 670, 640 wide.
constexpr int ButtonWidth = 20;
constexpr int ButtonHeight = 40;
// Also the frame's width. With no window manager the frame has no border, and the geometry checks
// count on a client area of 700 x 300.
constexpr int StripWidth = 700;
constexpr int AreaLeft = 30;
constexpr int AreaWidth = 640;
// Item width plus gap: 256 for the picture, 5 of frame on either side, and 10 between items.
constexpr int Pitch = 276;

// Shows a strip of known size with a recorder attached. The tests drive it with made-up events, or
// with xdotool where the real keyboard matters, and read back its state, the recorded notices or
// the screen.
class WXThumbnailsTest : public WXTesting::WXTest {
protected:
    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        if (IsSkipped())
            return;
        // A selection change asks where the pointer is: it rests outside the strip (where the
        // server puts it at start, unless another test moved it).
        std::string missing;
        // (--sync would wait for a motion that never comes when it is there already.)
        const wxPoint parked(1000, 740);
        if (wxGetMousePosition() != parked && WXTesting::havePrograms({ "xdotool" }, missing)) {
            WXTesting::runQuietly("xdotool mousemove 1000 740");
            // xdotool may return before the toolkit reports the new position, so this waits for
            // it.
            WXTesting::pumpUntil([&] { return wxGetMousePosition() == parked; });
        }
        FFrame = new wxFrame(nullptr, wxID_ANY, "thumbnails", wxPoint(0, 0), wxSize(StripWidth, 300));
        FStrip = new WXThumbnails(FFrame);
        // The fourth picture, light grey, is the one the painting test finds on a disabled button.
        FStrip->setLeftButtonBitmaps(solid(ButtonWidth, ButtonHeight, *wxRED),
            solid(ButtonWidth, ButtonHeight, *wxGREEN), solid(ButtonWidth, ButtonHeight, *wxBLUE),
            solid(ButtonWidth, ButtonHeight, *wxLIGHT_GREY));
        FStrip->setRightButtonBitmaps(solid(ButtonWidth, ButtonHeight, *wxRED),
            solid(ButtonWidth, ButtonHeight, *wxGREEN), solid(ButtonWidth, ButtonHeight, *wxBLUE),
            solid(ButtonWidth, ButtonHeight, *wxLIGHT_GREY));
        FFrame->Show();
        WXTesting::pump();
        // The size and its events are dealt with before the recorder is attached, so no test
        // starts with notices left from the layout.
        FStrip->SetSize(FFrame->GetClientSize());
        WXTesting::pump();
        FStrip->setEventHandler(&FRecorder);
    }
    void TearDown() override
    {
        // The recorder is a member of the fixture and the frame is deleted later, in the pump.
        // Detaching it first keeps notices sent during the teardown away from it.
        if (FStrip)
            FStrip->setEventHandler(nullptr);
        if (FFrame)
            FFrame->Destroy();
        WXTesting::pump();
    }

    // Appends item0, item1 and so on, and drops the notices this caused.
    void fill(int count)
    {
        for (int i = 0; i < count; ++i)
            FStrip->appendItem("item" + std::to_string(i));
        FRecorder.take();
    }

    // Hands the event straight to the strip's handlers, so its direct effects are there on return.
    // The real pointer does not move, and whatever the strip puts off still needs a pump.
    void mouse(wxEventType type, const wxPoint& at)
    {
        wxMouseEvent event(type);
        event.SetPosition(at);
        event.SetEventObject(FStrip);
        FStrip->GetEventHandler()->ProcessEvent(event);
    }

    /// Whether the window passed the key on.
    static bool key(wxWindow* window, int code)
    {
        // Only a key-down event is sent and no character follows, so a letter sent to the editor
        // does not change its text.
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = code;
        event.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(event);
        return event.GetSkipped();
    }

    // The strip's children are found by their window names. The cast is unchecked, so the geometry
    // test asserts first that both exist.
    wxTextCtrl* editor() const { return static_cast<wxTextCtrl*>(FStrip->FindWindow("text")); }
    wxScrollBar* scrollBar() const { return static_cast<wxScrollBar*>(FStrip->FindWindow("scrollBar")); }
    // Asked for each time, because the row is centred above the scroll bar and the bar's height
    // depends on the theme.
    int areaTop() const { return FStrip->getItemAreaRect().y; }
    // A point of item i's part (u, v in item coordinates) in window coordinates.
    wxPoint at(int index, int u, int v) const
    {
        // With offset 0, at(1, 100, 100) has x = 30 + 276 + 100 = 406. The offset is read at each
        // call, so points stay right after a scroll.
        return wxPoint(AreaLeft + Pitch * index - FStrip->getScrollOffset() + u, areaTop() + v);
    }

    wxFrame* FFrame = nullptr;
    WXThumbnails* FStrip = nullptr;
    Recorder FRecorder;
};

} // namespace

TEST_F(WXThumbnailsTest, DefaultGeometryAndAnEmptyStrip)
{
    EXPECT_EQ(FStrip->GetId(), 10501);
    EXPECT_EQ(FStrip->GetName(), "panel");
    ASSERT_NE(scrollBar(), nullptr);
    ASSERT_NE(editor(), nullptr);
    EXPECT_FALSE(editor()->IsShown());
    EXPECT_EQ(FStrip->getPitch(), Pitch);
    // Item rectangles are in row coordinates, without scroll offset or area position: item 2
    // starts at 552. The height is 5 + 200 + 25 + 5 = 235.
    EXPECT_EQ(FStrip->getItemRect(2), wxRect(2 * Pitch, 0, 266, 235));
    EXPECT_EQ(FStrip->getItemAreaRect().x, AreaLeft);
    EXPECT_EQ(FStrip->getItemAreaRect().width, AreaWidth);
    EXPECT_EQ(FStrip->getItemAreaRect().height, 235);
    const int bar = scrollBar()->GetSize().y;
    EXPECT_EQ(scrollBar()->GetPosition(), wxPoint(0, 300 - bar));
    EXPECT_EQ(scrollBar()->GetSize().x, StripWidth);
    // The row is centred in the height that the scroll bar leaves.
    EXPECT_EQ(areaTop(), (300 - bar - 235) / 2);
    EXPECT_EQ(
        FStrip->getLeftButtonRect(), wxRect(5, (300 - bar - ButtonHeight) / 2, ButtonWidth, ButtonHeight));
    EXPECT_EQ(FStrip->getRightButtonRect().x, StripWidth - 5 - ButtonWidth);
    EXPECT_EQ(FStrip->GetBestSize(), wxSize(ButtonWidth + 2 * 15 + 256, 25 + 2 * 10 + 200 + bar));
    EXPECT_EQ(FStrip->getTextHeight(), 8) << "no font before a look is set";
    // Setting the same look again is not idle: it measures the font, which the text height depends
    // on.
    FStrip->setLook(FStrip->getLook());
    EXPECT_GT(FStrip->getTextHeight(), 8) << "the window's font";

    EXPECT_EQ(FStrip->getScrollOffset(), 0);
    EXPECT_EQ(FStrip->getMaxScrollOffset(), 0);
    // The range is the largest offset plus one, so an empty strip has the single position 0.
    EXPECT_EQ(scrollBar()->GetRange(), 1);
    EXPECT_EQ(FStrip->getVisibleEnd(), 0);
    // With no items the selection stays -1 and the offset 0. As nothing changed, no notice is
    // sent.
    FStrip->setSelection(0);
    FStrip->scrollTo(100);
    EXPECT_EQ(FStrip->getSelection(), -1);
    EXPECT_EQ(FStrip->getScrollOffset(), 0);
    EXPECT_TRUE(FRecorder.take().empty());
    EXPECT_THROW(FStrip->getItem(0), std::out_of_range);
}

TEST_F(WXThumbnailsTest, HitParts)
{
    fill(3);
    // Row 100 of an item lies well inside its picture, so these cases differ only in x.
    const int middle = areaTop() + 100;
    // clang-format off
    const struct {
        const char* name;
        // Scrolled to before the hit test. 188 is the end of three items, 3 x 276 - 640.
        int offset;
        wxPoint point;
        // In item coordinates the picture covers x 5 to 260 and y 5 to 204, the check box x 5 to
        // 29 and y 205 to 229, and the label starts at x = 30. With offset 100, area column 180 is
        // row pixel 280, so item 1 at its pixel 4, still the frame.
        Hit hit;
    } cases[] = {
        { "left button",          0,   { 10, FStrip->getLeftButtonRect().y + 20 },  { WXThumbnails::hpButtonLeft, 0 } },
        { "right button",         0,   { 680, FStrip->getRightButtonRect().y + 1 }, { WXThumbnails::hpButtonRight, 0 } },
        { "between button, area", 0,   { 27, middle },                             {} },
        { "frame's corner",       0,   { AreaLeft, areaTop() },                    { WXThumbnails::hpItem, 0 } },
        { "picture",              0,   { AreaLeft + 5, areaTop() + 5 },            { WXThumbnails::hpImage, 0 } },
        { "picture's last pixel", 0,   { AreaLeft + 260, areaTop() + 204 },        { WXThumbnails::hpImage, 0 } },
        { "check box",            0,   { AreaLeft + 5, areaTop() + 205 },          { WXThumbnails::hpCheckBox, 0 } },
        { "check box's last",     0,   { AreaLeft + 29, areaTop() + 229 },         { WXThumbnails::hpCheckBox, 0 } },
        { "label",                0,   { AreaLeft + 30, areaTop() + 205 },         { WXThumbnails::hpLabel, 0 } },
        { "frame below the label", 0,  { AreaLeft + 100, areaTop() + 230 },        { WXThumbnails::hpItem, 0 } },
        { "gap",                  0,   { AreaLeft + 266, middle },                 {} },
        { "gap's end",            0,   { AreaLeft + 275, middle },                 {} },
        { "second item",          0,   { AreaLeft + 276, middle },                 { WXThumbnails::hpItem, 1 } },
        { "second picture",       0,   { AreaLeft + 300, middle },                 { WXThumbnails::hpImage, 1 } },
        { "above the row",        0,   { AreaLeft + 100, areaTop() - 1 },          {} },
        { "below the row",        0,   { AreaLeft + 100, areaTop() + 235 },        {} },
        { "past the area",        0,   { 670, middle },                            {} },
        { "scrolled picture",     100, { AreaLeft, middle },                       { WXThumbnails::hpImage, 0 } },
        { "scrolled frame",       100, { AreaLeft + 180, middle },                 { WXThumbnails::hpItem, 1 } },
        { "gap at the row's end", 188, { AreaLeft + 640 - 1, middle },             {} },
        { "last item at the end", 188, { AreaLeft + 640 - 20, middle },            { WXThumbnails::hpImage, 2 } },
    };
    // clang-format on
    for (const auto& c : cases) {
        FStrip->scrollTo(c.offset);
        // scrollTo limits its argument, so a case that asked for too much would otherwise test
        // another point than it names.
        ASSERT_EQ(FStrip->getScrollOffset(), c.offset) << c.name;
        const Hit hit = FStrip->hitTest(c.point);
        EXPECT_EQ(hit.FPart, c.hit.FPart) << c.name;
        EXPECT_EQ(hit.FIndex, c.hit.FIndex) << c.name;
    }
    FStrip->removeItem(2);
    FStrip->scrollTo(0);
    // The point is inside the item area but behind the last item, which must not give an index out
    // of range.
    EXPECT_EQ(FStrip->hitTest({ AreaLeft + 2 * Pitch + 10, middle }), Hit {}) << "no item there";
}

// A look read from a configuration with values of the wrong type (-1) or zeros: the strip
// still lays out, hit tests and draws.
TEST_F(WXThumbnailsTest, LookKeepsSizesAndPitchPositive)
{
    fill(4);
    WXUtils::WXThumbnailsLook look;
    look.FImageWidth = -1;
    look.FImageHeight = 0;
    look.FImageSpacing = -1;
    look.FSelectionFrame = -1;
    look.FLabelHeight = -1;
    look.FOuterFrame = -1;
    look.FButtonToImage = 1 << 30;
    FStrip->setLook(look);
    // The width is raised to 1 while frame and spacing add nothing, which leaves a pitch of 1. A
    // pitch of 0 would break every division of a position by it.
    EXPECT_EQ(FStrip->getPitch(), 1);
    EXPECT_EQ(FStrip->getLook().FImageWidth, 1);
    EXPECT_EQ(FStrip->getLook().FImageHeight, 1);
    EXPECT_EQ(FStrip->getLook().FSelectionFrame, 0);
    EXPECT_EQ(FStrip->getLook().FButtonToImage, WXUtils::WXThumbnailsLook::MaxSize);
    EXPECT_EQ(FStrip->getFirstVisibleIndex(), 0);
    FStrip->setSelection(3);
    EXPECT_EQ(FStrip->hitTest({ 10, 10 }).FPart, WXThumbnails::hpNone);
    // Draws at once instead of waiting for a paint event, so a failure shows up here.
    FStrip->render();

    look.FImageWidth = 0;
    // A negative spacing larger than the picture's width must not pull the pitch to zero or below.
    look.FImageSpacing = -5;
    look.FSelectionFrame = 0;
    look.FButtonToImage = 5;
    FStrip->setLook(look);
    EXPECT_GT(FStrip->getPitch(), 0);
    FStrip->render();

    FStrip->setLook(WXUtils::WXThumbnailsLook {});
    EXPECT_EQ(FStrip->getPitch(), Pitch);
}

// Ten items, 640 pixels of item area: the view shows items 2 to 4 at offset 552, and the
// row ends at offset 2120.
TEST_F(WXThumbnailsTest, InsertsAndRemovesKeepTheViewAndTheSelection)
{
    FStrip->appendItem("first");
    EXPECT_TRUE(FRecorder.take().empty()) << "appending at the start moves nothing";
    FStrip->removeItem(0);
    fill(10);
    EXPECT_EQ(FStrip->getScrollOffset(), 0);
    // 10 x 276 - 640 = 2120 is the last offset, and position 0 counts too.
    EXPECT_EQ(scrollBar()->GetRange(), 10 * Pitch - AreaWidth + 1);
    FStrip->scrollTo(552);
    // Item 2 starts at 552, exactly at the left edge of the view, so selecting it does not scroll
    // and "visible" comes from scrollTo alone.
    FStrip->setSelection(2);
    EXPECT_EQ(FRecorder.take(), (Calls { "visible", "selection 2" }));

    // clang-format off
    const struct {
        // The steps build on each other: each starts with the items, offset and selection that the
        // one before left.
        const char* name;
        bool insert;
        int index;
        // An insert before the view adds one pitch, 552 + 276 = 828, and a removal there takes it
        // off again. A change at or behind the view's left edge leaves the offset alone.
        int offset;
        // The selection belongs to the item, not to the index. Inserting at 3 while item 3 is
        // selected makes it 4, and removing the selected item leaves -1 without choosing a
        // neighbour.
        int selection;
        Calls calls;
    } steps[] = {
        // The items in view, the selected one among them, stay where they are.
        { "insert before the view",   true,  0,  828, 3, { "visible", "selection 3" } },
        { "insert in the view",       true,  4,  828, 3, {} },
        { "insert at the selection",  true,  3,  828, 4, { "selection 4" } },
        { "insert past the end",      true,  99, 828, 4, {} },
        { "remove before the view",   false, 0,  552, 3, { "visible", "selection 3" } },
        { "remove the selection",     false, 3,  552, -1, { "selection -1" } },
        { "remove after the view",    false, 9,  552, -1, {} },
        { "remove in the view at 0",  false, 2,  552, -1, {} },
    };
    // clang-format on
    for (const auto& step : steps) {
        if (step.insert)
            FStrip->insertItem(step.index, "new");
        else
            FStrip->removeItem(step.index);
        EXPECT_EQ(FStrip->getScrollOffset(), step.offset) << step.name;
        EXPECT_EQ(FStrip->getSelection(), step.selection) << step.name;
        EXPECT_EQ(FRecorder.take(), step.calls) << step.name;
        // Every item knows its own index, so those behind an insert or a removal have to be
        // renumbered.
        for (int i = 0; i < FStrip->getItemCount(); ++i)
            ASSERT_EQ(FStrip->getItem(i)->getIndex(), i) << step.name;
    }
    // Four items came and four went. The labels below show that the right ones did.
    EXPECT_EQ(FStrip->getItemCount(), 10);
    EXPECT_EQ(FStrip->getItem(2)->getLabel(), "new");
    EXPECT_EQ(FStrip->getItem(3)->getLabel(), "item3");

    // The last items removed at the row's end: the view follows the end back.
    FStrip->scrollTo(FStrip->getMaxScrollOffset());
    EXPECT_EQ(FStrip->getScrollOffset(), 10 * Pitch - AreaWidth);
    FRecorder.take();
    FStrip->removeItem(9);
    // The row is now 9 x 276 = 2484 long, so the old offset 2120 is cut to 1844.
    EXPECT_EQ(FStrip->getScrollOffset(), 9 * Pitch - AreaWidth);
    EXPECT_EQ(FRecorder.take(), (Calls { "visible" }));
    EXPECT_EQ(scrollBar()->GetRange(), 9 * Pitch - AreaWidth + 1);
    EXPECT_EQ(scrollBar()->GetThumbPosition(), FStrip->getScrollOffset());

    // Selecting to the right of the view puts the item's right edge there; to the left, its
    // left edge.
    FStrip->scrollTo(0);
    FStrip->setSelection(5);
    // 1380 + 265 - 640 = 1005, just far enough to bring the item in.
    EXPECT_EQ(FStrip->getScrollOffset(), 5 * Pitch + 266 - 1 - AreaWidth);
    FStrip->setSelection(1);
    // Item 1 starts at 276, left of the view at 1005, so its left edge becomes the offset.
    EXPECT_EQ(FStrip->getScrollOffset(), Pitch);
    FStrip->setSelection(50);
    EXPECT_EQ(FStrip->getSelection(), 8) << "past the end selects the last item";

    FRecorder.take();
    FStrip->clear();
    EXPECT_EQ(FStrip->getItemCount(), 0);
    EXPECT_EQ(FStrip->getSelection(), -1);
    // Removing a selected item reports "selection -1", but clear drops the selection silently. A
    // listener that keeps its own copy has to know this.
    EXPECT_EQ(FRecorder.take(), (Calls { "visible" })) << "no selection notice";
}

TEST_F(WXThumbnailsTest, SizeEventsReportTheVisibleRange)
{
    fill(10);
    FStrip->scrollTo(FStrip->getMaxScrollOffset());
    FRecorder.take();
    // One pixel less in height changes neither the width nor the offset, yet the notice must still
    // come.
    FStrip->SetSize(StripWidth, 299);
    WXTesting::pump();
    EXPECT_EQ(FRecorder.take(), (Calls { "visible" })) << "also when the offset stays";
    FStrip->SetSize(StripWidth + 300, 299);
    WXTesting::pump();
    // 2760 - 940 = 1820, where the offset was 2120. Without the cut there would be empty space
    // behind the last item.
    EXPECT_EQ(FStrip->getScrollOffset(), 10 * Pitch - (AreaWidth + 300)) << "a wider strip lowers the offset";
    EXPECT_EQ(FRecorder.take(), (Calls { "visible" }));

    // The scroll bar's positions are pixels of the row; its events stop at the strip.
    bool reachedFrame = false;
    // Scroll events travel up to parent windows unless a handler stops them, so the frame listens
    // to see whether one gets through.
    FFrame->Bind(wxEVT_SCROLL_THUMBTRACK, [&](wxScrollEvent&) { reachedFrame = true; });
    scrollBar()->SetThumbPosition(500);
    wxScrollEvent track(wxEVT_SCROLL_THUMBTRACK, scrollBar()->GetId(), 500, wxHORIZONTAL);
    track.SetEventObject(scrollBar());
    scrollBar()->GetEventHandler()->ProcessEvent(track);
    EXPECT_EQ(FStrip->getScrollOffset(), 500);
    EXPECT_EQ(FRecorder.take(), (Calls { "visible" }));
    EXPECT_FALSE(reachedFrame);
}

// Held 2.5 seconds at 1000 pixels a second, the right button moves the view 2500 pixels from
// where it was at the press; the timer only decides how often the position is computed.
TEST_F(WXThumbnailsTest, HeldScrollButtonsFollowTheClock)
{
    // The injected clock counts microseconds: 2'500'000 more are the 2.5 seconds of the first
    // press.
    uint64_t now = 1'000'000'000;
    FStrip->setClock([&now] { return now; });
    // Twenty items end at offset 20 x 276 - 640 = 4880, far enough that 300 + 2500 is not cut.
    fill(20);
    FStrip->scrollTo(300);
    const wxPoint right(680, FStrip->getRightButtonRect().y + 5);
    const wxPoint left(10, FStrip->getLeftButtonRect().y + 5);

    mouse(wxEVT_LEFT_DOWN, right);
    // Nothing counts as hovered while a scroll button is held. The button becomes the hovered part
    // again on release.
    EXPECT_EQ(FStrip->getHover(), Hit {});
    now += 2'500'000;
    // The strip computes its position from a timer, so events have to run until it has looked at
    // the new time.
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return FStrip->getScrollOffset() == 2800; }))
        << "offset " << FStrip->getScrollOffset();
    mouse(wxEVT_LEFT_UP, right);
    EXPECT_EQ(FStrip->getHover(), (Hit { WXThumbnails::hpButtonRight, 0 }));
    // Time that passes after the release must not move the view.
    now += 5'000'000;
    WXTesting::pump();
    EXPECT_EQ(FStrip->getScrollOffset(), 2800) << "released";

    // At 500 pixels a second for 20 seconds the left button would pass the start: it stops at 0.
    FStrip->setScrollPixelsPerSecond(500);
    mouse(wxEVT_LEFT_DOWN, left);
    now += 1'999'999; // 1999 whole milliseconds: 999.5 pixels, cut to 1800.5 and then to 1800
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return FStrip->getScrollOffset() == 1800; }))
        << "offset " << FStrip->getScrollOffset();
    now += 20'000'000;
    // 20 seconds at 500 pixels would be 10000 pixels, far past the start, so the offset is cut to
    // 0 and does not go negative.
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return FStrip->getScrollOffset() == 0; }));
    mouse(wxEVT_LEAVE_WINDOW, left);

    // A press at the limit moves nothing.
    FRecorder.take();
    mouse(wxEVT_LEFT_DOWN, left);
    now += 1'000'000;
    WXTesting::pump();
    mouse(wxEVT_LEFT_UP, left);
    EXPECT_EQ(FStrip->getScrollOffset(), 0);
    // Pressing and releasing may still report a hover, so only the scroll notice is ruled out.
    for (const std::string& call : FRecorder.take())
        EXPECT_NE(call, "visible");
}

// The keys of the strip move the selection, toggle the mark and open the editor; every other
// key goes on to the page and the window (Tab to the next control, Return as Next).
TEST_F(WXThumbnailsTest, KeysMoveTheSelectionAndToggleTheMark)
{
    // None of these keys may select, check or edit an item that does not exist.
    for (int code : { WXK_LEFT, WXK_RIGHT, WXK_HOME, WXK_END, WXK_SPACE, WXK_F2 })
        key(FStrip, code);
    EXPECT_TRUE(FRecorder.take().empty()) << "an empty strip";
    EXPECT_FALSE(FStrip->isEditing());

    fill(5);
    // clang-format off
    const struct {
        int code;
        int selection;
        // End gives 1104 + 265 - 640 = 729 and not the row's end at 740, since it scrolls only as
        // far as the last item needs. Left then picks item 3, from 828 to 1093, which is already
        // in view, so the offset stays.
        int offset;
        // An empty list means that the key changed nothing, as with Right on the last item.
        Calls calls;
        bool passedOn = false; // to the page and the window: Tab goes on, Return is Next
    } steps[] = {
        { WXK_RIGHT, 0, 0,   { "selection 0" } },      // no selection: the first item
        { WXK_LEFT,  0, 0,   {} },
        { WXK_END,   4, 4 * Pitch + 265 - AreaWidth, { "visible", "selection 4" } },
        { WXK_RIGHT, 4, 4 * Pitch + 265 - AreaWidth, {} },
        { WXK_LEFT,  3, 4 * Pitch + 265 - AreaWidth, { "selection 3" } },
        { WXK_HOME,  0, 0,   { "visible", "selection 0" } },
        { WXK_SPACE, 0, 0,   { "check 0" } },
        { 'A',       0, 0,   {}, true },
        { WXK_TAB,   0, 0,   {}, true },
        { WXK_RETURN, 0, 0,  {}, true },
        { WXK_NUMPAD_ENTER, 0, 0, {}, true },
        { WXK_ESCAPE, 0, 0,  {}, true },
    };
    // clang-format on
    for (const auto& step : steps) {
        // This expectation also sends the key, so it has to come before those that read the
        // result.
        EXPECT_EQ(key(FStrip, step.code), step.passedOn) << step.code;
        EXPECT_EQ(FStrip->getSelection(), step.selection) << step.code;
        EXPECT_EQ(FStrip->getScrollOffset(), step.offset) << step.code;
        EXPECT_EQ(FRecorder.take(), step.calls) << step.code;
    }
    EXPECT_FALSE(FStrip->getItem(0)->isChecked()) << "new items start checked";
    // F2 opens the editor at once, unlike a press on a label, which opens it later.
    key(FStrip, WXK_F2);
    EXPECT_TRUE(FStrip->isEditing());
    EXPECT_EQ(FStrip->getEditIndex(), 0);
    FStrip->cancelEditing();
}

TEST_F(WXThumbnailsTest, MouseSelectsChecksAndOpensTheEditorAfterThePress)
{
    fill(3);
    mouse(wxEVT_LEFT_DOWN, at(1, 100, 100));
    // One press gives both notices, the selection before the hover.
    EXPECT_EQ(FRecorder.take(), (Calls { "selection 1", "hover 1" }));
    mouse(wxEVT_MOTION, at(1, 100, 210));
    // The notice names only the item, so it comes again with the same index when the pointer moves
    // to another part of it.
    EXPECT_EQ(FRecorder.take(), (Calls { "hover 1" })) << "from the picture to the label";
    mouse(wxEVT_MOTION, at(1, 10, 210));
    mouse(wxEVT_LEFT_DOWN, at(1, 10, 210));
    EXPECT_FALSE(FStrip->getItem(1)->isChecked());
    // The first notice is from the motion onto the check box, the second from the press, which
    // toggles the mark.
    EXPECT_EQ(FRecorder.take(), (Calls { "hover 1", "check 1" }));
    // The toolkit sends a double-click event in place of the second press. If the strip ignored
    // it, every other one of several fast clicks would be lost.
    mouse(wxEVT_LEFT_DCLICK, at(1, 10, 210));
    EXPECT_TRUE(FStrip->getItem(1)->isChecked()) << "a double click is one more press";
    EXPECT_EQ(FRecorder.take(), (Calls { "check 1" }));

    mouse(wxEVT_LEFT_DOWN, at(2, 60, 215)); // the third item shows only its left part
    EXPECT_EQ(FStrip->getSelection(), 2);
    EXPECT_FALSE(FStrip->isEditing()) << "not while the press is handled";
    // The press only asks for the editor, and the request is carried out with the pending events.
    WXTesting::pump();
    EXPECT_TRUE(FStrip->isEditing());
    EXPECT_EQ(FStrip->getEditIndex(), 2);
    FRecorder.take();

    mouse(wxEVT_LEFT_DOWN, at(1, 100, 100));
    EXPECT_FALSE(FStrip->isEditing()) << "a press outside the editor discards the edit";
    EXPECT_EQ(FStrip->getSelection(), 1);
    EXPECT_EQ(FStrip->getItem(2)->getLabel(), "item2");
    EXPECT_FALSE(FRecorder.take().empty());

    // Column 270 is in the gap between two items. The press there and the leave together give a
    // single notice, because the second changes nothing.
    mouse(wxEVT_LEFT_DOWN, at(1, 270, 100));
    mouse(wxEVT_LEAVE_WINDOW, at(1, 270, 100));
    EXPECT_EQ(FRecorder.take(), (Calls { "hover -1" }));
}

TEST_F(WXThumbnailsTest, EditorSelectsTheNameBeforeItsLastDot)
{
    // clang-format off
    const struct {
        const char* label;
        long from;
        // The selection ends before the last dot, so typing replaces the name and keeps the
        // extension: "a.b.jpg" selects "a.b". Without a dot the whole text is selected, and with
        // the dot in front nothing is.
        long to;
    } cases[] = {
        { "a.b.jpg", 0, 3 },
        { "abc",     0, 3 },
        { ".x",      0, 0 },
    };
    // clang-format on
    for (const auto& c : cases)
        FStrip->appendItem(c.label);
    FRecorder.take();
    for (int i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        FStrip->beginEditing(i);
        ASSERT_TRUE(editor()->IsShown()) << c.label;
        EXPECT_EQ(editor()->GetValue(), c.label);
        long from = -1, to = -1;
        editor()->GetSelection(&from, &to);
        EXPECT_EQ(from, c.from) << c.label;
        EXPECT_EQ(to, c.to) << c.label;
        // The field starts behind the frame and the check-box square, 5 + 25, and is centred in
        // the 25-high label by the text height. No scroll offset is in the sum: opening the editor
        // does not move the view, even for item 2, which is partly hidden.
        EXPECT_EQ(editor()->GetPosition(),
            wxPoint(AreaLeft + Pitch * i + 5 + 25, areaTop() + 5 + 200 + (25 - FStrip->getTextHeight()) / 2))
            << c.label;
        EXPECT_EQ(editor()->GetSize().x, 256 - 25);
        // While an edit is open the row cannot be moved with the scroll bar. Closing the editor
        // has to enable it again.
        EXPECT_FALSE(scrollBar()->IsEnabled());
        EXPECT_EQ(FRecorder.take(), (Calls { "canRename " + std::to_string(i) + " " + c.label }))
            << "asked when filled";
        key(editor(), WXK_ESCAPE);
        EXPECT_FALSE(FStrip->isEditing());
        EXPECT_FALSE(editor()->IsShown());
        EXPECT_TRUE(scrollBar()->IsEnabled());
        EXPECT_EQ(FStrip->getItem(i)->getLabel(), c.label);
        // Escape asks nothing and reports nothing, since no new name is taken.
        EXPECT_TRUE(FRecorder.take().empty());
    }
}

TEST_F(WXThumbnailsTest, EnterRenamesUnlessTheNameIsRefused)
{
    fill(2);
    FRecorder.FRefused = { "../x" };
    FStrip->beginEditing(1);
    editor()->SetValue("../x");
    // SetValue sends a text event, so the name is checked and coloured on every change and not
    // only at the end.
    EXPECT_EQ(editor()->GetForegroundColour(), FStrip->getLook().FColorLabelInvalidName);
    key(editor(), WXK_RETURN);
    // Return closes the editor even when the name is refused. The old label stays and no "rename"
    // is sent.
    EXPECT_FALSE(FStrip->isEditing());
    EXPECT_EQ(FStrip->getItem(1)->getLabel(), "item1");
    // Asked three times: when the editor is filled, when the text changes, and once more on
    // Return.
    EXPECT_EQ(FRecorder.take(), (Calls { "canRename 1 item1", "canRename 1 ../x", "canRename 1 ../x" }));

    FStrip->beginEditing(1);
    editor()->SetValue("holiday.jpg");
    EXPECT_EQ(editor()->GetForegroundColour(), FStrip->getLook().FColorLabel);
    key(editor(), 'a');
    EXPECT_TRUE(FStrip->isEditing()) << "other keys edit the text";
    key(editor(), WXK_RETURN);
    EXPECT_EQ(FStrip->getItem(1)->getLabel(), "holiday.jpg");
    // The same three questions, followed by "rename", which is sent only for an accepted name.
    EXPECT_EQ(FRecorder.take(),
        (Calls { "canRename 1 item1", "canRename 1 holiday.jpg", "canRename 1 holiday.jpg", "rename 1" }));

    // Without a listener every name is taken.
    FStrip->setEventHandler(nullptr);
    FStrip->beginEditing(0);
    editor()->SetValue("../x");
    EXPECT_TRUE(FStrip->isEditNameValid());
    FStrip->completeEditing();
    EXPECT_EQ(FStrip->getItem(0)->getLabel(), "../x");
}

// Items come and go while an edit is open (the scan appends and drops items all the time):
// the edit stays with its item and closes when the item goes.
TEST_F(WXThumbnailsTest, AnOpenEditFollowsItsItem)
{
    fill(6);
    FStrip->beginEditing(1);
    const int x = editor()->GetPosition().x;
    FStrip->insertItem(0, "new");
    EXPECT_EQ(FStrip->getEditIndex(), 2);
    // At offset 0 an insert at index 0 is not before the view, so the view stays and the items
    // move right by 276, the editor with them.
    EXPECT_EQ(editor()->GetPosition().x, x + Pitch) << "the editor moves with its label";
    FStrip->appendItem("last");
    // The append and this removal are behind the edited item and must not touch its index. The
    // next removal is before it and brings it back from 2 to 1.
    FStrip->removeItem(5);
    FStrip->removeItem(0);
    EXPECT_EQ(FStrip->getEditIndex(), 1);
    EXPECT_EQ(editor()->GetPosition().x, x);
    editor()->SetValue("renamed");
    // Drops the question that SetValue raised, so that the next check sees only what completing
    // the edit does.
    FRecorder.take();
    FStrip->completeEditing();
    EXPECT_EQ(FRecorder.take(), (Calls { "canRename 1 renamed", "rename 1" }));
    EXPECT_EQ(FStrip->getItem(1)->getLabel(), "renamed");
    EXPECT_EQ(FStrip->getItem(1)->getIndex(), 1);

    FStrip->beginEditing(FStrip->getItemCount() - 1);
    FStrip->removeItem(FStrip->getItemCount() - 1);
    // An editor left open here would write its text into whichever item has the index now, or into
    // none.
    EXPECT_FALSE(FStrip->isEditing());
    EXPECT_FALSE(editor()->IsShown());
    FStrip->completeEditing();
    FRecorder.take();

    // A label press whose item moves before the editor opens edits that item, also after a
    // double click; one whose item is gone opens nothing.
    ASSERT_EQ(FStrip->getScrollOffset(), 0);
    // Two requests for the same label are now waiting. Both must find the item by what it is,
    // because the insert below moves it from index 1 to 2.
    mouse(wxEVT_LEFT_DOWN, at(1, 100, 215));
    mouse(wxEVT_LEFT_DCLICK, at(1, 100, 215));
    FStrip->insertItem(0, "came meanwhile");
    WXTesting::pump();
    EXPECT_EQ(FStrip->getEditIndex(), 2);
    FStrip->cancelEditing();
    mouse(wxEVT_LEFT_DOWN, at(1, 100, 215));
    // The item goes after the press and before the pump, so the waiting request refers to an item
    // that no longer exists.
    FStrip->removeItem(1);
    WXTesting::pump();
    EXPECT_FALSE(FStrip->isEditing());
}

// The strip on the test display: frames at x = area.x + 276 i in the default look, the
// picture centred in its box, and after the End key from the keyboard the last frame in the
// selected colour.
TEST_F(WXThumbnailsTest, PaintsTheDefaultLookAndTheSelectionAfterEnd)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "import", "xdotool" }, missing))
        GTEST_SKIP() << missing << " is not installed";
    fill(5);
    FStrip->getItem(0)->setBitmap(solid(100, 80, wxColour(0, 200, 0)));
    // A default look, the same as the strip's own, gives the colours to expect.
    const WXUtils::WXThumbnailsLook look;
    const wxPoint origin = FStrip->GetScreenPosition();
    const int top = origin.y + areaTop();
    wxImage screen;
    const auto frameAt
        = [&](int i) { return WXTesting::pixel(screen, origin.x + AreaLeft + Pitch * i + 1, top + 1); };
    ASSERT_TRUE(WXTesting::screenUntil(
        [&](const wxImage&) { return WXTesting::near(frameAt(0), look.FColorFrame, 2); }, screen));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(WXTesting::near(frameAt(i), look.FColorFrame, 2)) << i;
        // Columns 1 and 4 are both frame and column 6 is already background, which places the
        // inner edge of the 5-pixel frame.
        EXPECT_TRUE(WXTesting::near(
            WXTesting::pixel(screen, origin.x + AreaLeft + Pitch * i + 4, top + 120), look.FColorFrame, 2))
            << i;
        EXPECT_TRUE(WXTesting::near(WXTesting::pixel(screen, origin.x + AreaLeft + Pitch * i + 6, top + 6),
            look.FColorImageBackground, 2))
            << i;
        EXPECT_FALSE(WXTesting::near(
            WXTesting::pixel(screen, origin.x + AreaLeft + Pitch * i + 270, top + 50), look.FColorFrame, 10))
            << "the gap after item " << i;
    }
    // The 100 x 80 picture starts 78 pixels into the 256-wide box, (256 - 100) / 2. The box's
    // middle is therefore green, and 20 pixels in there is still background.
    EXPECT_TRUE(WXTesting::near(
        WXTesting::pixel(screen, origin.x + AreaLeft + 5 + 128, top + 5 + 100), wxColour(0, 200, 0), 2))
        << "the picture in the middle of its box";
    EXPECT_TRUE(WXTesting::near(WXTesting::pixel(screen, origin.x + AreaLeft + 5 + 20, top + 5 + 100),
        look.FColorImageBackground, 2));
    EXPECT_TRUE(WXTesting::near(
        WXTesting::pixel(screen, origin.x + 10, origin.y + FStrip->getLeftButtonRect().y + 10), *wxLIGHT_GREY,
        2))
        << "the left button at the start is disabled";

    // The keyboard. Without a window manager a click on a text field is what gives the
    // window the keyboard: a real click on the first label opens the editor, Escape from the
    // keyboard closes it and hands the keys back to the strip. The pointer then rests beside
    // the items, over nothing.
    const wxPoint label = origin + at(0, 100, 215);
    ASSERT_TRUE(WXTesting::runQuietly(
        "xdotool mousemove --sync " + std::to_string(label.x) + " " + std::to_string(label.y) + " click 1"));
    // Both are needed before a key is sent: until the editor has the focus, Escape would go to
    // another window or to none.
    ASSERT_TRUE(
        WXTesting::pumpUntil([&] { return FStrip->isEditing() && wxWindow::FindFocus() == editor(); }));
    // x = 27 lies between the button, which ends at 25, and the item area from 30. Over an item
    // the frame would be painted in a hover colour.
    const wxPoint beside = origin + wxPoint(27, areaTop() + 50);
    ASSERT_TRUE(WXTesting::runQuietly(
        "xdotool key Escape mousemove --sync " + std::to_string(beside.x) + " " + std::to_string(beside.y)));
    ASSERT_TRUE(
        WXTesting::pumpUntil([&] { return !FStrip->isEditing() && wxWindow::FindFocus() == FStrip; }));
    EXPECT_EQ(FStrip->getItem(0)->getLabel(), "item0");
    ASSERT_TRUE(WXTesting::runQuietly("xdotool key End"));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return FStrip->getSelection() == 4; }));
    EXPECT_EQ(FStrip->getScrollOffset(), 4 * Pitch + 265 - AreaWidth);
    // 30 + 1104 - 729 = 405, where the last item's frame starts in the window.
    const int last = AreaLeft + Pitch * 4 - FStrip->getScrollOffset();
    EXPECT_TRUE(WXTesting::screenUntil(
        [&](const wxImage& shot) {
            return WXTesting::near(
                WXTesting::pixel(shot, origin.x + last + 1, top + 1), look.FColorFrameSelected, 2);
        },
        screen))
        << testing::PrintToString(WXTesting::pixel(screen, origin.x + last + 1, top + 1));
    // The neighbour is drawn in the normal frame colour, so only the selected item stands out.
    EXPECT_TRUE(
        WXTesting::near(WXTesting::pixel(screen, origin.x + last - Pitch + 1, top + 1), look.FColorFrame, 2));
}

// The hovered item in its hover colours with the check-box picture of its state, and a picture
// larger than the box cut at the box.
TEST_F(WXThumbnailsTest, PaintsHoverCheckBoxesAndLargePictures)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "import" }, missing))
        GTEST_SKIP() << missing << " is not installed";
    // The greys are 50 apart and compared within 2, so one check-box picture cannot pass for
    // another.
    const wxColour normalUnchecked(10, 10, 10), normalChecked(60, 60, 60), hoverUnchecked(110, 110, 110),
        hoverChecked(160, 160, 160), large(250, 20, 20);
    FStrip->setCheckBoxBitmaps(solid(15, 15, normalUnchecked), solid(15, 15, normalChecked),
        solid(15, 15, hoverUnchecked), solid(15, 15, hoverChecked));
    fill(2);
    FStrip->getItem(1)->setBitmap(solid(400, 300, large));
    const WXUtils::WXThumbnailsLook look;
    const wxPoint origin = FStrip->GetScreenPosition();
    // Takes item coordinates like at(), but for the screen. It leaves out the scroll offset, which
    // stays 0 because two items, 552 pixels, fit into 640.
    const auto probe = [&](const wxImage& shot, int index, int u, int v) {
        return WXTesting::pixel(shot, origin.x + AreaLeft + Pitch * index + u, origin.y + areaTop() + v);
    };
    // The check box's middle: its square is 25 wide from (5, 205), the picture centred in it.
    const wxPoint box(5 + 12, 205 + 12);
    const auto shows = [&](const wxColour& checkBox, const wxColour& frame, const wxColour& background) {
        wxImage shot;
        // All three colours must be right in the same screenshot, so a half-finished repaint does
        // not pass.
        const bool ok = WXTesting::screenUntil(
            [&](const wxImage& s) {
                return WXTesting::near(probe(s, 0, box.x, box.y), checkBox, 2)
                    && WXTesting::near(probe(s, 0, 1, 1), frame, 2)
                    && WXTesting::near(probe(s, 0, 6, 6), background, 2);
            },
            shot);
        return ok ? testing::AssertionSuccess()
                  : testing::AssertionFailure()
                << "box " << testing::PrintToString(probe(shot, 0, box.x, box.y)) << " frame "
                << testing::PrintToString(probe(shot, 0, 1, 1)) << " background "
                << testing::PrintToString(probe(shot, 0, 6, 6));
    };
    EXPECT_TRUE(shows(normalChecked, look.FColorFrame, look.FColorImageBackground))
        << "a new item is checked";
    // The check box takes its hover picture only with the pointer on the box itself, while frame
    // and background change for the whole item. The next step, over the picture, shows the
    // difference.
    mouse(wxEVT_MOTION, at(0, box.x, box.y));
    EXPECT_TRUE(shows(hoverChecked, look.FColorFrameHover, look.FColorImageBackgroundHover));
    mouse(wxEVT_MOTION, at(0, 100, 100));
    EXPECT_TRUE(shows(normalChecked, look.FColorFrameHover, look.FColorImageBackgroundHover))
        << "hovering the picture";
    mouse(wxEVT_LEFT_DOWN, at(0, box.x, box.y));
    // The press unchecks the item without selecting it: the frame keeps the plain hover colour.
    EXPECT_TRUE(shows(hoverUnchecked, look.FColorFrameHover, look.FColorImageBackgroundHover));
    mouse(wxEVT_LEFT_DOWN, at(0, 100, 100));
    // A press on the picture selects, so the frame now has the colour for selected and hovered
    // together. The pointer is off the check box, whose picture is the normal one again.
    EXPECT_TRUE(shows(normalUnchecked, look.FColorFrameSelectedHover, look.FColorImageBackgroundHover));

    wxImage shot = WXTesting::screenshot();
    EXPECT_TRUE(WXTesting::near(probe(shot, 1, 5, 5), large, 2)) << "the picture fills its box";
    // The last pixel of the box: 5 + 256 - 1 = 260 and 5 + 200 - 1 = 204.
    EXPECT_TRUE(WXTesting::near(probe(shot, 1, 260, 204), large, 2));
    EXPECT_TRUE(WXTesting::near(probe(shot, 1, 2, 2), look.FColorFrame, 2)) << "and is cut there";
    // Centred and not cut, 300 rows would run from -45 to 254 and cover the label at row 210.
    EXPECT_TRUE(WXTesting::near(probe(shot, 1, 100, 210), look.FColorImageBackground, 2)) << "the label box";
}
