// Loop disks for the device-listing tests: images attached as loop devices, their
// partitions made known with partx, file systems made and mounted, all undone when the
// objects go, also when a test fails half way. They need root and /dev/loop-control; where
// those exist, a step that fails is a failure of the test, never a skip.
#pragma once

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace LoopTest {

struct Outcome {
    int status = -1; // the exit status; -1 when the program could not be run
    std::string output;
};

/// Runs a program (absolute path, no shell) with standard input from a file (or
/// /dev/null) and answers its exit status and standard output.
inline Outcome run(std::vector<std::string> arguments, const std::string& input = "/dev/null")
{
    Outcome outcome;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return outcome;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(pipeEnds[0], buffer, sizeof(buffer));
            if (got > 0)
                outcome.output.append(buffer, size_t(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(pipeEnds[0]);
    return outcome;
}

inline std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

/// Why loop disks cannot be used here; empty when they can.
inline std::string unavailableReason()
{
    if (::access("/dev/loop-control", F_OK) != 0)
        return "this machine has no /dev/loop-control (no loop device support)";
    if (::geteuid() != 0)
        return "attaching loop devices needs root";
    return {};
}

/// An image attached as a loop device with its partitions; detached (partitions first)
/// when the object goes.
class LoopDisk {
public:
    /// options go to losetup before the image ("-r", "--sector-size", "4096").
    LoopDisk(const std::string& image, std::vector<std::string> options = {}, bool partitions = false)
    {
        std::vector<std::string> arguments { "/sbin/losetup", "-f", "--show" };
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(image);
        const Outcome attached = run(arguments);
        if (attached.status == 0 && attached.output.rfind("/dev/loop", 0) == 0)
            FPath = firstLine(attached.output);
        // Partitions that partx added for an earlier user of the same loop device stay
        // when it could not delete them; they are dropped first.
        for (int attempt = 0; attempt < 20 && !FPath.empty() && partitions && !FPartitioned; ++attempt) {
            FPartitioned = run({ "/usr/bin/partx", "-a", FPath }).status == 0;
            if (!FPartitioned) {
                run({ "/usr/bin/partx", "-d", FPath });
                pause();
            }
        }
    }
    ~LoopDisk()
    {
        if (FPath.empty())
            return;
        // Another program that examines the partitions at this moment (a rescan of another
        // test) makes the deletion fail for a moment.
        for (int attempt = 0; attempt < 20 && FPartitioned; ++attempt) {
            if (run({ "/usr/bin/partx", "-d", FPath }).status == 0)
                break;
            pause();
        }
        run({ "/sbin/losetup", "-d", FPath });
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool attached() const { return !FPath.empty(); }
    bool partitioned() const { return FPartitioned; }
    const std::string& path() const { return FPath; }
    /// "loop3".
    std::string name() const { return FPath.substr(5); }
    /// "/dev/loop3p5".
    std::string partition(int number) const { return FPath + "p" + std::to_string(number); }

private:
    static void pause()
    {
        const timespec wait { 0, 50 * 1000 * 1000 };
        ::nanosleep(&wait, nullptr);
    }

    std::string FPath;
    bool FPartitioned = false;
};

/// A loop device node without a backing file, made with a number that losetup -f does not
/// hand out while lower ones are free, and removed when the object goes.
class UnattachedLoop {
public:
    UnattachedLoop()
    {
        FControl = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        for (int number = 240; FControl >= 0 && number < 256 && FNumber < 0; ++number)
            if (::ioctl(FControl, LOOP_CTL_ADD, number) >= 0)
                FNumber = number;
    }
    ~UnattachedLoop()
    {
        // A rescan of another test may hold it open for a moment.
        for (int attempt = 0; attempt < 20 && FNumber >= 0; ++attempt) {
            if (::ioctl(FControl, LOOP_CTL_REMOVE, FNumber) >= 0 || errno != EBUSY)
                break;
            const timespec wait { 0, 50 * 1000 * 1000 };
            ::nanosleep(&wait, nullptr);
        }
        if (FControl >= 0)
            ::close(FControl);
    }
    UnattachedLoop(const UnattachedLoop&) = delete;
    UnattachedLoop& operator=(const UnattachedLoop&) = delete;

    bool made() const { return FNumber >= 0; }
    std::string name() const { return "loop" + std::to_string(FNumber); }

private:
    int FControl = -1;
    int FNumber = -1;
};

/// A file system mounted on a folder; unmounted when the object goes.
class Mount {
public:
    /// options as mount takes them after -o ("ro"); none when empty.
    Mount(const std::string& device, const std::string& folder, const std::string& type,
        const std::string& options = {})
        : FFolder(folder)
    {
        std::vector<std::string> arguments { "/bin/mount", "-t", type };
        if (!options.empty())
            arguments.insert(arguments.end(), { "-o", options });
        arguments.insert(arguments.end(), { device, folder });
        FMounted = run(arguments).status == 0;
    }
    ~Mount()
    {
        if (FMounted && run({ "/bin/umount", FFolder }).status != 0)
            run({ "/bin/umount", "-l", FFolder });
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    bool mounted() const { return FMounted; }

private:
    std::string FFolder;
    bool FMounted = false;
};

} // namespace LoopTest
