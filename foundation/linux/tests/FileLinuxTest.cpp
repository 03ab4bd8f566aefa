// Files::File against the system: descriptors stay out of child processes, a full disk
// reports error 112, device nodes and FIFOs are never written.
#include "foundation/src/Files/File.h"

#include "foundation/src/Utils/CopyStream.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using Files::File;

namespace {

constexpr uint32_t ErrorAccessDenied = 5;
constexpr uint32_t ErrorDiskFull = 112;

// Runs a program without a shell and answers its standard output; the test's own pipe end
// is close-on-exec, so the child sees only what it inherits from the code under test.
std::string runProgram(std::vector<std::string> arguments)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return "pipe2 failed";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipeEnds[0], buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                output.append(buffer, size_t(got));
        int status = 0;
        ::waitpid(child, &status, 0);
    } else {
        output = std::string("spawn failed: ") + std::strerror(spawned);
    }
    ::close(pipeEnds[0]);
    return output;
}

} // namespace

TEST(FileLinuxTest, ChildProcessesInheritNoDescriptor)
{
    ScratchFolder folder;
    std::ofstream(folder / "existing") << "data";
    File reader(folder / "existing"), created(folder / "created"), exclusive(folder / "exclusive"),
        fresh(folder / "fresh");
    ASSERT_TRUE(reader.open(false));
    ASSERT_TRUE(created.create(false));
    ASSERT_TRUE(exclusive.create(true));
    ASSERT_TRUE(fresh.createNew(false));

    const std::string listing = runProgram({ "/bin/ls", "-l", "/proc/self/fd" });
    ASSERT_NE(listing.find("total"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(folder.path().string()), std::string::npos) << listing;
}

TEST(FileLinuxTest, FullDiskReportsError112)
{
    ScratchFolder folder;
    const std::string mountPoint = folder / "small";
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0700), 0);
    if (::mount("kn_test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount { mountPoint };

    const std::vector<uint8_t> block(256 * 1024, 0x5A);
    {
        File file(mountPoint + "/full");
        ASSERT_TRUE(file.create(true));
        const uint32_t written = file.write(block.data(), uint32_t(block.size()));
        EXPECT_LT(written, block.size());
        EXPECT_EQ(file.lastError(), ErrorDiskFull);
        EXPECT_EQ(file.lastErrno(), ENOSPC);
        EXPECT_EQ(file.size(), written);
    }
    {
        // A copy that runs into the full disk does not look complete.
        File file(mountPoint + "/copy");
        ASSERT_TRUE(file.create(false));
        Utils::PointerRandomAccessStream source(block.data(), block.size());
        EXPECT_LT(Utils::copyStream(file, source, uint32_t(block.size())), block.size());
        EXPECT_EQ(file.lastError(), ErrorDiskFull);
    }
}

TEST(FileLinuxTest, DeviceNodesAndFIFOsAreNeverOpenedForWriting)
{
    ScratchFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : { std::string("/dev/null"), fifo }) {
        File file(path);
        EXPECT_FALSE(file.create(false)) << path;
        EXPECT_EQ(file.lastError(), ErrorAccessDenied) << path;
        EXPECT_FALSE(file.create(true)) << path;
        EXPECT_FALSE(file.remove()) << path;
    }
    File null("/dev/null");
    EXPECT_FALSE(null.open(true));
    EXPECT_EQ(null.lastError(), ErrorAccessDenied);
    EXPECT_TRUE(null.open(false)); // reading a device node is allowed
    EXPECT_TRUE(std::filesystem::exists(fifo));
}
