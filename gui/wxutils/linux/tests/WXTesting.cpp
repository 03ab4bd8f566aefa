#include "gui/wxutils/tests/WXTesting.h"

#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/init.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

// fontconfig keeps its caches for the life of the process; they are not ours to free. Only
// this test program carries the suppression.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace WXTesting {

namespace {
    class Toolkit : public testing::Environment {
    public:
        bool FTried = false;
        bool FReady = false;
        std::string FReason;
        pid_t FServer = -1;

        void start()
        {
            FTried = true;
            // Our own server even when the caller has a display: tests must not draw on a
            // user's screen, and two test programs must not share one.
            int pipeFds[2];
            if (pipe2(pipeFds, O_CLOEXEC) != 0) {
                FReason = std::string("pipe: ") + std::strerror(errno);
                return;
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // Xvfb writes the display number it took to fd 3 once it accepts clients.
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            char arg0[] = "Xvfb";
            char displayFd[] = "-displayfd";
            char fd3[] = "3";
            char screen[] = "-screen";
            char screen0[] = "0";
            // Another screen size for a run of a test program again (KN_TEST_SCREEN=1280x1024x24).
            std::string screenSize = "1024x768x24";
            if (const char* size = std::getenv("KN_TEST_SCREEN"); size && *size)
                screenSize = size;
            char* geometry = screenSize.data();
            char noListen[] = "-nolisten";
            char tcp[] = "tcp";
            // The server ends when its last client leaves, so that a test program that is
            // killed leaves no server behind; a run that sets resources before the toolkit
            // connects keeps it instead (it would lose them), and stops it itself.
            char terminate[] = "-terminate";
            char noReset[] = "-noreset";
            char* argv[] = { arg0, displayFd, fd3, screen, screen0, geometry, noListen, tcp,
                std::getenv("KN_TEST_XFT_DPI") ? noReset : terminate, nullptr };
            const int spawned = posix_spawnp(&FServer, "Xvfb", &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            close(pipeFds[1]);
            if (spawned != 0) {
                close(pipeFds[0]);
                FServer = -1;
                FReason = std::string("Xvfb cannot be started (") + std::strerror(spawned) + "); install the package xvfb";
                return;
            }
            std::string number;
            char c;
            while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
                number += c;
            close(pipeFds[0]);
            if (number.empty()) {
                FReason = "Xvfb exited without taking a display";
                stopServer();
                return;
            }
            setenv("DISPLAY", (":" + number).c_str(), 1);
            // A run at another font resolution: GTK reads Xft.dpi once, when it opens the
            // display, so the resource goes in before the toolkit starts.
            if (const char* dpi = std::getenv("KN_TEST_XFT_DPI")) {
                if (!setResource(std::string("Xft.dpi: ") + dpi + "\n")) {
                    FReason = "xrdb could not set Xft.dpi; install the package x11-xserver-utils";
                    stopServer();
                    return;
                }
            }
            // No session bus: keep GTK from looking for accessibility and settings services.
            setenv("NO_AT_BRIDGE", "1", 1);
            setenv("GSETTINGS_BACKEND", "memory", 1);

            static int argc = 1;
            static char name[] = "wxutils_tests";
            static char* args[] = { name, nullptr };
            wxApp::SetInstance(new wxApp);
            if (!wxEntryStart(argc, args)) {
                FReason = "the toolkit could not be initialised on the test display";
                stopServer();
                return;
            }
            // A failed toolkit assertion would open a dialog and hang the test: end it instead.
            wxSetAssertHandler([](const wxString& file, int line, const wxString& function, const wxString& condition,
                                   const wxString& message) {
                std::fprintf(stderr, "toolkit assertion failed: %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                    function.utf8_str().data(), condition.utf8_str().data(), message.utf8_str().data());
                std::abort();
            });
            wxTheApp->CallOnInit();
            wxInitAllImageHandlers();
            // The default GUI target opens message boxes, which would hang a test.
            delete wxLog::SetActiveTarget(new wxLogStderr);
            FReady = true;
        }

        bool setResource(const std::string& line)
        {
            char path[] = "/tmp/wxtesting-resource-XXXXXX";
            const int fd = mkstemp(path);
            if (fd < 0)
                return false;
            const bool written = write(fd, line.data(), line.size()) == ssize_t(line.size());
            close(fd);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 0, path, O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            char arg0[] = "xrdb";
            char merge[] = "-merge";
            char* argv[] = { arg0, merge, nullptr };
            pid_t child = -1;
            const int spawned = written ? posix_spawnp(&child, "xrdb", &actions, nullptr, argv, environ) : -1;
            posix_spawn_file_actions_destroy(&actions);
            int status = -1;
            if (spawned == 0)
                waitpid(child, &status, 0);
            unlink(path);
            return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }

        void stopServer()
        {
            if (FServer > 0) {
                kill(FServer, SIGTERM);
                int status = 0;
                waitpid(FServer, &status, 0);
                FServer = -1;
            }
        }

        void TearDown() override
        {
            if (FReady) {
                wxTheApp->OnExit();
                wxEntryCleanup();
                FReady = false;
            }
            stopServer();
        }
    };

    Toolkit* toolkit()
    {
        // Owned by GoogleTest once registered.
        static Toolkit* instance = static_cast<Toolkit*>(testing::AddGlobalTestEnvironment(new Toolkit));
        return instance;
    }

    // Registered before RUN_ALL_TESTS, so that its TearDown runs at the end of the program.
    [[maybe_unused]] const bool registered = (toolkit(), true);
} // namespace

bool ensureToolkit(std::string& reason)
{
    Toolkit& kit = *toolkit();
    if (!kit.FTried)
        kit.start();
    reason = kit.FReason;
    return kit.FReady;
}

void pump()
{
    if (!wxTheApp)
        return; // a skipped test's tear-down
    for (int round = 0; round < 100; ++round) {
        wxTheApp->ProcessPendingEvents();
        if (!wxTheApp->Yield(true) && !wxTheApp->HasPendingEvents())
            break;
    }
}

bool runQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool havePrograms(std::initializer_list<const char*> programs, std::string& missing)
{
    for (const char* program : programs) {
        if (!runQuietly(std::string("command -v ") + program)) {
            missing = program;
            return false;
        }
    }
    return true;
}

bool pumpUntil(const std::function<bool()>& condition, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        // Spinning would take the processor from the X server and the program under test,
        // which on a loaded two-core machine is what makes the wait run out.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool pollUntil(const std::function<bool()>& condition, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

namespace {

    // The screen read by this program from the server the toolkit shows on, where that is the
    // display the tests drive; not valid elsewhere or where the server refuses it. A program
    // started per look takes a second or more on a busy machine, and key walks look at every
    // stop. Read straight from the server: the toolkit's read of the root window answered black
    // under a window manager.
    wxImage screenInProcess()
    {
        using Getter = void* (*)();
        using Name = const char* (*)(void*);
        using ToX = Display* (*)(void*);
        using Trap = void (*)(void*);
        using TrapEnd = int (*)(void*);
        using GetImage = XImage* (*)(Display*, Window, int, int, unsigned, unsigned, unsigned long, int);
        using Root = Window (*)(Display*);
        static const auto display = reinterpret_cast<Getter>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
        static const auto displayName = reinterpret_cast<Name>(dlsym(RTLD_DEFAULT, "gdk_display_get_name"));
        static const auto toX = reinterpret_cast<ToX>(dlsym(RTLD_DEFAULT, "gdk_x11_display_get_xdisplay"));
        static const auto trap
            = reinterpret_cast<Trap>(dlsym(RTLD_DEFAULT, "gdk_x11_display_error_trap_push"));
        static const auto trapEnd
            = reinterpret_cast<TrapEnd>(dlsym(RTLD_DEFAULT, "gdk_x11_display_error_trap_pop"));
        static const auto getImage = reinterpret_cast<GetImage>(dlsym(RTLD_DEFAULT, "XGetImage"));
        static const auto rootOf = reinterpret_cast<Root>(dlsym(RTLD_DEFAULT, "XDefaultRootWindow"));
        if (!display || !displayName || !toX || !trap || !trapEnd || !getImage || !rootOf)
            return {};
        // A test may point DISPLAY at a server of its own: the toolkit does not show there.
        void* shown = display();
        const char* wanted = std::getenv("DISPLAY");
        const char* name = shown ? displayName(shown) : nullptr;
        if (!name || !wanted || std::strcmp(name, wanted) != 0)
            return {};
        Display* server = toX(shown);
        if (!server)
            return {};
        const wxSize size = wxGetDisplaySize();
        trap(shown);
        XImage* shot
            = getImage(server, rootOf(server), 0, 0, unsigned(size.x), unsigned(size.y), AllPlanes, ZPixmap);
        const bool failed = trapEnd(shown) != 0;
        if (!shot)
            return {};
        wxImage image;
        // True colour of 8 bits a channel, as the test servers have it; anything else goes by import.
        if (!failed && shot->bits_per_pixel == 32 && shot->red_mask == 0xff0000 && shot->green_mask == 0xff00
            && shot->blue_mask == 0xff && shot->width == size.x && shot->height == size.y) {
            image.Create(size, false);
            const bool lowFirst = shot->byte_order == LSBFirst;
            for (int y = 0; y < size.y; ++y) {
                const auto* in = reinterpret_cast<const unsigned char*>(shot->data)
                    + ptrdiff_t(y) * shot->bytes_per_line;
                unsigned char* out = image.GetData() + ptrdiff_t(y) * size.x * 3;
                for (int x = 0; x < size.x; ++x, in += 4, out += 3) {
                    out[0] = lowFirst ? in[2] : in[1];
                    out[1] = lowFirst ? in[1] : in[2];
                    out[2] = lowFirst ? in[0] : in[3];
                }
            }
        }
        XDestroyImage(shot);
        return image;
    }

} // namespace

wxImage screenshot()
{
    if (wxImage screen = screenInProcess(); screen.IsOk())
        return screen;
    const std::string shot = testing::TempDir() + "wxtesting_screen_" + std::to_string(getpid()) + ".png";
    wxImage screen;
    if (runQuietly("import -window root " + shot)) {
        wxLogNull quiet;
        screen.LoadFile(wxString::FromUTF8(shot), wxBITMAP_TYPE_PNG);
    }
    std::remove(shot.c_str());
    return screen;
}

bool screenUntil(const std::function<bool(const wxImage&)>& condition, wxImage& screen)
{
    // The server maps, exposes and paints on its own time, another program's windows too: shoot
    // until the condition holds. A shot read in this program takes milliseconds, so a count of
    // shots would bound nothing; the bound is only what a failure costs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pump();
        screen = screenshot();
        if (screen.IsOk() && condition(screen))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Shooting without a pause would take the processor from the server and the program
        // that paints.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

wxColour pixel(const wxImage& image, int x, int y)
{
    if (!image.IsOk() || x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight())
        return wxColour();
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

testing::AssertionResult near(const wxColour& actual, const wxColour& expected, int tolerance)
{
    if (actual.IsOk() && std::abs(actual.Red() - expected.Red()) <= tolerance
        && std::abs(actual.Green() - expected.Green()) <= tolerance
        && std::abs(actual.Blue() - expected.Blue()) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << testing::PrintToString(actual) << " is not within " << tolerance << " of "
                                       << testing::PrintToString(expected);
}

} // namespace WXTesting
