// KNApp::SaveThread against real file systems: a move within one keeps the work file's inode,
// a work folder on a tmpfs of its own is copied to the save folder and removed, and a save
// folder on a full tmpfs fails with out of space, leaving nothing there and the work file in
// place, and pauses the thread until the owner lifts the pause; a copy whose sync fails is
// deleted and the work file kept.
#include "recovery/src/KNApp/SaveThread.h"

#include "devices/linux/tests/LoopDisks.h"
#include "foundation/linux/tests/SmallTmpfs.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/linux/tests/SyncFailingMount.h"
#include "recovery/tests/SaveThreadTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace KNApp;
using namespace SaveTest;
namespace fs = std::filesystem;

namespace {

struct stat statusOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

} // namespace

TEST(SaveThreadLinuxTest, AMoveWithinOneFileSystemKeepsTheInode)
{
    ScratchFolder scratch;
    fs::create_directories(scratch / "work");
    fs::create_directories(scratch / "save/Image");
    const std::string work = scratch / "work/KN0123456789ABCDEF";
    const std::string target = scratch / "save/Image/IMG_0001.JPG";
    const std::string bytes = patternBytes(300000);
    writeFile(work, bytes);
    const ino_t inode = statusOf(work).st_ino;

    SaveThread thread;
    ASSERT_TRUE(thread.start());
    thread.queueSave(work, target);
    EXPECT_EQ(takeEvents(thread, 2), (std::vector<Seen> { started(work, target), completed(work, target) }));
    EXPECT_EQ(statusOf(target).st_ino, inode);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_EQ(readFile(target), bytes);
}

TEST(SaveThreadLinuxTest, AWorkFileOnAnotherFileSystemIsCopiedThenRemoved)
{
    ScratchFolder scratch;
    SmallTmpfs work(scratch / "tmpfs", "4m");
    if (!work.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << work.error() << ")";
    fs::create_directories(scratch / "save");
    // Larger than one copy step, not a multiple of it.
    const std::string bytes = patternBytes(1000003, 7);
    const std::string source = work / "KNFEDCBA9876543210";
    writeFile(source, bytes);
    const std::string target = scratch / "save/clip.mp4";

    SaveThread thread;
    ASSERT_TRUE(thread.start());
    thread.queueSave(source, target);
    EXPECT_EQ(takeEvents(thread, 2), (std::vector<Seen> { started(source, target), completed(source, target) }));
    EXPECT_EQ(readFile(target), bytes);
    EXPECT_FALSE(fs::exists(source));
    const struct stat copy = statusOf(target);
    // The work file was private; the saved file has the ordinary mode under the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(copy.st_mode & 07777, 0666u & ~mask);
    EXPECT_GE(uint64_t(copy.st_blocks) * 512, bytes.size()) << "the copy has its room, it is not sparse";
}

TEST(SaveThreadLinuxTest, AFullSaveFolderFailsWithOutOfSpaceAndPauses)
{
    ScratchFolder scratch;
    SmallTmpfs small(scratch / "small", "256k");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << small.error() << ")";
    fs::create_directories(scratch / "work");
    fs::create_directories(scratch / "other");
    const std::string bytes = patternBytes(1 << 20, 3);
    const std::string big = scratch / "work/KN1", next = scratch / "work/KN2";
    writeFile(big, bytes);
    writeFile(next, "small");

    SaveThread thread;
    ASSERT_TRUE(thread.start());
    thread.queueSave(big, small / "big.avi");
    thread.queueSave(next, small / "next.txt");
    EXPECT_EQ(takeEvents(thread, 2),
        (std::vector<Seen> { started(big, small / "big.avi"),
            failed(big, small / "big.avi", ErrorCodes::resOutOfSpace) }));
    EXPECT_TRUE(thread.isPaused());
    EXPECT_FALSE(fs::exists(small / "big.avi")) << "the partial target is deleted";
    EXPECT_EQ(readFile(big), bytes) << "the work file stays for another try";
    settle();
    EXPECT_EQ(thread.popEvent(), nullptr) << "a paused thread takes no job";
    EXPECT_TRUE(fs::exists(next));

    // The user chose another folder: the file goes there, after the job already waiting.
    thread.queueSave(big, scratch / "other/big.avi");
    thread.setPaused(false);
    EXPECT_EQ(takeEvents(thread, 4),
        (std::vector<Seen> { started(next, small / "next.txt"), completed(next, small / "next.txt"),
            started(big, scratch / "other/big.avi"), completed(big, scratch / "other/big.avi") }));
    EXPECT_EQ(readFile(scratch / "other/big.avi"), bytes);
    EXPECT_EQ(readFile(small / "next.txt"), "small");
}

TEST(SaveThreadLinuxTest, AFailedSyncKeepsTheWorkFile)
{
#ifndef SYNC_FAILING_FS
    GTEST_SKIP() << "built without libfuse3 (Debian packages libfuse3-dev and fuse3)";
#else
    if (!fs::exists("/dev/fuse"))
        GTEST_SKIP() << "/dev/fuse is missing: this machine cannot serve FUSE file systems";
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the test's FUSE file system needs root";
    const struct {
        const char* mode;
        ErrorCodes::EResult result;
    } cases[] = {
        { "file", ErrorCodes::resIOError },
        { "space", ErrorCodes::resOutOfSpace },
        { "folder", ErrorCodes::resIOError },
    };
    const std::string bytes = patternBytes(70000, 5);
    for (const auto& c : cases) {
        ScratchFolder scratch;
        SyncFailingMount mount(scratch / "backing", scratch / "mounted", c.mode);
        ASSERT_TRUE(mount.mounted()) << c.mode;
        const std::string work = scratch / "KN0000000000000001";
        writeFile(work, bytes);
        SaveThread thread;
        EXPECT_EQ(thread.doCopyAndDelete(work, scratch / "mounted/photo.jpg", false, false, false), c.result)
            << c.mode;
        EXPECT_EQ(readFile(work), bytes) << c.mode << ": the work file is the only sure copy";
        EXPECT_TRUE(fs::is_empty(scratch / "backing")) << c.mode << ": the copy that may be lost goes";
    }
#endif
}
