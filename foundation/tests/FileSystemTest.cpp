// File-system questions and actions on real folders: attributes, creation, deletion, temporary
// files, mount points.
#include "foundation/src/Files/FileSystem.h"

#include "foundation/linux/src/FileSystemCalls.h"
#include "foundation/linux/tests/Unprivileged.h"
#include "foundation/src/Utils/Random.h"
#include "foundation/tests/FilesTestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

using namespace FilesTest;

namespace {

// Runs the file functions on a real folder and judges them by other means: std::filesystem, the
// file's content, or the findmnt command. The fixture gives each test its own folder object.
// ScopedVariable redirects TMPDIR for the temporary-file tests and puts it back afterwards. Tests
// that depend on permission bits run their body through runUnprivileged and skip if the bits still
// have no effect. The last two tests need no folder, as they pass literal input to the Linux
// helpers.
std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value)
        : FName(name)
    {
        // The old value has to be copied before set runs, because setenv may overwrite or move the
        // text that getenv points to.
        if (const char* old = std::getenv(name))
            FOld = old;
        set(value);
    }
    // An FOld without a value means the variable did not exist before, and set then removes it
    // again instead of leaving it empty.
    ~ScopedVariable() { set(FOld); }

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(FName, value->c_str(), 1);
        else
            ::unsetenv(FName);
    }

    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* FName;
    std::optional<std::string> FOld;
};

} // namespace

class FileSystemTest : public testing::Test {
protected:
    TestFolder FFolder;
};

TEST_F(FileSystemTest, AttributeQuestionsFollowLinksAndTellNotFoundFromOtherFailures)
{
    const std::string file = FFolder.write("file.bin", "12345");
    fs::create_directory(FFolder.path("dir"));
    fs::create_symlink(file, FFolder.path("link-to-file"));
    fs::create_symlink(FFolder.path("dir"), FFolder.path("link-to-dir"));
    fs::create_symlink(FFolder.path("nowhere"), FFolder.path("dangling"));
    // Two links that name each other make the lookup fail for a reason other than not found. Both
    // questions then answer true, so a true from isFile does not rule out a directory.
    fs::create_symlink("loop-b", FFolder.path("loop-a"));
    fs::create_symlink("loop-a", FFolder.path("loop-b"));

    struct Case {
        const char* name;
        bool isFile;
        bool isDirectory;
        uint64_t size;
    };
    // clang-format off
    const Case cases[] = {
        {"file.bin",          true,  false, 5},
        {"dir",               false, true,  0},
        {"missing",           false, false, 0},
        {"missing/below",     false, false, 0},
        {"file.bin/below",    false, false, 0},   // a part that is no folder: not found
        {"link-to-file",      true,  false, 5},
        {"link-to-dir",       false, true,  0},
        {"dangling",          true,  false, 0},   // something of that name is there
        {"loop-a",            true,  true,  0},   // unreadable for another reason
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = FFolder.path(c.name);
        EXPECT_EQ(Files::isFile(path), c.isFile);
        EXPECT_EQ(Files::isDirectory(path), c.isDirectory);
        // Size 0 stands for a folder, a missing entry and an unreadable one alike, so it cannot
        // serve as a test for existence.
        EXPECT_EQ(Files::fileSizeOf(path), c.size);
    }
    EXPECT_FALSE(Files::isFile(""));
    EXPECT_FALSE(Files::isDirectory(""));
}

TEST_F(FileSystemTest, BackslashIsNoSeparatorBeforeNormalising)
{
    FFolder.write("sub/file.txt", "x");
    // On Linux a backslash is an ordinary character in a name, and isFile takes the path as given.
    // createDirectories differs: it converts separators first.
    EXPECT_FALSE(Files::isFile(FFolder.path("sub\\file.txt")));
    EXPECT_TRUE(Files::isFile(FFolder.path("sub/file.txt")));
}

TEST_F(FileSystemTest, AttributesThatCannotBeReadAnswerTrue)
{
    // Run as nobody when the tests run as root, so that the permission bits apply.
    LinuxTest::runUnprivileged(FFolder.path(), [&] {
        if (permissionsAreBypassed(FFolder))
            GTEST_SKIP() << "permission bits do not apply to this process";
        FFolder.write("locked/inner.txt", "x");
        // Without search permission on the folder, nothing below it can be examined. The file
        // inside is then reported as a file and as a directory, with size 0.
        fs::permissions(FFolder.path("locked"), fs::perms::none);
        EXPECT_TRUE(Files::isFile(FFolder.path("locked/inner.txt")));
        EXPECT_TRUE(Files::isDirectory(FFolder.path("locked/inner.txt")));
        EXPECT_EQ(Files::fileSizeOf(FFolder.path("locked/inner.txt")), 0u);
    });
}

TEST_F(FileSystemTest, CreateDirectoryMakesOneFolder)
{
    EXPECT_TRUE(Files::createDirectory(FFolder.path("new")));
    EXPECT_TRUE(fs::is_directory(FFolder.path("new")));
    // Here false also covers a folder that is already there, unlike createDirectories, where a
    // folder that is present counts as success.
    EXPECT_FALSE(Files::createDirectory(FFolder.path("new"))) << "exists already";
    EXPECT_FALSE(Files::createDirectory(FFolder.path("missing/new"))) << "parent missing";
    EXPECT_FALSE(fs::exists(FFolder.path("missing")));
}

TEST_F(FileSystemTest, CreateDirectoriesMakesEveryMissingParent)
{
    fs::create_directory(FFolder.path("a"));
    EXPECT_TRUE(Files::createDirectories(FFolder.path("a/b/c")));
    EXPECT_TRUE(fs::is_directory(FFolder.path("a/b/c")));
    EXPECT_TRUE(Files::createDirectories(FFolder.path("a/b/c"))) << "all present";

    // Windows-style and doubled separators are normalised first.
    EXPECT_TRUE(Files::createDirectories(FFolder.path("w\\x//y\\")));
    EXPECT_TRUE(fs::is_directory(FFolder.path("w/x/y")));

    // A folder reached through a link counts as present.
    fs::create_symlink(FFolder.path("a"), FFolder.path("link"));
    // "link/b" already exists through the link, so only "d" is made, and it appears in a/b.
    EXPECT_TRUE(Files::createDirectories(FFolder.path("link/b/d")));
    EXPECT_TRUE(fs::is_directory(FFolder.path("a/b/d")));

    // An empty path has no part to create, which counts as success.
    EXPECT_TRUE(Files::createDirectories(""));
}

TEST_F(FileSystemTest, CreateDirectoriesFailsWhereAPartIsAFile)
{
    FFolder.write("a/b", "file, not folder");
    EXPECT_FALSE(Files::createDirectories(FFolder.path("a/b/c")));
    // The last part exists but is a file. Checking for mere existence would report success here.
    EXPECT_FALSE(Files::createDirectories(FFolder.path("a/b")));
    EXPECT_EQ(contentOf(FFolder.path("a/b")), "file, not folder");
}

TEST_F(FileSystemTest, CreateDirectoriesReportsFailureBelowAnUnreadableFolder)
{
    // Run as nobody when the tests run as root, so that the permission bits apply.
    LinuxTest::runUnprivileged(FFolder.path(), [&] {
        if (permissionsAreBypassed(FFolder))
            GTEST_SKIP() << "permission bits do not apply to this process";
        fs::create_directory(FFolder.path("locked"));
        fs::permissions(FFolder.path("locked"), fs::perms::none);
        // The parts below "locked" cannot be examined; the folder is not there, so this fails.
        EXPECT_FALSE(Files::createDirectories(FFolder.path("locked/x/y")));
        // Now the folder can be searched but not written: "x" is plainly missing, and it is the
        // creation itself that fails.
        fs::permissions(FFolder.path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(Files::createDirectories(FFolder.path("locked/x")));
    });
}

TEST_F(FileSystemTest, DeleteFileRemovesOnlyRegularFiles)
{
    const std::string file = FFolder.write("file.txt", "data");
    const std::string target = FFolder.write("target.txt", "target");
    fs::create_symlink(target, FFolder.path("link"));
    fs::create_directory(FFolder.path("dir"));

    EXPECT_TRUE(Files::deleteFile(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(Files::deleteFile(file)) << "already gone";

    // A plain unlink would remove the link. The refusal must leave both the link and its target in
    // place, so the type has to be examined without following the link.
    EXPECT_FALSE(Files::deleteFile(FFolder.path("link")));
    EXPECT_TRUE(fs::is_symlink(FFolder.path("link")));
    EXPECT_EQ(contentOf(target), "target");

    EXPECT_FALSE(Files::deleteFile(FFolder.path("dir")));
    EXPECT_TRUE(fs::is_directory(FFolder.path("dir")));
}

TEST_F(FileSystemTest, DeleteFileLeavesDeviceNodesAlone)
{
    // /dev/null is a character device that every system has; nothing is written or removed.
    if (!fs::is_character_file("/dev/null"))
        GTEST_SKIP() << "no /dev/null";
    // For root, a bare unlink could succeed here, so the refusal has to come from a check of the
    // file type.
    EXPECT_FALSE(Files::deleteFile("/dev/null"));
    EXPECT_TRUE(fs::exists("/dev/null"));
}

TEST_F(FileSystemTest, RemoveDirectoryRemovesOnlyEmptyFolders)
{
    fs::create_directory(FFolder.path("empty"));
    FFolder.write("full/keep.txt", "keep");
    FFolder.write("file.txt", "x");

    EXPECT_TRUE(Files::removeDirectory(FFolder.path("empty")));
    EXPECT_FALSE(fs::exists(FFolder.path("empty")));
    // A folder with content is refused rather than emptied, so callers have to delete the entries
    // first.
    EXPECT_FALSE(Files::removeDirectory(FFolder.path("full")));
    EXPECT_EQ(contentOf(FFolder.path("full/keep.txt")), "keep");
    EXPECT_FALSE(Files::removeDirectory(FFolder.path("file.txt")));
    EXPECT_TRUE(fs::exists(FFolder.path("file.txt")));
    EXPECT_FALSE(Files::removeDirectory(FFolder.path("missing")));
}

TEST_F(FileSystemTest, TempFileNameCreatesANewPrivateFile)
{
    // The doubled slash at the end must shrink to one; the prefix compared below has a single
    // separator.
    ScopedVariable tmp("TMPDIR", FFolder.path() + "//");
    const std::string name = Files::tempFileName("x%.tmp");
    const std::string prefix = FFolder.path() + "/x";
    // Demands at least one character between prefix and ".tmp". It is an ASSERT because the substr
    // calls below would go wrong on a shorter name.
    ASSERT_GT(name.size(), prefix.size() + 4);
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;

    // The call creates the file and does not merely propose a name, so the caller has to delete
    // it. Read and write for the owner are the only permission bits set.
    ASSERT_TRUE(fs::is_regular_file(name));
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_EQ(
        fs::status(name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_NE(Files::tempFileName("x%.tmp"), name);
    // Without a '%' there is no place for the number, and the empty string reports the failure.
    EXPECT_EQ(Files::tempFileName("no-mark.tmp"), "");
    // Only the first '%' is replaced.
    const std::string twoMarks = Files::tempFileName("a%b%c");
    EXPECT_EQ(twoMarks.substr(twoMarks.size() - 3), "b%c");
}

TEST_F(FileSystemTest, TempFileNameNeverReusesAnExistingName)
{
    ScopedVariable tmp("TMPDIR", FFolder.path());
    // The same seed makes the generator repeat its numbers, so the later calls meet the name that
    // the first one took. Without it, a clash would be left to chance and the test would prove
    // little.
    Utils::seedRandom(4242);
    const std::string first = Files::tempFileName("t%");
    ASSERT_FALSE(first.empty());
    std::ofstream(first) << "earlier content";

    // The same sequence of numbers again: the name that exists is passed over, not truncated.
    Utils::seedRandom(4242);
    const std::string second = Files::tempFileName("t%");
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_EQ(contentOf(first), "earlier content");

    // A link planted on the name is not followed either.
    const std::string target = FFolder.write("target", "do not touch");
    // The file has to go first, because create_symlink fails on a name that exists. If the next
    // call opened this name through the link, it would reach the target's content.
    fs::remove(first);
    fs::create_symlink(target, first);
    Utils::seedRandom(4242);
    const std::string third = Files::tempFileName("t%");
    EXPECT_NE(third, first);
    EXPECT_EQ(contentOf(target), "do not touch");
    EXPECT_TRUE(fs::is_symlink(first));
}

TEST_F(FileSystemTest, TempFileNameFallsBackToTmpAndFailsCleanly)
{
    {
        // TMPDIR names a folder that does not exist, so /tmp is used, just as when the variable is
        // unset in the next block.
        ScopedVariable tmp("TMPDIR", FFolder.path("not-a-folder"));
        const std::string name = Files::tempFileName("kn-test-%.tmp");
        EXPECT_EQ(name.substr(0, 5), "/tmp/");
        // This file lies in /tmp, outside the test folder, so the test removes it itself.
        EXPECT_TRUE(Files::deleteFile(name));
    }
    {
        ScopedVariable tmp("TMPDIR", std::nullopt);
        const std::string name = Files::tempFileName("kn-test-%.tmp");
        EXPECT_EQ(name.substr(0, 5), "/tmp/");
        EXPECT_TRUE(Files::deleteFile(name));
    }
    ScopedVariable tmp("TMPDIR", FFolder.path());
    // No number can make this name work, since its folder is missing. The search must end on such
    // an error and go on only when a name is taken.
    EXPECT_EQ(Files::tempFileName("missing-folder/x%"), "") << "cannot be created";
}

TEST_F(FileSystemTest, TempFileNameFailsInAFolderWithoutWriteAccess)
{
    // Run as nobody when the tests run as root, so that the permission bits apply.
    LinuxTest::runUnprivileged(FFolder.path(), [&] {
        if (permissionsAreBypassed(FFolder))
            GTEST_SKIP() << "permission bits do not apply to this process";
        fs::create_directory(FFolder.path("ro"));
        // The folder exists and can be entered, so it is still the one used: the call fails and
        // does not turn to /tmp as it does for a missing folder.
        fs::permissions(FFolder.path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
        ScopedVariable tmp("TMPDIR", FFolder.path("ro"));
        EXPECT_EQ(Files::tempFileName("x%"), "");
    });
}

TEST_F(FileSystemTest, VolumePathMatchesFindmnt)
{
    // findmnt names the mount point without a trailing '/', except for the root.
    auto findmnt = [](const std::string& path) {
        const std::string target = commandOutput("findmnt -n -o TARGET -T " + shellQuoted(path));
        // Brings findmnt's answer into the form volumePathOf returns: "/mnt" becomes "/mnt/",
        // while "/" stays as it is. An empty answer stays empty, so that the test can skip.
        return target.empty() || target == "/" ? target : target + "/";
    };
    const std::string existing = FFolder.write("some file", "x");
    const std::string expected = findmnt(existing);
    if (expected.empty())
        GTEST_SKIP() << "findmnt is not available";

    EXPECT_EQ(Files::volumePathOf(existing), expected);
    EXPECT_EQ(Files::volumePathOf(FFolder.path("not/there/yet")), expected) << "nearest existing parent";
    EXPECT_EQ(Files::volumePathOf(FFolder.path("a\\b")), expected);
    EXPECT_EQ(Files::volumePathOf("/"), "/");
    EXPECT_EQ(Files::volumePathOf("/etc/passwd"), findmnt("/etc/passwd"));
    EXPECT_EQ(Files::volumePathOf(""), "");

    // A relative path is taken from the current folder.
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is put back below. The check in
    // between is an EXPECT, which lets the restoring line run even after a mismatch.
    fs::current_path(FFolder.path());
    EXPECT_EQ(Files::volumePathOf("relative/name"), expected);
    fs::current_path(before);
}

TEST_F(FileSystemTest, VolumePathOfATmpfsMount)
{
    // Any tmpfs mount the system has, found through findmnt.
    const std::string mounts = commandOutput("findmnt -n -l -t tmpfs -o TARGET");
    std::istringstream lines(mounts);
    std::string mountPoint;
    while (std::getline(lines, mountPoint)) {
        // Takes a mount point only if findmnt resolves it back to itself; one that is hidden under
        // another mount would not.
        if (mountPoint != "/" && commandOutput("findmnt -n -o TARGET -T " + shellQuoted(mountPoint)) == mountPoint)
            break;
        // At the end of the input, getline can leave the string as it was. Without this, the last
        // rejected name could pass for a match.
        mountPoint.clear();
    }
    if (mountPoint.empty())
        GTEST_SKIP() << "no tmpfs mount";
    EXPECT_EQ(Files::volumePathOf(mountPoint), mountPoint + "/");
    EXPECT_EQ(Files::volumePathOf(mountPoint + "/"), mountPoint + "/");
    EXPECT_EQ(Files::volumePathOf(mountPoint + "/no-such-entry/below"), mountPoint + "/");
}

TEST(FileSystemLinuxTest, MountPointsFromMountInfoUndoEscapes)
{
    // The mount point is the fifth field, so "/mnt1" in the second line is not taken. There \040
    // is octal for a space and \134 for a backslash. The line with too few fields is passed over,
    // and the others keep their order.
    const std::string mountInfo = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                                  "36 27 98:0 /mnt1 /mnt/with\\040space\\134x rw - ext3 /dev/root rw\n"
                                  "broken line\n"
                                  "25 23 0:23 / /dev/shm rw - tmpfs tmpfs rw\n";
    const std::vector<std::string> expected { "/", "/mnt/with space\\x", "/dev/shm" };
    EXPECT_EQ(Files::Linux::mountPointsOf(mountInfo), expected);
}

TEST(FileSystemLinuxTest, MicrosecondsOfSystemTimes)
{
    EXPECT_EQ(Files::Linux::microsecondsOf(0, 0), 0u);
    // 1600000000 * 1000000 plus 123456789 / 1000 = 123456 gives the expected value, with the last
    // 789 nanoseconds dropped.
    EXPECT_EQ(Files::Linux::microsecondsOf(1600000000, 123456789), 1600000000123456u);
    EXPECT_EQ(Files::Linux::microsecondsOf(1, 999), 1000000u) << "below a microsecond is cut off";
    // One nanosecond before 1970 gives 0 and does not wrap to a huge unsigned number. A time too
    // large for the result gives 0 as well, so 0 can mean the epoch or a time that cannot be
    // expressed.
    EXPECT_EQ(Files::Linux::microsecondsOf(-1, 999999999), 0u) << "before 1970";
    EXPECT_EQ(Files::Linux::microsecondsOf(INT64_MAX, 0), 0u) << "does not fit";
}
