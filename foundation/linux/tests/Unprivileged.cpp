// LinuxTest::runUnprivileged.
#include "foundation/linux/tests/Unprivileged.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a test body without root's power to bypass permission bits. Root hands the folder over,
// forks, and lets the child drop its rights and run the body. Test results recorded in the child
// stay in its own memory, so only the exit code brings them back: 0 for passed, 1 for failed, 77
// for skipped.
constexpr int SkippedExit = 77;

// lchown changes links themselves, never their targets. A failed ASSERT returns from this helper
// only, so the caller has to check for a fatal failure.
void handOver(const std::string& folder, uid_t user, gid_t group)
{
    namespace fs = std::filesystem;
    ASSERT_EQ(::lchown(folder.c_str(), user, group), 0) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(::lchown(entry.path().c_str(), user, group), 0) << entry.path();
}

} // namespace

void LinuxTest::runUnprivileged(const std::string& folder, const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t user = nobody ? nobody->pw_uid : 65534;
    const gid_t group = nobody ? nobody->pw_gid : 65534;
    handOver(folder, user, group);
    if (testing::Test::HasFatalFailure())
        return;

    // Text still buffered at the fork would be printed by both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        int code = 0;
        // The user id goes last: once it is given up, the process may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) {
            std::fprintf(stderr, "cannot drop to the user nobody\n");
            code = 1;
        } else {
            body();
            code = testing::Test::HasFailure() ? 1 : testing::Test::IsSkipped() ? SkippedExit : 0;
        }
        // _exit does not flush stdio, so the child's messages would be lost without this.
        std::fflush(stdout);
        std::fflush(stderr);
        // No exit handlers: they belong to the parent (the leak check among them).
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child ended abnormally (status " << status << ")";
    if (WEXITSTATUS(status) == SkippedExit)
        GTEST_SKIP() << "skipped in the unprivileged child";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check failed in the unprivileged child (its output is above)";
}
