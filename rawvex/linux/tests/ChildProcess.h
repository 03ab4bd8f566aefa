// A program that the rawvex tests start, with its standard output and error on pipes of their
// own. Every wait is bounded: a program that hangs fails its test instead of stopping the run.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace RawvexTesting {

using Clock = std::chrono::steady_clock;

// Generous: the sanitizer builds run on a shared machine.
constexpr std::chrono::milliseconds DefaultBound { 120000 };

struct StartOptions {
    std::string StdinPath = "/dev/null";
    std::vector<int> Ignored; // dispositions the program starts with
    std::vector<int> Blocked;
    bool CloseStdout = false; // the reader of standard output is gone before the program writes
};

struct Outcome {
    bool Finished = false; // ended within the bound
    int Status = 0;        // as waitpid answers it
    std::string Out;
    std::string Err;
};

/// A pidfd of pid; glibc 2.36's <sys/pidfd.h> lacks C linkage in C++, hence the system call.
inline int openPidfd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

inline int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

/// Waits until pidfd's process has ended, at most until deadline; true when it has.
inline bool waitPidfd(int pidfd, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry { pidfd, POLLIN, 0 };
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

class ChildProcess
{
public:
    /// Starts path with argv (argv[0] included) and no shell.
    ChildProcess(const std::string& path, const std::vector<std::string>& argv, const StartOptions& options = {})
    {
        const int input = ::open(options.StdinPath.c_str(), O_RDONLY | O_CLOEXEC);
        int out[2] = { -1, -1 };
        int err[2] = { -1, -1 };
        if (input < 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            FStartError = std::string("cannot set up the streams: ") + std::strerror(errno);
            closeAll({ input, out[0], out[1], err[0], err[1] });
            return;
        }
        std::vector<char*> arguments;
        std::vector<std::string> copies = argv;
        for (std::string& argument : copies)
            arguments.push_back(argument.data());
        arguments.push_back(nullptr);

        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(input, STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            struct sigaction action {};
            sigemptyset(&action.sa_mask);
            for (int signal = 1; signal < NSIG; ++signal) {
                action.sa_handler = SIG_DFL;
                for (int ignored : options.Ignored) {
                    if (ignored == signal)
                        action.sa_handler = SIG_IGN;
                }
                ::sigaction(signal, &action, nullptr);
            }
            sigset_t blocked;
            sigemptyset(&blocked);
            for (int signal : options.Blocked)
                sigaddset(&blocked, signal);
            ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
            ::execv(path.c_str(), arguments.data());
            ::_exit(127);
        }
        const int forkError = errno;
        closeAll({ input, out[1], err[1] });
        if (FPid < 0) {
            FStartError = std::string("fork failed: ") + std::strerror(forkError);
            closeAll({ out[0], err[0] });
            return;
        }
        FOut = out[0];
        FErr = err[0];
        if (options.CloseStdout) {
            ::close(FOut);
            FOut = -1;
        }
        FPidfd = openPidfd(FPid);
    }

    ~ChildProcess()
    {
        if (FPid > 0 && !FReaped) {
            ::kill(FPid, SIGKILL);
            int status = 0;
            while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) { }
        }
        closeAll({ FOut, FErr, FPidfd });
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return FPid > 0 && FPidfd >= 0; }
    const std::string& startError() const { return FStartError; }
    pid_t pid() const { return FPid; }

    /// Reads standard output up to and including its first line end; what came by the bound,
    /// or by the end of the stream, otherwise.
    std::string readLine(std::chrono::milliseconds bound = DefaultBound)
    {
        const auto deadline = Clock::now() + bound;
        std::string line;
        while (FOut >= 0 && (line.empty() || line.back() != '\n')) {
            pollfd entry { FOut, POLLIN, 0 };
            const int ready = ::poll(&entry, 1, remainingMs(deadline));
            if (ready == 0)
                break;
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            char byte;
            const ssize_t got = ::read(FOut, &byte, 1);
            if (got == 1)
                line += byte;
            else if (got == 0 || errno != EINTR)
                break;
        }
        FLineRead += line;
        return line;
    }

    /// Waits for the program's end without reading its streams, within bound; false past it.
    bool waitExit(int& status, std::chrono::milliseconds bound = DefaultBound)
    {
        if (FReaped) {
            status = FStatus;
            return true;
        }
        if (!started() || !waitPidfd(FPidfd, Clock::now() + bound))
            return false;
        while (::waitpid(FPid, &FStatus, 0) < 0) {
            if (errno != EINTR)
                return false;
        }
        FReaped = true;
        status = FStatus;
        return true;
    }

    /// Reads both streams to their end, then waits for the program's end; past the bound the
    /// program is killed and the outcome is not Finished.
    Outcome finish(std::chrono::milliseconds bound = DefaultBound)
    {
        Outcome outcome;
        outcome.Out = FLineRead;
        FLineRead.clear();
        if (!started())
            return outcome;
        const auto deadline = Clock::now() + bound;
        bool timedOut = false;
        while (FOut >= 0 || FErr >= 0) {
            pollfd entries[2] = { { FOut, POLLIN, 0 }, { FErr, POLLIN, 0 } };
            const int ready = ::poll(entries, 2, remainingMs(deadline));
            if (ready == 0) {
                timedOut = true;
                break;
            }
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            drain(entries[0], FOut, outcome.Out);
            drain(entries[1], FErr, outcome.Err);
        }
        if (!timedOut)
            outcome.Finished = waitExit(outcome.Status, std::chrono::milliseconds(remainingMs(deadline)));
        return outcome;
    }

private:
    static void closeAll(std::initializer_list<int> fds)
    {
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    static void drain(const pollfd& entry, int& fd, std::string& into)
    {
        if (fd < 0 || entry.revents == 0)
            return;
        char buffer[65536];
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got > 0) {
            into.append(buffer, size_t(got));
        } else if (got == 0 || errno != EINTR) {
            ::close(fd);
            fd = -1;
        }
    }

    pid_t FPid = -1;
    int FPidfd = -1;
    int FOut = -1;
    int FErr = -1;
    int FStatus = 0;
    bool FReaped = false;
    std::string FLineRead;
    std::string FStartError;
};

inline bool exitedWith(const Outcome& outcome, int code)
{
    return outcome.Finished && WIFEXITED(outcome.Status) && WEXITSTATUS(outcome.Status) == code;
}

/// How a waitpid status reads in a failure message.
inline std::string describeStatus(const Outcome& outcome)
{
    if (!outcome.Finished)
        return "did not end within the bound";
    if (WIFEXITED(outcome.Status))
        return "exited with " + std::to_string(WEXITSTATUS(outcome.Status));
    if (WIFSIGNALED(outcome.Status))
        return "killed by signal " + std::to_string(WTERMSIG(outcome.Status));
    return "status " + std::to_string(outcome.Status);
}

} // namespace RawvexTesting
