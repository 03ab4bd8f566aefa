// The queue and its worker with listeners that answer as a window would: the handshake of
// every start and end, refusals that end a run, cancelling at a start and during ticks, a
// device gone before the start, one open per device for the whole run, and the run order.
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/Operation/OperationManagerEventHandler.h"
#include "tsl/src/Operation/OperationRestore.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/Operation/PatternOperations.h"
#include "tsl/src/TSLPhysicalDevice.h"
#include "tsl/tests/FakeDevices.h"

#include "deviceutils/linux/tests/HeldSource.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <unistd.h>

using namespace TSL;

namespace {

// Opens the file that a fake device names as its node; records every open and close.
class FileAccess : public DeviceAccess {
public:
    // An entry is pushed for a failed open as well, so the length of FOpened counts attempts,
    // while FClosed counts only closes. The two agree at the end of a run only if each open
    // succeeded and was closed again.
    struct Opened {
        std::string path;
        bool write;
    };

    // Leaves the identity as it came and reports success, so a plain file can stand where a device
    // node would be.
    ErrorCodes::EResult identify(const std::string&, DeviceIdentity&) const override
    {
        return ErrorCodes::resOK;
    }
    std::vector<std::string> conflicts(const DeviceIdentity&, std::vector<std::string>&) const override
    {
        return {};
    }
    // Reports a negative descriptor as resNotReady, so a missing node shows up in the outcome and
    // not as an exception. O_RDWR or O_RDONLY follows the flag the manager passes, which the tests
    // read back from the record.
    Outcome open(const std::string& path, const DeviceIdentity&, bool write) override
    {
        Outcome outcome;
        outcome.Handle = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        outcome.Result = outcome.Handle >= 0 ? ErrorCodes::resOK : ErrorCodes::resNotReady;
        (*FOpened).push_back({ path, write });
        return outcome;
    }
    // The leading :: on the call inside picks the system's close; without it the name would
    // resolve to this method, which would call itself without end.
    void close(int handle) override
    {
        ::close(handle);
        // The star binds so that the shared counter goes up, not the pointer to it.
        ++*FClosed;
    }

    // Held by shared pointer because the manager's factory gives the access object away. The
    // fixture swaps in its own two records, which then outlive the object and add up over all
    // accesses made; an access left with these defaults counts for itself alone.
    std::shared_ptr<std::vector<Opened>> FOpened = std::make_shared<std::vector<Opened>>();
    std::shared_ptr<int> FClosed = std::make_shared<int>(0);
};

// A listener that keeps what it heard, one line an event, and answers as told.
class Listener : public OperationManagerEventHandler {
public:
    void onOperationAdded(const std::string& id) override { FHeard.push_back("added " + id); }
    void onOperationRemoved(const std::string& id) override { FHeard.push_back("removed " + id); }
    // Only counted, not written to FHeard: how many changes a run reports depends on how polls and
    // worker interleave, and the tests compare FHeard as an exact list.
    void onOperationStatusChanged(const std::string&) override { ++FStatusChanges; }
    // The event is recorded before the answer is worked out, so a refused end still appears in
    // FHeard.
    bool onOperationFinished(const std::string& id) override
    {
        FHeard.push_back("finished " + id);
        return FAnswerFinished(id);
    }
    // Recorded first for the same reason. The answer function may also call back into the manager,
    // as the test that cancels at a start does.
    bool onOperationStarting(const std::string& id) override
    {
        FHeard.push_back("starting " + id);
        return FAnswerStarting(id);
    }
    void onAllOperationsFinished() override { FHeard.push_back("all finished"); }

    std::vector<std::string> FHeard;
    int FStatusChanges = 0;
    // By default both questions get a yes, so a run goes through unless a test replaces one of
    // these functions.
    std::function<bool(const std::string&)> FAnswerStarting = [](const std::string&) { return true; };
    std::function<bool(const std::string&)> FAnswerFinished = [](const std::string&) { return true; };
};

// Ties a manager to fake disks, a recording access and a recording listener. A test adds devices,
// queues operations, starts the run and then has to poll until it ends, since the run waits for
// the answers that the listener gives.
class OperationQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Takes the settle pause out of the runs. The value is set on the class and not on one
        // operation, so TearDown puts 100 back for whatever test follows.
        OperationPatternIO::setSettleMilliseconds(0);
        // The map is searched at each call, so devices added after SetUp are found too. An
        // identifier that was never added gives nullptr, which is how a test plays a device that
        // is gone.
        FManager.setDeviceLookup([this](const std::string& identifier) -> TSLDevice* {
            const auto found = FWrappers.find(identifier);
            return found == FWrappers.end() ? nullptr : found->second.get();
        });
        FManager.setAccessFactory([this] {
            auto access = std::make_unique<FileAccess>();
            access->FOpened = FOpened;
            access->FClosed = FClosed;
            return access;
        });
        // The manager is handed a plain pointer, so the listener has to stay alive as long as the
        // manager may report to it.
        FManager.addEventHandler(&FListener);
    }
    void TearDown() override { OperationPatternIO::setSettleMilliseconds(100); }

    // A device of the given blocks whose node is a file of that size.
    void addDevice(const std::string& identifier, uint64_t blocks)
    {
        // On the heap, so that the pointer the wrapper keeps stays valid when FDisks grows and
        // moves its elements.
        auto disk = std::make_unique<FakeDevices::Disk>();
        disk->FIdentifier = identifier;
        disk->FUniquePath = FScratch / identifier;
        disk->FBlockCount = blocks;
        disk->FBlockSize = 512;
        // resize_file needs an existing file, so an empty one is created first. Extending it fills
        // it with zeros: 4096 blocks give 2097152 bytes. An existing file of that name is emptied
        // and so starts again as zeros.
        std::ofstream(disk->FUniquePath, std::ios::binary).close();
        std::filesystem::resize_file(disk->FUniquePath, blocks * 512);
        // A second call with the same identifier replaces the wrapper but keeps the earlier disk
        // in FDisks, so the old wrapper still has its disk while it is destroyed. This happens in
        // RefusalsEndTheRun, which adds "disk" once a row.
        FWrappers[identifier] = std::make_unique<TSLPhysicalDevice>(disk.get());
        // Comes last because the move empties the pointer that the wrapper was built from.
        FDisks.push_back(std::move(disk));
    }

    // The manager owns the operation; the returned pointer is for looking at its status and ID and
    // holds only while the operation stays in the queue.
    Operation* queue(EOperationKind kind, const std::string& device, uint32_t blocksPer = 64)
    {
        auto operation = createPatternOperation(kind, device);
        operation->FBlocksPerOperation = blocksPer;
        operation->FMaxMB = 1;
        // Taken before the move, after which the unique_ptr is empty.
        Operation* raw = operation.get();
        FManager.addOperation(std::move(operation));
        return raw;
    }

    // Polls as the controller's tick does until the run has ended.
    void runToEnd()
    {
        // Without the poll the run would stand still at its first start, waiting for an answer.
        // The short sleep leaves the processor to the worker between polls.
        while (FManager.isThreadActive()) {
            FManager.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Drops the "added" lines, which are there before a run begins, so a test can compare just the
    // run. rfind with position 0 looks at the start of the line only and thus acts as a prefix
    // test; "removed" lines stay.
    std::vector<std::string> heardAfterAdding()
    {
        std::vector<std::string> heard;
        for (const std::string& line : FListener.FHeard)
            if (line.rfind("added", 0) != 0)
                heard.push_back(line);
        return heard;
    }

    // The order of these members matters because they are destroyed from the last to the first:
    // the manager goes before the listener it reports to and the wrappers it looks up, the
    // wrappers before their disks, and the folder with the files goes last.
    ScratchFolder FScratch;
    std::vector<std::unique_ptr<FakeDevices::Disk>> FDisks;
    std::map<std::string, std::unique_ptr<TSLPhysicalDevice>> FWrappers;
    std::shared_ptr<std::vector<FileAccess::Opened>> FOpened
        = std::make_shared<std::vector<FileAccess::Opened>>();
    std::shared_ptr<int> FClosed = std::make_shared<int>(0);
    Listener FListener;
    OperationManager FManager;
};

TEST_F(OperationQueueTest, EveryStartAndEndIsAcknowledgedInQueueOrder)
{
    addDevice("disk", 4096);
    // Made in one order, queued in the other: the queue's order counts.
    auto first = createPatternOperation(okDiagnosticSequentialRead, "disk");
    auto second = createPatternOperation(okDiagnosticButterflyRead, "disk");
    // The IDs are copied now because both pointers are empty after the moves below, and the test
    // needs the IDs to find the operations again.
    const std::string firstId = first->getID();
    const std::string secondId = second->getID();
    FManager.addOperation(std::move(second));
    FManager.addOperation(std::move(first));
    EXPECT_EQ(FManager.getOperation(0)->getID(), secondId);
    // With two operations queued the valid indexes are 0 and 1; the values just outside at both
    // ends give nullptr.
    EXPECT_EQ(FManager.getOperation(-1), nullptr);
    EXPECT_EQ(FManager.getOperation(2), nullptr);
    EXPECT_TRUE(FManager.hasPendingOperations());

    FManager.start();
    EXPECT_TRUE(FManager.isThreadActive());
    FManager.removeOperation(secondId); // refused while the run lasts
    runToEnd();
    // A removal accepted during the run would show up here as a "removed" line. Each operation's
    // end is also heard before the next one's start, so the two never overlap.
    EXPECT_EQ(heardAfterAdding(),
        (std::vector<std::string> { "starting " + secondId, "finished " + secondId, "starting " + firstId,
            "finished " + firstId, "all finished" }));
    EXPECT_EQ(FManager.findOperation(secondId)->getStatus().FState, osCompleted);
    EXPECT_EQ(FManager.findOperation(firstId)->getStatus().FState, osCompleted);
    // Completed operations stay in the queue and can be found, but they no longer count as
    // pending.
    EXPECT_FALSE(FManager.hasPendingOperations());
    // One device, opened once for the run and closed at its end.
    ASSERT_EQ(FOpened->size(), 1u);
    EXPECT_EQ(*FClosed, 1);

    // The same call that was refused during the run takes effect now that the run is over.
    FManager.removeOperation(secondId);
    EXPECT_EQ(FListener.FHeard.back(), "removed " + secondId);
    EXPECT_EQ(FManager.findOperation(secondId), nullptr);
}

TEST_F(OperationQueueTest, AReadAndAWriteOnOneDeviceShareOneOpenForWriting)
{
    addDevice("volume", 2048);
    // The read goes first on purpose: had the open taken its flag from the first operation on the
    // device, it would have been read-only and the write after it would have had no usable
    // descriptor.
    queue(okDiagnosticSequentialRead, "volume");
    queue(okDiagnosticSequentialWrite, "volume");
    FManager.start();
    runToEnd();
    ASSERT_EQ(FOpened->size(), 1u);
    EXPECT_TRUE((*FOpened)[0].write) << "the write flag widens to the whole run";
    EXPECT_EQ(*FClosed, 1);
}

TEST_F(OperationQueueTest, RefusalsEndTheRun)
{
    // In the first row operation 1 completes, 2 is refused at its start and 3 is never asked. In
    // the second row operation 1 has already completed when its end is refused: it keeps
    // osCompleted, and only 2 and 3 are marked as not run.
    struct Row {
        const char* name;
        int refuseStartOf; // 1-based; 0 for none
        int refuseEndOf;
        std::vector<EOperationState> states;
    };
    const Row rows[] = {
        { "the second start refused", 2, 0, { osCompleted, osFailed, osFailed } },
        { "the first end refused", 0, 1, { osCompleted, osFailed, osFailed } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OperationManager manager;
        Listener listener;
        Listener second; // every listener is asked, also after a no
        // Looks the wrapper up at call time, so it may be set before addDevice runs. at() throws
        // for an unknown name, which does not come up as the three operations name "disk".
        manager.setDeviceLookup(
            [this](const std::string& identifier) -> TSLDevice* { return FWrappers.at(identifier).get(); });
        manager.setAccessFactory([] { return std::make_unique<FileAccess>(); });
        addDevice("disk", 1024);
        std::vector<std::string> ids;
        for (int i = 0; i < 3; ++i) {
            auto operation = createPatternOperation(okDiagnosticSequentialRead, "disk");
            ids.push_back(operation->getID());
            manager.addOperation(std::move(operation));
        }
        // The test for 0 has to come first: it ends the expression before ids is indexed with -1.
        // A value of 2 refuses ids[1].
        listener.FAnswerStarting = [&](const std::string& id) {
            return row.refuseStartOf == 0 || id != ids[row.refuseStartOf - 1];
        };
        listener.FAnswerFinished
            = [&](const std::string& id) { return row.refuseEndOf == 0 || id != ids[row.refuseEndOf - 1]; };
        manager.addEventHandler(&listener);
        manager.addEventHandler(&second);
        manager.start();
        while (manager.isThreadActive()) {
            manager.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // What the refusal kept from running ended cancelled, as not run, not waiting for a Start.
        for (size_t i = 0; i < 3; ++i) {
            const OperationStatus status = manager.findOperation(ids[i])->getStatus();
            EXPECT_EQ(status.FState, row.states[i]) << i;
            if (status.FState == osFailed) {
                EXPECT_EQ(status.FResult, ErrorCodes::resCancelled) << i;
                EXPECT_EQ(status.FReason, "not run") << i;
            }
        }
        // The second listener says yes to everything. Equal lists show that it heard the refused
        // event too, and that a yes after a no does not undo the refusal.
        EXPECT_EQ(second.FHeard, listener.FHeard);
        // The refused operation's end is still reported, once.
        const std::string lastRun = ids[std::max(row.refuseStartOf, row.refuseEndOf) - 1];
        EXPECT_EQ(std::count(listener.FHeard.begin(), listener.FHeard.end(), "finished " + lastRun), 1);
        EXPECT_EQ(listener.FHeard.back(), "all finished");
    }
}

TEST_F(OperationQueueTest, CancellingDuringTicksFailsTheOperationAndClosesEverything)
{
#ifndef BAD_SECTOR_FS
    GTEST_SKIP() << "bad_sector_fs was not built";
#else
    if (const std::string reason = HeldSourceTest::unavailableReason(BAD_SECTOR_FS); !reason.empty())
        GTEST_SKIP() << reason;
    // The read of the third tick's first block waits for the test: the cancel lands in the
    // operation's ticks however fast the worker reads.
    constexpr uint64_t Blocks = 8192;
    addDevice("big", Blocks);
    addDevice("other", 1024);
    // The hold sits at byte 1048576, the start of block 2048. A tick covers 1024 blocks, so two
    // ticks pass and the third stops at its first read.
    HeldSourceTest::HeldSource source(BAD_SECTOR_FS, FScratch / "big", 2048 * 512, FScratch / "held");
    ASSERT_TRUE(source.mounted());
    // Swaps the plain file for the served one before the run opens the node. front() is "big", the
    // first device added.
    FDisks.front()->FUniquePath = source.path();
    Operation* running = queue(okDiagnosticSequentialRead, "big", 1);
    Operation* later = queue(okDiagnosticSequentialRead, "big", 1);
    Operation* never = queue(okDiagnosticSequentialRead, "other");
    LogTest::LogCapture capture;
    FManager.start();
    // Also leaves the loop when the run is over, so a hold that is never reached fails the
    // assertion below and does not spin here forever.
    while (!source.held() && FManager.isThreadActive())
        FManager.poll();
    ASSERT_TRUE(source.held()) << "the run ended before its third tick";
    EXPECT_EQ(running->getStatus().FState, osRunning);
    // Two ticks of 1024 blocks are reported; the held third one counts nothing yet.
    EXPECT_EQ(running->getStatus().FCurrentSector, 2048u);
    // Asked for before the read is let go: the worker stops after the tick it is in.
    FManager.requestCancel();
    // requestCancel has to return while the read is still held, since the release follows on this
    // same thread. In the other order the worker could read the 6144 blocks left before the
    // request reached it.
    source.release();
    FManager.cancel();
    runToEnd();
    EXPECT_EQ(running->getStatus().FState, osFailed);
    EXPECT_EQ(running->getStatus().FResult, ErrorCodes::resCancelled);
    EXPECT_LT(running->getStatus().FCurrentSector, Blocks) << "the operation ran to its end";
    for (const Operation* notRun : { later, never }) {
        EXPECT_EQ(notRun->getStatus().FState, osFailed);
        EXPECT_EQ(notRun->getStatus().FResult, ErrorCodes::resCancelled);
        EXPECT_EQ(notRun->getStatus().FReason, "not run");
    }
    // Each open was matched by a close, even though the log below shows a device still counted
    // when the run ended.
    EXPECT_EQ(*FClosed, int(FOpened->size()));
    // Two operations name "big". The one that ran has given up its share and the later one never
    // ran, which leaves the count of 1 that the line reports.
    bool logged = false;
    for (const std::string& line : capture.lines())
        logged = logged || line.find("RefCount != 0 for big: 1") != std::string::npos;
    EXPECT_TRUE(logged) << "the device the later operation shares is still counted";
    EXPECT_EQ(
        std::count(FListener.FHeard.begin(), FListener.FHeard.end(), "finished " + running->getID()), 1);
#endif
}

TEST_F(OperationQueueTest, CancellingAtAStartReportsThatStartAndItsEndOnce)
{
    addDevice("disk", 1024);
    Operation* first = queue(okDiagnosticSequentialRead, "disk");
    Operation* second = queue(okDiagnosticSequentialRead, "disk");
    // Calls the manager from inside its own notification, so cancel has to work while a start is
    // being asked. The yes returned afterwards does not bring the run back: the operation fails as
    // cancelled, and the second one is not even asked.
    FListener.FAnswerStarting = [&](const std::string&) {
        FManager.cancel(); // the window's Cancel while the start waits
        return true;
    };
    FManager.start();
    runToEnd();
    EXPECT_EQ(heardAfterAdding(),
        (std::vector<std::string> {
            "starting " + first->getID(), "finished " + first->getID(), "all finished" }));
    for (const Operation* operation : { first, second }) {
        EXPECT_EQ(operation->getStatus().FState, osFailed);
        EXPECT_EQ(operation->getStatus().FResult, ErrorCodes::resCancelled);
    }
    // Not even an attempt was recorded, so the device is opened only after the start has been
    // answered.
    EXPECT_TRUE(FOpened->empty());
}

TEST_F(OperationQueueTest, NothingRunsWithoutPendingOperationsAndADeviceGoneCostsOnlyItsOwn)
{
    // An empty queue still makes a run: it is active right after start and ends with the one
    // closing event, so whoever waits for that event is not left waiting.
    FManager.start();
    EXPECT_TRUE(FManager.isThreadActive());
    runToEnd();
    EXPECT_EQ(heardAfterAdding(), (std::vector<std::string> { "all finished" }));

    // The device of the first is gone before Start: it ends as not run, saying why, in its
    // place of the run; the others run with the same Start.
    addDevice("disk", 1024);
    // "unplugged" was never added, so the lookup gives nullptr for it. One such operation stands
    // before the present one and one after, which shows that neither place stops the run.
    Operation* gone = queue(okDiagnosticSequentialWrite, "unplugged");
    Operation* present = queue(okDiagnosticSequentialRead, "disk");
    Operation* alsoGone = queue(okDiagnosticSequentialRead, "unplugged");
    // Removes the first run's closing event and the "added" lines, so the whole list can be
    // compared below.
    FListener.FHeard.clear();
    LogTest::LogCapture capture;
    FManager.start();
    runToEnd();
    for (const Operation* operation : { gone, alsoGone }) {
        EXPECT_EQ(operation->getStatus().FState, osFailed);
        EXPECT_EQ(operation->getStatus().FResult, ErrorCodes::resNotReady);
        EXPECT_EQ(operation->getStatus().FReason, "not run: the device was removed");
    }
    EXPECT_EQ(present->getStatus().FState, osCompleted);
    EXPECT_EQ(present->getStatus().FResult, ErrorCodes::resOK);
    EXPECT_FALSE(FManager.hasPendingOperations());
    EXPECT_EQ(FListener.FHeard,
        (std::vector<std::string> { "starting " + gone->getID(), "finished " + gone->getID(),
            "starting " + present->getID(), "finished " + present->getID(), "starting " + alsoGone->getID(),
            "finished " + alsoGone->getID(), "all finished" }));
    ASSERT_EQ(FOpened->size(), 1u) << "only the listed device is opened";
    EXPECT_EQ((*FOpened)[0].path, FScratch / "disk");
    // The first operation wanted to write, but to another device: the write flag widens per
    // device, not over the queue.
    EXPECT_FALSE((*FOpened)[0].write);
    EXPECT_EQ(*FClosed, 1);
    // The operations that had no device must not leave a count behind, unlike the cancelled run,
    // where such a line is expected.
    for (const std::string& line : capture.lines())
        EXPECT_EQ(line.find("RefCount"), std::string::npos) << line;
}

TEST_F(OperationQueueTest, AStatusThatDidNotChangeIsNotReported)
{
#ifndef BAD_SECTOR_FS
    GTEST_SKIP() << "bad_sector_fs was not built";
#else
    if (const std::string reason = HeldSourceTest::unavailableReason(BAD_SECTOR_FS); !reason.empty())
        GTEST_SKIP() << reason;
    // Held in its third tick, the operation's status cannot change, however often it is polled.
    addDevice("disk", 8192);
    HeldSourceTest::HeldSource source(BAD_SECTOR_FS, FScratch / "disk", 2048 * 512, FScratch / "held");
    ASSERT_TRUE(source.mounted());
    FDisks.front()->FUniquePath = source.path();
    queue(okDiagnosticSequentialRead, "disk", 1);
    FManager.start();
    while (!source.held() && FManager.isThreadActive())
        FManager.poll();
    ASSERT_TRUE(source.held()) << "the run ended before its third tick";
    // Takes up whatever the first two ticks changed, so the count read next is a steady base for
    // the hundred polls.
    FManager.poll(); // what changed before the hold
    const int changes = FListener.FStatusChanges;
    // Guards against an empty proof: a manager that never reported anything would pass the
    // comparison after the loop.
    EXPECT_GT(changes, 0);
    for (int i = 0; i < 100; ++i)
        FManager.poll();
    EXPECT_EQ(FListener.FStatusChanges, changes) << "a status that did not change was reported";
    source.release();
    runToEnd();
    // Reporting picks up again once the status moves, so the silence above came from the hold.
    EXPECT_GT(FListener.FStatusChanges, changes);
#endif
}

TEST_F(OperationQueueTest, RepairsRunThroughTheQueueAndRefusalsFailOnlyTheirOwn)
{
    // Restores and wipes work in ticks of 1024 blocks, and 2500 is not a multiple of that: two
    // full ticks cover 2048 blocks and a short last one covers 452.
    addDevice("disk", 2500);
    addDevice("copy", 2500);
    {
        // The value goes up every 73 bytes or so and wraps at 256. Block 0 begins with 1 and block
        // 1 with 512 * 7 / 512 + 1 = 8, so a block copied to its neighbour's place would be
        // noticed.
        std::string bytes(2500 * 512, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 / 512 + 1);
        std::ofstream(FScratch / "disk", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    // One block, far less than the 2500 of the device it is to be restored to.
    std::ofstream(FScratch / "short.img", std::ios::binary) << std::string(512, 's');
    const auto add = [this](std::unique_ptr<OperationBackupRestore> operation, const std::string& file) {
        operation->FFileName = FScratch / file;
        Operation* raw = operation.get();
        FManager.addOperation(std::move(operation));
        return raw;
    };
    // The queue order carries this test: the backup makes the disk.img that the later restore
    // reads, the failing restore comes before the good one on the same device, and the wipe comes
    // last because it destroys the source.
    Operation* backup = add(std::make_unique<OperationBackup>("disk"), "disk.img");
    Operation* refused = add(std::make_unique<OperationRestore>("copy"), "short.img");
    Operation* restore = add(std::make_unique<OperationRestore>("copy"), "disk.img");
    auto wipe = std::make_unique<OperationWipe>("disk");
    wipe->FWipeMethod = wmRandom;
    Operation* wiped = wipe.get();
    FManager.addOperation(std::move(wipe));

    LogTest::LogCapture log;
    // Read before the start, because the wipe overwrites this file during the run.
    const std::string original = [this] {
        std::ifstream in(FScratch / "disk", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    FManager.start();
    runToEnd();
    const auto contents = [this](const std::string& name) {
        std::ifstream in(FScratch / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(backup->getStatus().FState, osCompleted);
    EXPECT_EQ(refused->getStatus().FState, osFailed);
    EXPECT_EQ(refused->getStatus().FResult, ErrorCodes::resEndOfFile);
    EXPECT_EQ(restore->getStatus().FState, osCompleted);
    EXPECT_EQ(wiped->getStatus().FState, osCompleted);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 1280000 bytes.
    EXPECT_TRUE(contents("disk.img") == original);
    EXPECT_TRUE(contents("copy") == original);
    EXPECT_FALSE(contents("disk") == original) << "not wiped";
    // The backup and the wipe share the disk's one open, for writing; the copy is opened once.
    EXPECT_EQ(FOpened->size(), 2u);
    EXPECT_EQ(*FClosed, 2);
}

} // namespace
