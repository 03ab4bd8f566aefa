// The start picture as the X server sees it: without decorations, kept above (under openbox),
// visible after a second and unmapped once its display time has passed; none without its
// picture or a display time above 0.
#include "gui/src/WindowSplash.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Variant.h"
#include "gui/linux/tests/WindowsTesting.h"

#include <wx/statbmp.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace WindowsTesting;
using AppGUITesting::commandOutput;
using AppGUITesting::TestGUIController;

namespace {

class WindowSplashTest : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        if (IsSkipped())
            return;
        std::string missing;
        if (!WXTesting::havePrograms({ "xdotool", "xprop" }, missing))
            GTEST_SKIP() << missing << " is not installed (packages xdotool, x11-utils)";
    }
};

void setDisplayTime(OEM::Group& root, const OEM::Variant& time)
{
    root.group("Settings").removeValue("SplashDisplayTime");
    root.group("Settings").addValue("SplashDisplayTime", time);
}

// Window lists and the desktop name the start picture by the program's name as its window
// shows it, never by an internal name.
std::string splashTitle() { return "KN5 File Recovery"; }

bool visible() { return xWindowOf(splashTitle()) != 0; }

} // namespace

TEST_F(WindowSplashTest, BorderlessAboveAndGoneAfterItsTime)
{
    std::unique_ptr<AppGUITesting::WindowManager> manager;
    std::string missing;
    if (WXTesting::havePrograms({ "openbox" }, missing)) {
        manager = std::make_unique<AppGUITesting::WindowManager>();
        if (!manager->ready())
            manager.reset();
    }
    TestGUIController controller(
        makeBase([](OEM::Group& root) { setDisplayTime(root, OEM::Variant(int32_t(3))); }, false));
    const auto start = std::chrono::steady_clock::now();
    WindowSplash* splash = WindowSplash::showIfConfigured();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->GetId(), 11200);
    EXPECT_EQ(splash->GetParent(), nullptr);
    EXPECT_EQ(splash->GetTitle().utf8_string(), splashTitle());
    EXPECT_NE(splash->GetTitle(), "WindowSplash");
    ASSERT_TRUE(splash->splashPicture()->GetBitmap().IsOk());
    EXPECT_EQ(splash->GetClientSize(), splash->splashPicture()->GetBitmap().GetSize())
        << "fitted to its picture";

    ASSERT_TRUE(WXTesting::pumpUntil(visible));
    const std::string id = std::to_string(xWindowOf(splashTitle()));
    // Motif hints: flags, functions, decorations...; decorations given (flag 2) and none.
    const std::string hints = commandOutput("xprop -id " + id + " _MOTIF_WM_HINTS");
    unsigned flags = 0, functions = 0, decorations = 1;
    ASSERT_EQ(std::sscanf(hints.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %x, %x, %x", &flags, &functions,
                  &decorations),
        3)
        << hints;
    EXPECT_TRUE(flags & 2) << hints;
    EXPECT_EQ(decorations, 0u) << hints;
    if (manager) {
        EXPECT_TRUE(WXTesting::pumpUntil([&] {
            return commandOutput("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE")
                != std::string::npos;
        }));
    }

    runLoopFor(1000
        - int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                  .count()));
    EXPECT_TRUE(visible()) << "gone before one second";
    // Unmapped at 3 s; the bound is only what a failure costs on a loaded machine.
    while (visible() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        runLoopFor(50);
    const auto shownFor = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(visible());
    EXPECT_GE(shownFor, std::chrono::milliseconds(2900));
    EXPECT_FALSE(splash->closeTimer().IsRunning());
    EXPECT_FALSE(splash->IsShown()) << "hidden, not destroyed";
    splash->Destroy();
    WXTesting::pump();
    if (!manager)
        GTEST_SKIP() << "openbox is not installed or did not start: _NET_WM_STATE_ABOVE is not checked";
}

// Without the picture, or without a display time above 0 (of type int32), no start picture.
TEST_F(WindowSplashTest, NoneWithoutPictureOrTime)
{
    const struct {
        const char* FName;
        std::function<void(OEM::Group&)> FChange;
    } cases[] = {
        { "no picture",
            [](OEM::Group& root) { root.group("UI/Graphics/WindowSplash").removeValue("Splash"); } },
        { "time 0", [](OEM::Group& root) { setDisplayTime(root, OEM::Variant(int32_t(0))); } },
        { "time as text", [](OEM::Group& root) { setDisplayTime(root, OEM::Variant(std::string("3"))); } },
        { "no time", [](OEM::Group& root) { root.group("Settings").removeValue("SplashDisplayTime"); } },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FName);
        const std::string base = makeBase(c.FChange, false, "round" + std::to_string(round++));
        TestGUIController controller(base);
        EXPECT_EQ(WindowSplash::showIfConfigured(), nullptr);
    }
}
