// A converter of the rawvex tests' own making: rawvex passes its argument vector on unchanged,
// so argv[1] chooses what this one does.
//   crash segv|abrt|bus|kill|pipe   writes PartialOutput, then dies by that signal
//   exit N                          writes PartialOutput, then exits with N
//   flood                           writes to standard output until a write fails
//   forever                         writes "ready <pid>\n", then waits for a signal
//   echo                            writes its argv (each ended by NUL) and its standard input to
//                                   standard output, and one line to standard error
//   state                           writes which signals it ignores and blocks, its core size
//                                   limit and its parent-death signal
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The start of a picture, binary and with a NUL inside.
constexpr char PartialOutput[] = "\xFF\xD8\xFF\xE0partial\0picture\n";

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written > 0)
            done += size_t(written);
        else if (written < 0 && errno != EINTR)
            return false;
    }
    return true;
}

void writePartialOutput()
{
    writeAll(STDOUT_FILENO, std::string(PartialOutput, sizeof(PartialOutput) - 1));
}

int signalNamed(const std::string& name)
{
    if (name == "segv")
        return SIGSEGV;
    if (name == "abrt")
        return SIGABRT;
    if (name == "bus")
        return SIGBUS;
    if (name == "kill")
        return SIGKILL;
    if (name == "pipe")
        return SIGPIPE;
    return 0;
}

int crash(const std::string& name)
{
    const int signal = signalNamed(name);
    if (signal == 0)
        return 2;
    writePartialOutput();
    // Raised rather than provoked, and with the default action, so that a sanitizer's handler in
    // the test build cannot turn the crash into an exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 2;
}

int flood()
{
    const std::string block(65536, 'x');
    while (writeAll(STDOUT_FILENO, block)) { }
    writeAll(STDERR_FILENO, std::string("flood: write failed: ") + std::strerror(errno) + "\n");
    return 4;
}

int waitForever()
{
    if (!writeAll(STDOUT_FILENO, "ready " + std::to_string(::getpid()) + "\n"))
        return 2;
    for (;;)
        ::pause();
}

int echo(int argc, char** argv)
{
    std::string text;
    for (int i = 0; i < argc; ++i)
        text.append(argv[i], std::strlen(argv[i]) + 1);
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got > 0)
            text.append(buffer, size_t(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    writeAll(STDOUT_FILENO, text);
    writeAll(STDERR_FILENO, "a line on standard error\n");
    return 0;
}

int reportState()
{
    std::string ignored, blocked;
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            ignored += " " + std::to_string(signal);
        if (sigismember(&mask, signal) == 1)
            blocked += " " + std::to_string(signal);
    }
    rlimit core {};
    ::getrlimit(RLIMIT_CORE, &core);
    int deathSignal = 0;
    ::prctl(PR_GET_PDEATHSIG, &deathSignal);
    writeAll(STDOUT_FILENO,
        "ignored:" + ignored + "\nblocked:" + blocked + "\ncore: " + std::to_string(core.rlim_cur)
            + "\ndeath signal: " + std::to_string(deathSignal) + "\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string argument = argc > 2 ? argv[2] : "";
    if (mode == "crash")
        return crash(argument);
    if (mode == "exit") {
        writePartialOutput();
        return std::atoi(argument.c_str());
    }
    if (mode == "flood")
        return flood();
    if (mode == "forever")
        return waitForever();
    if (mode == "echo")
        return echo(argc, argv);
    if (mode == "state")
        return reportState();
    writeAll(STDERR_FILENO, "fake converter: unknown mode\n");
    return 2;
}
