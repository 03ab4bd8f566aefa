// Files::File against the system: descriptors stay out of child processes, a full disk
// reports error 112, device nodes and FIFOs are never written.
#include "foundation/src/Files/File.h"

#include "foundation/linux/tests/RunProgram.h"
#include "foundation/linux/tests/SmallTmpfs.h"
#include "foundation/src/Utils/CopyStream.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using Files::File;

namespace {

// lastError() answers in Windows error numbers, whatever the system; lastErrno() keeps the errno
// behind it, as with 112 and ENOSPC below.
constexpr uint32_t ErrorAccessDenied = 5;
constexpr uint32_t ErrorDiskFull = 112;

} // namespace

TEST(FileLinuxTest, ChildProcessesInheritNoDescriptor)
{
    ScratchFolder folder;
    std::ofstream(folder / "existing") << "data";
    // One object for each way of opening tested here, all alive until the end of the test, so that
    // their descriptors are open while ls runs. A single one without close-on-exec would put the
    // folder's path into the listing.
    File reader(folder / "existing"), created(folder / "created"), exclusive(folder / "exclusive"),
        fresh(folder / "fresh");
    ASSERT_TRUE(reader.open(false));
    ASSERT_TRUE(created.create(false));
    ASSERT_TRUE(exclusive.create(true));
    ASSERT_TRUE(fresh.createNew(false));

    // The child lists its own descriptors. The check for "total" proves that ls ran, as an error
    // text from runProgram would not contain the folder's path either.
    const std::string listing = runProgram({ "/bin/ls", "-l", "/proc/self/fd" });
    ASSERT_NE(listing.find("total"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(folder.path().string()), std::string::npos) << listing;
}

TEST(FileLinuxTest, FullDiskReportsError112)
{
    ScratchFolder folder;
    SmallTmpfs disk(folder / "small", "64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error() << ")";

    // 262144 bytes, four times what the disk can hold, so one write has to stop partway.
    const std::vector<uint8_t> block(256 * 1024, 0x5A);
    {
        File file(disk / "full");
        ASSERT_TRUE(file.create(true));
        // A write cut short still answers the number of bytes that reached the file. The size
        // check below holds it to that: a caller can rely on the count even when lastError() is
        // set.
        const uint32_t written = file.write(block.data(), uint32_t(block.size()));
        EXPECT_LT(written, block.size());
        EXPECT_EQ(file.lastError(), ErrorDiskFull);
        EXPECT_EQ(file.lastErrno(), ENOSPC);
        EXPECT_EQ(file.size(), written);
    }
    {
        // A copy that runs into the full disk does not look complete.
        File file(disk / "copy");
        ASSERT_TRUE(file.create(false));
        // The source is plain memory that holds every byte asked for, so a short count can only
        // come from the target. The copy falls short whether or not the first file still takes up
        // room, since 256 KiB never fits in 64 KiB.
        Utils::PointerRandomAccessStream source(block.data(), block.size());
        EXPECT_LT(Utils::copyStream(file, source, uint32_t(block.size())), block.size());
        EXPECT_EQ(file.lastError(), ErrorDiskFull);
    }
}

TEST(FileLinuxTest, DeviceNodesAndFIFOsAreNeverOpenedForWriting)
{
    ScratchFolder folder;
    const std::string fifo = folder / "fifo";
    // Mode 0600 lets the owner write, so the refusals below come from the kind of file and not
    // from its permissions. Opening a FIFO for writing normally waits for a reader; there is none
    // here, so a File that tried it could hang the test.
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

TEST(FileLinuxTest, PrivateFilesAreNewOwnerOnlyAndNeverFollowALink)
{
    ScratchFolder folder;
    // The mask takes bits away from the mode a file is created with, so a strict one such as 077
    // would make even 0666 look like 0600. With 0 the file shows the mode that was really asked
    // for. The mask belongs to the whole process, which is why the result is kept and checked only
    // after the mask is restored.
    const mode_t oldMask = ::umask(0);
    File fresh(folder / "fresh");
    const bool created = fresh.createPrivate(false);
    ::umask(oldMask);
    ASSERT_TRUE(created);
    struct stat status { };
    ASSERT_EQ(::stat((folder / "fresh").c_str(), &status), 0);
    // 07777 cuts off the file type but keeps the set-id and sticky bits, so those have to be clear
    // too.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // An existing file, and a link to a file that does not exist yet, are both refused: the
    // link's target is never created.
    File again(folder / "fresh");
    EXPECT_FALSE(again.createPrivate(false));
    // The link dangles on purpose: an open that followed it could create the target, which the
    // last check would find.
    ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "link").c_str()), 0);
    File throughLink(folder / "link");
    EXPECT_FALSE(throughLink.createPrivate(false));
    EXPECT_FALSE(std::filesystem::exists(folder / "target"));
}

TEST(FileLinuxTest, ReserveAllocatesOrReportsAFullDisk)
{
    ScratchFolder folder;
    {
        File file(folder / "reserved");
        ASSERT_TRUE(file.createPrivate(false));
        ASSERT_TRUE(file.reserve(1 << 20));
        EXPECT_EQ(file.size(), 1u << 20);
        // Reserving also moves the position, to the new end of the file.
        EXPECT_EQ(file.position(), 1u << 20);
        struct stat status { };
        ASSERT_EQ(::stat((folder / "reserved").c_str(), &status), 0);
        // st_blocks counts units of 512 bytes whatever the file system's block size, so 1 MiB
        // needs at least 2048 of them. A sparse file has the same size but fewer blocks, which
        // size() alone would not show.
        EXPECT_GE(uint64_t(status.st_blocks) * 512, 1u << 20) << "the file is sparse";
        ASSERT_TRUE(file.reserve(100)); // shrinks like setSize
        EXPECT_EQ(file.size(), 100u);
        ASSERT_TRUE(file.reserve(0));
        EXPECT_EQ(file.size(), 0u);
    }

    // Mounted only now, so that where mounting is impossible the checks above have already run
    // before the skip.
    SmallTmpfs disk(folder / "small", "64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error() << ")";
    File file(disk / "big");
    ASSERT_TRUE(file.createPrivate(false));
    // setSize succeeds here (a sparse file); reserve does not.
    EXPECT_FALSE(file.reserve(1 << 20));
    EXPECT_EQ(file.lastError(), ErrorDiskFull);
}
