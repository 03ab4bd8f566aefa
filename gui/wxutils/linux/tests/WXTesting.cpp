#include "gui/wxutils/tests/WXTesting.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
            char geometry[] = "1024x768x24";
            char noListen[] = "-nolisten";
            char tcp[] = "tcp";
            char* argv[] = { arg0, displayFd, fd3, screen, screen0, geometry, noListen, tcp, nullptr };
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
            wxTheApp->CallOnInit();
            wxInitAllImageHandlers();
            // The default GUI target opens message boxes, which would hang a test.
            delete wxLog::SetActiveTarget(new wxLogStderr);
            FReady = true;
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

} // namespace WXTesting
