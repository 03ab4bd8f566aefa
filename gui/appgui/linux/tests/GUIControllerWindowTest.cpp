// Window persistence through the settings as the X server sees it: geometry checked with
// xwininfo, a maximised window under a window manager (openbox, started by the test) that
// keeps its normal rectangle, and sash positions and column widths that survive a restart of
// the controller (saved into the settings file and read back).
#include "gui/appgui/linux/tests/GUIControllerFixture.h"

#include "application/src/Configuration/ConfigNode.h"

#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/splitter.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;
using namespace Application;
using namespace AppGUITesting;

namespace {

std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        pclose(pipe);
    }
    return output;
}

// The rectangle xwininfo reports for the window of that name (absolute position and size).
bool serverRect(const std::string& title, wxRect& rect)
{
    const std::string info = commandOutput("xwininfo -name '" + title + "'");
    std::istringstream lines(info);
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
        int value = 0;
        if (std::sscanf(line.c_str(), " Absolute upper-left X: %d", &value) == 1)
            rect.x = value, ++found;
        else if (std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &value) == 1)
            rect.y = value, ++found;
        else if (std::sscanf(line.c_str(), " Width: %d", &value) == 1)
            rect.width = value, ++found;
        else if (std::sscanf(line.c_str(), " Height: %d", &value) == 1)
            rect.height = value, ++found;
    }
    return found == 4;
}

int storedInt(const Controller& controller, const std::string& key)
{
    const Configuration::ConfigValue* node = controller.getConfiguration()->findNode(key);
    return node ? node->getInt() : -1;
}

wxRect storedRect(const Controller& controller, const std::string& name)
{
    const std::string prefix = "Windows/" + name + "/";
    return wxRect(storedInt(controller, prefix + "X"), storedInt(controller, prefix + "Y"),
                  storedInt(controller, prefix + "W"), storedInt(controller, prefix + "H"));
}

// openbox on the test display for the life of the object.
class WindowManager {
public:
    WindowManager()
    {
        // The manager announces itself in this root property; it must exist as an atom before
        // anybody can watch it (our connection keeps it while the test runs).
        run("xprop -root -f _NET_SUPPORTING_WM_CHECK 8s -set _NET_SUPPORTING_WM_CHECK ''");
        run("xprop -root -remove _NET_SUPPORTING_WM_CHECK");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char name[] = "openbox";
        char noSession[] = "--sm-disable";
        char* argv[] = { name, noSession, nullptr };
        if (posix_spawnp(&FPid, "openbox", &actions, nullptr, argv, environ) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~WindowManager()
    {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            int status = 0;
            waitpid(FPid, &status, 0);
        }
    }
    /// True once the manager has announced itself on the root window (EWMH): xprop prints the
    /// property now and at every change, for at most ten seconds.
    bool ready() const
    {
        if (FPid <= 0)
            return false;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char timeout[] = "timeout", seconds[] = "10", xprop[] = "xprop", root[] = "-root", spy[] = "-spy";
        char property[] = "_NET_SUPPORTING_WM_CHECK";
        char* argv[] = { timeout, seconds, xprop, root, spy, property, nullptr };
        pid_t watcher = -1;
        const bool started = posix_spawnp(&watcher, "timeout", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        bool announced = false;
        if (started) {
            FILE* lines = fdopen(fds[0], "r");
            char line[512];
            while (!announced && lines && std::fgets(line, sizeof line, lines))
                announced = std::string(line).find("window id") != std::string::npos;
            kill(watcher, SIGTERM);
            int status = 0;
            waitpid(watcher, &status, 0);
            if (lines)
                std::fclose(lines);
            else
                close(fds[0]);
        } else {
            close(fds[0]);
        }
        return announced;
    }

private:
    pid_t FPid = -1;
};

} // namespace

class GUIControllerWindowTest : public GUIControllerTest { };

// Saved from one frame and restored onto another: the server places the second frame where
// the first was. Only a position stored changes nothing; a frame without resize border moves
// but keeps its size.
TEST_F(GUIControllerWindowTest, GeometryRoundTripAsTheServerSeesIt)
{
    if (!run("command -v xwininfo"))
        GTEST_SKIP() << "xwininfo is not installed (x11-utils)";
    TestGUIController controller(programDir());
    auto* first = new wxFrame(nullptr, wxID_ANY, "geometry-first", wxPoint(30, 40), wxSize(320, 240));
    first->Show();
    WXTesting::pump();
    wxRect firstOnServer;
    ASSERT_TRUE(pumpUntil([&] { return serverRect("geometry-first", firstOnServer) && firstOnServer.x == 30; }));
    GUIController::saveWindowGeometry(first, "Main");
    EXPECT_EQ(storedRect(controller, "Main"), firstOnServer);

    auto* second = new wxFrame(nullptr, wxID_ANY, "geometry-second", wxPoint(200, 210), wxSize(100, 90));
    second->Show();
    WXTesting::pump();
    GUIController::restoreWindowGeometry(second, "Main");
    wxRect secondOnServer;
    EXPECT_TRUE(pumpUntil([&] { return serverRect("geometry-second", secondOnServer) && secondOnServer == firstOnServer; }))
        << secondOnServer.x << "," << secondOnServer.y << " " << secondOnServer.width << "x" << secondOnServer.height;

    controller.getConfiguration()->node("Windows/Partial/X").setInt(5);
    controller.getConfiguration()->node("Windows/Partial/Y").setInt(6);
    GUIController::restoreWindowGeometry(second, "Partial");
    WXTesting::pump();
    EXPECT_EQ(second->GetRect(), firstOnServer);

    auto* fixed = new wxFrame(nullptr, wxID_ANY, "geometry-fixed", wxPoint(400, 300), wxSize(150, 120),
                              wxDEFAULT_FRAME_STYLE & ~wxRESIZE_BORDER);
    fixed->Show();
    WXTesting::pump();
    GUIController::restoreWindowGeometry(fixed, "Main");
    wxRect fixedOnServer;
    EXPECT_TRUE(pumpUntil([&] { return serverRect("geometry-fixed", fixedOnServer) && fixedOnServer.x == 30; }));
    EXPECT_EQ(fixedOnServer, wxRect(30, 40, 150, 120));
    first->Destroy();
    second->Destroy();
    fixed->Destroy();
    WXTesting::pump();
}

// Under a window manager a maximised frame saves the rectangle it had when it was last not
// maximised, also when it was moved after the last save and never saved in between; one that
// was maximised from the start saves nothing.
TEST_F(GUIControllerWindowTest, MaximisedWindowKeepsItsNormalRectangle)
{
    if (!run("command -v openbox") || !run("command -v xprop"))
        GTEST_SKIP() << "no window manager to test with: install openbox (and x11-utils for xprop)";
    WindowManager manager;
    if (!manager.ready())
        GTEST_SKIP() << "openbox did not start on the test display";
    TestGUIController controller(programDir());
    auto* frame = new wxFrame(nullptr, wxID_ANY, "maximised", wxPoint(60, 70), wxSize(300, 200));
    frame->Show();
    ASSERT_TRUE(pumpUntil([&] { return frame->IsShownOnScreen() && frame->GetSize().GetWidth() >= 300; }));
    GUIController::saveWindowGeometry(frame, "Early");
    frame->SetSize(110, 120, 340, 230);
    wxRect normal;
    ASSERT_TRUE(pumpUntil([&] {
        normal = frame->GetRect();
        return normal.GetPosition() == wxPoint(110, 120) && normal.GetWidth() >= 340;
    })) << normal.x << "," << normal.y << " " << normal.width << "x" << normal.height;

    frame->Maximize();
    ASSERT_TRUE(pumpUntil([&] { return frame->IsMaximized() && frame->GetSize().GetWidth() > 900; }))
        << "the window manager did not maximise the frame";
    GUIController::saveWindowGeometry(frame, "Main");
    EXPECT_EQ(storedRect(controller, "Main"), normal);

    // A frame never seen other than maximised leaves the stored placement as it was.
    controller.getConfiguration()->node("Windows/Second/X").setInt(7);
    auto* second = new wxFrame(nullptr, wxID_ANY, "maximised-at-once", wxPoint(200, 210), wxSize(100, 90));
    second->Maximize();
    second->Show();
    ASSERT_TRUE(pumpUntil([&] { return second->IsMaximized() && second->GetSize().GetWidth() > 900; }));
    GUIController::saveWindowGeometry(second, "Second");
    EXPECT_EQ(storedInt(controller, "Windows/Second/X"), 7);
    EXPECT_EQ(storedInt(controller, "Windows/Second/W"), -1);
    second->Destroy();

    frame->Destroy();
    WXTesting::pump();
}

// The sash position and the column widths are saved into the settings file when the
// controller ends and restored by the next one; what was never saved stays as it is.
TEST_F(GUIControllerWindowTest, SashAndColumnsSurviveARestart)
{
    struct Window {
        wxFrame* frame;
        wxSplitterWindow* splitter;
        wxListCtrl* list;
    };
    const auto makeWindow = [] {
        Window window;
        window.frame = new wxFrame(nullptr, wxID_ANY, "persistence", wxPoint(0, 0), wxSize(600, 400));
        window.splitter = new wxSplitterWindow(window.frame, wxID_ANY, wxPoint(0, 0), wxSize(600, 200));
        window.splitter->SplitVertically(new wxPanel(window.splitter), new wxPanel(window.splitter), 300);
        window.list = new wxListCtrl(window.frame, wxID_ANY, wxPoint(0, 200), wxSize(600, 200), wxLC_REPORT);
        for (const char* title : { "Name", "Size", "Type" })
            window.list->AppendColumn(title, wxLIST_FORMAT_LEFT, 80);
        window.frame->Show();
        WXTesting::pump();
        return window;
    };
    const int widths[] = { 70, 95, 120 };
    {
        TestGUIController controller(programDir());
        const Window window = makeWindow();
        window.splitter->SetSashPosition(137);
        for (int i = 0; i < 3; ++i)
            window.list->SetColumnWidth(i, widths[i]);
        WXTesting::pump();
        controller.saveSashPosition(window.splitter, "Main");
        controller.saveColumnWidths(window.list, "Files");
        EXPECT_EQ(storedInt(controller, "Windows/Main/SashPosition"), 137);
        EXPECT_EQ(storedInt(controller, "Windows/Files/Column02"), 120);
        window.frame->Destroy();
        WXTesting::pump();
    }
    TestGUIController controller(programDir());
    const Window window = makeWindow();
    controller.restoreSashPosition(window.splitter, "Other");
    controller.restoreColumnWidths(window.list, "Other");
    EXPECT_EQ(window.splitter->GetSashPosition(), 300);
    EXPECT_EQ(window.list->GetColumnWidth(1), 80);
    controller.restoreSashPosition(window.splitter, "Main");
    controller.restoreColumnWidths(window.list, "Files");
    WXTesting::pump();
    EXPECT_EQ(window.splitter->GetSashPosition(), 137);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(window.list->GetColumnWidth(i), widths[i]) << i;
    window.frame->Destroy();
    WXTesting::pump();
}
