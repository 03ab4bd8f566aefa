/*
 * Gives window tests a controller, changed OEM copies, screen probes and an openbox that lives as
 * long as its object. Shell commands and X tools do much of the outside work, and helpers parse
 * what they print. For a window manager, startWindowManager checks the programs, builds the
 * object, whose constructor starts openbox, and waits in ready(). The destructor ends openbox and
 * then waits for the server and the toolkit to let go of it, so that the next test can begin on a
 * free screen.
 */
#include "gui/appgui/linux/tests/GUIControllerFixture.h"

#include "application/src/OEM/File.h"
#include "foundation/src/Files/File.h"
#include "gui/wxutils/linux/src/GTKLook.h"
#include "gui/wxutils/tests/WXTesting.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/log.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace AppGUITesting {

// Ends in '/' because file names are appended to it directly.
std::string programDir() { return fs::path(KN5_OEM_FILE).parent_path().string() + "/"; }

TestGUIController::TestGUIController(const std::string& base, const std::string& oemFileName)
    : GUIController(Application::ControllerSetup { oemFileName, base })
{
    // Set before initialize(), so that whatever looks the controller up through the global during
    // initialization finds this one.
    Application::programController = this;
    initialize();
}

// Clears the global whichever controller it names, so the lives of two of these must not overlap.
TestGUIController::~TestGUIController() { Application::programController = nullptr; }

void TestGUIController::processIdle() { ++FIdleCalls; }

void TickListener::controllerTick()
{
    ++FTicks;
    // The count is raised first, so the callback sees 1 on the first tick. Calling an empty
    // std::function would throw.
    if (FOnTick)
        FOnTick();
}

void GUIControllerTest::SetUp()
{
    WXTesting::WXTest::SetUp();
    // A runtime folder others may enter is not used for the instance marker.
    fs::create_directories(FScratch / "run");
    // Replacing sets exactly 0700, whatever the umask left on the new folder.
    fs::permissions(FScratch / "run", fs::perms::owner_all, fs::perm_options::replace);
}

void GUIControllerTest::TearDown()
{
    // SetActiveTarget hands back the previous target, which the caller then owns; deleting null
    // does nothing.
    if (wxTheApp)
        delete wxLog::SetActiveTarget(new wxLogStderr);
}

std::string GUIControllerTest::changedBase(
    const std::function<void(OEM::Group&)>& change, const std::string& program)
{
    const std::string base = FScratch / ("base" + program);
    fs::create_directories(base);
    // Throws when the link already exists, so a test can ask for each program's changed base only
    // once.
    fs::create_directory_symlink(fs::path(programDir()) / "lng", fs::path(base) / "lng");
    OEM::File oem;
    Files::File in(programDir() + program + ".OEM");
    EXPECT_TRUE(in.open(false));
    EXPECT_TRUE(oem.read(in));
    change(oem.root());
    Files::File out(base + "/" + program + ".OEM");
    EXPECT_TRUE(out.create(false));
    EXPECT_TRUE(oem.write(out));
    return base + "/";
}

void setBool(OEM::Group& root, const char* group, const char* name, bool value)
{
    // Removed first, so the result does not depend on what addValue does with a name already
    // there.
    root.group(group).removeValue(name);
    root.group(group).addValue(name, OEM::Variant(value));
}

// The redirection binds to the last command only: in "a; b" the output of a would still show.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool pumpUntil(const std::function<bool()>& condition) { return WXTesting::pumpUntil(condition); }

bool screenshot(wxImage& image, const std::function<bool(const wxImage&)>& ready)
{
    (void)WXTesting::screenUntil(ready, image);
    // Tells only that there is a picture: one on which the condition never held still gives true,
    // so tests check the image themselves.
    return image.IsOk();
}

wxColour pixel(const wxImage& image, int x, int y)
{
    // Points outside the picture give an invalid colour, as wxImage must not be asked for them.
    if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight())
        return wxColour();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

std::string commandOutput(const std::string& command)
{
    std::string output;
    // A pipe that cannot be opened gives the same empty text as a silent command, and the exit
    // status is dropped.
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        pclose(pipe);
    }
    return output;
}

bool serverRect(const std::string& title, wxRect& rect)
{
    return xwininfoRect(commandOutput("xwininfo -name '" + title + "'"), rect);
}

// Counts the lines it recognises and needs all four; a false result may leave rect partly filled.
// The space opening each format skips any indentation, so "  Width: 300" gives 300, while a
// "Relative upper-left X" line does not match.
bool xwininfoRect(const std::string& info, wxRect& rect)
{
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

namespace {

    /// openbox's settings as installed, with a rule that puts normal windows in the top left
    /// corner; empty when they cannot be read.
    std::string cornerSettings()
    {
        // A file that cannot be opened leaves the text empty, so neither marker below is found and
        // the result is empty too.
        std::ifstream in("/etc/xdg/openbox/rc.xml");
        std::ostringstream text;
        text << in.rdbuf();
        std::string settings = text.str();
        // Forced: the window is placed while it still has the few pixels it is mapped with.
        const std::string rule = "<application class=\"*\" type=\"normal\"><position force=\"yes\">"
                                 "<x>0</x><y>0</y></position></application>";
        // 14 is the length of "<applications>", so the rule lands just behind the opening tag.
        // Settings without that tag get a whole section before the closing one.
        if (const size_t at = settings.find("<applications>"); at != std::string::npos)
            settings.insert(at + 14, rule);
        else if (const size_t end = settings.rfind("</openbox_config>"); end != std::string::npos)
            settings.insert(end, "<applications>" + rule + "</applications>");
        else
            return std::string();
        return settings;
    }

    // Xlib's default error handler ends the process; this one counts instead. The count is a
    // global because the handler is given no pointer of ours.
    int HeldErrors = 0;
    int noteError(void*, void*)
    {
        ++HeldErrors;
        return 0;
    }

    /// Waits (a minute at most) until no client redirects the root window's children, which
    /// the server lets go of only once it has seen the manager's connection close; false when
    /// it did not. Xlib is in the process with the toolkit; its calls are looked up there.
    bool rootReleased()
    {
        using OpenDisplay = void* (*)(const char*);
        using CloseDisplay = int (*)(void*);
        using DefaultRoot = unsigned long (*)(void*);
        using SelectInput = int (*)(void*, unsigned long, long);
        using Sync = int (*)(void*, int);
        using ErrorHandler = int (*)(void*, void*);
        using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
        using ConnectionNumber = int (*)(void*);
        auto open = reinterpret_cast<OpenDisplay>(dlsym(RTLD_DEFAULT, "XOpenDisplay"));
        auto close = reinterpret_cast<CloseDisplay>(dlsym(RTLD_DEFAULT, "XCloseDisplay"));
        auto root = reinterpret_cast<DefaultRoot>(dlsym(RTLD_DEFAULT, "XDefaultRootWindow"));
        auto select = reinterpret_cast<SelectInput>(dlsym(RTLD_DEFAULT, "XSelectInput"));
        auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "XSync"));
        auto setHandler = reinterpret_cast<SetErrorHandler>(dlsym(RTLD_DEFAULT, "XSetErrorHandler"));
        auto connection = reinterpret_cast<ConnectionNumber>(dlsym(RTLD_DEFAULT, "XConnectionNumber"));
        // Without Xlib or a display there is nothing to wait for, which counts as released.
        if (!open || !close || !root || !select || !sync || !setHandler || !connection)
            return true;
        void* display = open(nullptr);
        if (!display)
            return true;
        constexpr long SubstructureRedirect = 1L << 20, SubstructureNotify = 1L << 19;
        // The manager's windows going tell that its end is being seen: each wakes the wait.
        const ErrorHandler before = setHandler(&noteError);
        HeldErrors = 0;
        select(display, root(display), SubstructureNotify);
        sync(display, 0);
        bool released = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!released && std::chrono::steady_clock::now() < deadline) {
            // Errors come back asynchronously: the count is cleared before the request and read
            // after XSync, which returns once the server has dealt with it. A count still at 0
            // means the redirection was granted.
            HeldErrors = 0;
            // Refused (BadAccess) while another client holds the redirection.
            select(display, root(display), SubstructureRedirect | SubstructureNotify);
            sync(display, 0);
            released = HeldErrors == 0;
            if (!released) {
                // Sleeps until the server sends something, 50 ms at most, then asks again.
                pollfd event { connection(display), POLLIN, 0 };
                (void)::poll(&event, 1, 50);
                // The 1 discards the queued events, so old ones do not pile up while the wait goes
                // on.
                sync(display, 1);
            }
        }
        // Success made this connection the holder of the redirection; it is given up here, or the
        // next manager would be refused.
        select(display, root(display), 0);
        sync(display, 0);
        close(display);
        // Put back only after the connection is closed, so that its late errors still reach the
        // counting handler.
        setHandler(before);
        return released;
    }

} // namespace

WindowManager::WindowManager(bool inCorner)
{
    FArguments = { "openbox", "--sm-disable" };
    if (inCorner) {
        char path[] = "/tmp/openbox-rc-XXXXXX";
        const int fd = mkstemp(path);
        const std::string settings = cornerSettings();
        if (fd >= 0) {
            // Kept even when the write fails, so that the destructor removes the file. Openbox
            // then runs with its usual settings.
            FSettings = path;
            const bool written = !settings.empty() && write(fd, settings.data(), settings.size()) == ssize_t(settings.size());
            close(fd);
            if (written)
                FArguments.insert(FArguments.end(), { "--config-file", FSettings });
        }
    }
    char messages[] = "/tmp/openbox-messages-XXXXXX";
    if (const int fd = mkstemp(messages); fd >= 0) {
        // Only the name is needed: start() opens the file anew for each openbox.
        close(fd);
        FMessages = messages;
    }
    // The manager announces itself in this root property; it must exist as an atom before
    // anybody can watch it (our connection keeps it while the test runs).
    run("xprop -root -f _NET_SUPPORTING_WM_CHECK 8s -set _NET_SUPPORTING_WM_CHECK ''");
    // The atom stays, the property goes. This must come before start(), or it could wipe the
    // manager's own announcement.
    run("xprop -root -remove _NET_SUPPORTING_WM_CHECK");
    start();
}

// Also called by ready() for another try; O_APPEND keeps the messages of earlier tries for
// failure().
void WindowManager::start()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its messages come on standard output (glib's), its warnings on standard error.
    posix_spawn_file_actions_addopen(
        &actions, 1, FMessages.empty() ? "/dev/null" : FMessages.c_str(), O_WRONLY | O_APPEND, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (std::string& argument : FArguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // -1 stands for no child. Code that signals must test FPid > 0 first, since kill() with -1
    // addresses every process it may signal.
    if (posix_spawnp(&FPid, "openbox", &actions, nullptr, argv.data(), environ) != 0)
        FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

WindowManager::~WindowManager()
{
    // The order matters: the process is reaped first, then the server is asked, then the toolkit
    // is pumped until it has noticed.
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        int status = 0;
        waitpid(FPid, &status, 0);
        // A test after this one that shows windows while the server still holds them for the
        // manager would wait for a placement that never comes.
        EXPECT_TRUE(rootReleased()) << "the ended window manager still holds the screen";
        // The toolkit keeps what it learnt of the manager until it has read of its going.
        EXPECT_TRUE(WXTesting::pumpUntil([] { return !WXUtils::Linux::windowManagerRunning(); }))
            << "the toolkit still sees the ended window manager";
    }
    if (!FSettings.empty())
        unlink(FSettings.c_str());
    if (!FMessages.empty())
        unlink(FMessages.c_str());
}

// Watches two things in turn: the output of a spying xprop, and, whenever that is quiet for 250
// ms, whether openbox has ended.
bool WindowManager::ready()
{
    if (FPid <= 0)
        return false;
    int fds[2];
    // Close-on-exec keeps both ends out of an openbox restarted below. The copy made for xprop's
    // standard output stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char xprop[] = "xprop", root[] = "-root", spy[] = "-spy", property[] = "_NET_SUPPORTING_WM_CHECK";
    char* argv[] = { xprop, root, spy, property, nullptr };
    pid_t watcher = -1;
    const bool started = posix_spawnp(&watcher, "xprop", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // With our writing end closed, read() returns 0 once xprop is gone.
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return false;
    }
    // xprop prints the property as it is now and at every change.
    std::string said;
    bool announced = false;
    int restarts = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!announced && std::chrono::steady_clock::now() < deadline) {
        pollfd watched { fds[0], POLLIN, 0 };
        if (poll(&watched, 1, 250) > 0) {
            char bytes[512];
            const ssize_t got = read(fds[0], bytes, sizeof bytes);
            if (got <= 0)
                break;
            said.append(bytes, size_t(got));
            // Searched in all the text so far, as the words may be split between two reads.
            announced = said.find("window id") != std::string::npos;
            continue;
        }
        int status = 0;
        if (waitpid(FPid, &status, WNOHANG) != FPid)
            continue;
        // Already reaped, so the destructor must neither signal nor wait for this number again.
        FPid = -1;
        FEnded = WIFEXITED(status) ? "openbox exited with " + std::to_string(WEXITSTATUS(status))
                                   : "openbox ended by signal " + std::to_string(WTERMSIG(status));
        // The first two ends find 0 and 1 and lead to a restart, the third finds 2 and gives up:
        // three runs in all.
        if (restarts++ == 2)
            break;
        start();
        if (FPid <= 0)
            break;
    }
    // With -spy xprop does not end by itself.
    kill(watcher, SIGTERM);
    int status = 0;
    waitpid(watcher, &status, 0);
    close(fds[0]);
    return announced;
}

std::string WindowManager::failure() const
{
    std::ifstream in(FMessages);
    std::ostringstream messages;
    messages << in.rdbuf();
    // A running openbox is reported as silent; otherwise the last recorded end counts, and without
    // one it never started.
    std::string text = FPid > 0 ? "openbox runs but did not announce itself in a minute"
                                : FEnded.empty() ? "openbox could not be started" : FEnded;
    if (!messages.str().empty())
        text += "; it said:\n" + messages.str();
    return text;
}

std::string startWindowManager(bool wanted, std::unique_ptr<WindowManager>& manager,
    std::initializer_list<const char*> programs, bool inCorner)
{
    std::string missing;
    if (!WXTesting::havePrograms(programs, missing))
        return missing + " is not installed";
    if (!wanted)
        return std::string();
    if (!WXTesting::havePrograms({ "openbox", "xprop" }, missing))
        return missing + " is not installed";
    // Stays set when openbox fails, so the caller's pointer still ends the process and removes its
    // files.
    manager = std::make_unique<WindowManager>(inCorner);
    if (manager->ready())
        return std::string();
    ADD_FAILURE() << "openbox did not take the screen: " << manager->failure();
    return "openbox did not take the screen";
}

bool passesOnALargeScreen(const std::string& log) { return passesOnScreen("1280x1024x24", log); }

// Builds a command like KN_TEST_SCREEN=800x600x24 '<program>' --gtest_filter='Suite.Test' with its
// output in the log. The same test body runs there, so it must not call this again in that run, or
// it would start itself without end.
bool passesOnScreen(const std::string& screen, const std::string& log)
{
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    const std::string command = "KN_TEST_SCREEN=" + screen + " '"
        + std::filesystem::read_symlink("/proc/self/exe").string() + "' --gtest_filter='"
        + tests.current_test_suite()->name() + "." + tests.current_test_info()->name() + "' >'" + log
        + "' 2>&1";
    // A test that skips itself also exits with 0 and so counts as passed.
    if (std::system(command.c_str()) == 0)
        return true;
    // A report shows the start of a long log: the failures go first, the toolkit's warnings out.
    std::ifstream in(log);
    std::string line, failures, rest;
    bool inFailure = false;
    while (std::getline(in, line)) {
        if (line.find("Gtk-WARNING") != std::string::npos || line.empty())
            continue;
        // A line with ": Failure" opens a block that takes in the detail lines after it, up to the
        // next line starting with "[", such as "[  FAILED  ]".
        if (line.find(": Failure") != std::string::npos)
            inFailure = true;
        else if (line.rfind("[", 0) == 0)
            inFailure = false;
        (inFailure ? failures : rest) += line + "\n";
    }
    // Everything kept is in memory by now, so the log can be truncated and written anew.
    in.close();
    std::ofstream(log) << failures << "\n" << rest;
    return false;
}

} // namespace AppGUITesting
