// The message window with the programs' built OEM files and English translation under the
// tests' Xvfb: buttons, ids, order and labels per style, and the code after a real click or
// key press (xdotool); Escape answers what changes nothing; openbox's close request answers 5101 (skipped
// without openbox); every message whole and centred on its parent every time it is shown, with
// and without openbox, on screens of two sizes.
#include "gui/src/MessageWindow.h"

#include "foundation/tests/ScopedEnvironment.h"
#include "foundation/tests/ScratchFolder.h"
#include "gui/appgui/src/GUIController.h"
#include "gui/appgui/linux/tests/GUIControllerFixture.h"
#include "gui/linux/tests/DialogDriver.h"
#include "gui/linux/tests/ShownWindowTesting.h"
#include "gui/src/WindowTexts.h"
#include "gui/wxutils/tests/WXTesting.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string programDir() { return fs::path(KN5_OEM_FILE).parent_path().string() + "/"; }

using Environment = ScopedEnvironment;

class TestController : public Application::GUIController {
public:
    explicit TestController(const std::string& oemFile)
        : GUIController(Application::ControllerSetup { oemFile, programDir() })
    {
        Application::programController = this;
        initialize();
    }
    ~TestController() override { Application::programController = nullptr; }
};

// A button of a shown window as the test finds it.
struct ShownButton {
    int FId;
    wxString FLabel;
    wxRect FScreen;
};

// What the window looked like once its modal loop ran.
struct Shown {
    std::vector<ShownButton> FButtons;
    wxWindowID FFocus = wxID_NONE;
    wxRect FText;
    wxString FTitle;
};

class MessageWindowTest : public WXTesting::WXTest {
protected:
    ScratchFolder FScratch;
    Environment FHome { "HOME", FScratch / "home" };
    Environment FConfig { "XDG_CONFIG_HOME", FScratch / "config" };
    Environment FData { "XDG_DATA_HOME", FScratch / "data" };
    Environment FRuntime { "XDG_RUNTIME_DIR", FScratch / "run" };

    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(FScratch / "run");
        // Private, or the single-instance check falls back to the folder all the user's programs share.
        fs::permissions(FScratch / "run", fs::perms::owner_all, fs::perm_options::replace);
        std::string missing;
        FHaveXdotool = WXTesting::havePrograms({ "xdotool" }, missing);
    }

    // Runs the window; once its loop runs, notes what it shows and hands that to act, which
    // starts the driver (or ends the window itself).
    int show(const wxString& text, long style, Shown& shown,
        const std::function<void(MessageWindow&, const Shown&)>& act)
    {
        MessageWindow window(nullptr, wxID_ANY, "MessageWindow", wxPoint(0, 0), wxSize(400, 300));
        FDriver.setWindow(&window);
        FDriver.FFailed = false;
        window.Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_ESCAPE)
                FDriver.keySeen();
            event.Skip();
        });
        window.CallAfter([&] {
            // The window is mapped by now on a server without a window manager; wait for the
            // toolkit to have drawn it before the driver's first look.
            WXTesting::pumpUntil([&] { return window.IsShownOnScreen(); });
            for (const auto& [id, result] : window.buttonResults()) {
                wxWindow* button = window.FindWindow(id);
                shown.FButtons.push_back({ id, button ? button->GetLabel() : wxString(),
                    button ? button->GetScreenRect() : wxRect() });
            }
            wxWindow* focus = wxWindow::FindFocus();
            shown.FFocus = focus ? focus->GetId() : wxID_NONE;
            shown.FText = window.text()->GetScreenRect();
            shown.FTitle = window.GetTitle();
            act(window, shown);
        });
        const int result = window.run(text, "Caption of the test", style);
        FDriver.join();
        FDriver.setWindow(nullptr);
        EXPECT_FALSE(FDriver.FFailed) << "an xdotool step failed";
        return result;
    }

    bool FHaveXdotool = false;
    Driver FDriver;
};

} // namespace

// Lines at spaces where they fit, inside a word only where the word alone is wider than a line,
// with every character kept; measured as ten pixels a character.
TEST(MessageWindowWrap, BreaksAtSpacesAndInsideWordsWiderThanALine)
{
    const auto widthOf = [](const wxString& line) { return int(line.length()) * 10; };
    const struct {
        const char* FText;
        int FWidth;
        const char* FWrapped;
    } cases[] = {
        { "aaa bbb ccc", 70, "aaa bbb\nccc" },
        { "aaa bbb ccc", 1000, "aaa bbb ccc" },
        { "0123456789ABCDEFGHIJ", 80, "01234567\n89ABCDEF\nGHIJ" },
        { "serial 0123456789AB, 1.0 MB", 80, "serial\n01234567\n89AB,\n1.0 MB" },
        { "at /media/user/xxxxxxxxxx/x", 100, "at\n/media/use\nr/xxxxxxxx\nxx/x" },
        { "one\n\ntwo  spaces\n", 1000, "one\n\ntwo  spaces\n" },
        { "abc", 5, "a\nb\nc" },
        { "", 50, "" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(MessageWindow::wrapped(wxString::FromUTF8(test.FText), test.FWidth, widthOf).utf8_string(),
            test.FWrapped)
            << test.FText << " at " << test.FWidth;
}

TEST_F(MessageWindowTest, WindowBeforeRun)
{
    TestController controller("KN5.OEM");
    const wxClassInfo* info = wxClassInfo::FindClass("MessageWindow");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsKindOf(wxCLASSINFO(wxDialog)));
    std::unique_ptr<wxObject> made(info->CreateObject());
    auto* empty = dynamic_cast<MessageWindow*>(made.get());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), nullptr);
    EXPECT_TRUE(empty->buttonResults().empty());

    MessageWindow window(nullptr, 77, "MessageWindow", wxPoint(0, 0), wxSize(400, 300), wxRESIZE_BORDER);
    EXPECT_EQ(window.GetId(), 10034);
    EXPECT_EQ(window.GetName(), "dialog");
    EXPECT_TRUE(window.HasFlag(wxCAPTION));
    EXPECT_TRUE(window.HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(window.HasFlag(wxRESIZE_BORDER)) << "the style argument is not used";
    EXPECT_TRUE(window.HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    ASSERT_NE(window.text(), nullptr);
    EXPECT_EQ(window.text()->GetId(), wxID_STATIC);
    EXPECT_EQ(window.text()->GetName(), "staticText");
    EXPECT_TRUE(window.buttonResults().empty());
}

// Per style: the buttons in the order Yes, No, OK, Cancel from id 30000, left to right, their
// labels, the focus, and the code after the press.
TEST_F(MessageWindowTest, ButtonsAndTheCodeOfThePress)
{
    if (!FHaveXdotool)
        GTEST_SKIP() << "xdotool is not installed";
    const struct {
        const char* FName;
        long FStyle;
        std::vector<wxString> FLabels;
        std::vector<int> FResults;
        int FPress; // index of the button clicked; -1: the space key on the focused one
        int FFocus; // index of the focused button, -1 when not checked
        int FExpected;
    } cases[] = {
        { "yes no, click No", wxYES | wxNO, { "Yes", "No" }, { 2, 8 }, 1, -1, 8 },
        { "ok cancel, click Cancel", wxOK | wxCANCEL, { "OK", "Cancel" }, { 4, 16 }, 1, -1, 16 },
        { "cancel yes, click Yes", wxCANCEL | wxYES, { "Yes", "Cancel" }, { 2, 16 }, 0, -1, 2 },
        { "all four, click OK", wxYES | wxNO | wxOK | wxCANCEL, { "Yes", "No", "OK", "Cancel" },
            { 2, 8, 4, 16 }, 2, -1, 4 },
        { "no focused, space", wxYES | wxNO | wxNO_DEFAULT, { "Yes", "No" }, { 2, 8 }, -1, 1, 8 },
        { "no-default without No, click OK", wxOK | wxNO_DEFAULT, { "OK" }, { 4 }, 0, -1, 4 },
    };
    TestController controller("KN5.OEM");
    for (const auto& c : cases) {
        Shown shown;
        const int result = show("A question?", c.FStyle, shown, [&](MessageWindow&, const Shown& seen) {
            const wxPoint text = seen.FText.GetPosition() + wxPoint(2, 2);
            FDriver.start([seen, text, c](Driver& driver) {
                if (c.FPress >= 0 && size_t(c.FPress) < seen.FButtons.size()) {
                    const wxRect& button = seen.FButtons[size_t(c.FPress)].FScreen;
                    driver.run("mousemove "
                        + at(button.GetPosition() + wxPoint(button.width / 2, button.height / 2))
                        + " click 1");
                } else {
                    // No window manager: the window under the pointer has the keyboard.
                    driver.run("mousemove " + at(text) + " key space");
                }
            });
        });
        EXPECT_EQ(result, c.FExpected) << c.FName;
        ASSERT_EQ(shown.FButtons.size(), c.FLabels.size()) << c.FName;
        EXPECT_EQ(shown.FTitle, "Caption of the test") << c.FName;
        for (size_t i = 0; i < shown.FButtons.size(); ++i) {
            EXPECT_EQ(shown.FButtons[i].FId, 30000 + int(i)) << c.FName;
            EXPECT_EQ(shown.FButtons[i].FLabel, c.FLabels[i]) << c.FName;
            if (i > 0) {
                EXPECT_GT(shown.FButtons[i].FScreen.x, shown.FButtons[i - 1].FScreen.x)
                    << c.FName << ": left to right";
            }
        }
        if (c.FFocus >= 0) {
            EXPECT_EQ(shown.FFocus, 30000 + c.FFocus) << c.FName;
        }
    }
}

// Clicks queued before the loop turns (a double click, or Yes then No): the window ends once
// with the first button's code, and nothing asserts.
TEST_F(MessageWindowTest, OnlyTheFirstOfClicksQueuedTogetherAnswers)
{
    TestController controller("KN5.OEM");
    const struct {
        const char* FName;
        std::vector<int> FPresses; // indexes of the buttons clicked, in order
        int FExpected;
    } cases[] = {
        { "double click on Yes", { 0, 0 }, 2 },
        { "Yes, then No", { 0, 1 }, 2 },
        { "No, then Yes, then No", { 1, 0, 1 }, 8 },
    };
    for (const auto& c : cases) {
        Shown shown;
        const int result = show("A question?", wxYES | wxNO, shown, [&](MessageWindow& window, const Shown& seen) {
            for (const int press : c.FPresses) {
                wxWindow* button = window.FindWindow(seen.FButtons.at(size_t(press)).FId);
                ASSERT_NE(button, nullptr);
                wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                click.SetEventObject(button);
                button->GetEventHandler()->QueueEvent(click.Clone());
            }
        });
        EXPECT_EQ(result, c.FExpected) << c.FName;
    }
}

// Escape gives the answer that changes nothing: Cancel, else No, else OK where it is the only
// button; a text keeps its "&" and its lines. A window that Escape leaves open is ended with -1.
TEST_F(MessageWindowTest, EscapeGivesTheAnswerThatChangesNothing)
{
    if (!FHaveXdotool)
        GTEST_SKIP() << "xdotool is not installed";
    TestController controller("KN5.OEM");
    const struct {
        long FStyle;
        int FExpected;
    } cases[] = {
        { wxYES | wxNO, wxNO },
        { wxYES | wxNO | wxNO_DEFAULT, wxNO },
        { wxOK | wxCANCEL, wxCANCEL },
        { wxYES | wxNO | wxCANCEL, wxCANCEL },
        { wxOK, wxOK },
    };
    const wxString text = "Save & quit?\nA second, longer line of the message";
    for (const auto& c : cases) {
        Shown shown;
        std::atomic<bool> escapeSeen = false;
        wxString shownText;
        int lines = 0;
        const int result = show(text, c.FStyle, shown, [&](MessageWindow& window, const Shown& seen) {
            shownText = window.text()->GetLabelText();
            wxSize single = window.text()->GetTextExtent("Save");
            lines = window.text()->GetSize().y / std::max(1, single.y);
            const wxPoint over = seen.FText.GetPosition() + wxPoint(2, 2);
            FDriver.start([&escapeSeen, &window, over](Driver& driver) {
                driver.run("mousemove " + at(over) + " key Escape");
                escapeSeen = driver.waitForKey();
                // Queued after the key's own handling, which ended the loop where it answers.
                window.CallAfter([&window] {
                    if (window.IsModal())
                        window.EndModal(-1);
                });
            });
        });
        EXPECT_TRUE(escapeSeen) << "the window never saw the Escape key";
        EXPECT_EQ(result, c.FExpected) << "style " << c.FStyle;
        EXPECT_EQ(shownText, text) << "no mnemonic is taken from the text";
        EXPECT_EQ(lines, 2);
    }
}

// The diagnostics program's controller gives the same ids and codes.
TEST_F(MessageWindowTest, TheDiagnosticsProgramGetsTheSameCodes)
{
    if (!FHaveXdotool)
        GTEST_SKIP() << "xdotool is not installed";
    TestController controller("TSL.OEM");
    Shown shown;
    const int result = show("Go on?", wxOK | wxCANCEL, shown, [&](MessageWindow&, const Shown& seen) {
        const wxRect ok = seen.FButtons.at(0).FScreen;
        FDriver.start([ok](Driver& driver) {
            driver.run(
                "mousemove " + at(ok.GetPosition() + wxPoint(ok.width / 2, ok.height / 2)) + " click 1");
        });
    });
    EXPECT_EQ(result, 4);
    ASSERT_EQ(shown.FButtons.size(), 2u);
    EXPECT_EQ(shown.FButtons[0].FId, 30000);
    EXPECT_EQ(shown.FButtons[1].FLabel, "Cancel");
}

// Without any of the four flags the window has no button; the window manager's close request
// (openbox, Alt+F4) ends it with wxID_CANCEL.
TEST_F(MessageWindowTest, NoButtonsAndTheWindowManagersClose)
{
    TestController controller("KN5.OEM");
    std::string missing;
    const bool canClose = FHaveXdotool && WXTesting::havePrograms({ "openbox", "xprop" }, missing);
    pid_t openbox = -1;
    if (canClose) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char arg0[] = "openbox";
        char noSession[] = "--sm-disable";
        char* argv[] = { arg0, noSession, nullptr };
        ASSERT_EQ(posix_spawnp(&openbox, "openbox", &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // Openbox announces itself on the root window once it manages the screen.
        ASSERT_TRUE(WXTesting::pollUntil(
            [] {
                return WXTesting::runQuietly("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'");
            },
            30))
            << "openbox did not start";
        // Announced is not yet managing: a window is shown once openbox has framed a first one.
        auto* probe = new wxFrame(nullptr, wxID_ANY, "Openbox probe", wxPoint(0, 0), wxSize(100, 60));
        probe->Show();
        const bool framed = WXTesting::pumpUntil(
            [] { return WXTesting::runQuietly("xprop -root _NET_CLIENT_LIST | grep -q '0x'"); }, 30);
        probe->Destroy();
        WXTesting::pump();
        ASSERT_TRUE(framed) << "openbox frames no window";
    }

    Shown shown;
    const int result = show("Nothing to press", 0, shown, [&](MessageWindow& window, const Shown&) {
        if (!canClose) {
            window.EndModal(12345);
            return;
        }
        FDriver.start([](Driver& driver) {
            // Two runs: a key chained after a search would go to the found window as a sent
            // event, which neither openbox nor GTK takes.
            if (driver.run("search --sync --onlyvisible --name 'Caption of the test' windowactivate --sync"))
                driver.run("key alt+F4");
        });
    });
    EXPECT_TRUE(shown.FButtons.empty());
    if (openbox > 0) {
        kill(openbox, SIGTERM);
        waitpid(openbox, nullptr, 0);
    }
    if (!canClose)
        GTEST_SKIP() << missing << " is not installed (package "
                     << (missing == "xprop" ? "x11-utils" : missing) << "): the close request is not tested";
    EXPECT_EQ(result, 5101);
}

namespace {

class MessageWindowPlaceTest : public MessageWindowTest, public testing::WithParamInterface<bool> { };

} // namespace

// The program's messages as its controller shows them (created at 0,0 with 400x300 on the main
// window), each shown twice in one session: every button as large as its label, the whole text
// inside the window, the window centred on its parent and on the screen, with and without a
// window manager; without one, the title shown inside the window. At 1024x768 here and at
// 1280x1024 in a run of this test program on a screen of that size.
TEST_P(MessageWindowPlaceTest, EveryMessageIsWholeAndCentredOnItsParentEveryTime)
{
    const char* size = std::getenv("KN_TEST_SCREEN");
    if (const std::string log = FScratch / "large-screen.txt"; !size)
        EXPECT_TRUE(AppGUITesting::passesOnALargeScreen(log))
            << "the run at 1280x1024 failed:\n"
            << ShownWindowTesting::commandOutput("cat '" + log + "'");
    std::unique_ptr<AppGUITesting::WindowManager> manager;
    if (const std::string reason = AppGUITesting::startWindowManager(GetParam(), manager); !reason.empty())
        GTEST_SKIP() << reason;
    TestController controller("KN5.OEM");
    auto* main = new wxFrame(nullptr, wxID_ANY, "Main window of the messages", wxPoint(40, 30), wxSize(760, 560));
    main->Show();
    ShownWindowTesting::ServerPlace place;
    ASSERT_TRUE(ShownWindowTesting::settledPlace(*main, place)) << "the main window is not shown: the server shows " << ShownWindowTesting::describe(place.FClient) << ", the toolkit lays out " << ShownWindowTesting::describe(wxRect(main->GetClientSize()));
    const struct {
        const char* FText;
        long FStyle;
    } messages[] = {
        { "PageScan.DiscardResultsMessage", wxYES_NO },
        { "PageSave.MessageOutOfSpace", wxYES_NO },
        { "PageSave.MessageConfirmCancel", wxYES_NO | wxNO_DEFAULT },
        { "MainWindow.NoIMAPI2Message", wxOK | wxCANCEL },
        { "PageDevice.OpenFileFailedMessage", wxOK },
    };
    for (int round = 1; round <= 2; ++round) {
        for (const auto& message : messages) {
            wxString text = GUI::translated(message.FText);
            if (text.empty() || text == message.FText)
                text = "A message of a few words, then a question at its end: do you want to go back?";
            const std::string shot = std::string(message.FText) + "-" + std::to_string(round) + "-" + (size ? size : "1024x768");
            auto* window = new MessageWindow(main, MessageWindow::WindowId, "MessageWindow", wxPoint(0, 0), wxSize(400, 300));
            const wxString caption = "Message " + std::to_string(round);
            window->CallAfter([&, window] {
                EXPECT_TRUE(ShownWindowTesting::whole(*window, shot));
                // Without a window manager no title bar shows the title: the window does.
                const wxWindow* title = window->FindWindow(MessageWindow::TitleId);
                if (GetParam())
                    EXPECT_TRUE(!title || !title->IsShown()) << shot;
                else
                    EXPECT_TRUE(title && title->IsShownOnScreen() && title->GetLabel() == caption
                        && window->GetScreenRect().Contains(title->GetScreenRect()))
                        << shot;
                window->EndModal(wxID_ABORT);
            });
            EXPECT_EQ(window->run(text, caption, message.FStyle), wxID_ABORT);
            window->Destroy();
            WXTesting::pump();
        }
    }
    main->Destroy();
    WXTesting::pump();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, MessageWindowPlaceTest, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "WithoutWindowManager"; });
