/*
 * Checks what the Linux layer reports about the running process, the machine and the user's
 * folders against the same facts taken straight from the system. Tests that depend on the
 * environment change it through a scoped guard, and the one that loses its working folder does so
 * in a forked child, so that the test process itself keeps its state.
 */
#include "application/linux/src/SystemInfo.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : FName(name)
    {
        // The old value is copied, because the text getenv points to may change once setenv runs.
        if (const char* old = std::getenv(name))
            FOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // An empty optional means the variable was not set, which differs from set but empty, so
        // it is unset again.
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a literal does.
    const char* FName;
    std::optional<std::string> FOld;
};

} // namespace

TEST(LinuxSystemInfoTest, ProgramFileAndStartupFolder)
{
    std::string folder, name, error;
    ASSERT_TRUE(Linux::programFile(folder, name, error)) << error;
    EXPECT_EQ(name, "application_tests");
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), folder + name);

    std::string startup;
    ASSERT_TRUE(Linux::startupFolder(startup, error)) << error;
    EXPECT_EQ(startup, std::filesystem::current_path().string() + "/");
}

// A start-up folder removed before the program asks for it is an error, not an empty path.
TEST(LinuxSystemInfoTest, RemovedStartupFolderFails)
{
    char pattern[] = "/tmp/kn_startup_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The working folder belongs to the process, so only the child loses it. Code 2 means the
        // set-up failed, 1 a wrong answer, 0 a reported error with a text.
        if (chdir(pattern) != 0 || rmdir(pattern) != 0)
            _exit(2);
        std::string folder, error;
        _exit(Linux::startupFolder(folder, error) || error.empty() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LinuxSystemInfoTest, ComputerNameIsTheHostName)
{
    // One byte is held back from gethostname, so the text stays terminated even if the name is
    // cut.
    char expected[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
    EXPECT_EQ(Linux::computerName(), expected);
}

TEST(LinuxSystemInfoTest, HomeAndLocalDataFolders)
{
    {
        ScopedEnv home("HOME", "/home/ann");
        ScopedEnv data("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(Linux::userHomeFolder(), "/home/ann");
        EXPECT_EQ(Linux::localDataFolder(), "/home/ann/.local/share");
    }
    {
        ScopedEnv home("HOME", "/home/ann");
        ScopedEnv data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(Linux::localDataFolder(), "/srv/data");
    }
    {
        // Relative values are ignored; the passwd entry stands in for HOME.
        ScopedEnv home("HOME", "relative");
        ScopedEnv data("XDG_DATA_HOME", "also/relative");
        const std::string fallback = Linux::userHomeFolder();
        // No home at all is accepted too; a folder, if there is one, must be absolute.
        EXPECT_EQ(fallback.empty() ? '/' : fallback.front(), '/');
        EXPECT_NE(fallback, "relative");
        if (!fallback.empty()) {
            EXPECT_EQ(Linux::localDataFolder(), fallback + "/.local/share");
        }
    }
}

TEST(LinuxSystemInfoTest, OSLinesNameTheKernel)
{
    const auto lines = Linux::osLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("uname: Linux ", 0), 0u) << lines.front();
    const std::string release = Linux::kernelRelease();
    ASSERT_FALSE(release.empty());
    // The spaces make the release match as a whole word, not as the start of a longer one.
    EXPECT_NE(lines.front().find(" " + release + " "), std::string::npos) << lines.front();
    for (const auto& line : lines)
        EXPECT_EQ(line.find('"'), std::string::npos) << line;
}
