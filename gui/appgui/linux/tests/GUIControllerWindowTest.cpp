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
    ASSERT_TRUE(
        pumpUntil([&] { return serverRect("geometry-first", firstOnServer) && firstOnServer.x == 30; }));
    GUIController::saveWindowGeometry(first, "Main");
    EXPECT_EQ(storedRect(controller, "Main"), firstOnServer);

    auto* second = new wxFrame(nullptr, wxID_ANY, "geometry-second", wxPoint(200, 210), wxSize(100, 90));
    second->Show();
    WXTesting::pump();
    GUIController::restoreWindowGeometry(second, "Main");
    wxRect secondOnServer;
    EXPECT_TRUE(pumpUntil([&] {
        return serverRect("geometry-second", secondOnServer) && secondOnServer == firstOnServer;
    })) << secondOnServer.x
        << "," << secondOnServer.y << " " << secondOnServer.width << "x" << secondOnServer.height;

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
    EXPECT_TRUE(
        pumpUntil([&] { return serverRect("geometry-fixed", fixedOnServer) && fixedOnServer.x == 30; }));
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
    })) << normal.x
        << "," << normal.y << " " << normal.width << "x" << normal.height;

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
