// Work files against the system: a folder of another user planted at the scratch path is
// refused and nothing is written into it; where others may write, the scratch folder's name
// carries the user id; out of space on a small tmpfs holds the scan until it is cancelled
// (resume does not release it); a volume that fills while a file is written ends that file
// with out of space, told apart from a stop; an immutable scratch folder is access denied, tried again
// after resume; the end of a run on a slow disk deletes for a bounded time only and leaves the
// rest, out of the scratch folder's name, to the next start.
#include "recovery/src/KNApp/ScanThread.h"
#include "recovery/src/KNApp/WorkDirectories.h"

#include "application/src/OEM/Group.h"
#include "foundation/linux/tests/SmallTmpfs.h"
#include "foundation/src/Files/File.h"
#include "foundation/tests/ScratchFolder.h"
#include "recovery/bench/ImageDeviceManager.h"
#include "recovery/linux/tests/SyncFailingMount.h"
#include "recovery/src/KNApp/FileWriter.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverable.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoveryCanceled.h"
#include "recovery/src/Korvane.h"
#include "recovery/src/RecoverableFile.h"
#include "recovery/src/RecoverableFileImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace KNApp;
namespace fs = std::filesystem;

namespace {

constexpr uid_t Nobody = 65534;

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

template <class Condition> void waitUntil(Condition condition)
{
    while (!condition())
        std::this_thread::yield();
}

std::unique_ptr<OEM::Group> oem()
{
    auto root = std::make_unique<OEM::Group>();
    root->addGroup("Settings")->addValue("ScratchDir", OEM::Variant(".KNWork"));
    return root;
}

KN::RecoverableFile contentFile(uint64_t size)
{
    auto impl = std::make_unique<KN::RecoverableFileImpl>();
    impl->FSize = size;
    return KN::RecoverableFile(std::move(impl));
}

mode_t modeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

/// Work directories whose only volume is the folder.
struct OneVolume {
    explicit OneVolume(const std::string& volume)
        : OEM(oem())
        , Work(*OEM, false)
    {
        Work.setTemporaryFolder(Temporary.path().string());
        Work.initVolumeList({ { { volume }, true } });
        EXPECT_TRUE(Work.initScratchDir());
    }
    ScratchFolder Temporary;
    std::unique_ptr<OEM::Group> OEM;
    WorkDirectories Work;
};

} // namespace

TEST(WorkFilesLinuxTest, ScratchFolderAndWorkFilesAreOwnerOnly)
{
    ScratchFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    OneVolume work(folder.path().string());
    work.Work.createWorkFolders();
    const std::string scratch = work.Work.scratchFolderOf(work.Work.getVolume(0));
    EXPECT_EQ(modeOf(scratch), 0700u);
    ErrorCodes::EResult result;
    auto file = work.Work.createFile(4096, result);
    ASSERT_TRUE(file);
    EXPECT_EQ(modeOf(file->fileName()), 0600u);

    // A scratch folder of ours that others could enter is closed again before use.
    ASSERT_EQ(::chmod(scratch.c_str(), 0777), 0);
    ASSERT_TRUE(work.Work.createFile(1, result));
    EXPECT_EQ(modeOf(scratch), 0700u);
}

TEST(WorkFilesLinuxTest, InASharedFolderTheNameCarriesTheUserId)
{
    ScratchFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
    OneVolume work(folder.path().string());
    const std::string expected = folder / (".KNWork-" + std::to_string(::geteuid()) + ".");
    const std::string scratch = work.Work.scratchFolderOf(work.Work.getVolume(0));
    EXPECT_EQ(scratch.substr(0, expected.size()), expected);
    EXPECT_EQ(scratch.size(), expected.size() + 16);
    ErrorCodes::EResult result;
    auto file = work.Work.createFile(1, result);
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::path(file->fileName()).parent_path(), fs::path(scratch));
}

TEST(WorkFilesLinuxTest, AForeignFolderAtTheScratchPathIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting a folder of another user needs root";
    ScratchFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    OneVolume work(folder.path().string());
    const std::string scratch = work.Work.scratchFolderOf(work.Work.getVolume(0));
    ASSERT_EQ(::mkdir(scratch.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(scratch.c_str(), 0777), 0);
    ASSERT_EQ(::chown(scratch.c_str(), Nobody, Nobody), 0);
    const std::string planted = scratch + "/KN0123456789ABCDEF";
    ASSERT_TRUE(Files::File(planted).createNew(false));

    work.Work.createWorkFolders();
    ErrorCodes::EResult result;
    EXPECT_FALSE(work.Work.createFile(10, result));
    EXPECT_EQ(result, ErrorCodes::resAccessDenied);
    work.Work.removeWorkFolders();
    EXPECT_EQ(modeOf(scratch), 0777u) << "not ours: not even its mode is changed";
    EXPECT_TRUE(fs::exists(planted));
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 1);
}

TEST(WorkFilesLinuxTest, OutOfSpaceHoldsTheScanUntilCancelled)
{
    ScratchFolder folder;
    SmallTmpfs disk(folder / "small", "256k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error() << ")";
    OneVolume work(folder / "small");
    work.Work.setMinimumFreeSpace(16 * 1024);
    ImageDeviceManager manager;
    KN::Korvane engine(&manager);
    ScanThread thread(&engine, "none", work.Work);

    // A small file fits.
    KN::RecoverableFile small = contentFile(10000);
    KN::FileWriter* writer = nullptr;
    ASSERT_TRUE(thread.handleFileRecoverableEvent(&small, &writer));
    delete writer;

    // One larger than the disk does not, although the free space passes the (lowered) reserve.
    KN::RecoverableFile big = contentFile(1 << 20);
    std::atomic<bool> answer { true }, returned { false };
    std::thread scan([&] {
        answer = thread.handleFileRecoverableEvent(&big, &writer);
        returned = true;
    });
    waitUntil([&] { return thread.isSpaceSuspended(); });
    EXPECT_TRUE(thread.isPaused());
    thread.resume();
    settle();
    EXPECT_FALSE(returned.load()) << "resume does not release a space suspension";
    EXPECT_TRUE(thread.isSpaceSuspended());
    thread.cancel();
    scan.join();
    EXPECT_FALSE(answer.load());
    EXPECT_EQ(writer, nullptr);
    EXPECT_FALSE(thread.isPaused());
    while (ScanThreadEvent* event = thread.popEvent())
        delete event;
    const std::string scratch = work.Work.scratchFolderOf(work.Work.getVolume(0));
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 0)
        << "no partial work file stays";
}

TEST(WorkFilesLinuxTest, AVolumeThatFillsWhileAFileIsWrittenEndsItWithOutOfSpaceNotAsAStop)
{
    ScratchFolder folder;
    SmallTmpfs disk(folder / "small", "256k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error() << ")";
    OneVolume work(folder / "small");
    work.Work.setMinimumFreeSpace(16 * 1024);
    ImageDeviceManager manager;
    KN::Korvane engine(&manager);
    ScanThread thread(&engine, "none", work.Work);

    // The work file is made at the file's size; a copy that runs longer needs more.
    KN::RecoverableFile found = contentFile(10000);
    KN::FileWriter* writer = nullptr;
    ASSERT_TRUE(thread.handleFileRecoverableEvent(&found, &writer));
    ASSERT_NE(writer, nullptr);
    // Something else takes the rest of the volume meanwhile.
    const int filler = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) { }
    ::close(filler);
    const std::string bytes(200000, 'x');
    EXPECT_FALSE(writer->write(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
    writer->abort();
    EXPECT_TRUE(thread.handleFileRecoveryCanceledEvent(&found, writer));

    std::unique_ptr<ScanThreadEvent> recoverable(thread.popEvent());
    std::unique_ptr<ScanThreadEvent> canceled(thread.popEvent());
    ASSERT_TRUE(recoverable && canceled);
    ASSERT_EQ(canceled->FType, steFileRecoveryCanceled);
    EXPECT_EQ(
        static_cast<ScanThreadEventFileRecoveryCanceled&>(*canceled).FResult, ErrorCodes::resOutOfSpace);
}

TEST(WorkFilesLinuxTest, AnImmutableScratchFolderIsRetriedAfterResume)
{
    ScratchFolder folder;
    OneVolume work(folder.path().string());
    work.Work.createWorkFolders();
    const std::string scratch = work.Work.scratchFolderOf(work.Work.getVolume(0));
    const std::string lock = "chattr +i '" + scratch + "' 2>/dev/null";
    const std::string unlock = "chattr -i '" + scratch + "' 2>/dev/null";
    if (std::system(lock.c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not possible here";
    ImageDeviceManager manager;
    KN::Korvane engine(&manager);
    ScanThread thread(&engine, "none", work.Work);
    KN::RecoverableFile file = contentFile(100);
    KN::FileWriter* writer = nullptr;
    std::atomic<bool> answer { false };
    std::thread scan([&] { answer = thread.handleFileRecoverableEvent(&file, &writer); });
    waitUntil([&] { return thread.isAccessSuspended(); });
    EXPECT_FALSE(thread.isSpaceSuspended());
    EXPECT_EQ(std::system(unlock.c_str()), 0);
    thread.resume();
    scan.join();
    EXPECT_TRUE(answer.load());
    ASSERT_NE(writer, nullptr);
    std::unique_ptr<ScanThreadEvent> event(thread.popEvent());
    ASSERT_TRUE(event);
    EXPECT_TRUE(fs::exists(static_cast<ScanThreadEventFileRecoverable&>(*event).FKey));
    delete writer;
}

TEST(WorkFilesLinuxTest, TheEndOfARunOnASlowDiskLeavesTheRestToTheNextStart)
{
#ifndef SYNC_FAILING_FS
    GTEST_SKIP() << "built without libfuse3 (Debian packages libfuse3-dev and fuse3)";
#else
    if (!fs::exists("/dev/fuse"))
        GTEST_SKIP() << "/dev/fuse is missing: this machine cannot serve FUSE file systems";
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the test's FUSE file system needs root";
    ScratchFolder folder;
    const std::string disk = folder / "disk";
    const std::string mountPoint = folder / "mnt";
    fs::create_directories(mountPoint);
    OneVolume work(mountPoint);
    // The run's work folder, filled beneath the slow file system.
    const std::string scratch = work.Work.scratchFolderOf(work.Work.getVolume(0));
    const std::string below = disk + "/" + fs::path(scratch).filename().string();
    fs::create_directories(below);
    ASSERT_EQ(::chmod(disk.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(below.c_str(), 0700), 0);
    // Deleting these through the slow file system takes 30 s.
    constexpr int Count = 3000;
    for (int i = 0; i < Count; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "/KN%016X", i);
        ASSERT_TRUE(Files::File(below + name).createNew(false));
    }
    SyncFailingMount mount(disk, mountPoint, "slow-unlink");
    ASSERT_TRUE(mount.mounted());
    // Listed again as a start lists it: mounted (listed before, it would count as unmounted).
    work.Work.initVolumeList({ { { mountPoint }, true } });

    work.Work.createWorkFolders();
    auto ending = std::async(std::launch::async, [&] { work.Work.discardWorkFolders(std::chrono::milliseconds(500)); });
    ASSERT_EQ(ending.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the end of a run waits for every file of a slow disk";
    EXPECT_FALSE(fs::exists(scratch));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(disk))
        aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].filename().string().substr(0, 8), ".KNWork.");
    EXPECT_NE(aside[0].filename(), fs::path(scratch).filename());
    const auto left = std::distance(fs::directory_iterator(aside[0]), fs::directory_iterator());
    // How many go within the budget depends on how busy the machine is; that some are left does not.
    EXPECT_GT(left, 0);
    EXPECT_LE(left, Count);

    // The next start (here straight on the folder under the slow file system) removes the rest.
    OneVolume next(disk);
    next.Work.removeWorkFolders();
    EXPECT_TRUE(fs::is_empty(disk));
#endif
}
