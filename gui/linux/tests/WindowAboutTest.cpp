// The about windows under the tests' Xvfb: the layout type picks the window (and must be
// given), the server's 450 x 420, centred on the main window from the first opening on,
// Escape and the close button ending it, the web line underlined only while
// hovered (a pixel probe), and the links: the web address to the BROWSER of xdg-open, the
// mail address to its mailto handler, and a translation's file address or program never
// started (strace watches every exec).
#include "gui/src/WindowAbout.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/OEMError.h"
#include "application/src/OEM/Variant.h"
#include "application/src/Translation/TranslationManager.h"
#include "gui/linux/tests/ShownWindowTesting.h"
#include "gui/linux/tests/WindowsTesting.h"
#include "gui/src/WindowAbout2.h"
#include "gui/wxutils/src/TransparentText.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/toplevel.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace WindowsTesting;
using AppGUITesting::Environment;
using AppGUITesting::serverRect;
using AppGUITesting::TestGUIController;

namespace {

// The shown about window: the dialog whose modal loop runs.
wxDialog* shownAbout()
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal()
            && (dialog->GetId() == WindowAbout::WindowId || dialog->GetId() == WindowAbout2::WindowId))
            return dialog;
    }
    return nullptr;
}

std::vector<WXUtils::TransparentText*> textLines(wxWindow* window)
{
    std::vector<WXUtils::TransparentText*> lines;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* line = dynamic_cast<WXUtils::TransparentText*>(child))
            lines.push_back(line);
    }
    return lines;
}

WXUtils::TransparentText* webLink(wxDialog* about)
{
    if (auto* first = dynamic_cast<WindowAbout*>(about))
        return first->webLink();
    return static_cast<WindowAbout2*>(about)->webLink();
}

WXUtils::TransparentText* emailLink(wxDialog* about)
{
    if (auto* first = dynamic_cast<WindowAbout*>(about))
        return first->emailLink();
    return static_cast<WindowAbout2*>(about)->emailLink();
}

wxWindow* closeButton(wxDialog* about)
{
    if (auto* first = dynamic_cast<WindowAbout*>(about))
        return first->closeButton();
    return static_cast<WindowAbout2*>(about)->closeButton();
}

/// Whether two screenshots show the rectangle (screen coordinates) alike.
bool sameArea(const wxImage& one, const wxImage& other, const wxRect& rect)
{
    for (int y = rect.GetTop(); y <= rect.GetBottom(); ++y)
        for (int x = rect.GetLeft(); x <= rect.GetRight(); ++x)
            if (WXTesting::pixel(one, x, y) != WXTesting::pixel(other, x, y))
                return false;
    return true;
}

void xdotool(const std::string& arguments) { EXPECT_TRUE(AppGUITesting::run("xdotool " + arguments)); }

// A row of the rectangle (screen coordinates) in which nearly every pixel is ink, clearly
// darker than the background: an underline, which no row of letters makes.
bool hasLine(const wxImage& screen, const wxRect& rect, const wxColour& background)
{
    const int paper = background.Red() + background.Green() + background.Blue();
    for (int y = rect.y; y < rect.GetBottom(); ++y) {
        int hits = 0;
        const int width = rect.width - 4;
        for (int x = rect.x + 2; x < rect.x + 2 + width; ++x) {
            const wxColour seen = WXTesting::pixel(screen, x, y);
            hits += seen.IsOk() && seen.Red() + seen.Green() + seen.Blue() < paper - 150 ? 1 : 0;
        }
        if (width > 20 && hits * 10 >= width * 9)
            return true;
    }
    return false;
}

class WindowAboutTest : public WindowsTest {
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        if (IsSkipped())
            return;
        std::string missing;
        if (!WXTesting::havePrograms({ "xdotool", "xwininfo" }, missing))
            GTEST_SKIP() << missing << " is not installed (packages xdotool, x11-utils)";
    }

    // Runs the window of the layout type; once it is on screen, act gets it inside its loop.
    int runAbout(const std::function<void(wxDialog&)>& act)
    {
        wxTheApp->CallAfter([act] {
            wxDialog* about = nullptr;
            WXTesting::pumpUntil([&] { return (about = shownAbout()) && about->IsShownOnScreen(); });
            if (!about) {
                ADD_FAILURE() << "no about window came up";
                return;
            }
            runLoopFor(50);
            act(*about);
        });
        return WindowAbout::runForLayout(nullptr);
    }
};

void setLayoutType(OEM::Group& root, const OEM::Variant& type)
{
    root.group("Settings").removeValue("WindowLayoutType");
    root.group("Settings").addValue("WindowLayoutType", type);
}

} // namespace

// Layout type 2 gives the compact window with three lines, any other value the one with
// seven; both 450 x 420 on the server, centred, and ended by the close button with wxOK.
TEST_F(WindowAboutTest, LayoutTypeChoosesTheWindow)
{
    const struct {
        const char* FName;
        OEM::Variant FType;
        const char* FClass;
        size_t FLines;
    } cases[] = {
        { "1", OEM::Variant(int32_t(1)), "WindowAbout", 7 },
        { "2", OEM::Variant(int32_t(2)), "WindowAbout2", 3 },
        { "-5", OEM::Variant(int32_t(-5)), "WindowAbout", 7 },
        { "2 as text", OEM::Variant(std::string("2")), "WindowAbout", 7 },
    };
    int round = 0;
    const wxRect centred((1024 - 450) / 2, (768 - 420) / 2, 450, 420);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FName);
        TestGUIController controller(makeBase([&](OEM::Group& root) { setLayoutType(root, c.FType); }, false,
            "round" + std::to_string(round++)));
        wxString className;
        size_t lines = 0;
        wxRect onServer;
        std::vector<wxString> labels;
        const int result = runAbout([&](wxDialog& about) {
            className = about.GetClassInfo()->GetClassName();
            for (WXUtils::TransparentText* line : textLines(&about))
                labels.push_back(line->GetLabel());
            lines = labels.size() - 1; // the caption under the close button
            // The server may list the window before it has its size and place: wait for them.
            (void)WXTesting::pumpUntil(
                [&] { return serverRect("About KN5", onServer) && onServer == centred; }, 60);
            EXPECT_FALSE(about.HasFlag(wxCLOSE_BOX));
            xdotool("mousemove " + centreOf(closeButton(&about)) + " click 1");
        });
        EXPECT_EQ(result, wxOK);
        EXPECT_EQ(className, c.FClass);
        EXPECT_EQ(lines, c.FLines);
        EXPECT_EQ(onServer.GetSize(), centred.GetSize());
        EXPECT_EQ(onServer.GetPosition(), centred.GetPosition()) << "centred on the screen";
        EXPECT_NE(std::find(labels.begin(), labels.end(), "korvane.example/kn5"), labels.end());
        EXPECT_NE(std::find(labels.begin(), labels.end(), "Close"), labels.end());
    }

    // Without the key the window cannot be chosen.
    TestGUIController controller(makeBase(
        [](OEM::Group& root) { root.group("Settings").removeValue("WindowLayoutType"); }, false, "without"));
    EXPECT_THROW(WindowAbout::runForLayout(nullptr), OEM::OEMError);
}

// The web line is underlined while the pointer is over it, and only then; the mail line never
// is. Escape reaches the window and ends it as its close button does, with the pointer away
// from it too.
TEST_F(WindowAboutTest, EscapeAndTheUnderlinedLink)
{
    TestGUIController controller(makeBase([](OEM::Group&) {}, false));
    bool escapeSeen = false;
    bool closedByEscape = false;
    bool underlinedOver = false, mailUnderlined = true, underlinedAfter = true;
    bool lineOver = false, lineBefore = true, lineAfter = true;
    const int result = runAbout([&](wxDialog& about) {
        about.Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& event) {
            escapeSeen = escapeSeen || event.GetKeyCode() == WXK_ESCAPE;
            event.Skip();
        });
        WXUtils::TransparentText* web = webLink(&about);
        const wxRect rect = web->GetScreenRect();
        const wxColour paper = about.GetBackgroundColour();
        wxImage screen;
        EXPECT_TRUE(WXTesting::screenUntil([&](const wxImage&) { return true; }, screen));
        lineBefore = hasLine(screen, rect, paper);
        xdotool("mousemove " + centreOf(web));
        underlinedOver = WXTesting::pumpUntil([&] { return web->GetFont().GetUnderlined(); });
        lineOver
            = WXTesting::screenUntil([&](const wxImage& shot) { return hasLine(shot, rect, paper); }, screen);
        mailUnderlined = emailLink(&about)->GetFont().GetUnderlined();
        xdotool("mousemove " + centreOf(closeButton(&about)));
        underlinedAfter = !WXTesting::pumpUntil([&] { return !web->GetFont().GetUnderlined(); });
        EXPECT_TRUE(
            WXTesting::screenUntil([&](const wxImage& shot) { return !hasLine(shot, rect, paper); }, screen));
        lineAfter = hasLine(screen, rect, paper);
        // The pointer in the screen's corner, away from the window: the keyboard is the window's.
        xdotool("mousemove 0 0 key Escape");
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return escapeSeen; }));
        closedByEscape = WXTesting::pumpUntil([&] { return !about.IsModal(); }, 10);
        if (!closedByEscape)
            xdotool("mousemove " + centreOf(closeButton(&about)) + " click 1");
    });
    EXPECT_EQ(result, wxOK);
    EXPECT_TRUE(escapeSeen) << "the window never saw the Escape key";
    EXPECT_TRUE(closedByEscape);
    EXPECT_TRUE(underlinedOver);
    EXPECT_FALSE(mailUnderlined);
    EXPECT_FALSE(underlinedAfter);
    EXPECT_FALSE(lineBefore) << "an underline before the pointer came";
    EXPECT_TRUE(lineOver) << "no underline under the hovered web line";
    EXPECT_FALSE(lineAfter) << "the underline stayed after the pointer left";
}

// strace on this process for the life of the object: every exec of it and its children.
class ExecTrace {
public:
    explicit ExecTrace(const std::string& output)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string self = std::to_string(getpid());
        std::vector<std::string> arguments { "strace", "-f", "-qq", "-s", "256", "-e", "trace=execve", "-o",
            output, "-p", self };
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&FPid, "strace", &actions, nullptr, argv.data(), environ) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (FPid > 0)
            prctl(PR_SET_PTRACER, FPid, 0, 0, 0); // where only ancestors may trace
    }
    ~ExecTrace() { stop(); }
    /// True once the tracer holds this process.
    bool attached() const
    {
        return FPid > 0 && WXTesting::pumpUntil([] {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("TracerPid:", 0) == 0)
                    return std::stoi(line.substr(10)) != 0;
            }
            return false;
        });
    }
    /// Detaches; the output is complete afterwards.
    void stop()
    {
        if (FPid <= 0)
            return;
        kill(FPid, SIGINT);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
        prctl(PR_SET_PTRACER, 0, 0, 0, 0);
    }

private:
    pid_t FPid = -1;
};

// The web line hands its address unchanged to xdg-open's BROWSER, the mail line its address
// to the mailto handler, clicked or reached by Tab (marked then) and pressed by Return or Space.
// A translation that makes them a file address or a program path gets neither started: strace
// sees no exec for them.
TEST_F(WindowAboutTest, LinksOpenOnlyWebAndMailAddresses)
{
    std::string missing;
    if (!WXTesting::havePrograms({ "xdg-open" }, missing))
        GTEST_SKIP() << "xdg-open is not installed (package xdg-utils)";
    // xdg-open without a desktop: the mailto handler from our mimeapps.list, the browser from
    // BROWSER, nothing from the system's lists.
    const std::string bin = FScratch / "bin", data = FScratch / "data", config = FScratch / "config";
    fs::create_directories(bin);
    fs::create_directories(data + "/applications");
    fs::create_directories(config);
    fs::create_directories(FScratch / "empty");
    const std::string browserLog = FScratch / "browser.log", mailLog = FScratch / "mail.log";
    writeScript(bin + "/browser", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + browserLog + "'\n");
    writeScript(bin + "/mailer", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + mailLog + "'\n");
    std::ofstream(data + "/applications/test-mailer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test mailer\nExec=" << bin << "/mailer %u\n"
        << "MimeType=x-scheme-handler/mailto;\n";
    std::ofstream(config + "/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/mailto=test-mailer.desktop\n";
    const Environment browser("BROWSER", bin + "/browser");
    const Environment dataDirs("XDG_DATA_DIRS", FScratch / "empty");
    const Environment configDirs("XDG_CONFIG_DIRS", FScratch / "empty");
    const Environment desktop("XDG_CURRENT_DESKTOP", nullptr), session("DESKTOP_SESSION", nullptr);
    const Environment kde("KDE_FULL_SESSION", nullptr), gnome("GNOME_DESKTOP_SESSION_ID", nullptr);

    TestGUIController controller(makeBase([](OEM::Group&) {}, true));
    const std::string trace = FScratch / "exec.trace";
    ExecTrace tracer(trace);
    const bool traced = tracer.attached();

    // Presses a link; answers once the window has handled the press.
    const auto press = [](wxWindow* link) {
        auto handled = std::make_shared<bool>(false);
        link->Bind(wxEVT_LEFT_DOWN, [handled, link](wxMouseEvent& event) {
            event.Skip();
            link->CallAfter([handled] { *handled = true; });
        });
        xdotool("mousemove " + centreOf(link) + " click 1");
        EXPECT_TRUE(WXTesting::pumpUntil([&] { return *handled; }));
    };

    // Tab brings the keyboard to a link, which shows it by a mark of its own; the key opens it.
    const auto pressByKey = [](wxWindow* link, const std::string& key) {
        const wxRect rect = link->GetScreenRect();
        wxImage before;
        EXPECT_TRUE(WXTesting::screenUntil([](const wxImage&) { return true; }, before));
        for (int step = 0; step < 6 && wxWindow::FindFocus() != link; ++step) {
            xdotool("key Tab");
            (void)WXTesting::pumpUntil([&] { return wxWindow::FindFocus() == link; }, 5);
        }
        ASSERT_EQ(wxWindow::FindFocus(), link) << "Tab never reached the link";
        wxImage marked;
        EXPECT_TRUE(WXTesting::screenUntil(
            [&](const wxImage& shot) { return !sameArea(shot, before, rect); }, marked))
            << "the link with the keyboard looks as it does without";
        xdotool("key " + key);
    };

    runAbout([&](wxDialog& about) {
        press(webLink(&about));
        EXPECT_TRUE(
            WXTesting::pumpUntil([&] { return fileText(browserLog) == "https://korvane.example/kn5\n"; }, 30))
            << fileText(browserLog);
        press(emailLink(&about));
        EXPECT_TRUE(
            WXTesting::pumpUntil([&] { return fileText(mailLog) == "mailto:support@korvane.example\n"; }, 30))
            << fileText(mailLog);
        xdotool("mousemove 0 0");
        pressByKey(webLink(&about), "Return");
        EXPECT_TRUE(WXTesting::pumpUntil(
            [&] {
                return fileText(browserLog) == "https://korvane.example/kn5\nhttps://korvane.example/kn5\n";
            },
            30))
            << fileText(browserLog);
        pressByKey(emailLink(&about), "space");
        EXPECT_TRUE(WXTesting::pumpUntil(
            [&] {
                return fileText(mailLog)
                    == "mailto:support@korvane.example\nmailto:support@korvane.example\n";
            },
            30))
            << fileText(mailLog);
        xdotool("mousemove " + centreOf(closeButton(&about)) + " click 1");
    });

    // German's links are a file address and a program.
    controller.setLanguage("de");
    ASSERT_EQ(controller.getTranslationManager()->currentLanguage(), "de");
    runAbout([&](wxDialog& about) {
        press(webLink(&about));
        press(emailLink(&about));
        xdotool("mousemove " + centreOf(closeButton(&about)) + " click 1");
    });
    tracer.stop();
    EXPECT_EQ(fileText(browserLog), "https://korvane.example/kn5\nhttps://korvane.example/kn5\n");
    EXPECT_EQ(fileText(mailLog), "mailto:support@korvane.example\nmailto:support@korvane.example\n");
    if (!traced)
        GTEST_SKIP() << "strace could not attach to the test: that nothing else was started is not checked";
    const std::string execs = fileText(trace);
    // The path search tries each folder of PATH; the exec that succeeded is the one started.
    std::vector<std::string> started;
    std::istringstream lines(execs);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("[\"xdg-open\", \"");
        if (at != std::string::npos && line.size() > 4 && line.compare(line.size() - 4, 4, " = 0") == 0)
            started.push_back(line.substr(at + 14, line.find('"', at + 14) - at - 14));
    }
    EXPECT_EQ(started,
        (std::vector<std::string> { "https://korvane.example/kn5", "mailto:support@korvane.example",
            "https://korvane.example/kn5", "mailto:support@korvane.example" }))
        << execs;
    EXPECT_EQ(execs.find("file:///etc/hostname"), std::string::npos) << execs;
    EXPECT_EQ(execs.find("execve(\"/usr/bin/env\", [\"/usr/bin/env\""), std::string::npos) << execs;
}

namespace {

class WindowAboutPlaceTest : public WindowAboutTest, public testing::WithParamInterface<bool> { };

} // namespace

// The about window over a main window moved to a corner of the screen and back, opened twice
// at each place, the first opening of the process included: whole (450 x 420 without a window
// manager), centred on the main window as far as the screen allows, every text of it as large
// as it needs; with and without a window manager.
TEST_P(WindowAboutPlaceTest, WholeAndCentredOnItsParentFromTheFirstOpening)
{
    std::unique_ptr<AppGUITesting::WindowManager> manager;
    if (const std::string reason = AppGUITesting::startWindowManager(GetParam(), manager, {});
        !reason.empty())
        GTEST_SKIP() << reason;
    TestGUIController controller(makeBase([](OEM::Group&) {}, false));
    auto* main
        = new wxFrame(nullptr, wxID_ANY, "Main window of the about test", wxPoint(40, 30), wxSize(800, 600));
    main->Show();
    ShownWindowTesting::ServerPlace place;
    ASSERT_TRUE(ShownWindowTesting::settledPlace(*main, place));
    const wxRect screen = wxDisplay(0u).GetGeometry();
    for (const wxPoint at : { wxPoint(0, 0),
             wxPoint(screen.GetRight() + 1 - 800, screen.GetBottom() + 1 - 600), wxPoint(100, 60) }) {
        main->Move(at);
        ASSERT_TRUE(ShownWindowTesting::settledPlace(*main, place));
        for (int round = 1; round <= 2; ++round) {
            const std::string shot = "about-" + std::to_string(at.x) + "-" + std::to_string(round);
            wxTheApp->CallAfter([&] {
                wxDialog* about = nullptr;
                WXTesting::pumpUntil([&] { return (about = shownAbout()) && about->IsShownOnScreen(); });
                ASSERT_NE(about, nullptr) << "no about window came up";
                EXPECT_TRUE(ShownWindowTesting::whole(*about, shot));
                if (!GetParam()) {
                    EXPECT_EQ(about->GetSize(), wxSize(450, 420)) << shot;
                }
                for (WXUtils::TransparentText* line : textLines(about)) {
                    const wxSize need = line->GetBestSize();
                    EXPECT_GT(need.x, 0) << line->GetLabel();
                    EXPECT_GE(line->GetSize().x, need.x) << line->GetLabel();
                    EXPECT_GE(line->GetSize().y, need.y) << line->GetLabel();
                }
                about->EndModal(wxID_ABORT);
            });
            EXPECT_EQ(WindowAbout::runForLayout(main), wxID_ABORT);
        }
    }
    main->Destroy();
    WXTesting::pump();
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, WindowAboutPlaceTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "UnderOpenbox" : "WithoutWindowManager";
    });
