// The options window under the tests' Xvfb, driven by xdotool: the language list in byte
// order with country names, the rows each caller shows, the OK rule, a German choice that the
// caller's window shows after OK and not after Cancel (also without a settings file), a log
// file chosen in GTK's chooser that grows and survives a second OK, and the messages for a
// log file that cannot be opened or lies on the device being scanned; the window whole and
// centred on its parent every time, with and without a window manager.
#include "gui/src/WindowOptions.h"

#include "application/src/Configuration/ConfigNode.h"
#include "application/src/Translation/TranslationManager.h"
#include "foundation/src/Log/LogDispatcherFile.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/UTFConversion.h"
#include "gui/linux/tests/DialogDriver.h"
#include "gui/linux/tests/ShownWindowTesting.h"
#include "gui/linux/tests/WindowsTesting.h"
#include "gui/src/WindowTexts.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace WindowsTesting;
using AppGUITesting::commandOutput;
using AppGUITesting::TestGUIController;

namespace {

/// Whether the chooser is shown within a minute. xdotool's own wait ends at 10 s, which a
/// loaded machine can take, and at the first window that goes while it looks; the chooser's
/// modal loop would then wait for keys that never come.
bool chooserShown(const std::string& name)
{
    return WXTesting::pollUntil(
        [&] { return WXTesting::runQuietly("xdotool search --onlyvisible --name " + name); }, 60);
}

/// Whether the chooser has gone within the seconds.
bool chooserGone(const std::string& name, int seconds)
{
    return WXTesting::pollUntil(
        [&] { return !WXTesting::runQuietly("xdotool search --onlyvisible --name " + name); }, seconds);
}

/// The ids of the shown windows that a window manager would manage: no menus or completion
/// lists, which the chooser's name field opens while a name is typed.
std::vector<std::string> managedWindows()
{
    std::vector<std::string> ids;
    std::istringstream all(commandOutput("xdotool search --onlyvisible --name '' 2>/dev/null"));
    for (std::string id; std::getline(all, id);) {
        if (!id.empty()
            && commandOutput("xwininfo -id " + id + " 2>/dev/null").find("Override Redirect State: no")
                != std::string::npos)
            ids.push_back(id);
    }
    return ids;
}

/// Ends a chooser script that went wrong without leaving the test waiting: Escape to the
/// newest window while the chooser (or a question of its own over it) stays, then a failed
/// step that ends the dialog.
void abandonChooser(Driver& driver, const std::string& chooser, const std::string& why)
{
    WXTesting::pollUntil(
        [&] {
            if (!WXTesting::runQuietly("xdotool search --onlyvisible --name " + chooser))
                return true;
            const std::vector<std::string> ids = managedWindows();
            if (!ids.empty())
                WXTesting::runQuietly("timeout 5 xdotool windowfocus --sync " + ids.back());
            WXTesting::runQuietly("xdotool key Escape");
            return false;
        },
        30);
    driver.run("search --name no-such-window-" + why);
}

/// Clicks the options window's OK until the window has gone. The toolkit holds the window
/// insensitive until the chooser's loop has returned, a moment after the chooser is hidden,
/// and drops a click that comes in between.
void clickOKUntilTheOptionsGo(Driver& driver, const std::string& ok)
{
    const std::string options = "xdotool search --onlyvisible --name '^Options$'";
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (!driver.run("mousemove " + ok + " click 1"))
            return;
        if (WXTesting::pollUntil([&] { return !WXTesting::runQuietly(options); }, 10))
            return;
    }
    driver.run("search --name no-such-window-the-options-stayed");
}

// What the dialog showed once its loop ran.
struct Shown {
    std::vector<wxString> FEntries;
    int FSelection = wxNOT_FOUND;
    bool FLanguageRow = false;
    bool FDebugRows = false;
    bool FOKEnabled = false;
    wxString FFileShown;
    wxString FTitle;
};

Shown seen(WindowOptions& window)
{
    Shown shown;
    for (unsigned i = 0; i < window.choiceLanguage()->GetCount(); ++i)
        shown.FEntries.push_back(window.choiceLanguage()->GetString(i));
    shown.FSelection = window.choiceLanguage()->GetSelection();
    shown.FLanguageRow = window.choiceLanguage()->IsShownOnScreen();
    shown.FDebugRows
        = window.checkDebugLog()->IsShownOnScreen() && window.labelDebugLogFileValue()->IsShownOnScreen();
    shown.FOKEnabled = window.buttonOK()->IsEnabled();
    shown.FFileShown = window.labelDebugLogFileValue()->GetLabelText();
    shown.FTitle = window.GetTitle();
    return shown;
}

// xdotool from the GUI thread: the server queues the input, the dialog's loop takes it later.
void click(const wxWindow* window)
{
    EXPECT_TRUE(AppGUITesting::run("xdotool mousemove " + centreOf(window) + " click 1"));
}

size_t lineCount(const std::string& text)
{
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class WindowOptionsTest : public WindowsTest {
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

    // Runs the dialog; once it is on screen, act gets it on the GUI thread inside its loop.
    bool runOptions(
        bool showDebug, const std::function<void(WindowOptions&)>& act, wxWindow* parent = nullptr)
    {
        WindowOptions window(parent, wxID_ANY, "WindowOptions", wxDefaultPosition, wxSize(600, 200));
        if (FLogFileCheck)
            window.setLogFileCheck(FLogFileCheck);
        window.setMessageShow([this](const wxString& caption, const wxString& text) {
            FMessages.push_back(caption.utf8_string() + ": " + text.utf8_string());
        });
        FDriver.setWindow(&window);
        window.CallAfter([&] {
            if (!WXTesting::pumpUntil([&] { return window.IsShownOnScreen(); })) {
                ADD_FAILURE() << "the dialog did not come up";
                window.EndModal(-1);
                return;
            }
            runLoopFor(50); // mapped and drawn before the first click
            act(window);
        });
        const bool confirmed = window.run(showDebug);
        FDriver.join();
        FDriver.setWindow(nullptr);
        EXPECT_FALSE(FDriver.FFailed) << "an xdotool step failed";
        return confirmed;
    }

    Driver FDriver;
    WindowOptions::LogFileCheck FLogFileCheck;
    std::vector<std::string> FMessages;
};

} // namespace

// Entries in byte order of their IDs with the country names where given; the current one
// selected; the language row only with two translations or more, the debug rows only when
// asked for. Cancel changes nothing.
TEST_F(WindowOptionsTest, LanguagesAndRows)
{
    const struct {
        bool FTestTranslations;
        bool FShowDebug;
        std::vector<wxString> FEntries;
    } cases[] = {
        { true, false,
            { wxString::FromUTF8("[de] German (Germany) / Deutsch (Deutschland)"), "[en] English / English",
                "[en/gb] English (United Kingdom) / English (United Kingdom)" } },
        { true, true, {} },
        { false, true, { "[en] English / English" } },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(round);
        const std::string base
            = makeBase([](OEM::Group&) {}, c.FTestTranslations, "round" + std::to_string(round++));
        TestGUIController controller(base);
        ASSERT_EQ(controller.getTranslationManager()->currentLanguage(), "en");
        Shown shown;
        const bool confirmed = runOptions(c.FShowDebug, [&](WindowOptions& window) {
            shown = seen(window);
            window.checkDebugLog()->SetValue(true); // changed, but cancelled
            click(window.buttonCancel());
        });
        EXPECT_FALSE(confirmed);
        if (!c.FEntries.empty()) {
            EXPECT_EQ(shown.FEntries, c.FEntries);
        }
        ASSERT_NE(shown.FSelection, wxNOT_FOUND);
        EXPECT_EQ(shown.FEntries.at(size_t(shown.FSelection)), "[en] English / English");
        EXPECT_EQ(shown.FLanguageRow, shown.FEntries.size() >= 2);
        EXPECT_EQ(shown.FDebugRows, c.FShowDebug);
        EXPECT_EQ(shown.FTitle, "Options");
        EXPECT_TRUE(shown.FOKEnabled);
        EXPECT_FALSE(controller.isDebugLogEnabled()) << "Cancel applies nothing";
        EXPECT_EQ(controller.debugLogSink(), nullptr);
    }
}

// The log switched on without a file name keeps OK disabled until the switch is off again.
TEST_F(WindowOptionsTest, OKWaitsForALogFile)
{
    TestGUIController controller(makeBase([](OEM::Group&) {}, false));
    controller.getConfiguration()->node("DebugLogFile").setString("");
    std::vector<bool> okStates;
    std::vector<bool> browseStates;
    const bool confirmed = runOptions(true, [&](WindowOptions& window) {
        okStates.push_back(window.buttonOK()->IsEnabled());
        browseStates.push_back(window.buttonDebugLogFile()->IsEnabled());
        click(window.checkDebugLog());
        WXTesting::pumpUntil([&] { return window.checkDebugLog()->GetValue(); });
        okStates.push_back(window.buttonOK()->IsEnabled());
        browseStates.push_back(window.buttonDebugLogFile()->IsEnabled());
        click(window.checkDebugLog());
        WXTesting::pumpUntil([&] { return !window.checkDebugLog()->GetValue(); });
        okStates.push_back(window.buttonOK()->IsEnabled());
        click(window.buttonOK());
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(okStates, (std::vector<bool> { true, false, true }));
    EXPECT_EQ(browseStates, (std::vector<bool> { false, true }));
    EXPECT_FALSE(controller.isDebugLogEnabled());
}

// Clicks queued before the loop turns (a double click on OK, OK then Cancel, Cancel then OK):
// the window ends once, the caller gets the first answer, and nothing asserts.
TEST_F(WindowOptionsTest, OnlyTheFirstOfClicksQueuedTogetherAnswers)
{
    TestGUIController controller(makeBase([](OEM::Group&) {}, false));
    const struct {
        const char* FName;
        std::vector<bool> FOKs; // the buttons clicked, in order: OK or Cancel
    } cases[] = {
        { "double click on OK", { true, true } },
        { "OK, then Cancel", { true, false, false } },
        { "Cancel, then OK", { false, true, true } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FName);
        const bool confirmed = runOptions(false, [&](WindowOptions& window) {
            for (const bool ok : c.FOKs) {
                wxButton* button = ok ? window.buttonOK() : window.buttonCancel();
                wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                click.SetEventObject(button);
                button->GetEventHandler()->QueueEvent(click.Clone());
            }
        });
        EXPECT_EQ(confirmed, c.FOKs.front());
    }
}

// German chosen with the keyboard and confirmed: the caller re-applies its texts and the server
// shows the German title; Cancel keeps English. The same without a settings file.
TEST_F(WindowOptionsTest, GermanAfterOKReachesTheCallersWindow)
{
    const std::string base = makeBase([](OEM::Group&) {}, true);
    for (const bool stored : { true, false }) {
        SCOPED_TRACE(stored ? "with a settings file" : "without a settings file");
        // A file where the settings folder should be: no store can be made.
        const std::string config = FScratch / (stored ? "config" : "config-blocked");
        if (!stored)
            std::ofstream(config) << "in the way";
        const Environment configHome("XDG_CONFIG_HOME", config);
        TestGUIController controller(base);
        ASSERT_EQ(controller.isConfigurationStored(), stored);
        // Stands in for the main window: its title and a page text come from the translations.
        auto* frame = new wxFrame(
            nullptr, wxID_ANY, GUI::translated("WindowAbout.Title"), wxPoint(0, 0), wxSize(300, 200));
        auto* pageText = new wxStaticText(frame, wxID_ANY, GUI::translated("WindowAbout.AboutTitle"));
        frame->Show();
        ASSERT_TRUE(WXTesting::pumpUntil([] { return xWindowOf("About KN5") != 0; }));

        for (const bool confirm : { false, true }) {
            const bool confirmed = runOptions(
                false,
                [&](WindowOptions& window) {
                    window.choiceLanguage()->SetFocus();
                    WXTesting::pumpUntil([&] { return window.choiceLanguage()->HasFocus(); });
                    // Without a window manager the window under the pointer has the keyboard.
                    EXPECT_TRUE(AppGUITesting::run(
                        "xdotool mousemove " + centreOf(window.choiceLanguage()) + " key Home"));
                    EXPECT_TRUE(
                        WXTesting::pumpUntil([&] { return window.choiceLanguage()->GetSelection() == 0; }));
                    EXPECT_EQ(window.GetTitle(), "Options") << "a choice changes no text before OK";
                    click(confirm ? window.buttonOK() : window.buttonCancel());
                },
                frame);
            EXPECT_EQ(confirmed, confirm);
            if (confirmed) {
                // What the main window does after OK.
                frame->SetTitle(GUI::translated("WindowAbout.Title"));
                pageText->SetLabel(GUI::translated("WindowAbout.AboutTitle"));
            }
            EXPECT_EQ(controller.getTranslationManager()->currentLanguage(), confirm ? "de" : "en");
        }
        unsigned long german = 0;
        ASSERT_TRUE(WXTesting::pumpUntil([&] { return (german = xWindowOf("Über KN5")) != 0; }))
            << "the server shows no window titled in German";
        EXPECT_NE(commandOutput("xprop -id " + std::to_string(german) + " WM_NAME").find("Über KN5"),
            std::string::npos);
        EXPECT_EQ(pageText->GetLabel(), wxString::FromUTF8("Rettung von Fotos und Dateien"));
        const Configuration::ConfigValue* language = controller.getConfiguration()->findNode("Language");
        ASSERT_NE(language, nullptr);
        EXPECT_EQ(language->getString(), "de");
        frame->Destroy();
        WXTesting::pump();
    }
}

// A log file typed into GTK's chooser: after OK the log exists and grows; a second OK with
// nothing changed keeps every line written before.
TEST_F(WindowOptionsTest, LogFileFromTheChooserIsKeptByASecondOK)
{
    TestGUIController controller(makeBase([](OEM::Group&) {}, false));
    // The chooser opens in the folder of the present log file, the home folder: the name alone
    // is typed, so that the field's completion of folder names has nothing to complete.
    const std::string logPath = FScratch / "home/chosen.log";
    const bool confirmed = runOptions(true, [&](WindowOptions& window) {
        click(window.checkDebugLog());
        WXTesting::pumpUntil([&] { return window.buttonDebugLogFile()->IsEnabled(); });
        const std::string ok = centreOf(window.buttonOK());
        FDriver.start([ok](Driver& driver) {
            const std::string chooser = "'^Choose the debug log file$'";
            if (!chooserShown(chooser))
                return abandonChooser(driver, chooser, "the-chooser-never-came");
            // The name field has the keyboard: the typed name replaces the proposed one.
            if (!driver.run("search --onlyvisible --name " + chooser + " windowfocus --sync %1")
                || !driver.run("key ctrl+a type chosen.log") || !driver.run("key Return"))
                return abandonChooser(driver, chooser, "a-step-failed");
            if (!chooserGone(chooser, 60))
                return abandonChooser(driver, chooser, "the-chooser-stayed");
            clickOKUntilTheOptionsGo(driver, ok);
        });
        click(window.buttonDebugLogFile());
    });
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(controller.isDebugLogEnabled());
    EXPECT_EQ(controller.getDebugLogFileName(), logPath);
    ASSERT_TRUE(fs::is_regular_file(logPath));
    LOG_WARNING_GLOBAL() << "first line after the options";
    // The log keeps its lines for up to a second: what the file holds is read after a flush.
    controller.debugLogSink()->flush();
    const std::string first = fileText(logPath);
    EXPECT_NE(first.find("first line after the options"), std::string::npos);

    EXPECT_TRUE(runOptions(true, [&](WindowOptions& window) {
        EXPECT_EQ(window.labelDebugLogFileValue()->GetLabelText(), wxString::FromUTF8(logPath));
        click(window.buttonOK());
    }));
    LOG_WARNING_GLOBAL() << "second line after the options";
    controller.debugLogSink()->flush();
    const std::string second = fileText(logPath);
    EXPECT_EQ(firstLine(second), firstLine(first));
    EXPECT_EQ(second.rfind(first, 0), 0u) << "every earlier line is kept";
    EXPECT_GT(lineCount(second), lineCount(first));
    EXPECT_TRUE(FMessages.empty());
}

// An existing file chosen in the chooser asks whether to replace it; replaced, it holds the
// new log only.
TEST_F(WindowOptionsTest, ChosenExistingFileIsReplacedAfterTheQuestion)
{
    TestGUIController controller(makeBase([](OEM::Group&) {}, false));
    const std::string logPath = FScratch / "home/old.log";
    std::ofstream(logPath) << "a line of another program\n";
    std::atomic<bool> asked = false;
    const bool confirmed = runOptions(true, [&](WindowOptions& window) {
        click(window.checkDebugLog());
        WXTesting::pumpUntil([&] { return window.buttonDebugLogFile()->IsEnabled(); });
        const std::string ok = centreOf(window.buttonOK());
        FDriver.start([ok, &asked](Driver& driver) {
            const std::string chooser = "'^Choose the debug log file$'";
            if (!chooserShown(chooser))
                return abandonChooser(driver, chooser, "the-chooser-never-came");
            const std::vector<std::string> before = managedWindows();
            if (!driver.run("search --onlyvisible --name " + chooser + " windowfocus --sync %1")
                || !driver.run("key ctrl+a type old.log") || !driver.run("key Return"))
                return abandonChooser(driver, chooser, "a-step-failed");
            // The question is a window of its own over the chooser.
            std::string question;
            WXTesting::pollUntil(
                [&] {
                    for (const std::string& id : managedWindows())
                        if (std::find(before.begin(), before.end(), id) == before.end())
                            question = id;
                    return !question.empty();
                },
                60);
            // Asked: a new window while the chooser stays open (without a question it closes).
            asked = !question.empty()
                && WXTesting::runQuietly("xdotool search --onlyvisible --name " + chooser);
            if (!asked || !driver.run("windowfocus --sync " + question + " key Return"))
                return abandonChooser(driver, chooser, "no-question-answered");
            if (!chooserGone(chooser, 60))
                return abandonChooser(driver, chooser, "the-chooser-stayed");
            clickOKUntilTheOptionsGo(driver, ok);
        });
        click(window.buttonDebugLogFile());
    });
    EXPECT_TRUE(asked) << "no question before replacing the file";
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(controller.getDebugLogFileName(), logPath);
    LOG_WARNING_GLOBAL() << "a line of the new log";
    controller.debugLogSink()->flush();
    const std::string text = fileText(logPath);
    EXPECT_EQ(text.find("a line of another program"), std::string::npos) << text;
    EXPECT_NE(text.find("a line of the new log"), std::string::npos) << text;
}

// A folder, or a file in a folder that cannot take it, gives the message with the result's
// text; a file on the device being scanned is refused and the dialog stays until the log is
// off.
TEST_F(WindowOptionsTest, LogFilesThatCannotTakeTheLog)
{
    TestGUIController controller(makeBase([](OEM::Group&) {}, false));
    const std::string locked = FScratch / "locked";
    fs::create_directories(locked);
    // Root passes by the rights of a folder; an immutable one stops it too.
    const bool root = geteuid() == 0;
    const bool lockable = root
        ? AppGUITesting::run("chattr +i '" + locked + "'")
        : (fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace),
            true);
    struct Case {
        std::string FPath;
        const char* FResult;
    };
    std::vector<Case> cases { { FScratch / "home", nullptr } };
    if (lockable)
        cases.push_back({ locked + "/debug.log", "resAccessDenied" });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FPath);
        FMessages.clear();
        controller.getConfiguration()->node("DebugLogFile").setString(c.FPath);
        EXPECT_TRUE(runOptions(true, [&](WindowOptions& window) {
            click(window.checkDebugLog());
            WXTesting::pumpUntil([&] { return window.checkDebugLog()->GetValue(); });
            click(window.buttonOK());
        }));
        ASSERT_EQ(FMessages.size(), 1u);
        EXPECT_EQ(
            FMessages[0].rfind("Debug log not opened: The debug log " + c.FPath + " could not be opened.", 0),
            0u)
            << FMessages[0];
        // The result in words, never its code name.
        EXPECT_FALSE(std::regex_search(FMessages[0], std::regex("res[A-Z]"))) << FMessages[0];
        if (c.FResult) {
            const std::string said = Utils::toUTF8(
                controller.translate(std::string("ResultCode.") + c.FResult, Translation::VariableSet()));
            EXPECT_NE(FMessages[0].find(said), std::string::npos) << FMessages[0];
        } else {
            EXPECT_GT(FMessages[0].size(),
                std::string("Debug log not opened: The debug log " + c.FPath + " could not be opened. ").size())
                << FMessages[0];
        }
        Application::Controller::setDebugLogEnabled(false);
    }
    if (root && lockable)
        AppGUITesting::run("chattr -i '" + locked + "'");
    else
        fs::permissions(locked, fs::perms::owner_all, fs::perm_options::replace);

    // The scanned device holds everything below "scanned".
    const std::string scanned = FScratch / "scanned";
    FLogFileCheck = [scanned](const std::string& path) { return path.rfind(scanned + "/", 0) == 0; };
    controller.getConfiguration()->node("DebugLogFile").setString(scanned + "/debug.log");
    FMessages.clear();
    bool stayed = false;
    EXPECT_TRUE(runOptions(true, [&](WindowOptions& window) {
        click(window.checkDebugLog());
        WXTesting::pumpUntil([&] { return window.checkDebugLog()->GetValue(); });
        click(window.buttonOK());
        WXTesting::pumpUntil([&] { return !FMessages.empty(); });
        stayed = window.IsShown();
        click(window.checkDebugLog());
        WXTesting::pumpUntil([&] { return !window.checkDebugLog()->GetValue(); });
        click(window.buttonOK());
    }));
    EXPECT_TRUE(stayed);
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_NE(FMessages[0].find(
                  "Debug log on the scanned device: The file " + scanned + "/debug.log lies on the device"),
        std::string::npos)
        << FMessages[0];
    EXPECT_FALSE(controller.isDebugLogEnabled());
    EXPECT_FALSE(fs::exists(scanned));
}

namespace {

class WindowOptionsPlaceTest : public WindowOptionsTest, public testing::WithParamInterface<bool> { };

} // namespace

// Opened four times in one session, with and without the debug rows: OK and Cancel as large as
// their labels, every text whole inside the window, the window centred on its parent, with and
// without a window manager. At 1024x768 here and at 1280x1024 in a run of this test program on
// a screen of that size.
TEST_P(WindowOptionsPlaceTest, WholeAndCentredOnItsParentEveryTime)
{
    const char* size = std::getenv("KN_TEST_SCREEN");
    if (const std::string log = FScratch / "large-screen.txt"; !size)
        EXPECT_TRUE(AppGUITesting::passesOnALargeScreen(log)) << "the run at 1280x1024 failed:\n"
                                                              << fileText(log);
    std::unique_ptr<AppGUITesting::WindowManager> manager;
    if (const std::string reason = AppGUITesting::startWindowManager(GetParam(), manager, { "xwininfo" });
        !reason.empty())
        GTEST_SKIP() << reason;
    TestGUIController controller(makeBase([](OEM::Group&) {}, true));
    auto* main = new wxFrame(nullptr, wxID_ANY, "Main window of the options", wxPoint(60, 40), wxSize(720, 520));
    main->Show();
    ShownWindowTesting::ServerPlace place;
    ASSERT_TRUE(ShownWindowTesting::settledPlace(*main, place)) << "the main window is not shown: the server shows " << ShownWindowTesting::describe(place.FClient) << ", the toolkit lays out " << ShownWindowTesting::describe(wxRect(main->GetClientSize()));
    for (int round = 1; round <= 4; ++round) {
        const bool debug = round % 2 == 0;
        runOptions(debug, [&](WindowOptions& window) {
            EXPECT_TRUE(ShownWindowTesting::whole(window, "options-" + std::to_string(round) + "-" + (size ? size : "1024x768")));
            window.EndModal(wxID_CANCEL);
        }, main);
    }
    main->Destroy();
    WXTesting::pump();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowOptionsPlaceTest, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "UnderOpenbox" : "WithoutWindowManager"; });
