// The single-instance folder and files on Linux: only a folder of this user that nobody else
// may enter is used, links are never followed, and the files are made for the user alone.
#include "foundation/linux/src/SingleInstanceChannelImpl.h"

#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks which folder instanceFolder picks and what a channel leaves on disk, using real files in
// scratch folders. The folder tests pass a candidate and a parent and compare the answer with the
// path fallbackIn predicts; an empty answer means refusal. The channel tests keep their channels
// in inner blocks and look at the files after those have ended. Modes are set explicitly, so the
// results do not depend on how the scratch folders were created.
void setMode(const fs::path& path, fs::perms mode) { fs::permissions(path, mode, fs::perm_options::replace); }

// The name carries the effective user id: for user 1000 it is kn5-1000 under the parent. It must
// stay the same text that instanceFolder builds, since the tests compare strings.
std::string fallbackIn(const ScratchFolder& parent)
{
    return (parent.path() / ("kn5-" + std::to_string(::geteuid()))).string();
}

// lstat reports a link's own mode, not its target's. The mask drops the file type but keeps the
// setuid, setgid and sticky bits, so a stray one fails the comparison. If lstat fails, the zeroed
// struct gives 0, which no test expects.
mode_t modeOf(const fs::path& path)
{
    struct stat status { };
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

} // namespace

TEST(SingleInstanceFolderTest, PrivateRuntimeFolderIsUsed)
{
    ScratchFolder runtime;
    ScratchFolder parent;
    setMode(runtime.path(), fs::perms::owner_all);
    EXPECT_EQ(Utils::Linux::instanceFolder(runtime.path().c_str(), parent.path().string()),
        runtime.path().string());
    EXPECT_FALSE(fs::exists(fallbackIn(parent)));
}

TEST(SingleInstanceFolderTest, UnusableRuntimeFolderFallsBackToAPrivateFolder)
{
    ScratchFolder runtime;
    ScratchFolder parent;
    setMode(runtime.path(),
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    const fs::path link = parent.path() / "link";
    fs::create_directory_symlink(runtime.path(), link);
    const std::string runtimeText = runtime.path().string();
    const std::string linkText = link.string();
    // All candidates share one parent: the first pass makes the fallback, and the later ones must
    // accept the folder they find there.
    for (const char* candidate : { (const char*)nullptr, "", "relative/run", runtimeText.c_str(),
             linkText.c_str(), "/nonexistent/run" }) {
        EXPECT_EQ(Utils::Linux::instanceFolder(candidate, parent.path().string()), fallbackIn(parent))
            << (candidate ? candidate : "(unset)");
        EXPECT_EQ(modeOf(fallbackIn(parent)), 0700u);
    }
}

TEST(SingleInstanceFolderTest, FallbackThatIsNotAPrivateFolderIsRefused)
{
    ScratchFolder parent;
    ScratchFolder elsewhere;
    setMode(elsewhere.path(), fs::perms::owner_all);
    const std::string fallback = fallbackIn(parent);

    // The link's target is itself private, so only the link can be the ground for refusal.
    fs::create_directory_symlink(elsewhere.path(), fallback);
    EXPECT_EQ(Utils::Linux::instanceFolder(nullptr, parent.path().string()), "");
    fs::remove(fallback);

    fs::create_directory(fallback);
    setMode(fallback, fs::perms::owner_all | fs::perms::group_all);
    EXPECT_EQ(Utils::Linux::instanceFolder(nullptr, parent.path().string()), "");
    // Nothing repairs the folder on its own.
    EXPECT_EQ(modeOf(fallback), 0770u);
    fs::remove(fallback);

    std::ofstream(fallback) << "a file";
    EXPECT_EQ(Utils::Linux::instanceFolder(nullptr, parent.path().string()), "");
}

TEST(SingleInstanceFolderTest, MarkerAndSignalAreForTheUserAlone)
{
    ScratchFolder folder;
    setMode(folder.path(), fs::perms::owner_all);
    // With an empty mask the files show the mode asked for. A mask of 077 would turn even 0666
    // into 0600 and hide the difference.
    const mode_t oldMask = ::umask(0);
    {
        Utils::Linux::SingleInstanceChannelImpl channel(folder.path().string(), "QXSIM_x", "QXSIE_x");
        EXPECT_TRUE(channel.isFirstInstance());
    }
    ::umask(oldMask);
    EXPECT_TRUE(fs::is_regular_file(folder.path() / "QXSIM_x"));
    EXPECT_TRUE(fs::is_fifo(folder.path() / "QXSIE_x"));
    EXPECT_EQ(modeOf(folder.path() / "QXSIM_x"), 0600u);
    EXPECT_EQ(modeOf(folder.path() / "QXSIE_x"), 0600u);
}

TEST(SingleInstanceFolderTest, LinksAndForeignFilesAreNeverFollowedOrUsed)
{
    ScratchFolder folder;
    ScratchFolder elsewhere;
    setMode(folder.path(), fs::perms::owner_all);
    const fs::path target = elsewhere.path() / "target";
    std::ofstream(target) << "keep";

    // A marker name that is a link: no marker, the program starts, the target is untouched.
    fs::create_symlink(target, folder.path() / "QXSIM_a");
    {
        Utils::Linux::SingleInstanceChannelImpl first(folder.path().string(), "QXSIM_a", "QXSIE_a");
        Utils::Linux::SingleInstanceChannelImpl second(folder.path().string(), "QXSIM_a", "QXSIE_a");
        // Without a marker neither instance can detect the other, so both answer true rather than
        // refuse to start.
        EXPECT_TRUE(first.isFirstInstance());
        EXPECT_TRUE(second.isFirstInstance());
    }
    // A signal name that is a regular file: the marker works, signals go nowhere.
    std::ofstream(folder.path() / "QXSIE_b") << "not a FIFO";
    {
        Utils::Linux::SingleInstanceChannelImpl first(folder.path().string(), "QXSIM_b", "QXSIE_b");
        Utils::Linux::SingleInstanceChannelImpl second(folder.path().string(), "QXSIM_b", "QXSIE_b");
        EXPECT_TRUE(first.isFirstInstance());
        // The first channel is still alive here, so the marker must also work between two channels
        // of one process.
        EXPECT_FALSE(second.isFirstInstance());
        second.signal();
        EXPECT_FALSE(first.takeSignals());
    }
    // A folder that others may enter is not used at all.
    ScratchFolder open;
    // Mode 0701: the execute bit for others is enough to rule the folder out.
    setMode(open.path(), fs::perms::owner_all | fs::perms::others_exec);
    {
        Utils::Linux::SingleInstanceChannelImpl first(open.path().string(), "QXSIM_c", "QXSIE_c");
        EXPECT_TRUE(first.isFirstInstance());
    }
    EXPECT_TRUE(fs::is_empty(open.path()));

    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep");
    // The text written above is 10 bytes long, so this size shows that signal() neither appended
    // to the file nor truncated it.
    EXPECT_EQ(fs::file_size(folder.path() / "QXSIE_b"), 10u);
}
