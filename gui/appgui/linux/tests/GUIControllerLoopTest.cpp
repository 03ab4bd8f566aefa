// The window controller inside a running event loop: the timer ticks, idle work runs, and a
// later instance started while the loop runs is heard within a few ticks; hotkeys typed on
// the keyboard of the X server (xdotool) through the program's event filter.
#include "gui/appgui/linux/tests/GUIControllerFixture.h"

#include "application/src/Application/ControllerSingleInstance.h"
#include "application/src/OEM/Value.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

extern char** environ;

using namespace Application;
using namespace AppGUITesting;

namespace {

// Starts the controller probe as a later instance of the KN5 program, its output discarded.
pid_t startLaterInstance(const std::string& base, const std::string& output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string probe = CONTROLLER_PROBE;
    char* argv[] = { const_cast<char*>(probe.c_str()), const_cast<char*>("KN5.OEM"), const_cast<char*>(base.c_str()),
                     nullptr };
    pid_t pid = -1;
    if (posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the program's application object does as the toolkit's event filter.
class ProgramEventFilter : public wxEventFilter {
public:
    int FilterEvent(wxEvent& event) override { return GUIController::filterHotkeys(event); }
};

} // namespace

class GUIControllerLoopTest : public GUIControllerTest { };

// In a running loop nobody calls tick or poll by hand: the 50 ms timer ticks, idle events
// reach processIdle, and the tick polls the single-instance signal. A later instance started
// at the third tick signals and exits 0; the first hears it no later than two ticks after the
// later one has ended. Without XDG_RUNTIME_DIR the instances meet in the user's shared
// fallback folder, so that case takes an instance name of this test's own: other programs of
// this user must not be heard. The loop ends after 400 ticks at most.
TEST_F(GUIControllerLoopTest, RunningLoopTicksIdlesAndHearsALaterInstance)
{
    const std::string ownName = changedBase([](OEM::Group& root) {
        root.group("Settings").removeValue("SingleInstanceID");
        root.group("Settings").addValue("SingleInstanceID", OEM::Variant("KN5 loop test " + std::to_string(getpid())));
    });
    for (const bool withRuntimeDir : { true, false }) {
        SCOPED_TRACE(withRuntimeDir ? "with XDG_RUNTIME_DIR" : "without XDG_RUNTIME_DIR");
        Environment runtime("XDG_RUNTIME_DIR", withRuntimeDir ? (FScratch / "run").c_str() : nullptr);
        const std::string base = withRuntimeDir ? programDir() : ownName;
        TestGUIController controller(base);
        ASSERT_NE(controller.singleInstance(), nullptr);
        ASSERT_TRUE(controller.singleInstance()->isFirstInstance());
        if (withRuntimeDir) {
            EXPECT_TRUE(std::filesystem::exists(FScratch / "run/QXSIE_Korvane KN5")) << "the runtime folder was not used";
        }

        std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
        TickListener listener;
        pid_t later = -1;
        int laterStatus = -1;
        int endedAt = -1, heardAt = -1;
        std::vector<int> signalTicks;
        listener.FOnTick = [&] {
            if (listener.FTicks == 3)
                later = startLaterInstance(base, FScratch / "later.txt");
            if (listener.FSignals != int(signalTicks.size()))
                signalTicks.push_back(listener.FTicks);
            if (later > 0 && endedAt < 0 && waitpid(later, &laterStatus, WNOHANG) == later)
                endedAt = listener.FTicks;
            if (heardAt < 0 && listener.FSignals > 0)
                heardAt = listener.FTicks;
            const bool done = endedAt >= 0 && heardAt >= 0 && controller.FIdleCalls > 0;
            if (done || listener.FTicks >= 400 || (listener.FTicks > 3 && later <= 0))
                loop->Exit(0);
        };
        {
            wxEventLoopActivator active(loop.get());
            loop->Run();
        }
        if (later > 0 && endedAt < 0) {
            kill(later, SIGKILL);
            waitpid(later, &laterStatus, 0);
        }
        ASSERT_GT(later, 0) << "the probe could not be started";
        EXPECT_GE(listener.FTicks, 3);
        EXPECT_GT(controller.FIdleCalls, 0);
        ASSERT_GE(endedAt, 0) << "the later instance did not end";
        EXPECT_TRUE(WIFEXITED(laterStatus) && WEXITSTATUS(laterStatus) == 0) << laterStatus;
        ASSERT_GE(heardAt, 0) << "the signal was not heard in " << listener.FTicks << " ticks";
        EXPECT_LE(heardAt, endedAt + 2);
        EXPECT_EQ(listener.FSignals, 1) << "signals at ticks " << testing::PrintToString(signalTicks) << ", ended at "
                                        << endedAt << "; the later instance wrote: " << readText(FScratch / "later.txt");
    }
}

// Ctrl+O and the sequence A, B typed as A, C, B on the keyboard: each command runs once, the
// completing presses never reach the focused text, the others do.
TEST_F(GUIControllerLoopTest, HotkeysTypedOnTheKeyboard)
{
    if (!run("command -v xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    TestGUIController controller(programDir());
    TickListener listener;
    ASSERT_TRUE(controller.registerHotkey({ wxMOD_CONTROL, "Options", { 'O' }, 0 }));
    ASSERT_TRUE(controller.registerHotkey({ 0, "Sequence", { 'A', 'B' }, 0 }));

    auto* frame = new wxFrame(nullptr, wxID_ANY, "keys", wxPoint(0, 0), wxSize(300, 80));
    auto* text = new wxTextCtrl(frame, wxID_ANY, "", wxPoint(0, 0), wxSize(300, 40));
    std::vector<int> reached;
    text->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& event) {
        reached.push_back(event.GetKeyCode());
        event.Skip();
    });
    frame->Show();
    WXTesting::pump();
    ProgramEventFilter filter;
    wxEvtHandler::AddFilter(&filter);

    // No window manager: a click gives the focus.
    const wxPoint centre = text->GetScreenRect().GetPosition() + wxPoint(20, 20);
    EXPECT_TRUE(run("xdotool mousemove --sync " + std::to_string(centre.x) + " " + std::to_string(centre.y) + " click 1"));
    EXPECT_TRUE(pumpUntil([&] { return wxWindow::FindFocus() == text; })) << "the click did not focus the text";

    EXPECT_TRUE(run("xdotool key ctrl+o"));
    EXPECT_TRUE(pumpUntil([&] { return !listener.FCommands.empty(); }));
    EXPECT_TRUE(run("xdotool type acb"));
    EXPECT_TRUE(pumpUntil([&] { return listener.FCommands.size() >= 2 && text->GetValue() == "ac"; }))
        << "text '" << text->GetValue().utf8_string() << "'";
    WXTesting::pump();
    EXPECT_EQ(listener.FCommands, (std::vector<std::string> { "Options", "Sequence" }));
    EXPECT_EQ(text->GetValue(), "ac");
    EXPECT_EQ(std::count(reached.begin(), reached.end(), 'O'), 0) << "Ctrl+O reached the text";
    EXPECT_EQ(std::count(reached.begin(), reached.end(), 'A'), 1);
    EXPECT_EQ(std::count(reached.begin(), reached.end(), 'C'), 1);
    EXPECT_EQ(std::count(reached.begin(), reached.end(), 'B'), 0) << "the completing B reached the text";

    wxEvtHandler::RemoveFilter(&filter);
    frame->Destroy();
    WXTesting::pump();
}
