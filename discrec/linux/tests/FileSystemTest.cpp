// The image of one disc: folders made once, room kept for them, targets that are no path inside
// the image refused, names already taken numbered, files that cannot be read refused, and the
// room counted never less than the finished image takes.
#include "discrec/src/DiscRec/FileSystem.h"
#include "discrec/src/DiscRec/Device.h"
#include "discrec/src/DiscRec/Image.h"
#include "discrec/src/DiscRec/Manager.h"
#include "discrec/tests/FakeDrives.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace DiscRec;
using DiscRecTest::FakeDrives;

namespace {

namespace fs = std::filesystem;

// One byte creates the file and resize_file sets its length: 0 cuts that byte off again, a larger
// size is filled up with zeros. Large sources therefore cost little time.
std::string makeFile(const ScratchFolder& folder, const std::string& name, uint64_t size)
{
    const std::string path = folder / name;
    std::ofstream(path, std::ios::binary).put('x');
    fs::resize_file(path, size);
    return path;
}

// An image initialised from a fake recorder whose blank medium has `free` sectors.
class ImageOnFake {
public:
    // The order matters: the disc goes in before the scan, and the scan must run before device()
    // can return anything. EXPECT is used because ASSERT returns from the function, which a
    // constructor does not allow.
    explicit ImageOnFake(uint64_t free)
        : FDrives(std::make_shared<FakeDrives>())
        , FManager(FDrives)
    {
        FDrives->insert(DiscRecTest::blankDisc(free));
        FManager.rescanDevices();
        EXPECT_EQ(FFileSystem.initializeFromDevice(device()), ErrorCodes::resOK);
    }
    FileSystem& fileSystem() { return FFileSystem; }
    Device& device() { return FManager.getDeviceAt(0); }

private:
    // Declared before FManager, which is constructed from it.
    std::shared_ptr<FakeDrives> FDrives;
    Manager FManager;
    FileSystem FFileSystem;
};

// Two files in one folder give 3 entries: the folder counts once, although both targets name it.
TEST(FileSystemTest, FoldersAreMadeOnceAndCounted)
{
    ScratchFolder scratch;
    ImageOnFake image(100000);
    FileSystem& fileSystem = image.fileSystem();
    EXPECT_EQ(fileSystem.getFreeMediaBlocks(), 100000u);
    EXPECT_EQ(fileSystem.addFile(makeFile(scratch, "a.jpg", 1), "Pictures/a.jpg"), ErrorCodes::resOK);
    EXPECT_EQ(fileSystem.addFile(makeFile(scratch, "b.jpg", 2048), "Pictures/b.jpg"), ErrorCodes::resOK);
    EXPECT_EQ(fileSystem.getEntryCount(), 3u);
    // Once something is in it, the image keeps the room it was given.
    EXPECT_EQ(fileSystem.initializeFromDevice(image.device()), ErrorCodes::resNotEmpty);
}

// A file takes its size divided by 2048, rounded up: 10000 bytes need 5 blocks, and an empty file
// needs none. The files lie in the root, so no blocks for a folder enter the differences.
TEST(FileSystemTest, FilesTakeWholeBlocks)
{
    ScratchFolder scratch;
    ImageOnFake image(100000);
    FileSystem& fileSystem = image.fileSystem();
    const uint32_t base = fileSystem.getUsedBlocks();
    EXPECT_GT(base, 16u); // the system area alone is 16 blocks
    // clang-format off
    const std::pair<uint64_t, uint32_t> sizes[] = { {0, 0}, {1, 1}, {2048, 1}, {2049, 2}, {4096, 2}, {10000, 5} };
    // clang-format on
    uint32_t used = base;
    int number = 0;
    for (const auto& [bytes, blocks] : sizes) {
        const std::string name = "f" + std::to_string(++number);
        ASSERT_EQ(fileSystem.addFile(makeFile(scratch, name, bytes), name), ErrorCodes::resOK);
        // The difference is taken from the count before this file, not from base, so each size is
        // checked by itself.
        EXPECT_EQ(fileSystem.getUsedBlocks() - used, blocks) << bytes << " bytes";
        used = fileSystem.getUsedBlocks();
    }
}

// Fills the image up to an exact count, then tries a file one block too large and one that just
// fits. The sizes are derived from base, so the test does not depend on how many blocks an empty
// image needs.
TEST(FileSystemTest, OneBlockPerEntryStaysFree)
{
    ScratchFolder scratch;
    ImageOnFake image(1000);
    FileSystem& fileSystem = image.fileSystem();
    const uint32_t base = fileSystem.getUsedBlocks();
    // Keeps the unsigned subtraction below from wrapping round and leaves data for four files.
    ASSERT_LT(base, 900u);
    // One folder (counted twice in the used blocks) and four files: 990 used, 5 entries.
    const uint64_t data = 990 - base - 2;
    const uint64_t quarter = data / 4;
    for (uint64_t index = 0; index < 4; ++index) {
        // The last file takes the remainder of the division. With a base of 181, data is 807 and
        // quarter 201, so the last file gets 807 - 603 = 204 blocks.
        const uint64_t blocks = index < 3 ? quarter : data - 3 * quarter;
        const std::string name = "part" + std::to_string(index);
        ASSERT_EQ(
            fileSystem.addFile(makeFile(scratch, name, blocks * 2048), "Other/" + name), ErrorCodes::resOK);
    }
    ASSERT_EQ(fileSystem.getUsedBlocks(), 990u);
    ASSERT_EQ(fileSystem.getEntryCount(), 5u);
    // 5 entries + 6 blocks + 990 used is more than 1000.
    EXPECT_EQ(fileSystem.addFile(makeFile(scratch, "six", 6 * 2048), "six"), ErrorCodes::resOutOfSpace);
    // The refused file leaves no entry behind, which would otherwise use up the room for the next
    // one.
    EXPECT_EQ(fileSystem.getEntryCount(), 5u);
    // 5 entries + 5 blocks + 990 used is exactly 1000, and that still fits. The entry of the new
    // file itself is not part of the sum.
    EXPECT_EQ(fileSystem.addFile(makeFile(scratch, "five", 5 * 2048), "five"), ErrorCodes::resOK);
}

TEST(FileSystemTest, TargetsThatAreNoPathInsideTheImage)
{
    ImageOnFake image(100000);
    // The source does not exist: each target is refused before the source is opened.
    for (const char* target : { "", "/", "a//b.jpg", "../b.jpg", "a/../../b.jpg", "a/./b.jpg", "a/", "." })
        EXPECT_EQ(image.fileSystem().addFile("/nonexistent/file", target), ErrorCodes::resInvalidParameter)
            << "'" << target << "'";
    // Targets such as "a//b.jpg" start with a valid folder name, yet no folder "a" is left behind
    // by the refusal.
    EXPECT_EQ(image.fileSystem().getEntryCount(), 0u);
}

TEST(FileSystemTest, BackslashIsPartOfAName)
{
    ScratchFolder scratch;
    ImageOnFake image(100000);
    EXPECT_EQ(image.fileSystem().addFile(makeFile(scratch, "x", 10), "a\\b.jpg"), ErrorCodes::resOK);
    EXPECT_EQ(image.fileSystem().getEntryCount(), 1u); // no folder "a"
}

// A symbolic link is refused even though the file it points to can be read, and a folder is no
// source either.
TEST(FileSystemTest, SourcesThatCannotBeRead)
{
    ScratchFolder scratch;
    ImageOnFake image(100000);
    const std::string file = makeFile(scratch, "real.jpg", 100);
    fs::create_symlink(file, scratch / "link.jpg");
    fs::create_directory(scratch / "folder");
    for (const std::string& source : { scratch / "missing.jpg", scratch / "link.jpg", scratch / "folder" })
        EXPECT_EQ(image.fileSystem().addFile(source, "Pictures/x.jpg"), ErrorCodes::resUnhandledOSError)
            << source;
    // "Pictures" is not made for a file that is then refused, so the count stays at 0.
    EXPECT_EQ(image.fileSystem().getEntryCount(), 0u);
    // A file where a folder must go.
    ASSERT_EQ(image.fileSystem().addFile(file, "Pictures"), ErrorCodes::resOK);
    // The source was accepted a moment ago, so this refusal comes from the target: "Pictures" is a
    // file now and cannot hold another.
    EXPECT_EQ(image.fileSystem().addFile(file, "Pictures/x.jpg"), ErrorCodes::resUnhandledOSError);
}

// Covers a name with an extension and one without, each added three times. No call fails, and 6
// files in 2 folders make 8 entries.
TEST(FileSystemTest, SameNameTwiceIsAdded)
{
    ScratchFolder scratch;
    ImageOnFake image(100000);
    const std::string file = makeFile(scratch, "x", 10);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(image.fileSystem().addFile(file, "Pictures/IMG_0001.JPG"), ErrorCodes::resOK);
        EXPECT_EQ(image.fileSystem().addFile(file, "Other/README"), ErrorCodes::resOK);
    }
    EXPECT_EQ(image.fileSystem().getEntryCount(), 8u);
}

// Checks the count against a real image with much directory data: 40 folders with 5 files each,
// whose names of 126 characters make the directory records large.
TEST(FileSystemTest, FinishedImageFitsTheRoomCounted)
{
    ScratchFolder scratch;
    ImageOnFake image(100000);
    FileSystem& fileSystem = image.fileSystem();
    const std::string longName(120, 'n');
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 5; ++file) {
            const std::string target = "Folder with a long name " + std::to_string(folder) + "/" + longName
                + std::to_string(file) + ".jpeg";
            // The sources lie side by side in one folder, so both numbers go into the name, as in
            // "12_3". At 3000 bytes each takes 2 blocks.
            const std::string source
                = makeFile(scratch, std::to_string(folder) + "_" + std::to_string(file), 3000);
            ASSERT_EQ(fileSystem.addFile(source, target), ErrorCodes::resOK);
        }
    }
    std::unique_ptr<Image> result;
    ASSERT_EQ(fileSystem.createImage(result), ErrorCodes::resOK);
    // Used blocks plus one per entry is the same sum that addFile holds against the free sectors.
    // If the image could exceed it, files would be accepted that do not fit the disc.
    EXPECT_LE(result->getTotalBlocks(), fileSystem.getUsedBlocks() + fileSystem.getEntryCount());
    // The lower bound is the file data alone, 200 files of 2 blocks, so an image that lost its
    // content does not pass.
    EXPECT_GE(result->getTotalBlocks(), 40u * 5 * 2);
}

} // namespace
