// The recovery controller's save queue over items with real work files: kept and recovered
// items saved in item order below "<save folder>/<scan folder>/<category>" (moved, keeping the
// inode), others passed over or failed; an existing target failing with resAlreadyExists while
// the run goes on; out of space on a small tmpfs answered yes (into a new folder) or no; hold,
// cancel, release; injected faults handled like real ones; a run stopped while its thread waits
// on a full queue counting exactly the files on disk; a save folder on the scanned device.
#include "recovery/linux/tests/ScanSaveTesting.h"

#include "foundation/linux/tests/SmallTmpfs.h"
#include "foundation/src/Utils/StringUtils.h"
#include "recovery/src/KNApp/ScanResult.h"
#include "recovery/src/KNApp/ScanResultItem.h"
#include "recovery/tests/SaveThreadTesting.h"
#include "recovery/tests/ScanResultTesting.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace KNControllerTesting;
using namespace ScanSaveTesting;
using namespace KNApp;
using SaveTest::patternBytes;
using SaveTest::readFile;
using SaveTest::writeFile;

namespace {

// Gives 0 when the path cannot be read, so a missing target fails a comparison with an inode noted
// earlier. Two missing files would compare equal, so one side has to be taken while its file still
// exists.
ino_t inodeOf(const std::string& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Counts regular files at any depth and leaves folders out, so an empty category folder adds
// nothing. A folder that does not exist gives 0 through the error code instead of an exception,
// which lets a test poll before the save has made the folder.
size_t filesIn(const std::string& folder)
{
    size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

} // namespace

// Gives each test a controller of its own with a recording handler, a save folder in the scratch
// folder and a fixed scan folder name. Tests add items, start a save, tick the controller until
// the run is over and then compare the handler's calls, the controller's counts and the files on
// disk.
class SaveQueueTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for
        // here. Otherwise the controller would be built on a fixture that was not set up.
        if (IsSkipped())
            return;
        fs::create_directories(FScratch / "work");
        FController = std::make_unique<RoadController>(programDir());
        FController->setSaveEventHandler(&FHandler);
        KNBaseController::setSaveDirectory(FScratch / "save");
        FController->setScanFolderName("2024-05-01 10.30");
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is no controller. The handler is
        // detached first so that stopping a run still in progress cannot call into it, and the
        // controller goes before the base class takes down what SetUp built.
        if (FController)
            FController->setSaveEventHandler(nullptr);
        FController.reset();
        ControllerTest::TearDown();
    }

    /// An item of the scan result whose work file (in the folder, else in "work") holds the
    /// bytes; recovered unless told.
    ScanResultItem* addItem(const std::string& bytes, bool recovered = true, const std::string& folder = "")
    {
        // The folder and the name are joined as they are, so a folder passed in must end with a
        // separator. The counter is not reset within a test: the first item is KN0000000000000001,
        // and items added after the scan result is cleared still get new keys.
        const std::string key
            = (folder.empty() ? FScratch / "work/" : folder) + Utils::sprintf("KN%016X", ++FItems);
        writeFile(key, bytes);
        const auto found = ScanResultTesting::contentEvent(key, FileInf::ftPNG, "", bytes.size());
        FController->scanResult()->handleScanThreadEvent(found.get());
        // Without the completed event the item counts as still being written, and a save fails it
        // instead of handing it to the thread.
        if (recovered) {
            const auto done = ScanResultTesting::completedEvent(key, FileInf::ftPNG, false);
            FController->scanResult()->handleScanThreadEvent(done.get());
        }
        return FController->scanResult()->itemByKey(key);
    }
    // Asks the controller anew on each call, so the result follows the save folder and scan folder
    // name of that moment. Called after a save that had to rename its scan folder, it gives the
    // path in the renamed one. Items here are PNG files, hence the image category.
    std::string targetOf(const ScanResultItem* item)
    {
        return FController->getTargetDirectory(dtcImage) + "/" + item->getTargetFileName();
    }
    static std::string nameOf(const ScanResultItem* item) { return fs::path(item->getKey()).filename(); }
    void runToTheEnd()
    {
        // The assertion leaves only this helper. If the run does not end, the failure is reported
        // and the calling test still goes on to its own checks.
        ASSERT_TRUE(FController->tickUntil([&] { return !FController->isSaving(); }));
    }

    std::unique_ptr<RoadController> FController;
    RecordingSaveHandler FHandler;
    uint32_t FItems = 0;
};

TEST_F(SaveQueueTest, KeptRecoveredItemsAreMovedInItemOrder)
{
    const std::string bytesA = patternBytes(5000, 1), bytesC = patternBytes(7000, 3);
    ScanResultItem* a = addItem(bytesA);
    ScanResultItem* b = addItem("discarded");
    ScanResultItem* c = addItem(bytesC);
    ScanResultItem* d = addItem("still being written", false);
    (void)b->setKeep(false);
    const std::string workA = a->getKey(), targetA = targetOf(a), targetC = targetOf(c);
    const ino_t inodeA = inodeOf(workA);

    FController->startSave();
    EXPECT_TRUE(FController->isSaving());
    // Counts the kept items a, c and d; b is discarded. At the end this splits into 2 saved and 1
    // failed, while the queued count stays at 2 because d never reaches the thread.
    EXPECT_EQ(FController->getTotalCount(), 3);
    // No scan starts while a save runs.
    FController->startScan();
    EXPECT_FALSE(FController->isScanRunning());
    runToTheEnd();

    // The item still being written is not handed over: it fails at once, with what it lacks.
    EXPECT_EQ(FHandler.FCalls,
        (std::vector<std::string> { "failed " + nameOf(d) + " 11", "started " + nameOf(a),
            "completed " + nameOf(a), "started " + nameOf(c), "completed " + nameOf(c), "saveCompleted" }));
    EXPECT_EQ(FHandler.FTargets, (std::vector<std::string> { targetA, targetC }));
    EXPECT_EQ(targetA.rfind(FScratch / "save/2024-05-01 10.30/", 0), 0u) << targetA;
    EXPECT_EQ(readFile(targetA), bytesA);
    EXPECT_EQ(readFile(targetC), bytesC);
    EXPECT_EQ(inodeOf(targetA), inodeA) << "moved, not copied";
    EXPECT_FALSE(fs::exists(workA));
    // After the move the item's work file name points to the saved file, while its key keeps the
    // old path. The key identifies the item, so lookups by it go on working.
    EXPECT_EQ(a->getWorkFileName(), targetA);
    EXPECT_EQ(a->getKey(), workA);
    EXPECT_TRUE(fs::exists(b->getKey())) << "a discarded item is left alone";
    EXPECT_EQ(FController->getSavedCount(), 2);
    EXPECT_EQ(FController->getFailedCount(), 1);
    EXPECT_EQ(FController->getQueuedCount(), 2);
    EXPECT_FLOAT_EQ(FController->getSaveProgress(), 1.0f);
    EXPECT_GE(FController->saveEndTime(), FController->saveStartTime());
}

// Another run (a second window, kn_recover) whose scan started in the same minute took the
// scan's folder name first: this save makes a folder of its own and leaves the other's alone.
TEST_F(SaveQueueTest, AFolderTakenMeanwhileIsNotShared)
{
    ScanResultItem* a = addItem("ours");
    const std::string taken = FController->getTargetDirectory(dtcNone);
    fs::create_directories(taken + "/Pictures");
    // The same file name is used on purpose: if the folder were shared, this item would fail on an
    // existing target instead of completing.
    writeFile(taken + "/Pictures/" + a->getTargetFileName(), "the other run's");
    FController->startSave();
    runToTheEnd();
    EXPECT_EQ(FHandler.FCalls,
        (std::vector<std::string> { "started " + nameOf(a), "completed " + nameOf(a), "saveCompleted" }));
    EXPECT_EQ(FController->scanFolderName(), "2024-05-01 10.30 (2)");
    EXPECT_EQ(readFile(targetOf(a)), "ours");
    EXPECT_EQ(readFile(taken + "/Pictures/" + a->getTargetFileName()), "the other run's");
}

TEST_F(SaveQueueTest, NothingKeptEndsAtOnce)
{
    (void)addItem("discarded")->setKeep(false);
    FController->startSave();
    // Checked without a tick: with nothing to save, the run ends inside startSave itself, and
    // saveCompleted is reported there too.
    EXPECT_FALSE(FController->isSaving());
    EXPECT_EQ(FHandler.FCalls, std::vector<std::string> { "saveCompleted" });
    EXPECT_FALSE(fs::exists(FController->getTargetDirectory(dtcNone))) << "no folder for nothing saved";
    EXPECT_EQ(FController->getTotalCount(), 0);
    EXPECT_EQ(FController->getSaveProgress(), 0.0f);
}

TEST_F(SaveQueueTest, AnExistingTargetFailsAndTheRunGoesOn)
{
    ScanResultItem* a = addItem("new bytes");
    ScanResultItem* c = addItem("more bytes");
    // In the scan's own folder, which the save goes on using.
    ASSERT_TRUE(FController->claimScanFolder());
    // The folder is asked for after the claim, since claiming may change the scan folder's name.
    // Making it without a claim would look like another run's folder, and the save would move to a
    // new name and miss the collision.
    fs::create_directories(FController->getTargetDirectory(dtcImage));
    writeFile(targetOf(a), "the user's own file");
    FController->startSave();
    runToTheEnd();
    EXPECT_EQ(FHandler.FCalls,
        (std::vector<std::string> { "started " + nameOf(a), "failed " + nameOf(a) + " 35",
            "started " + nameOf(c), "completed " + nameOf(c), "saveCompleted" }));
    EXPECT_EQ(readFile(targetOf(a)), "the user's own file");
    EXPECT_EQ(readFile(a->getKey()), "new bytes") << "the work file stays";
    EXPECT_EQ(readFile(targetOf(c)), "more bytes");
}

TEST_F(SaveQueueTest, OutOfSpaceAskedYesIntoANewFolderOrNo)
{
    struct Case {
        const char* what;
        bool answer;
        std::vector<std::string> calls; // A: too large for the small folder, C: fits
        int32_t saved;
        int32_t failed;
    };
    // A has 1 MiB and the tmpfs 256 KiB. On yes, A is queued again behind the waiting C, so C
    // completes first and A starts a second time. On no, A fails with 29 and the run ends with
    // that result; C is never started, so it counts as neither saved nor failed.
    const Case cases[] = {
        { "yes, after choosing another folder", true,
            { "started A", "askOutOfSpace", "started C", "completed C", "started A", "completed A",
                "saveCompleted" },
            2, 0 },
        { "no", false, { "started A", "askOutOfSpace", "failed A 29", "saveFailed 29" }, 0, 1 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove_all(FScratch / "small");
        fs::remove_all(FScratch / "other");
        SmallTmpfs small(FScratch / "small", "256k");
        if (!small.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here (" << small.error() << ")";
        KNBaseController::setSaveDirectory(FScratch / "small");
        FHandler.FCalls.clear();
        const std::string big = patternBytes(1 << 20, 5);
        ScanResultItem* a = addItem(big);
        ScanResultItem* c = addItem("fits");
        const std::string other = FScratch / "other";
        // Changes the folder before it returns, so the retry already sees the new one. It holds
        // this iteration's locals by reference, which is why the run has to end within the
        // iteration.
        FHandler.FAnswer = [&] {
            if (test.answer)
                KNBaseController::setSaveDirectory(other); // not made yet: the retry makes it
            return test.answer;
        };
        FController->startSave();
        runToTheEnd();
        std::vector<std::string> calls;
        // Item names come from the running counter, so the second case has other names than the
        // first. Replacing them with letters, as in "started KN0000000000000003" to "started A",
        // lets both cases compare with fixed lists.
        for (const std::string& call : FHandler.FCalls) {
            std::string named = call;
            for (const auto& [item, letter] : { std::pair { a, "A" }, std::pair { c, "C" } }) {
                const size_t at = named.find(nameOf(item));
                if (at != std::string::npos)
                    named.replace(at, nameOf(item).size(), letter);
            }
            calls.push_back(named);
        }
        EXPECT_EQ(calls, test.calls);
        EXPECT_EQ(FController->getSavedCount(), test.saved);
        EXPECT_EQ(FController->getFailedCount(), test.failed);
        if (test.answer) {
            // The file queued behind the full one follows the answer too: nothing more goes into
            // the folder that is full.
            EXPECT_EQ(readFile(other + "/2024-05-01 10.30/Pictures/" + a->getTargetFileName()), big);
            EXPECT_EQ(readFile(other + "/2024-05-01 10.30/Pictures/" + c->getTargetFileName()), "fits");
            EXPECT_EQ(filesIn(small / ""), 0u);
        } else {
            EXPECT_EQ(readFile(a->getKey()), big) << "the work file stays";
            EXPECT_EQ(filesIn(small / ""), 0u);
        }
        // Items left here would be kept items of the next case's save as well and change its calls
        // and counts.
        FController->scanResult()->clear();
    }
}

TEST_F(SaveQueueTest, HoldCancelReleaseEndsCancelledWithTheCountsOfTheDisk)
{
    for (int i = 0; i < 3; ++i)
        (void)addItem(patternBytes(200000, uint32_t(10 + i)));
    FController->startSave();
    FController->holdSave();
    FController->cancelSave();
    FController->releaseSave();
    runToTheEnd();
    ASSERT_FALSE(FHandler.FCalls.empty());
    EXPECT_EQ(FHandler.FCalls.back(), "saveFailed 3");
    EXPECT_EQ(FController->getSaveResult(), ErrorCodes::resCancelled);
    // How many files were moved before the hold took effect depends on timing, so no fixed number
    // is expected. Saved files must match those on disk, and saved plus remaining work files must
    // give 3, for example 1 and 2.
    EXPECT_EQ(size_t(FController->getSavedCount()), filesIn(FController->getTargetDirectory(dtcNone)));
    EXPECT_EQ(FController->getSavedCount() + int32_t(filesIn(FScratch / "work")), 3);
}

TEST_F(SaveQueueTest, AStopWhileTheThreadWaitsOnAFullQueueCountsEveryFileOnDisk)
{
    struct Case {
        const char* what;
        bool destroy; // the controller goes instead of a cancel
    };
    for (const Case& test : { Case { "cancelled", false }, Case { "controller destroyed", true } }) {
        SCOPED_TRACE(test.what);
        // Frees the scan folder's name and sets the file count back to 0; files of the first case
        // would otherwise satisfy the wait for sixteen at once.
        fs::remove_all(FScratch / "save");
        FController->scanResult()->clear();
        FHandler.FCalls.clear();
        for (int i = 0; i < 40; ++i)
            (void)addItem("file " + std::to_string(i));
        FController->startSave();
        // Sixteen files give the 32 events that fill the queue: the thread then waits.
        const std::string folder = FController->getTargetDirectory(dtcImage);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Watches the disk and does not tick the controller, because ticking would take events out
        // of the queue and the thread would never be held up by it.
        while (filesIn(folder) < 16 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(filesIn(folder), 16u);
        if (test.destroy) {
            FController->setSaveEventHandler(nullptr);
            // The thread is waiting for room in the queue that nobody empties any more, so
            // destroying the controller has to wake it; otherwise this line would hang.
            FController.reset();
            EXPECT_LT(filesIn(folder), 40u) << "jobs not begun are dropped";
            FController = std::make_unique<RoadController>(programDir());
            FController->setSaveEventHandler(&FHandler);
            FController->setScanFolderName("2024-05-01 10.30");
            continue;
        }
        FController->cancelSave();
        runToTheEnd();
        EXPECT_EQ(FHandler.FCalls.back(), "saveFailed 3");
        // The completed events still in the queue at the cancel belong to files already moved, so
        // they must be counted although the run ends as cancelled.
        EXPECT_EQ(size_t(FController->getSavedCount()), filesIn(folder));
    }
}

TEST_F(SaveQueueTest, InjectedFaultsAreHandledLikeRealOnes)
{
    // Draws per job: out of space, then (retried) none; access denied, then none; another error.
    FController->FMakeSaveThread = [] {
        // The draws are used up in the order the jobs run, not item by item: a takes 0, b takes 1,
        // c takes 2, then the retries of a and b take 99 each, which injects nothing.
        return std::make_unique<SaveTest::ScriptedSaveThread>(std::deque<uint32_t> { 0, 1, 2, 99, 99 });
    };
    ScanResultItem* a = addItem("a");
    ScanResultItem* b = addItem("b");
    ScanResultItem* c = addItem("c");
    FHandler.FAnswer = [] { return true; };
    (void)FController->messages();
    FController->startSave();
    runToTheEnd();
    const std::string na = nameOf(a), nb = nameOf(b), nc = nameOf(c);
    // The first two faults lead to a question and, after a yes, to a retry behind the jobs already
    // waiting. The third fails c with 1 without asking, and the run still ends with saveCompleted.
    EXPECT_EQ(FHandler.FCalls,
        (std::vector<std::string> { "started " + na, "askOutOfSpace", "started " + nb, "askWriteError",
            "started " + nc, "failed " + nc + " 1", "started " + na, "completed " + na, "started " + nb,
            "completed " + nb, "saveCompleted" }));
    const std::vector<std::string> logged = FController->messages();
    for (const char* line : { "Faking out of space", "Faking access denied", "Faking other error" })
        EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
    EXPECT_EQ(readFile(targetOf(a)), "a");
    EXPECT_EQ(readFile(c->getKey()), "c") << "the failed file's work file stays";
}

TEST_F(SaveQueueTest, AWorkFileOnAnotherFileSystemIsCopiedThenRemoved)
{
    SmallTmpfs work(FScratch / "tmpfs", "4m");
    if (!work.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << work.error() << ")";
    const std::string bytes = patternBytes(300000, 9);
    // A file cannot be renamed from one file system to another, so a work file on the tmpfs forces
    // the copy. Joining with an empty name gives the folder the trailing separator that addItem
    // needs.
    ScanResultItem* item = addItem(bytes, true, work / "");
    const std::string key = item->getKey();
    FController->startSave();
    runToTheEnd();
    EXPECT_EQ(FHandler.FCalls.back(), "saveCompleted");
    EXPECT_EQ(readFile(targetOf(item)), bytes);
    EXPECT_FALSE(fs::exists(key)) << "the work file goes once the copy is synced";
    EXPECT_EQ(item->getWorkFileName(), targetOf(item));
}
