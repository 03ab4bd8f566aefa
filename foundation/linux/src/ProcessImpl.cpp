// Utils::Linux::ProcessImpl.
#include "foundation/linux/src/ProcessImpl.h"

#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/linux/src/SpawnSetup.h"
#include "foundation/src/Utils/ByteQueue.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Utils::Linux;

namespace {
// The standard output pipe is made large so that a child can write a whole picture between
// two polls; the kernel caps unprivileged callers at its pipe-max-size.
constexpr int OutputPipeSize = 16 << 20;
// Without a process descriptor the child's end is noticed by polling this often.
constexpr int EndPollMilliseconds = 10;
// One drain reads at most this many times per pipe, so that a child writing without pause
// cannot hold its owner inside one poll.
constexpr int ReadsPerDrain = 64;

void closeDescriptor(int& descriptor)
{
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

// The child's ends must not lie on 0, 1 or 2, or copying one of them into place would
// overwrite another before it is copied.
bool moveAboveStandard(int& descriptor)
{
    if (descriptor > 2)
        return true;
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        return false;
    ::close(descriptor);
    descriptor = moved;
    return true;
}

// Read once, and with O_CLOEXEC: a descriptor open while another thread starts a child
// would leak into that child.
int pipeMaximum()
{
    const int descriptor = ::open("/proc/sys/fs/pipe-max-size", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    char text[32] = {};
    const ssize_t length = ::read(descriptor, text, sizeof text - 1);
    ::close(descriptor);
    return length > 0 ? std::atoi(text) : 0;
}

void enlargePipe(int descriptor)
{
    if (::fcntl(descriptor, F_SETPIPE_SZ, OutputPipeSize) >= 0)
        return;
    static const int maximum = pipeMaximum();
    if (maximum > 0)
        (void)::fcntl(descriptor, F_SETPIPE_SZ, std::min(maximum, OutputPipeSize));
}

void setNonBlocking(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
}

// Reads what the pipe holds into the queue; closes the pipe at its end.
void drainPipe(int& descriptor, Utils::ByteQueue& queue)
{
    for (int round = 0; round < ReadsPerDrain && descriptor >= 0; ++round) {
        int available = 0;
        ssize_t got;
        if (::ioctl(descriptor, FIONREAD, &available) == 0 && available > 0) {
            // Straight into the queue's tail: the bytes are copied once.
            const uint64_t before = queue.size();
            uint8_t* room = queue.reserveTail(static_cast<uint64_t>(available));
            do
                got = ::read(descriptor, room, static_cast<size_t>(available));
            while (got < 0 && errno == EINTR);
            queue.truncate(before + static_cast<uint64_t>(std::max<ssize_t>(got, 0)));
        } else {
            // Nothing announced: a read tells an empty pipe from its end.
            uint8_t buffer[4096];
            do
                got = ::read(descriptor, buffer, sizeof buffer);
            while (got < 0 && errno == EINTR);
            if (got > 0)
                std::memcpy(queue.reserveTail(static_cast<uint64_t>(got)), buffer, static_cast<size_t>(got));
        }
        if (got > 0)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        closeDescriptor(descriptor);
    }
}

// Blocks SIGPIPE for the calling thread only while it writes to a pipe whose reader may be
// gone, and swallows the signal that such a write raises: the write then fails with EPIPE.
class PipeSignalGuard {
public:
    PipeSignalGuard()
    {
        sigemptyset(&FPipe);
        sigaddset(&FPipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        FWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &FPipe, &FPrevious);
    }
    ~PipeSignalGuard()
    {
        if (!FWasPending) {
            const timespec zero {};
            while (sigtimedwait(&FPipe, nullptr, &zero) == SIGPIPE) { }
        }
        pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
    }
    PipeSignalGuard(const PipeSignalGuard&) = delete;
    PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

private:
    sigset_t FPipe;
    sigset_t FPrevious;
    bool FWasPending = false;
};

// The child of forkKilledWithStarter between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeChild(const char* program, char* const* argv, char* const* envp, const char* folder,
    const int (&standard)[3], pid_t parent, int errorPipe)
{
    // The kernel's parent-death signal: no child outlives the thread that started it, however
    // that thread ends. A parent gone before the signal was armed is noticed here.
    int error = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        error = errno;
    else if (::getppid() != parent)
        error = ESRCH;
    if (error == 0 && ::setpgid(0, 0) != 0)
        error = errno;
    for (int target = 0; error == 0 && target < 3; ++target)
        if (::dup2(standard[target], target) < 0)
            error = errno;
    if (error == 0 && folder != nullptr && ::chdir(folder) != 0)
        error = errno;
    if (error == 0) {
        struct sigaction defaults { };
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        ::sigaction(SIGPIPE, &defaults, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program, argv, envp);
        error = errno;
    }
    ssize_t written;
    do
        written = ::write(errorPipe, &error, sizeof error);
    while (written < 0 && errno == EINTR);
    ::_exit(127);
}

// posix_spawn cannot arm the parent-death signal, so such a child is started by fork and exec,
// with what SpawnSetup gives a spawned one: its own process group, the standard streams, the
// folder, SIGPIPE at its default and no blocked signal. Answers 0 and the process id, or the
// errno value of the failure (the child's failure to start included).
int forkKilledWithStarter(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory, const std::vector<std::string>* environment,
    const int (&standard)[3], int& pid)
{
    // Everything the child needs is made before the fork: the child must not allocate.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment != nullptr) {
        for (const std::string& entry : *environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    char* const* childEnvironment = environment != nullptr ? envp.data() : environ;
    const char* folder = workingDirectory.empty() ? nullptr : workingDirectory.c_str();
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return errno;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return error;
    }
    if (child == 0)
        becomeChild(program.c_str(), argv.data(), childEnvironment, folder, standard, parent, errorPipe[1]);
    ::close(errorPipe[1]);
    // The pipe ends at the exec: nothing read is a started program.
    int error = 0;
    ssize_t got;
    do
        got = ::read(errorPipe[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (got == ssize_t(sizeof error) && error != 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) { }
        return error;
    }
    pid = child;
    return 0;
}
} // namespace

std::unique_ptr<Utils::ProcessImpl> Utils::createProcessImpl()
{
    return std::make_unique<Linux::ProcessImpl>();
}

ProcessImpl::~ProcessImpl()
{
    if (FPid != 0) {
        ::kill(-FPid, SIGKILL);
        ::kill(FPid, SIGKILL);
        while (::waitpid(FPid, nullptr, 0) < 0 && errno == EINTR) { }
    }
    closeDescriptor(FPidDescriptor);
    closePipes();
}

uint32_t ProcessImpl::start(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& workingDirectory, const std::vector<std::string>* environment, bool killedWithStarter)
{
    if (FPid != 0)
        return ErrorCodes::Linux::fromErrno(EBUSY);
    closePipes();

    int input[2] = { -1, -1 };
    int output[2] = { -1, -1 };
    int error[2] = { -1, -1 };
    auto closeAll = [&] {
        for (int* pair : { input, output, error }) {
            closeDescriptor(pair[0]);
            closeDescriptor(pair[1]);
        }
    };
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0
        || !moveAboveStandard(input[0]) || !moveAboveStandard(output[1]) || !moveAboveStandard(error[1])) {
        const uint32_t code = ErrorCodes::Linux::lastError();
        closeAll();
        return code;
    }
    enlargePipe(output[0]);

    int pid = 0;
    int result;
    if (killedWithStarter) {
        result = forkKilledWithStarter(
            program, arguments, workingDirectory, environment, { input[0], output[1], error[1] }, pid);
    } else {
        SpawnSetup setup(true);
        setup.duplicate(input[0], STDIN_FILENO);
        setup.duplicate(output[1], STDOUT_FILENO);
        setup.duplicate(error[1], STDERR_FILENO);
        if (!workingDirectory.empty())
            setup.changeDirectory(workingDirectory);
        result = setup.spawn(program, arguments, false, pid, environment);
    }
    if (result != 0) {
        closeAll();
        return ErrorCodes::Linux::fromErrno(result);
    }

    // Only the child holds its ends from here on, so the pipes report its end.
    closeDescriptor(input[0]);
    closeDescriptor(output[1]);
    closeDescriptor(error[1]);
    FInput = input[1];
    FOutput = output[0];
    FError = error[0];
    setNonBlocking(FInput);
    setNonBlocking(FOutput);
    setNonBlocking(FError);
    FPid = pid;
    FPidDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    FKilled = false;
    FKillCode = 0;
    return 0;
}

void ProcessImpl::drain(ByteQueue& output, ByteQueue& errors)
{
    drainPipe(FOutput, output);
    drainPipe(FError, errors);
}

bool ProcessImpl::reap(bool wait, uint32_t& exitCode)
{
    if (FPid == 0)
        return false;
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(FPid, &status, wait ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result == 0)
        return false;

    if (result < 0) {
        // Someone else reaped it (SIGCHLD ignored): its status is lost, which is no success.
        exitCode = FKilled ? FKillCode : 0xFFFFFFFF;
    } else if (WIFEXITED(status)) {
        exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        exitCode = FKilled && WTERMSIG(status) == SIGKILL ? FKillCode
                                                          : 128 + static_cast<uint32_t>(WTERMSIG(status));
    } else {
        exitCode = 0xFFFFFFFF;
    }
    FPid = 0;
    closeDescriptor(FPidDescriptor);
    return true;
}

void ProcessImpl::finish(ByteQueue& output, ByteQueue& errors, uint32_t milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        drain(output, errors);
        if (FOutput < 0 && FError < 0)
            break;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd descriptors[2];
        nfds_t count = 0;
        for (int descriptor : { FOutput, FError })
            if (descriptor >= 0)
                descriptors[count++] = { descriptor, POLLIN, 0 };
        (void)::poll(descriptors, count, static_cast<int>(left));
    }
    closePipes();
}

void ProcessImpl::waitForActivity(uint32_t milliseconds)
{
    pollfd descriptors[3];
    nfds_t count = 0;
    for (int descriptor : { FOutput, FError, FPidDescriptor })
        if (descriptor >= 0)
            descriptors[count++] = { descriptor, POLLIN, 0 };
    int timeout = static_cast<int>(std::min<uint32_t>(milliseconds, 0x7FFFFFFF));
    if (FPidDescriptor < 0)
        timeout = std::min(timeout, EndPollMilliseconds);
    (void)::poll(descriptors, count, timeout);
}

void ProcessImpl::kill(uint32_t killCode)
{
    if (FPid == 0)
        return;
    FKilled = true;
    FKillCode = killCode;
    ::kill(-FPid, SIGKILL);
    ::kill(FPid, SIGKILL);
}

bool ProcessImpl::writeInput(const void* bytes, uint64_t count, ByteQueue& output, ByteQueue& errors)
{
    if (FInput < 0 || FPid == 0)
        return false;
    PipeSignalGuard guard;
    auto* next = static_cast<const uint8_t*>(bytes);
    while (count != 0) {
        const ssize_t written
            = ::write(FInput, next, static_cast<size_t>(std::min<uint64_t>(count, 1u << 30)));
        if (written > 0) {
            next += written;
            count -= static_cast<uint64_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The pipe is full: collect the child's output while waiting for room.
        pollfd descriptors[4];
        nfds_t used = 0;
        descriptors[used++] = { FInput, POLLOUT, 0 };
        for (int descriptor : { FOutput, FError, FPidDescriptor })
            if (descriptor >= 0)
                descriptors[used++] = { descriptor, POLLIN, 0 };
        (void)::poll(descriptors, used, FPidDescriptor >= 0 ? -1 : EndPollMilliseconds);
        drain(output, errors);
        for (nfds_t index = 1; index < used; ++index)
            if (descriptors[index].fd == FPidDescriptor && (descriptors[index].revents & POLLIN))
                return false;
    }
    return true;
}

void ProcessImpl::closeInput() { closeDescriptor(FInput); }

void ProcessImpl::closePipes()
{
    closeDescriptor(FInput);
    closeDescriptor(FOutput);
    closeDescriptor(FError);
}
