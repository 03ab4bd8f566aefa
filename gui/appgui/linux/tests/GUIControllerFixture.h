// What the window controller's tests share: a test controller for either program's OEM file,
// listeners, a fixture with the user's folders in a scratch folder, OEM copies with a change,
// screenshots of the test display and shell commands.
#pragma once

#include "gui/appgui/src/GUIController.h"

#include "application/src/Application/GUIControllerEventHandler.h"
#include "application/src/OEM/Group.h"
#include "foundation/tests/ScopedEnvironment.h"
#include "foundation/tests/ScratchFolder.h"
#include "gui/wxutils/tests/WXTesting.h"

#include <wx/gdicmn.h>
#include <wx/image.h>

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace AppGUITesting {

/// The programs' folder with KN5.OEM, TSL.OEM and lng/.
std::string programDir();

/// Sets or (with null) unsets an environment variable for the object's life.
using Environment = ScopedEnvironment;

/// Stands in for the programs' controllers.
class TestGUIController : public Application::GUIController {
public:
    explicit TestGUIController(const std::string& base, const std::string& oemFileName = "KN5.OEM");
    ~TestGUIController() override;

    void processIdle() override;
    int FIdleCalls = 0;
};

class TickListener : public Application::GUIControllerEventHandler {
public:
    int FTicks = 0;
    int FSignals = 0;
    std::vector<std::string> FCommands;
    std::function<void()> FOnTick;
    void oemChanged() override { }
    void translationChanged() override { }
    void configurationChanged() override { }
    void event(const std::string&) override { }
    void command(const std::string& name) override { FCommands.push_back(name); }
    void secondaryInstanceSignalled() override { ++FSignals; }
    void controllerTick() override;
};

class GUIControllerTest : public WXTesting::WXTest {
protected:
    ScratchFolder FScratch;
    Environment FHome { "HOME", (FScratch / "home").c_str() };
    Environment FConfig { "XDG_CONFIG_HOME", (FScratch / "config").c_str() };
    Environment FData { "XDG_DATA_HOME", (FScratch / "data").c_str() };
    Environment FRuntime { "XDG_RUNTIME_DIR", (FScratch / "run").c_str() };

    void SetUp() override;
    /// The controller took the toolkit's log target and removed it at its end: tests get the
    /// quiet standard-error target back (the toolkit's default opens message boxes).
    void TearDown() override;

    /// A copy of the program's OEM with a change, in a base folder (named after the program)
    /// that also has the translations; the folder's path ending in '/'.
    std::string changedBase(
        const std::function<void(OEM::Group&)>& change, const std::string& program = "KN5");
};

void setBool(OEM::Group& root, const char* group, const char* name, bool value);

/// Runs a shell command with its output discarded; true on exit code 0.
bool run(const std::string& command);

/// Pumps the toolkit until the condition holds or the X server had a few seconds to deliver.
bool pumpUntil(const std::function<bool()>& condition);

/// A screenshot of the whole test display, taken again after pumping until the condition holds
/// on it (WXTesting::screenUntil): the server maps and exposes windows on its own time. False
/// when no screenshot could be taken.
bool screenshot(wxImage& image, const std::function<bool(const wxImage&)>& ready);

wxColour pixel(const wxImage& image, int x, int y);

/// What the command writes on its standard output (its errors thrown away).
std::string commandOutput(const std::string& command);

/// The rectangle xwininfo reports for the window of that name (absolute position and size).
bool serverRect(const std::string& title, wxRect& rect);
/// The rectangle of xwininfo's report.
bool xwininfoRect(const std::string& info, wxRect& rect);

/// openbox on the test display for the life of the object.
class WindowManager {
public:
    /// In the corner, it places every normal window in the top left corner of the screen: its
    /// own placement keeps clear of windows already shown (a start picture) and may push a
    /// large window partly off the small test screen, where clicks cannot reach.
    explicit WindowManager(bool inCorner = false);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    /// True once the manager has announced itself on the root window (EWMH). A manager that
    /// ends before it does (the screen still held by the last test's, whose end the server has
    /// not yet seen) is started again, twice at most; a busy machine gets a minute.
    bool ready();
    /// Why the manager is not ready: how it ended and what it said.
    std::string failure() const;

private:
    void start();

    std::vector<std::string> FArguments;
    pid_t FPid = -1;
    std::string FSettings;
    std::string FMessages;
    std::string FEnded;
};

/// Readies the test display for a test run with (wanted) or without a window manager: the
/// programs the test drives the server with are checked, and with the manager openbox (and
/// xprop, which tells when it is ready) too, then openbox is started into the manager and waited
/// for. What keeps the test from going on, empty when it can: a program not installed, or
/// openbox that did not take the screen (recorded as a failure here). GTEST_SKIP returns only
/// from the function it stands in, so the test does: if (!reason.empty()) GTEST_SKIP() << reason;
std::string startWindowManager(bool wanted, std::unique_ptr<WindowManager>& manager,
    std::initializer_list<const char*> programs = { "xdotool", "xwininfo", "xprop" }, bool inCorner = false);

/// Runs the current test again in a run of this test program on a 1280x1024 screen
/// (KN_TEST_SCREEN), its output in the log; true when it passed there. When it did not, the
/// log holds its failures first and then the rest of its output.
bool passesOnALargeScreen(const std::string& log);
/// The same on a screen of the size given as Xvfb takes it ("800x600x24").
bool passesOnScreen(const std::string& screen, const std::string& log);

} // namespace AppGUITesting
