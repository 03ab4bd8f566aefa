// The recovery controller's scan start and control: events taken at most ten a tick while the
// scan runs, none while it is held, all of them once the thread has ended (also after a late
// pause); the progress readers; scan folder names; the suspend reasons of a real scan; the
// work volumes a scan disables, by mount point over a hand-made system and, as root, a loop
// disk whose mounted partition is the only work volume and a mounted image that also holds the
// debug log, neither of which the scan writes; what earlier runs left, deleted after the start.
#include "recovery/linux/tests/ScanSaveTesting.h"

#include "application/src/Configuration/ConfigValue.h"
#include "application/src/OEM/Group.h"
#include "devices/linux/src/DeviceManagerImpl.h"
#include "devices/linux/tests/FakeSystem.h"
#include "devices/linux/tests/LoopDisks.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Log/LogDispatcherFile.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/StringUtils.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanThreadEventFileRecoverableContent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

using namespace KNControllerTesting;
using namespace ScanSaveTesting;
using namespace KNApp;

namespace {

/// Reports progress and seven bad blocks, queues its events, then runs until told to end.
class QueuedScanThread : public ScanThread {
public:
    QueuedScanThread(KN::Korvane* engine, WorkDirectories& work, int events)
        : ScanThread(engine, "queued", work)
        , FEventCount(events)
    {
    }
    ~QueuedScanThread() override
    {
        FEnd.store(true);
        wait();
    }

    int32_t execute() override
    {
        // Rates above 4 GiB/s, as a fast disk gives them.
        (void)progress(50, 100, 6000000000ull, 5000000000ull);
        (void)addErrorBlocks(0, 7);
        for (int i = 0; i < FEventCount; ++i) {
            auto* event = new ScanThreadEventFileRecoverableContent;
            event->FKey = "/queued/KN" + std::to_string(1000000000000000 + i);
            event->FFileType = FileInf::ftPNG;
            event->FSize = 100;
            queue(event);
        }
        FQueued.store(true);
        while (!FEnd.load() && !stopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }

    std::atomic<bool> FQueued { false };
    std::atomic<bool> FEnd { false };

private:
    const int FEventCount;
};

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string folderName(const Utils::Time& time)
{
    const Utils::TimeComponents local = time.toLocalComponents();
    return Utils::sprintf(
        "%04i-%02i-%02i %02i.%02i", local.year, local.month + 1, local.day, local.hour, local.minute);
}

} // namespace

class ScanControlTest : public ControllerTest {
protected:
    /// An image file holding one PNG, selected as the device to scan.
    std::string selectPictureImage()
    {
        const std::string image = FScratch / "picture.img";
        std::string bytes = readAll(std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/png_rgb8_64x48.png");
        bytes.resize(64 * 1024, '\0');
        std::ofstream(image, std::ios::binary) << bytes;
        EXPECT_NE(KNBaseController::findDeviceRescan(image), nullptr);
        KNBaseController::setSelectedDevice(image);
        return image;
    }

    /// One work volume: the test's own temporary folder.
    void oneWorkVolume(RoadController& controller)
    {
        WorkDirectories& work = controller.workDirectories();
        work.setTemporaryFolder(FScratch / "tmp");
        work.initVolumeList({ { { Files::volumePathOf(FScratch / "tmp") }, true } });
    }
};

TEST_F(ScanControlTest, TenEventsATickWhileRunningNoneWhileHeldAllAtTheEnd)
{
    struct Case {
        const char* what;
        bool pause; // before the ticks
        bool end; // the thread ends before the ticks
        std::vector<uint64_t> items; // after each of three ticks
    };
    const Case cases[] = {
        { "running", false, false, { 10, 20, 25 } },
        { "held", true, false, { 0, 0, 0 } },
        { "ended", false, true, { 25, 25, 25 } },
        { "ended after a late pause", true, true, { 25, 25, 25 } },
    };
    for (const Case& test : cases) {
        RoadController controller(programDir());
        controller.FMakeScanThread = [](KN::Korvane* engine, WorkDirectories& work) {
            return std::make_unique<QueuedScanThread>(engine, work, 25);
        };
        controller.startScan();
        auto* thread = static_cast<QueuedScanThread*>(controller.scanThread());
        ASSERT_NE(thread, nullptr) << test.what;
        while (!thread->FQueued.load())
            std::this_thread::yield();
        EXPECT_FLOAT_EQ(controller.getScanProgress(), 0.5f) << test.what;
        EXPECT_EQ(controller.getScanBytesPerSecondNow(), 6000000000ull) << test.what;
        EXPECT_EQ(controller.getScanBytesPerSecondTotal(), 5000000000ull) << test.what;
        EXPECT_EQ(controller.getScanErrorBlocks(), 7u) << test.what;

        if (test.pause)
            controller.pauseScan();
        if (test.end) {
            thread->FEnd.store(true);
            while (thread->isRunning())
                std::this_thread::yield();
        }
        std::vector<uint64_t> items;
        for (int tick = 0; tick < 3; ++tick) {
            controller.tick();
            items.push_back(controller.scanResult()->getItemCount());
        }
        EXPECT_EQ(items, test.items) << test.what;

        if (!test.end) {
            EXPECT_TRUE(controller.isScanRunning()) << test.what;
            controller.resumeScan();
            thread->FEnd.store(true);
            ASSERT_TRUE(controller.tickUntil([&] { return !controller.isScanRunning(); })) << test.what;
            EXPECT_EQ(controller.scanResult()->getItemCount(), 25u) << test.what;
        }
        // Gone with its thread, except the bad blocks of the scan that ended.
        EXPECT_FALSE(controller.isScanRunning()) << test.what;
        EXPECT_EQ(controller.getScanProgress(), 0.0f) << test.what;
        EXPECT_EQ(controller.getScanBytesPerSecondNow(), 0u) << test.what;
        EXPECT_EQ(controller.getScanErrorBlocks(), 7u) << test.what;
        EXPECT_EQ(controller.scanResult()->getErrorCode(), ErrorCodes::resOK) << test.what;
        EXPECT_GE(controller.scanEndTime(), controller.scanStartTime()) << test.what;
    }
}

TEST_F(ScanControlTest, AnyEntryOfTheNameTakesAScanFolderName)
{
    RoadController controller(programDir());
    controller.FMakeScanThread = [](KN::Korvane* engine, WorkDirectories& work) {
        return std::make_unique<QueuedScanThread>(engine, work, 0);
    };
    const std::string save = FScratch / "save";
    KNBaseController::setSaveDirectory(save);
    // A minute may turn between the entries made here and the scan's start: then once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string base = folderName(Utils::Time(Utils::Time::now()));
        fs::create_directories(save + "/" + base); // an earlier scan's folder
        std::ofstream(save + "/" + base + " (2)") << "a plain file"; // taken as well
        controller.startScan();
        ASSERT_TRUE(controller.isScanRunning());
        static_cast<QueuedScanThread*>(controller.scanThread())->FEnd.store(true);
        ASSERT_TRUE(controller.tickUntil([&] { return !controller.isScanRunning(); }));
        if (folderName(controller.scanStartTime()) != base)
            continue;
        EXPECT_EQ(controller.scanFolderName(), base + " (3)");
        EXPECT_EQ(controller.getTargetDirectory(dtcNone), save + "/" + base + " (3)");
        return;
    }
    FAIL() << "the minute turned twice";
}

TEST_F(ScanControlTest, SuspendReasonsOfARealScan)
{
    struct Case {
        const char* what;
        std::function<void(WorkDirectories&)> work;
        bool pause; // by the user, before anything is found
        int32_t reason;
    };
    const Case cases[] = {
        { "out of space", [](WorkDirectories& work) { work.setMinimumFreeSpace(~uint64_t(0)); }, false, 1 },
        { "no work volume", [](WorkDirectories& work) { work.initVolumeList({}); }, false, 2 },
        { "paused by the user", [](WorkDirectories&) {}, true, 0 },
    };
    for (const Case& test : cases) {
        RoadController controller(programDir());
        selectPictureImage();
        oneWorkVolume(controller);
        test.work(controller.workDirectories());
        controller.enableAllCategories();
        controller.setScanMode(smContentOverlapping);
        if (test.pause) {
            // Paused before it starts, so that the small image cannot be done first.
            controller.FMakeScanThread = [&](KN::Korvane* engine, WorkDirectories& work) {
                auto thread = std::make_unique<ScanThread>(engine, controller.getSelectedDeviceName(), work);
                thread->pause();
                return thread;
            };
        }
        controller.startScan();
        ASSERT_TRUE(controller.isScanRunning()) << test.what;
        if (test.pause) {
            EXPECT_TRUE(controller.isScanPaused()) << test.what;
        } else {
            EXPECT_TRUE(controller.tickUntil([&] {
                return controller.getScanSuspendReason() == test.reason;
            })) << test.what;
            // A held scan hands nothing over.
            const uint64_t items = controller.scanResult()->getItemCount();
            controller.tick();
            EXPECT_EQ(controller.scanResult()->getItemCount(), items) << test.what;
        }
        EXPECT_EQ(controller.getScanSuspendReason(), test.reason) << test.what;
        controller.cancelScan();
        EXPECT_EQ(controller.getScanSuspendReason(), 0) << test.what;
        controller.resumeScan();
        ASSERT_TRUE(controller.tickUntil([&] { return !controller.isScanRunning(); })) << test.what;
        EXPECT_EQ(controller.scanResult()->getErrorCode(), ErrorCodes::resCancelled) << test.what;
    }
}

// A loop disk whose mounted ext4 partition is the only work volume: scanning the disk disables
// it, so the scan waits for a work volume instead of writing there, and a save folder there
// is refused before anything is made.
TEST_F(ScanControlTest, ALoopDiskWhosePartitionIsTheWorkVolumeIsNeverWritten)
{
    const std::string reason = LoopTest::unavailableReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const std::string image = FScratch / "disk.img";
    ASSERT_EQ(LoopTest::run({ "/usr/bin/truncate", "-s", "40M", image }).status, 0);
    const std::string table = FScratch / "table";
    std::ofstream(table) << "label: dos\nstart=2048, size=77824, type=83\n";
    ASSERT_EQ(LoopTest::run({ "/sbin/sfdisk", "-q", image }, table).status, 0);
    LoopTest::LoopDisk loop(image, {}, true);
    ASSERT_TRUE(loop.attached() && loop.partitioned());
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.ext4", "-q", loop.partition(1) }).status, 0);
    const std::string mounted = FScratch / "mnt";
    fs::create_directories(mounted);
    LoopTest::Mount mount(loop.partition(1), mounted, "ext4");
    if (!mount.mounted())
        GTEST_SKIP() << "ext4 cannot be mounted here";
    // Something for the scan to find on the disk.
    fs::copy_file(
        std::string(TEST_SOURCE_ROOT) + "/fileinf/tests/data/png_rgb8_64x48.png", mounted + "/photo.png");
    ASSERT_EQ(LoopTest::run({ "/bin/sync" }).status, 0);

    Devices::Linux::DeviceManagerImpl manager;
    RoadController controller(programDir(), &manager);
    controller.setShowAllDevices(true);
    controller.rebuildDeviceList();
    std::string disk;
    for (size_t i = 0; i < KNBaseController::getDeviceCount(); ++i) {
        KN::DeviceRef* device = KNBaseController::getDevice(i);
        if (device->getUniquePath() && loop.path() == device->getUniquePath())
            disk = device->getIdentifier();
    }
    ASSERT_FALSE(disk.empty()) << "the device list has no " << loop.path();
    KNBaseController::setSelectedDevice(disk);
    WorkDirectories& work = controller.workDirectories();
    work.setTemporaryFolder(mounted);
    work.initVolumeList({ { { mounted }, true } });
    ASSERT_EQ(work.getVolumeCount(), 1u);

    controller.enableAllCategories();
    controller.startScan();
    EXPECT_FALSE(work.getVolume(0).Enabled);
    EXPECT_TRUE(controller.tickUntil([&] { return controller.getScanSuspendReason() == 2; }));
    controller.cancelScan();
    ASSERT_TRUE(controller.tickUntil([&] { return !controller.isScanRunning(); }));
    EXPECT_FALSE(fs::exists(work.scratchFolderOf(work.getVolume(0))));

    RecordingSaveHandler handler;
    controller.setSaveEventHandler(&handler);
    KNBaseController::setSaveDirectory(mounted + "/saved");
    EXPECT_TRUE(controller.isSaveFolderOnScanDevice());
    controller.startSave();
    EXPECT_FALSE(controller.isSaving());
    EXPECT_EQ(handler.FCalls, std::vector<std::string> { "saveFailed 17" });
    EXPECT_FALSE(fs::exists(mounted + "/saved"));
    controller.setSaveEventHandler(nullptr);
}

// An image file attached as a loop device and mounted: scanning the image disables the work
// volume that rests on it and stops writing the debug log kept there until the scan ends.
TEST_F(ScanControlTest, WhatRestsOnTheScannedImageIsNotWritten)
{
    const std::string reason = LoopTest::unavailableReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    const std::string image = FScratch / "card.img";
    ASSERT_EQ(LoopTest::run({ "/usr/bin/truncate", "-s", "16M", image }).status, 0);
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.ext4", "-q", "-F", image }).status, 0);
    LoopTest::LoopDisk loop(image);
    ASSERT_TRUE(loop.attached());
    const std::string mounted = FScratch / "card";
    fs::create_directories(mounted);
    LoopTest::Mount mount(loop.path(), mounted, "ext4");
    if (!mount.mounted())
        GTEST_SKIP() << "ext4 cannot be mounted here";

    RoadController controller(programDir());
    controller.FMakeScanThread = [](KN::Korvane* engine, WorkDirectories& work) {
        return std::make_unique<QueuedScanThread>(engine, work, 0);
    };
    ASSERT_NE(KNBaseController::findDeviceRescan(image), nullptr);
    KNBaseController::setSelectedDevice(image);
    WorkDirectories& work = controller.workDirectories();
    work.setTemporaryFolder(FScratch / "tmp");
    work.initVolumeList({ { { mounted }, true }, { { Files::volumePathOf(FScratch / "tmp") }, true } });
    const std::string log = mounted + "/debug.log";
    Application::Controller::setDebugLogFileName(log);
    Application::Controller::setDebugLogEnabled(true);
    ASSERT_NE(controller.debugLogSink(), nullptr);

    LOG_WARNING_GLOBAL() << "before the scan";
    controller.startScan();
    ASSERT_TRUE(controller.isScanRunning());
    // The lines the log kept are written before the scan starts, never while it reads.
    EXPECT_NE(readAll(log).find("before the scan"), std::string::npos);
    LOG_WARNING_GLOBAL() << "during the scan";
    for (size_t v = 0; v < work.getVolumeCount(); ++v)
        EXPECT_EQ(work.getVolume(v).Enabled, work.getVolume(v).Root != mounted) << work.getVolume(v).Root;
    static_cast<QueuedScanThread*>(controller.scanThread())->FEnd.store(true);
    ASSERT_TRUE(controller.tickUntil([&] { return !controller.isScanRunning(); }));
    LOG_WARNING_GLOBAL() << "after the scan";
    controller.debugLogSink()->flush();

    const std::string text = readAll(log);
    EXPECT_NE(text.find("before the scan"), std::string::npos);
    EXPECT_NE(text.find("lies on the device being scanned"), std::string::npos);
    EXPECT_EQ(text.find("during the scan"), std::string::npos);
    EXPECT_NE(text.find("after the scan"), std::string::npos);
    Application::Controller::setDebugLogEnabled(false);
}

// Over a hand-made system of two disks: scanning a volume disables the work volume mounted
// there, scanning a disk those of all its volumes, scanning an image file none.
TEST_F(ScanControlTest, WorkVolumesOfTheScannedVolumeOrDiskAreDisabled)
{
    FakeSystem system;
    const std::string first = "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sdb";
    const std::string second = "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0/block/sdc";
    system.block(first, "8:16", 8192);
    system.block(first + "/sdb1", "8:17", 4096, 1, 2048);
    system.block(first + "/sdb2", "8:18", 2048, 2, 6144);
    system.block(second, "8:32", 8192);
    system.block(second + "/sdc1", "8:33", 4096, 1, 2048);
    for (const auto& [name, blocks] :
        { std::pair { "sdb", 8192 }, { "sdb1", 4096 }, { "sdb2", 2048 }, { "sdc", 8192 }, { "sdc1", 4096 } })
        system.node(name, uint64_t(blocks) * 512);
    system.mountInfo("40 1 8:17 / /media/a rw - ext4 /dev/sdb1 rw\n"
                     "41 1 8:18 / /media/b rw - ext4 /dev/sdb2 rw\n"
                     "42 1 8:33 / /media/c rw - ext4 /dev/sdc1 rw\n");
    Devices::Linux::DeviceManagerImpl manager(system.roots());
    const std::string image = FScratch / "card.img";
    std::ofstream(image, std::ios::binary) << std::string(65536, '\0');

    struct Case {
        const char* what;
        std::string device;
        std::vector<std::string> enabled; // the work volumes left
    };
    const Case cases[] = {
        { "a volume", "LD:" + first + "/sdb1", { "/media/b", "/media/c" } },
        { "a disk", "PD:" + first, { "/media/c" } },
        { "an image file", image, { "/media/a", "/media/b", "/media/c" } },
    };
    for (const Case& test : cases) {
        RoadController controller(programDir(), &manager);
        controller.setShowAllDevices(true);
        ASSERT_NE(KNBaseController::findDeviceRescan(image), nullptr);
        KNBaseController::setSelectedDevice(test.device);
        const WorkDirectories& work = controller.workDirectories();
        ASSERT_EQ(work.getVolumeCount(), 3u) << test.what;
        controller.disableWorkDirectoriesOnScanDevice();
        std::vector<std::string> enabled;
        for (size_t v = 0; v < work.getVolumeCount(); ++v)
            if (work.getVolume(v).Enabled)
                enabled.push_back(work.getVolume(v).Root);
        EXPECT_EQ(enabled, test.enabled) << test.what;
    }
}

// What earlier runs left (one killed, or ended on a busy disk) is deleted off the window's
// thread from the first tick on, whether or not the user ever gets to the device page: the
// temporary folder's at once, another volume's once the device list has named it. Building the
// device list, which the first window waits for, deletes nothing; the work files of another
// program of this user that still runs are kept.
TEST_F(ScanControlTest, WhatEarlierRunsLeftGoesFromTheFirstTickOnAndNeverAnotherProgramsFiles)
{
    const std::string tmp = FScratch / "tmp", volume = FScratch / "volume";
    fs::create_directory(volume);
    std::string scratchName;
    {
        RoadController probe(programDir());
        ASSERT_TRUE(probe.workDirectories().initScratchDir());
        scratchName = probe.workDirectories().scratchDir();
    }
    auto oem = std::make_unique<OEM::Group>();
    oem->addGroup("Settings")->addValue("ScratchDir", OEM::Variant(scratchName));
    const auto fiveWorkFiles = [&](WorkDirectories& work, const std::string& root) {
        std::set<std::string> made;
        work.setTemporaryFolder(tmp);
        work.initVolumeList({ { { root }, true } });
        EXPECT_TRUE(work.initScratchDir());
        work.createWorkFolders();
        for (int i = 0; i < 5; ++i) {
            ErrorCodes::EResult result;
            std::unique_ptr<Files::File> file = work.createFile(10, result);
            EXPECT_TRUE(file) << int(result);
            if (file)
                made.insert(file->fileName());
        }
        return made;
    };
    WorkDirectories running(*oem, false);
    const std::set<std::string> runningFiles = fiveWorkFiles(running, Files::volumePathOf(tmp));
    const auto workFilesIn = [&](const std::string& folder) {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (WorkDirectories::isWorkFileName(entry.path().filename().string()))
                files.insert(entry.path().string());
        return files;
    };
    const auto useTheTestsVolumes = [&](RoadController& controller) {
        controller.workDirectories().initVolumeList({ { { volume }, true }, { { Files::volumePathOf(tmp) }, true } });
    };

    for (const bool deviceListFirst : { true, false }) {
        SCOPED_TRACE(deviceListFirst ? "the device list built before the first tick" : "no device list at first");
        for (const std::string& root : { Files::volumePathOf(tmp), volume }) {
            WorkDirectories earlier(*oem, false);
            ASSERT_EQ(fiveWorkFiles(earlier, root).size(), 5u);
            // A disk too slow for the end's budget: every work file is left, set aside.
            earlier.discardWorkFolders(std::chrono::seconds(0));
        }
        ASSERT_EQ(workFilesIn(tmp).size(), 10u);
        ASSERT_EQ(workFilesIn(volume).size(), 5u);

        RoadController controller(programDir());
        if (deviceListFirst) {
            controller.rebuildDeviceList();
            ASSERT_TRUE(controller.workDirectoriesInitialized());
            useTheTestsVolumes(controller);
        }
        EXPECT_EQ(workFilesIn(tmp).size(), 10u) << "deleted while the first window waits";
        EXPECT_FALSE(controller.leftoversDeleted());

        ASSERT_TRUE(controller.tickUntil([&] { return controller.leftoversDeleted(); }));
        EXPECT_EQ(workFilesIn(tmp), runningFiles) << "what was set aside goes, another program's work files stay";
        if (!deviceListFirst) {
            EXPECT_EQ(workFilesIn(volume).size(), 5u) << "a volume that no device list named yet";
            // The device page: the other volumes come with its list.
            controller.rebuildDeviceList();
            ASSERT_TRUE(controller.workDirectoriesInitialized());
            useTheTestsVolumes(controller);
            EXPECT_FALSE(controller.leftoversDeleted());
            ASSERT_TRUE(controller.tickUntil([&] { return controller.leftoversDeleted(); }));
            EXPECT_EQ(workFilesIn(tmp), runningFiles);
        }
        EXPECT_TRUE(workFilesIn(volume).empty());
    }
}
