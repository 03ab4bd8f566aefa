// The push and toggle button controllers: state pictures, colours, fonts and label centres
// read from the tests' OEM (pictures drawn by ImageMagick), labels composed into them, and on
// the test display real presses, leaves and releases by xdotool.
#include "gui/wxutils/linux/src/GTKLook.h"
#include "gui/wxutils/src/FocusReturn.h"
#include "gui/wxutils/src/TransparentButton.h"
#include "gui/wxutils/src/TransparentPanel.h"
#include "gui/wxutils/src/TransparentText.h"
#include "gui/wxutils/src/WXPushButtonController.h"
#include "gui/wxutils/src/WXToggleButtonController.h"

#include "gui/wxutils/tests/WXTesting.h"
#include "gui/wxutils/tests/WidgetsOEM.h"

#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <string>
#include <vector>

namespace {

const wxColour DefaultColour(32, 80, 32);
const wxColour NormalColour(32, 48, 96);
const wxColour HoverColour(48, 96, 144);
const wxColour PushingColour(96, 32, 48);
const wxColour DisabledColour(112, 112, 112);

using WXUtils::WXPushButtonController;
using WXUtils::WXToggleButtonController;

wxColour colourOf(const wxBitmap& bitmap, int x = 3, int y = 3)
{
    return bitmap.IsOk() ? WXTesting::pixel(bitmap.ConvertToImage(), x, y) : wxColour();
}

// The bounding box of the pixels of exactly that colour.
wxRect boxOf(const wxBitmap& bitmap, const wxColour& colour)
{
    const wxImage image = bitmap.ConvertToImage();
    wxRect box;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (WXTesting::pixel(image, x, y) == colour)
                box = box.IsEmpty() ? wxRect(x, y, 1, 1) : box.Union(wxRect(x, y, 1, 1));
    return box;
}

class ButtonControllerTest : public WXTesting::WXTest {
protected:
    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        if (IsSkipped())
            return;
        FFrame = new wxFrame(nullptr, wxID_ANY, "buttons", wxPoint(0, 0), wxSize(400, 200));
        FPanel = new wxPanel(FFrame, wxID_ANY, wxPoint(0, 0), wxSize(400, 200));
    }
    void TearDown() override
    {
        FPush.attach(nullptr);
        FToggle.attach(nullptr);
        if (FFrame)
            FFrame->Destroy();
        WXTesting::pump();
    }

    bool xdotool(const std::string& arguments) { return WXTesting::runQuietly("xdotool " + arguments); }
    // The pointer at the point, as the server reports it.
    bool moveTo(const wxPoint& screen)
    {
        return xdotool("mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y))
            && WXTesting::pumpUntil([&screen] { return wxGetMousePosition() == screen; });
    }
    void requireInput()
    {
        std::string missing;
        if (!WXTesting::havePrograms({ "xdotool", "import" }, missing))
            GTEST_SKIP() << missing << " is not installed (packages xdotool, imagemagick)";
        // Away from where the buttons come, so that none starts out hovered.
        ASSERT_TRUE(moveTo(wxPoint(1000, 700)));
    }
    /// A button on the panel at (40, 40) that the toggle controller draws, at its best size.
    WXUtils::TransparentButton* toggleButton()
    {
        auto* button = new WXUtils::TransparentButton(FPanel, wxID_ANY);
        button->SetPosition(wxPoint(40, 40));
        FToggle.setGraphics(WXTesting::widgetsGroup("UI/Graphics/Toggle"));
        FToggle.attach(button);
        button->SetSize(button->GetBestSize());
        return button;
    }
    // A synthetic left-button press, for windows that the server does not give input to.
    static void press(wxWindow& window)
    {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(&window);
        window.GetEventHandler()->ProcessEvent(down);
    }

    wxFrame* FFrame = nullptr;
    wxPanel* FPanel = nullptr;
    WXPushButtonController FPush;
    WXToggleButtonController FToggle;
};

} // namespace

TEST_F(ButtonControllerTest, PushGroupsAndTheirFallbacks)
{
    FPush.setGraphics(WXTesting::widgetsGroup("UI/Graphics/PushDefault"));
    for (int state = 0; state < 4; ++state)
        EXPECT_EQ(colourOf(FPush.bitmap(state)), DefaultColour) << "only Default: every state shows it " << state;
    EXPECT_EQ(FPush.textColor(WXPushButtonController::psNormal), wxColour(0, 0, 0));
    EXPECT_EQ(FPush.textColor(WXPushButtonController::psHover), wxColour(221, 221, 221));
    EXPECT_EQ(FPush.textColor(WXPushButtonController::psPushing), wxColour(0, 0, 0));
    EXPECT_EQ(wxPoint(FPush.textCenterX(), FPush.textCenterY()), wxPoint(60, 20)) << "half the 120 x 40 picture";

    FPush.setGraphics(WXTesting::widgetsGroup("UI/Graphics/PushFull"));
    const wxColour pictures[] = { NormalColour, HoverColour, PushingColour, DisabledColour };
    for (int state = 0; state < 4; ++state)
        EXPECT_EQ(colourOf(FPush.bitmap(state)), pictures[state]) << state;
    EXPECT_EQ(FPush.textColor(WXPushButtonController::psNormal), wxColour(255, 255, 0));
    EXPECT_EQ(FPush.textColor(WXPushButtonController::psHover), wxColour(221, 221, 221)) << "no HoverTextColor";
    EXPECT_EQ(FPush.textColor(WXPushButtonController::psPushing), wxColour(0, 255, 255));

    // A present key that is no picture gives no picture (no fallback without Default); the
    // centre comes from the group.
    FPush.setGraphics(WXTesting::widgetsGroup("UI/Graphics/PushCentre"));
    EXPECT_TRUE(FPush.bitmap(WXPushButtonController::psNormal).IsOk());
    EXPECT_FALSE(FPush.bitmap(WXPushButtonController::psHover).IsOk());
    EXPECT_EQ(wxPoint(FPush.textCenterX(), FPush.textCenterY()), wxPoint(30, 12));
}

TEST_F(ButtonControllerTest, PushLabelsAreComposedAroundTheirCentre)
{
    auto* button = new wxBitmapButton(FPanel, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    button->SetFont(wxFont(wxFontInfo(14).Bold()));
    FPush.attach(button);
    FPush.setGraphics(WXTesting::widgetsGroup("UI/Graphics/PushFull"));
    for (int state = 0; state < 4; ++state)
        EXPECT_TRUE(FPush.composed(state).IsSameAs(FPush.bitmap(state))) << "an empty label composes nothing " << state;

    FPush.setText("Go");
    const wxRect normal = boxOf(FPush.composed(WXPushButtonController::psNormal), wxColour(255, 255, 0));
    ASSERT_FALSE(normal.IsEmpty()) << "the label in the normal colour";
    const wxPoint centre(normal.x + normal.width / 2, normal.y + normal.height / 2);
    EXPECT_NEAR(centre.x, 60, 3);
    EXPECT_NEAR(centre.y, 20, 4);
    EXPECT_EQ(colourOf(FPush.composed(WXPushButtonController::psNormal)), NormalColour) << "the picture around it";
    EXPECT_FALSE(boxOf(FPush.composed(WXPushButtonController::psHover), wxColour(221, 221, 221)).IsEmpty())
        << "the default hover colour";
    EXPECT_FALSE(boxOf(FPush.composed(WXPushButtonController::psPushing), wxColour(0, 255, 255)).IsEmpty());
    EXPECT_TRUE(button->GetBitmapLabel().IsSameAs(FPush.composed(WXPushButtonController::psNormal)));
    EXPECT_TRUE(button->GetBitmapCurrent().IsSameAs(FPush.composed(WXPushButtonController::psHover)));
    EXPECT_TRUE(button->GetBitmapDisabled().IsSameAs(FPush.composed(WXPushButtonController::psDisabled)));

    // ImageMagick's rounded RGBA button: the composed picture keeps alpha 0 in its corners,
    // also where the label would reach.
    FPush.setGraphics(WXTesting::widgetsGroup("UI/Graphics/PushRounded"));
    FPush.setText("Rounded label wider than the button");
    const wxImage rounded = FPush.composed(WXPushButtonController::psNormal).ConvertToImage();
    ASSERT_TRUE(rounded.HasAlpha());
    for (const wxPoint corner : { wxPoint(0, 0), wxPoint(119, 0), wxPoint(0, 39), wxPoint(119, 39) })
        EXPECT_EQ(rounded.GetAlpha(corner.x, corner.y), 0) << corner.x << "," << corner.y;
    EXPECT_EQ(rounded.GetAlpha(60, 20), 255);
    EXPECT_FALSE(boxOf(FPush.composed(WXPushButtonController::psNormal), wxColour(255, 255, 255)).IsEmpty());
}

TEST_F(ButtonControllerTest, ToggleStatesFontsAndNames)
{
    const char* names[] = { "UpNormal", "UpHover", "UpPushing", "DownNormal", "DownHover", "DownPushing", "Disabled" };
    for (int state = 0; state < 7; ++state)
        EXPECT_STREQ(WXToggleButtonController::stateName(state), names[state]);
    EXPECT_STREQ(WXToggleButtonController::stateName(7), "Unknown");
    EXPECT_STREQ(WXToggleButtonController::stateName(-1), "Unknown");

    const struct {
        const char* FGroup;
        int FSizes[7]; // point size per state, 0 for no font
        bool FBold[7];
    } cases[] = {
        // "DownFont" for the down states; "Font" for the up states and Disabled.
        { "UI/Graphics/Toggle", { 8, 8, 8, 14, 14, 14, 8 }, { false, false, false, true, true, true, false } },
        // Only "UpFont": the down states and Disabled have no font.
        { "UI/Graphics/ToggleUpFont", { 12, 12, 12, 0, 0, 0, 0 }, { true, true, true } },
        // A state's own font first.
        { "UI/Graphics/ToggleOwnFont", { 12, 16, 12, 8, 8, 8, 8 }, {} },
    };
    for (const auto& c : cases) {
        WXToggleButtonController toggle;
        toggle.setGraphics(WXTesting::widgetsGroup(c.FGroup));
        for (int state = 0; state < 7; ++state) {
            const wxFont& font = toggle.font(state);
            if (c.FSizes[state] == 0) {
                EXPECT_FALSE(font.IsOk()) << c.FGroup << " " << names[state];
                continue;
            }
            ASSERT_TRUE(font.IsOk()) << c.FGroup << " " << names[state];
            EXPECT_EQ(font.GetPointSize(), c.FSizes[state]) << c.FGroup << " " << names[state];
            EXPECT_EQ(font.GetWeight() == wxFONTWEIGHT_BOLD, c.FBold[state]) << c.FGroup << " " << names[state];
        }
    }

    // A later group changes only what it has.
    FToggle.setGraphics(WXTesting::widgetsGroup("UI/Graphics/Toggle"));
    FToggle.setGraphics(WXTesting::widgetsGroup("UI/Graphics/ToggleUpFont"));
    EXPECT_EQ(colourOf(FToggle.bitmap(WXToggleButtonController::tsUpHover)), wxColour(32, 32, 160));
    EXPECT_EQ(FToggle.textColor(WXToggleButtonController::tsUpNormal), wxColour(255, 255, 255));
    EXPECT_EQ(FToggle.textColor(WXToggleButtonController::tsDownHover), wxColour(0, 0, 0));

    // The label centred on each picture in the state's colour and font.
    auto* button = new wxBitmapButton(FPanel, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    FToggle.setGraphics(WXTesting::widgetsGroup("UI/Graphics/Toggle"));
    FToggle.setText("On");
    FToggle.attach(button);
    const wxRect up = boxOf(FToggle.composed(WXToggleButtonController::tsUpNormal), wxColour(255, 255, 255));
    const wxRect down = boxOf(FToggle.composed(WXToggleButtonController::tsDownNormal), wxColour(255, 255, 0));
    ASSERT_FALSE(up.IsEmpty());
    ASSERT_FALSE(down.IsEmpty());
    EXPECT_NEAR(up.x + up.width / 2, 45, 3);
    EXPECT_NEAR(down.x + down.width / 2, 45, 3);
    EXPECT_GT(down.width, up.width) << "14 point bold against 8 point";
}

// Real presses: the Pushing picture in every slot but the disabled one while the button is
// held, the normal pictures back on leaving; a click only when released on the button.
TEST_F(ButtonControllerTest, PushFollowsPressLeaveAndRelease)
{
    requireInput();
    if (IsSkipped() || HasFatalFailure())
        return;
    auto* button = new WXUtils::TransparentButton(FPanel, wxID_ANY);
    button->SetPosition(wxPoint(40, 40));
    FPush.setGraphics(WXTesting::widgetsGroup("UI/Graphics/PushFull"));
    FPush.attach(button);
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&clicks](wxCommandEvent&) { ++clicks; });
    button->SetSize(button->GetBestSize());
    FFrame->Show();
    WXTesting::pump();
    ASSERT_EQ(button->GetSize(), wxSize(120, 40)) << "the picture alone, no frame or padding";
    const wxPoint at = button->GetScreenPosition();
    const wxPoint inside = at + wxPoint(10, 10);
    const wxPoint outside = at + wxPoint(200, 10);

    wxImage screen;
    EXPECT_TRUE(WXTesting::screenUntil([&](const wxImage& s) { return WXTesting::pixel(s, inside.x, inside.y) == NormalColour; }, screen));
    ASSERT_TRUE(moveTo(inside));
    EXPECT_TRUE(WXTesting::screenUntil([&](const wxImage& s) { return WXTesting::pixel(s, inside.x, inside.y) == HoverColour; }, screen))
        << "hover shows the current slot, unshaded";

    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return FPush.pushing(); }));
    const wxBitmap& pushing = FPush.composed(WXPushButtonController::psPushing);
    EXPECT_TRUE(button->GetBitmapLabel().IsSameAs(pushing));
    EXPECT_TRUE(button->GetBitmapPressed().IsSameAs(pushing));
    EXPECT_FALSE(button->GetBitmapFocus().IsSameAs(pushing)) << "the focused slot carries the focus mark";
    EXPECT_TRUE(button->GetBitmapCurrent().IsSameAs(pushing));
    EXPECT_TRUE(button->GetBitmapDisabled().IsSameAs(FPush.composed(WXPushButtonController::psDisabled)));
    EXPECT_TRUE(WXTesting::screenUntil([&](const wxImage& s) { return WXTesting::pixel(s, inside.x, inside.y) == PushingColour; }, screen));

    ASSERT_TRUE(moveTo(outside));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return !FPush.pushing(); })) << "leaving ends the push";
    EXPECT_TRUE(button->GetBitmapLabel().IsSameAs(FPush.composed(WXPushButtonController::psNormal)));
    EXPECT_TRUE(button->GetBitmapCurrent().IsSameAs(FPush.composed(WXPushButtonController::psHover)));
    ASSERT_TRUE(xdotool("mouseup 1"));
    EXPECT_TRUE(WXTesting::screenUntil([&](const wxImage& s) { return WXTesting::pixel(s, inside.x, inside.y) == NormalColour; }, screen));
    EXPECT_EQ(clicks, 0) << "released outside";

    ASSERT_TRUE(moveTo(inside));
    ASSERT_TRUE(xdotool("click 1"));
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return clicks == 1; }));
    EXPECT_FALSE(FPush.pushing());

    // No push on a disabled button, nor on an enabled one in a disabled parent.
    button->Disable();
    press(*button);
    EXPECT_FALSE(FPush.pushing());
    button->Enable();
    FPanel->Disable();
    press(*button);
    EXPECT_FALSE(FPush.pushing());
    EXPECT_TRUE(button->GetBitmapLabel().IsSameAs(FPush.composed(WXPushButtonController::psNormal)));
    FPanel->Enable();
    press(*button);
    EXPECT_TRUE(FPush.pushing()) << "enabled again";
}

// A press released on the button flips the value once, before the owner's click handler reads
// it; a press that leaves the button changes nothing.
TEST_F(ButtonControllerTest, ToggleFlipsBeforeTheClick)
{
    requireInput();
    if (IsSkipped() || HasFatalFailure())
        return;
    WXUtils::TransparentButton* button = toggleButton();
    std::vector<bool> seen;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { seen.push_back(FToggle.getValue()); });
    FFrame->Show();
    WXTesting::pump();
    const wxPoint inside = button->GetScreenPosition() + wxPoint(5, 5);
    wxImage screen;
    EXPECT_TRUE(WXTesting::screenUntil([&](const wxImage& s) { return WXTesting::pixel(s, inside.x, inside.y) == wxColour(16, 16, 96); }, screen))
        << "up, normal";

    ASSERT_TRUE(moveTo(inside));
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<bool> { true });
    EXPECT_TRUE(FToggle.getValue());
    EXPECT_TRUE(button->GetBitmapLabel().IsSameAs(FToggle.composed(WXToggleButtonController::tsDownNormal)));
    EXPECT_TRUE(button->GetBitmapCurrent().IsSameAs(FToggle.composed(WXToggleButtonController::tsDownHover)));
    EXPECT_TRUE(WXTesting::screenUntil([&](const wxImage& s) { return WXTesting::pixel(s, inside.x, inside.y) == wxColour(32, 160, 32); }, screen))
        << "down, hover";

    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return FToggle.pushing(); }));
    EXPECT_TRUE(button->GetBitmapCurrent().IsSameAs(FToggle.composed(WXToggleButtonController::tsDownPushing)));
    ASSERT_TRUE(moveTo(inside + wxPoint(300, 0)));
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return !FToggle.pushing(); }));
    ASSERT_TRUE(xdotool("mouseup 1"));
    WXTesting::pump();
    EXPECT_TRUE(FToggle.getValue()) << "the push was given up";
    EXPECT_EQ(seen.size(), 1u);

    // Setting the value it has leaves the button alone.
    const wxBitmap marker(7, 7, 24);
    button->SetBitmapLabel(marker);
    FToggle.setValue(true);
    EXPECT_TRUE(button->GetBitmapLabel().IsSameAs(marker));
    FToggle.setValue(false);
    EXPECT_TRUE(button->GetBitmapLabel().IsSameAs(FToggle.composed(WXToggleButtonController::tsUpNormal)));
}

// A click by the keyboard (Space on the focused button), which comes without a release of the
// mouse, flips the value once too, before the owner's handler reads it.
TEST_F(ButtonControllerTest, ToggleFlipsOnAClickByTheKeyboard)
{
    requireInput();
    if (IsSkipped() || HasFatalFailure())
        return;
    WXUtils::TransparentButton* button = toggleButton();
    std::vector<bool> seen;
    FPanel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        event.Skip();
        seen.push_back(FToggle.getValue());
    });
    FFrame->Show();
    // The keys go to the window under the pointer where no window manager gives the focus.
    ASSERT_TRUE(moveTo(button->GetScreenPosition() + wxPoint(5, 5)));
    button->SetFocus();
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return wxWindow::FindFocus() == button; }));
    for (const bool value : { true, false }) {
        ASSERT_TRUE(xdotool("key space"));
        ASSERT_TRUE(WXTesting::pumpUntil([&] { return seen.size() == (value ? 1u : 2u); }));
        EXPECT_EQ(seen.back(), value);
        EXPECT_EQ(FToggle.getValue(), value);
        EXPECT_TRUE(button->GetBitmapLabel().IsSameAs(
            FToggle.composed(value ? WXToggleButtonController::tsDownNormal : WXToggleButtonController::tsUpNormal)));
    }
}

// What the keyboard user meets: Tab passes by a panel that holds only a caption, the picture
// button with the keyboard shows a mark at its edge (gone when the keyboard leaves it) over its
// unchanged picture, a click leaves the keyboard where it was, and the caption beside a button
// is its name for screen readers, also after the caption changes.
TEST_F(ButtonControllerTest, TheKeyboardsButtonIsMarkedNamedAndReachedPastBarePanels)
{
    requireInput();
    if (IsSkipped() || HasFatalFailure())
        return;
    auto* first = new WXUtils::TransparentButton(FPanel, wxID_ANY);
    first->SetPosition(wxPoint(40, 40));
    FPush.setGraphics(WXTesting::widgetsGroup("UI/Graphics/PushFull"));
    FPush.attach(first);
    first->SetSize(first->GetBestSize());
    auto* bare = new WXUtils::TransparentPanel(FPanel, wxID_ANY);
    bare->SetSize(wxRect(170, 40, 40, 40));
    auto* inside = new WXUtils::TransparentText(bare, wxID_STATIC, "words");
    (void)inside;
    WXUtils::TransparentButton* second = toggleButton();
    second->SetPosition(wxPoint(240, 40));
    auto* caption = new WXUtils::TransparentText(FPanel, wxID_STATIC, "Start");
    caption->SetPosition(wxPoint(40, 90));
    WXUtils::clickAsButton(*caption, *first);
    EXPECT_EQ(WXUtils::Linux::accessibleName(*first), "Start");
    caption->SetLabel("Start again");
    EXPECT_EQ(WXUtils::Linux::accessibleName(*first), "Start again");

    FFrame->Show();
    // The keys go to the window under the pointer where no window manager gives the focus.
    ASSERT_TRUE(moveTo(FFrame->GetScreenPosition() + wxPoint(380, 180)));
    first->SetFocus();
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return wxWindow::FindFocus() == first; }));
    const wxPoint at = first->GetScreenPosition();
    const auto marked = [&](const wxImage& screen) {
        return WXTesting::pixel(screen, at.x, at.y + 2) != NormalColour
            && WXTesting::pixel(screen, at.x + 1, at.y + 5) != NormalColour
            && WXTesting::pixel(screen, at.x + 10, at.y + 10) == NormalColour;
    };
    wxImage screen;
    EXPECT_TRUE(WXTesting::screenUntil(marked, screen)) << "no mark on the button with the keyboard";

    ASSERT_TRUE(xdotool("key Tab"));
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return wxWindow::FindFocus() == second; }))
        << "Tab stopped at " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetClassInfo()->GetClassName() : L"nothing");
    EXPECT_TRUE(WXTesting::screenUntil([&](const wxImage& s) { return !marked(s); }, screen))
        << "the mark stays on the button the keyboard left";

    int clicks = 0;
    first->Bind(wxEVT_BUTTON, [&clicks](wxCommandEvent&) { ++clicks; });
    ASSERT_TRUE(moveTo(at + wxPoint(10, 10)));
    ASSERT_TRUE(xdotool("click 1"));
    // The press, which would have moved the focus, comes before the click.
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return clicks == 1; }));
    EXPECT_EQ(wxWindow::FindFocus(), second) << "the click took the keyboard from where it was";
}
