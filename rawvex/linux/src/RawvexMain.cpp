// rawvex: runs the camera-raw converter (dcraw, at the absolute path compiled in) as a child
// under a crash guard. The converter sees the same argument vector, program name included, and
// the inherited standard streams; rawvex itself never writes to standard output. Exit status:
// 0 when the converter ended (with any status of its own), 1 when it died by a signal or could
// not be started.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef RAWVEX_CONVERTER
#error "RAWVEX_CONVERTER must name the converter's absolute path"
#endif

namespace {

constexpr const char* ConverterPath = RAWVEX_CONVERTER;
constexpr int ForwardedSignals[] = { SIGTERM, SIGINT, SIGHUP };
constexpr int CrashStatus = 1;

// Read by the signal handler; 0 while there is no child that a signal may be passed to.
volatile sig_atomic_t childPid = 0;

void forwardSignal(int signal)
{
    const int savedErrno = errno;
    if (childPid > 0)
        ::kill(childPid, signal);
    errno = savedErrno;
}

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written > 0)
            done += size_t(written);
        else if (written < 0 && errno != EINTR)
            return;
    }
}

void reportFailure(const char* what, int error)
{
    writeAll(STDERR_FILENO,
        std::string("rawvex: ") + what + " " + ConverterPath + ": " + std::strerror(error) + "\n");
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void runConverter(char** argv, pid_t parent, int execErrorPipe)
{
    rlimit core {};
    if (::getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &core);
    }
    // Killing rawvex must not leave the converter working on a file that is being deleted.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(CrashStatus);

    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::execv(ConverterPath, argv);
    const int error = errno;
    ssize_t written;
    do
        written = ::write(execErrorPipe, &error, sizeof(error));
    while (written < 0 && errno == EINTR);
    ::_exit(127);
}

} // namespace

int main(int, char** argv)
{
    // Blocked until the handlers know the child, so that none of these signals is lost or ends
    // rawvex alone while the child is being started.
    sigset_t forwarded;
    sigemptyset(&forwarded);
    for (int signal : ForwardedSignals)
        sigaddset(&forwarded, signal);
    ::sigprocmask(SIG_BLOCK, &forwarded, nullptr);

    // Inherited SIGCHLD ignored would have the kernel reap the converter and its status be lost.
    ::signal(SIGCHLD, SIG_DFL);

    // Close-on-exec: it reaches end-of-file when the exec succeeds, or brings the exec's errno.
    int execErrorPipe[2];
    if (::pipe2(execErrorPipe, O_CLOEXEC) != 0) {
        reportFailure("cannot run", errno);
        return CrashStatus;
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        reportFailure("cannot run", errno);
        return CrashStatus;
    }
    if (child == 0) {
        ::close(execErrorPipe[0]);
        runConverter(argv, parent, execErrorPipe[1]);
    }
    ::close(execErrorPipe[1]);

    childPid = child;
    // No SA_RESTART: the waits below retry on EINTR themselves.
    struct sigaction forward {};
    forward.sa_handler = forwardSignal;
    sigemptyset(&forward.sa_mask);
    for (int signal : ForwardedSignals)
        ::sigaction(signal, &forward, nullptr);
    // rawvex writes only its own line to standard error; a closed one must not kill it.
    ::signal(SIGPIPE, SIG_IGN);
    ::sigprocmask(SIG_UNBLOCK, &forwarded, nullptr);

    int execError = 0;
    ssize_t got;
    do
        got = ::read(execErrorPipe[0], &execError, sizeof(execError));
    while (got < 0 && errno == EINTR);
    ::close(execErrorPipe[0]);

    // Wait without reaping first: the pid stays the child's until the handlers have let go of it.
    siginfo_t info {};
    while (::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            childPid = 0;
            reportFailure("cannot wait for", errno);
            return CrashStatus;
        }
    }
    childPid = 0;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            reportFailure("cannot wait for", errno);
            return CrashStatus;
        }
    }

    if (got > 0) {
        reportFailure("cannot run", got == ssize_t(sizeof(execError)) ? execError : EIO);
        return CrashStatus;
    }
    // A reader that closed the pipe ends the converter by SIGPIPE: that is an end, not a crash.
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGPIPE)
        return CrashStatus;
    return 0;
}
