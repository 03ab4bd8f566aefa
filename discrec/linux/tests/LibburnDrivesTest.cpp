// The drives of the machine and the files that stand in for drives in tests: only optical drives
// that sysfs lists are offered, a file stands in only while it is a plain file, a written file
// counts as a disc holding data, and a drive that a write holds is not touched by other queries.
#include "discrec/linux/src/LibburnDrives.h"
#include "discrec/src/DiscRec/Device.h"
#include "discrec/src/DiscRec/FileSystem.h"
#include "discrec/src/DiscRec/Image.h"
#include "discrec/src/DiscRec/Manager.h"
#include "discrec/src/DiscRec/RecordingEventHandler.h"
#include "discrec/src/DiscRec/RecordingState.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

using namespace DiscRec;

namespace {

namespace fs = std::filesystem;

// The text ends in a newline, as the attribute files of sysfs do, so the reader under test has to
// cope with it.
void writeText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text << "\n";
}

// The first block device of this machine, for the checks that must never touch it.
std::string someBlockDevice()
{
    // With an error_code the iterator does not throw when the folder is missing; the loop is then
    // empty and the result is an empty string, which the callers test for.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/sys/class/block", error)) {
        const std::string node = "/dev/" + entry.path().filename().string();
        struct stat status { };
        // lstat does not follow links, so the node returned is the block device itself, as the
        // checks on links further down require.
        if (::lstat(node.c_str(), &status) == 0 && S_ISBLK(status.st_mode))
            return node;
    }
    return {};
}

// Of all the paths offered, two are accepted: the existing plain file and a new name in an
// existing folder. Links, folders, device nodes, relative paths and a path in a missing folder are
// dropped at the scan.
TEST(LibburnDrivesTest, OnlyPlainFilesStandInForDrives)
{
    ScratchFolder scratch;
    const std::string plain = scratch / "disc.iso";
    std::ofstream(plain).put('\0');
    fs::create_symlink(plain, scratch / "link.iso");
    fs::create_directory(scratch / "folder");
    std::vector<StdioDrive> files { { plain, 0 }, { scratch / "new.iso", 0 }, { scratch / "link.iso", 0 },
        { scratch / "folder", 0 }, { "/dev/null", 0 }, { "relative.iso", 0 },
        { scratch / "no/such/x.iso", 0 } };
    const std::string block = someBlockDevice();
    if (!block.empty())
        files.push_back({ block, 0 });
    Manager manager(stdioDrives(files));
    manager.rescanDevices();
    ASSERT_EQ(manager.getDeviceCount(), 2);
    // The accepted files keep the order of the list, so index 0 is the plain file.
    EXPECT_EQ(manager.getDeviceAt(0).getID(), "stdio:" + plain);
    EXPECT_EQ(manager.getDeviceAt(1).getID(), "stdio:" + (scratch / "new.iso"));
    EXPECT_EQ(manager.getDevice("stdio:" + (scratch / "link.iso")), nullptr);

    // A file that turns into a link after the scan is not used either.
    Device* device = &manager.getDeviceAt(0);
    EXPECT_EQ(device->loadState(), LoadedBlank);
    // The device object from the scan stays in use while its path changes underneath, so the file
    // has to be checked again at each query.
    fs::remove(plain);
    fs::create_symlink(scratch / "new.iso", plain);
    EXPECT_EQ(device->loadState(), Unknown);
    EXPECT_EQ(device->eject(), ErrorCodes::resUnhandledOSError);
}

// The first half can only check what this machine has, and its loop checks nothing without drives.
// The second half builds a small sysfs tree, where each condition is tried by itself.
TEST(LibburnDrivesTest, MachineDrivesAreTheOpticalDrivesSysfsLists)
{
    // This machine's own list: every entry is a /dev node of a SCSI type 5 device.
    Manager machine;
    machine.rescanDevices();
    for (int index = 0; index < machine.getDeviceCount(); ++index)
        EXPECT_TRUE(machine.getDeviceAt(index).getID().starts_with("/dev/sr"))
            << machine.getDeviceAt(index).getID();
    if (machine.getDeviceCount() == 0) {
        // The capture has to exist before the query, whose message it is to collect.
        LogTest::LogCapture log;
        EXPECT_EQ(machine.getDevice("/dev/sr0"), nullptr);
        const auto messages = log.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), "Didn't find device /dev/sr0"), messages.end());
    }

    // A fake sysfs: only a whole device of type 5 whose node is that very block device counts.
    ScratchFolder scratch;
    const std::string sys = scratch / "sys";
    const std::string dev = scratch / "dev";
    fs::create_directories(dev);
    // Type 5 is the SCSI type for CD and DVD drives, type 0 the one for disks. sr0 has the right
    // type but no device node, and sda the wrong type, so both are left out.
    writeText(sys + "/class/block/sr0/device/type", "5");
    writeText(sys + "/class/block/sr0/dev", "11:0");
    std::ofstream(dev + "/sr0").put('x'); // a plain file, not the device
    writeText(sys + "/class/block/sda/device/type", "0");
    writeText(sys + "/class/block/sda/dev", "8:0");
    EXPECT_TRUE(Linux::LibburnDrives::opticalDrivePaths(sys, dev).empty());

    const std::string block = someBlockDevice();
    if (block.empty())
        GTEST_SKIP() << "no block device to stand for a drive node";
    struct stat status { };
    ASSERT_EQ(::stat(block.c_str(), &status), 0);
    const std::string name = fs::path(block).filename().string();
    // The link leads to the right device, and type and number are made to match it below, so being
    // a link is the one thing left to refuse it for.
    fs::create_symlink(block, dev + "/" + name);
    writeText(sys + "/class/block/" + name + "/device/type", "5");
    // Written as major:minor, the form of the dev file in sysfs, from the numbers of the real
    // node.
    writeText(sys + "/class/block/" + name + "/dev",
        std::to_string(::major(status.st_rdev)) + ":" + std::to_string(::minor(status.st_rdev)));
    EXPECT_TRUE(Linux::LibburnDrives::opticalDrivePaths(sys, dev).empty()); // a link is no node
    fs::remove(dev + "/" + name);
    EXPECT_EQ(Linux::LibburnDrives::opticalDrivePaths(sys, "/dev"), std::vector<std::string> { block });
    // A partition file marks a part of a device. Nothing else has changed since the device was
    // accepted, so this file alone excludes it.
    writeText(sys + "/class/block/" + name + "/partition", "1");
    EXPECT_TRUE(Linux::LibburnDrives::opticalDrivePaths(sys, "/dev").empty());
}

// The third field of a mountinfo line is major:minor and the fifth the mount point, where the
// kernel writes special characters in octal: \040 is a space and \134 a backslash. One drive can
// be mounted at several places, and sr1 with 11:1 must not be taken for 11:0.
TEST(LibburnDrivesTest, MountPointsOfADrive)
{
    const std::string mountInfo = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                  "40 22 11:0 / /media/user/My\\040Disc ro - iso9660 /dev/sr0 ro\n"
                                  "41 22 11:0 / /mnt/back\\134slash ro - iso9660 /dev/sr0 ro\n"
                                  "42 22 11:1 / /media/other ro - udf /dev/sr1 ro\n";
    EXPECT_EQ(Linux::LibburnDrives::mountPointsOf(mountInfo, 11, 0),
        (std::vector<std::string> { "/media/user/My Disc", "/mnt/back\\slash" }));
    EXPECT_TRUE(Linux::LibburnDrives::mountPointsOf(mountInfo, 11, 2).empty());
}

// Queries the drive from inside the progress callback, the moment when the write is sure to hold
// it. The answers are stored and compared after the write has ended.
class QueryDuringWrite : public RecordingEventHandler {
public:
    QueryDuringWrite(Device& other, Manager& manager)
        : FOther(other)
        , FManager(manager)
    {
    }
    void progress(const RecordingState& report) override
    {
        FReports.push_back(report);
        // The queries run at the first report only, while all reports are kept for the check of
        // the last one.
        if (FReports.size() == 1) {
            FManager.rescanDevices();
            FIdentityDuringWrite
                = FManager.getDeviceAt(0).getVendorID() + " " + FManager.getDeviceAt(0).getProductID();
            FStateDuringWrite = FOther.loadState();
            FFreeDuringWrite = FOther.freeSectors();
            FEjectDuringWrite = FOther.eject();
        }
    }
    Device& FOther;
    Manager& FManager; // rescanned while the write runs
    std::string FIdentityDuringWrite;
    // These starting values differ from the answers the test expects, so it fails if progress() is
    // never called.
    EMediaLoadState FStateDuringWrite = Unknown;
    int64_t FFreeDuringWrite = -1;
    ErrorCodes::EResult FEjectDuringWrite = ErrorCodes::resOK;
    std::vector<RecordingState> FReports;
};

// Three managers share one set of drives: writer burns, watcher is asked for state, room and eject
// during the write, and lister is rescanned during it. The file is then read back, and both writer
// and watcher must see a disc holding data.
TEST(LibburnDrivesTest, WrittenFileHoldsADiscAndIsNotBlankAnyMore)
{
    ScratchFolder scratch;
    const std::string disc = scratch / "disc.iso";
    const std::string source = scratch / "data.bin";
    {
        std::ofstream out(source, std::ios::binary);
        // 4 << 20 is 4194304 bytes. The pattern repeats after 256 bytes and is not all zeros.
        for (int index = 0; index < 4 << 20; ++index)
            out.put(char(index * 7));
    }
    constexpr uint64_t Capacity = 100 << 20;
    auto drives = stdioDrives({ { disc, Capacity } });
    Manager writer(drives);
    Manager watcher(drives);
    writer.rescanDevices();
    watcher.rescanDevices();
    Device* device = writer.getDevice("stdio:" + disc);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->isRecorder());
    EXPECT_EQ(device->loadState(), LoadedBlank);
    EXPECT_EQ(device->mediaType(), Unsupported);
    // 104857600 bytes are 51200 sectors of 2048.
    EXPECT_EQ(device->freeSectors(), int64_t(Capacity / 2048));

    FileSystem fileSystem;
    ASSERT_EQ(fileSystem.initializeFromDevice(*device), ErrorCodes::resOK);
    ASSERT_EQ(fileSystem.addFile(source, "Other/data.bin"), ErrorCodes::resOK);
    std::unique_ptr<Image> image;
    ASSERT_EQ(fileSystem.createImage(image), ErrorCodes::resOK);
    Manager lister(drives);
    lister.rescanDevices();
    // Read before the write, as the value that the rescan during the write has to return again.
    const std::string identity
        = lister.getDeviceAt(0).getVendorID() + " " + lister.getDeviceAt(0).getProductID();
    QueryDuringWrite handler(watcher.getDeviceAt(0), lister);
    ASSERT_EQ(device->record(*image, &handler), ErrorCodes::resOK);
    image.reset();

    // While the write held the drive, the other manager got the state from before the write.
    EXPECT_EQ(handler.FStateDuringWrite, LoadedBlank);
    EXPECT_EQ(handler.FIdentityDuringWrite, identity);
    EXPECT_EQ(handler.FFreeDuringWrite, int64_t(Capacity / 2048));
    // Ejecting is refused during the write, whereas the queries for state and room get an answer.
    EXPECT_EQ(handler.FEjectDuringWrite, ErrorCodes::resUnhandledOSError);
    ASSERT_FALSE(handler.FReports.empty());
    EXPECT_EQ(handler.FReports.back().state, Completed);
    EXPECT_EQ(handler.FReports.back().progress, 1.0f);

    // A disc is made of whole sectors of 2048 bytes, so the file must not end within one.
    EXPECT_EQ(fs::file_size(disc) % 2048, 0u);
    const std::string descriptors = ShellTest::runCommand("isoinfo -d -i '" + disc + "' 2>&1");
    EXPECT_NE(descriptors.find("Joliet with UCS level 3 found"), std::string::npos) << descriptors;
    EXPECT_NE(descriptors.find("Rock Ridge signatures version 1 found"), std::string::npos) << descriptors;
    // Rewritable and holding a file system now: not blank for the next disc.
    EXPECT_EQ(device->loadState(), LoadedNotBlank);
    // The watcher did not write the disc itself and has not rescanned, yet it must not go on
    // giving the state from before the write.
    EXPECT_EQ(watcher.getDeviceAt(0).loadState(), LoadedNotBlank);
}

// The image is laid out for a drive of 5120 sectors, where its 512 sectors of data fit, and then
// given to one of 200. The file system could not refuse it, so record() has to compare the sizes.
TEST(LibburnDrivesTest, ImageLargerThanTheMediumIsNotWritten)
{
    ScratchFolder scratch;
    const std::string disc = scratch / "disc.iso";
    const std::string source = scratch / "data.bin";
    std::ofstream(source).put('x');
    fs::resize_file(source, 1 << 20);
    Manager big(stdioDrives({ { disc, 10 << 20 } }));
    Manager small(stdioDrives({ { disc, 200 * 2048 } }));
    big.rescanDevices();
    small.rescanDevices();
    FileSystem fileSystem;
    ASSERT_EQ(fileSystem.initializeFromDevice(big.getDeviceAt(0)), ErrorCodes::resOK);
    ASSERT_EQ(fileSystem.addFile(source, "data.bin"), ErrorCodes::resOK);
    std::unique_ptr<Image> image;
    ASSERT_EQ(fileSystem.createImage(image), ErrorCodes::resOK);
    EXPECT_EQ(small.getDeviceAt(0).record(*image, nullptr), ErrorCodes::resUnhandledOSError);
    // The refusal comes before anything is written: the file is missing or empty.
    EXPECT_FALSE(fs::exists(disc) && fs::file_size(disc) > 0);
}

// The source vanishes between addFile, which still finds it, and the write. Creating the image
// succeeds all the same, so the loss has to be noticed by record(), and the whole disc fails
// although the other file is intact.
TEST(LibburnDrivesTest, FileGoneBeforeTheWriteFailsTheDisc)
{
    ScratchFolder scratch;
    const std::string disc = scratch / "disc.iso";
    const std::string kept = scratch / "kept.bin";
    const std::string gone = scratch / "gone.bin";
    std::ofstream(kept) << "kept";
    std::ofstream(gone) << std::string(10000, 'g');
    Manager manager(stdioDrives({ { disc, 10 << 20 } }));
    manager.rescanDevices();
    FileSystem fileSystem;
    ASSERT_EQ(fileSystem.initializeFromDevice(manager.getDeviceAt(0)), ErrorCodes::resOK);
    ASSERT_EQ(fileSystem.addFile(kept, "kept.bin"), ErrorCodes::resOK);
    ASSERT_EQ(fileSystem.addFile(gone, "gone.bin"), ErrorCodes::resOK);
    fs::remove(gone);
    std::unique_ptr<Image> image;
    ASSERT_EQ(fileSystem.createImage(image), ErrorCodes::resOK);
    // The image library would write zeros in its place; that is no copy of the saved file.
    EXPECT_EQ(manager.getDeviceAt(0).record(*image, nullptr), ErrorCodes::resUnhandledOSError);
}

} // namespace
