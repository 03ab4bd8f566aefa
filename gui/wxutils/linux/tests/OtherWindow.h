// Another program's window on the test display: xmessage at the top left corner, ended with
// the object. It takes the focus from a program under test.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace WXTesting {

class OtherWindow {
public:
    OtherWindow()
    {
        char program[] = "xmessage", geometry[] = "-geometry", place[] = "300x200+0+0", text[] = "other-window";
        char* argv[] = { program, geometry, place, text, nullptr };
        if (posix_spawnp(&FPid, "xmessage", nullptr, nullptr, argv, environ) != 0)
            FPid = -1;
    }
    ~OtherWindow()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            while (::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) { }
        }
    }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    /// Whether xmessage started; its window is then found by the name "xmessage".
    bool started() const { return FPid > 0; }

private:
    pid_t FPid = -1;
};

} // namespace WXTesting
