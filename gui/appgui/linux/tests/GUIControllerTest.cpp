// The window controller with the built KN5.OEM and English translation under Xvfb: the
// listeners' ticks, the splash that closes on its tick, the fatal-error box (texts, and the
// box itself through xdotool in a program of its own), window geometry through the settings,
// the tick interval and hotkeys.
#include "gui/appgui/linux/tests/GUIControllerFixture.h"

#include "application/src/Configuration/ConfigNode.h"

#include <wx/frame.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;
using namespace Application;
using namespace AppGUITesting;

// The test calls tick() itself and pumps no events between the calls, so the timer cannot add
// ticks of its own and the counts are exact.
TEST_F(GUIControllerTest, ListenersTickAndTheTimerRuns)
{
    TestGUIController controller(programDir());
    EXPECT_EQ(GUIController::instance, &controller);
    EXPECT_TRUE(controller.isTicking());
    // 50 ms is the interval initialize() starts the timer with.
    EXPECT_EQ(controller.tickInterval(), 50);
    controller.setTickInterval(20);
    EXPECT_EQ(controller.tickInterval(), 20);

    // The first listener creates the second from within its own tick, so the list of listeners
    // grows while it is being notified. The check for null keeps the later tick from creating
    // another one.
    TickListener first;
    std::unique_ptr<TickListener> added;
    first.FOnTick = [&] {
        if (!added)
            added = std::make_unique<TickListener>();
    };
    controller.tick();
    EXPECT_EQ(first.FTicks, 1);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->FTicks, 0); // first called on the next tick
    controller.tick();
    EXPECT_EQ(added->FTicks, 1);
    EXPECT_FALSE(controller.splashShown()); // the OEM does not enable the splash
}

// The toolkit's own log lines reach the program's debug log after the held start-up lines;
// the controller's log target goes away with it.
TEST_F(GUIControllerTest, ToolkitLogReachesTheDebugLog)
{
    const std::string logPath = FScratch / "debug.log";
    {
        // The inner scope ends the controller before the file is read and the log target is
        // checked, so the work of the destructor is part of what is tested.
        TestGUIController controller(programDir());
        wxLog* ours = wxLog::GetActiveTarget();
        ASSERT_NE(ours, nullptr);
        Controller::setDebugLogFileName(logPath);
        Controller::setDebugLogEnabled(true);
        wxLogWarning("toolkit warning %d", 42);
        wxLog::FlushActive();
        EXPECT_EQ(wxLog::GetActiveTarget(), ours);
        Controller::setDebugLogEnabled(false);
    }
    // SetActiveTarget() returns the target it replaces. Null shows that the destructor had already
    // taken the controller's own target out.
    EXPECT_EQ(wxLog::SetActiveTarget(nullptr), nullptr);
    std::ifstream in(logPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file name was set only after the controller had started, so this start-up line can be in
    // the file only because it was held until then.
    const size_t oem = text.find("Using OEM");
    const size_t toolkit = text.find("toolkit warning 42");
    EXPECT_NE(oem, std::string::npos) << text;
    ASSERT_NE(toolkit, std::string::npos) << text;
    EXPECT_LT(oem, toolkit);
    // The search starts up to 200 characters before the message, since the file name stands ahead
    // of it: a message at 1000 is searched from 800. One at 150 is searched from 0, as the
    // subtraction would wrap round in size_t.
    EXPECT_NE(text.find("GUIControllerTest.cpp", toolkit > 200 ? toolkit - 200 : 0), std::string::npos)
        << "the line names the toolkit caller's file";
}

// The close time is cut down to whole milliseconds, so with zero seconds it has passed by the next
// tick: a splash shown at 1234567 microseconds closes from 1234000 on.
TEST_F(GUIControllerTest, SplashWithDisplayTimeZeroClosesOnItsTick)
{
    const std::string base = changedBase([](OEM::Group& root) {
        setBool(root, "UI/Config/Splash", "Enabled", true);
        root.group("UI/Config/Splash").removeValue("DisplayTime");
        // showSplash() reads the time only from an int32 value, so the replacement has to be of
        // that type.
        root.group("UI/Config/Splash").addValue("DisplayTime", OEM::Variant(int32_t(0)));
    });
    TestGUIController controller(base);
    controller.showSplash();
    ASSERT_NE(controller.splashWindow(), nullptr);
    EXPECT_TRUE(controller.splashWindow()->IsShown());
    EXPECT_GT(controller.splashWindow()->GetSize().GetWidth(), 10);
    controller.tick();
    EXPECT_EQ(controller.splashWindow(), nullptr);
    controller.tick();
    EXPECT_EQ(controller.splashWindow(), nullptr); // never shown again
}

// The first tick shows the splash and the second one would close it if AutoClose were true. Here
// the window stays until closeSplash() is called.
TEST_F(GUIControllerTest, SplashWithoutAutoCloseStays)
{
    const std::string base = changedBase([](OEM::Group& root) {
        setBool(root, "UI/Config/Splash", "Enabled", true);
        setBool(root, "UI/Config/Splash", "AutoClose", false);
    });
    TestGUIController controller(base);
    controller.tick();
    controller.tick();
    ASSERT_NE(controller.splashWindow(), nullptr);
    controller.closeSplash();
    EXPECT_EQ(controller.splashWindow(), nullptr);
}

// Both calls must fall back to the message: the first has an empty id, so no translation is looked
// up, and the second names an id for which "FatalError.NoSuchText" does not exist.
TEST_F(GUIControllerTest, FatalErrorBoxTexts)
{
    TestGUIController controller(programDir());
    std::u16string text, caption;
    controller.fatalErrorTexts("Could not load OEM", {}, Translation::VariableSet(), text, caption);
    EXPECT_EQ(text, u"Could not load OEM");
    EXPECT_EQ(caption, u"Fatal Error"); // the translation of "FatalError.Caption"
    controller.fatalErrorTexts("English", "NoSuchText", Translation::VariableSet(), text, caption);
    EXPECT_EQ(text, u"English");
}

TEST_F(GUIControllerTest, WindowGeometryRoundTrip)
{
    TestGUIController controller(programDir());
    auto* frame = new wxFrame(nullptr, wxID_ANY, "geometry", wxPoint(30, 40), wxSize(320, 240));
    frame->Show();
    WXTesting::pump();
    const wxRect saved = frame->GetRect();
    GUIController::saveWindowGeometry(frame, "Main");
    EXPECT_EQ(controller.getConfiguration()->findNode("Windows/Main/W")->getInt(), saved.width);

    // The second frame starts at another place and size, so it can match the saved rectangle only
    // through the stored values.
    auto* other = new wxFrame(nullptr, wxID_ANY, "other", wxPoint(200, 210), wxSize(100, 90));
    other->Show();
    WXTesting::pump();
    GUIController::restoreWindowGeometry(other, "Main");
    WXTesting::pump();
    EXPECT_EQ(other->GetRect(), saved);

    // Only a position stored: nothing changes.
    controller.getConfiguration()->node("Windows/Partial/X").setInt(5);
    // restoreWindowGeometry() wants all four entries and returns at the missing W, before it
    // touches the window.
    controller.getConfiguration()->node("Windows/Partial/Y").setInt(6);
    const wxRect before = other->GetRect();
    GUIController::restoreWindowGeometry(other, "Partial");
    WXTesting::pump();
    EXPECT_EQ(other->GetRect(), before);
    // Destroy() only queues a frame for deletion. The pump at the end deletes both while the
    // controller still exists.
    frame->Destroy();
    other->Destroy();
    WXTesting::pump();
}

namespace {

// Builds a key press that belongs to no window. The modifier bits are set one by one, so that
// GetModifiers() gives back the mask passed in, which is what filterHotkeys() hands to the
// matcher.
wxKeyEvent keyDown(int modifiers, int code)
{
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.SetControlDown(modifiers & wxMOD_CONTROL);
    event.SetShiftDown(modifiers & wxMOD_SHIFT);
    event.SetAltDown(modifiers & wxMOD_ALT);
    return event;
}

} // namespace

TEST_F(GUIControllerTest, HotkeysBecomeCommands)
{
    TestGUIController controller(programDir());
    TickListener listener;
    wxKeyEvent notKey(wxEVT_KEY_UP);
    EXPECT_EQ(GUIController::filterHotkeys(notKey), -1); // nothing registered
    EXPECT_TRUE(controller.registerHotkey({ wxMOD_CONTROL, "Open", { 'O' }, 0 }));
    // The keys form a sequence: "Debug" needs A, C and B pressed in this order without modifiers.
    // A hotkey without keys is refused.
    EXPECT_TRUE(controller.registerHotkey({ 0, "Debug", { 'A', 'C', 'B' }, 0 }));
    EXPECT_FALSE(controller.registerHotkey({ 0, "Empty", {}, 0 }));

    struct Press {
        int modifiers;
        int code;
        int result;
        const char* command;
    };
    // The rows run in order and share the matcher's progress, so they cannot be rearranged freely.
    // A, X, C, B completes "Debug" on the B; the next B alone gives nothing, because the completed
    // sequence starts over.
    const Press presses[] = {
        { wxMOD_CONTROL, 'O', 1, "Open" },
        { 0, 'O', -1, nullptr },                  // without Ctrl
        { wxMOD_CONTROL | wxMOD_SHIFT, 'O', -1, nullptr },
        { 0, 'A', -1, nullptr }, { 0, 'X', -1, nullptr }, // a key between keeps the progress
        { 0, 'C', -1, nullptr }, { 0, 'B', 1, "Debug" },
        { 0, 'B', -1, nullptr },
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.code);
        listener.FCommands.clear();
        wxKeyEvent event = keyDown(press.modifiers, press.code);
        EXPECT_EQ(GUIController::filterHotkeys(event), press.result);
        if (press.command)
            EXPECT_EQ(listener.FCommands, std::vector<std::string> { press.command });
        else
            EXPECT_TRUE(listener.FCommands.empty());
    }
    // Now that hotkeys are registered, it is the event type that turns the key-up event away.
    EXPECT_EQ(GUIController::filterHotkeys(notKey), -1);
    // "Debug" is still registered, so the last press does reach the matcher and finds no command
    // there.
    controller.unregisterHotkey("Open");
    wxKeyEvent open = keyDown(wxMOD_CONTROL, 'O');
    EXPECT_EQ(GUIController::filterHotkeys(open), -1);
}

// A fatal error after start shows the box captioned by the translated "FatalError.Caption";
// Return closes it and the program ends with code 1.
TEST_F(GUIControllerTest, FatalErrorBoxThenExitOne)
{
    if (std::system("command -v xdotool > /dev/null && command -v xwininfo > /dev/null") != 0)
        GTEST_SKIP() << "xdotool or xwininfo is not installed";
    // fatalError() ends its whole process, so the box has to run in a child and not in the test
    // program.
    const pid_t pid = fork();
    if (pid == 0) {
        execl(FATAL_BOX_PROGRAM, FATAL_BOX_PROGRAM, programDir().c_str(), static_cast<char*>(nullptr));
        // Reached only when execl() fails. _Exit() skips the exit handlers inherited from the test
        // program, and 98 cannot be mistaken for the expected 1.
        std::_Exit(98);
    }
    // xdotool waits for the window itself.
    const std::string tree = FScratch / "tree.txt";
    // The anchors match the whole title only. The timeout turns a box that never appears into a
    // non-zero result after 60 seconds, where --sync alone would wait on.
    const int found = std::system(("timeout 60 xdotool search --sync --name '^Fatal Error$' > " + FScratch / "id.txt").c_str());
    EXPECT_EQ(found, 0);
    EXPECT_EQ(std::system(("xwininfo -root -tree > " + tree).c_str()), 0);
    std::ifstream treeFile(tree);
    const std::string treeText((std::istreambuf_iterator<char>(treeFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(treeText.find("\"Fatal Error\""), std::string::npos) << treeText;
    std::ifstream idFile(FScratch / "id.txt");
    std::string id;
    idFile >> id;
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(std::system(("xdotool windowfocus --sync " + id + " key Return").c_str()), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code is meaningful only after a normal exit, so an end by a signal is ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}
