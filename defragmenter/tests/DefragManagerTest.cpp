// Tests of the reassembly manager over fake formats: header search, delivery of exact layouts,
// completion by other files' extents, by entropy, by every placement and by the fallback.
#include "defragmenter/src/Defragmenter/DefragManager.h"

#include "defragmenter/tests/DefragTestFakes.h"
#include "foundation/src/Utils/ExtentSet.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace ContentRecognition;
using DefragTest::FakeFile;
using DefragTest::FakeHandler;

namespace {

// Gaps and files in the inexact layouts are counted in this unit; a file of 20 blocks spans
// 0x50000 bytes.
constexpr uint64_t Block = 16384;
using Gap = FileLayoutSectionGap;

// Copied into a vector so that a whole layout can be compared with a literal list, and printed
// when it differs.
std::vector<Utils::Extent> extentsOf(const Utils::ExtentSet& set) { return { set.begin(), set.end() }; }

Utils::ExtentSet setOf(const std::vector<Utils::Extent>& extents)
{
    Utils::ExtentSet set;
    for (const Utils::Extent& extent : extents)
        set.append(extent);
    return set;
}

// Source positions in a layout count from the file's header, so the manager has to add the
// header's position. A length of 0x3000 at header 0x10000 is delivered as 0x10000 to 0x13000.
FileLayout contiguousLayout(uint64_t length)
{
    FileLayout layout;
    layout.appendSection(FileLayoutSection::contiguous(0, 0, length));
    return layout;
}

/// blocks of file data, then a gap of gapBlocks that may start at any of `placements` block
/// positions from firstGapBlock on, then the rest of the section up to totalBlocks.
FileLayout oneGapLayout(uint64_t totalBlocks, uint64_t gapBlocks, uint64_t firstGapBlock, uint64_t placements)
{
    // The section spans totalBlocks in the source but holds only totalBlocks - gapBlocks of file
    // data; the difference is what its gap takes up.
    auto section = FileLayoutSection::withGaps(0, totalBlocks * Block, 0, (totalBlocks - gapBlocks) * Block);
    // A gap is given by its size and its first and last possible start, both inclusive, hence the
    // - 1. With (20, 1, 4, 8) one foreign block starts at any of blocks 4 to 11.
    section.addGap({ gapBlocks * Block, firstGapBlock * Block, (firstGapBlock + placements - 1) * Block });
    FileLayout layout;
    layout.appendSection(section);
    return layout;
}

// Searches for a part of a message, because the logged lines go on with details of the analyzer.
bool contains(const std::vector<std::string>& messages, const std::string& text)
{
    return std::any_of(messages.begin(), messages.end(),
        [&text](const std::string& message) { return message.find(text) != std::string::npos; });
}

/// A manager over 4 MiB of zeros (no entropy differences) with a QuickTime-like and a JPEG-like
/// handler, in this order.
struct ManagerSetup {
    // The member order matters: the manager is built from the source and the handlers from the
    // manager, and members are initialized in the order they are declared.
    TestViews::MemoryDataView source { std::vector<uint8_t>(4 << 20), 512, 1 << 20 };
    DefragManager manager { source };
    std::shared_ptr<FakeHandler> quickTime = std::make_shared<FakeHandler>(manager, "moov", FileInf::ftMP4);
    std::shared_ptr<FakeHandler> jpeg
        = std::make_shared<FakeHandler>(manager, "\xFF\xD8\xFF", FileInf::ftJFIFJPEG);

    ManagerSetup()
    {
        // The order of adding decides which handler wins when both accept the same position: the
        // one added later.
        manager.addHandler(quickTime, 0x2000000000);
        manager.addHandler(jpeg, 0x40000000 + 4095);
    }

    // Empties the manager's queue in delivery order, so a second call returns only what was
    // delivered in between.
    std::vector<RecognizedFile> take()
    {
        std::vector<RecognizedFile> files;
        while (manager.assembledFileCount() != 0)
            files.push_back(manager.popAssembledFile());
        return files;
    }
};

} // namespace

TEST(DefragManagerTest, SetupAttachesASearchDatabaseAndRegistersPatterns)
{
    ManagerSetup setup;
    ASSERT_NE(setup.source.searchDb(), nullptr);
    // One registration for each handler, made when it is added.
    EXPECT_EQ(setup.quickTime->FRegistered, 1);
    EXPECT_EQ(setup.jpeg->FRegistered, 1);
    EXPECT_EQ(setup.quickTime->maxFileSize(), 0x2000000000u);
    EXPECT_EQ(setup.jpeg->maxFileSize(), 0x40000000u);
    // A database already attached is kept.
    const auto database = setup.source.searchDb();
    // A second manager on the same view must share the database, or the patterns registered by the
    // first would be lost.
    DefragManager second(setup.source);
    EXPECT_EQ(setup.source.searchDb(), database);
}

TEST(DefragManagerTest, HeadersStartInPositionOrderAndExactFilesAreDeliveredAtOnce)
{
    ManagerSetup setup;
    // FFiles scripts the fake: at this header position its analyzer ends with the given result and
    // layout. FStarted records the positions at which analyzers were started.
    setup.jpeg->FFiles[0x10000] = { arExact, contiguousLayout(0x3000) };
    setup.quickTime->FFiles[0x20000] = { arExact, contiguousLayout(0x5000) };
    setup.manager.scanUntil(0x40000);
    EXPECT_EQ(setup.jpeg->FStarted, (std::vector<uint64_t> { 0x10000 }));
    EXPECT_EQ(setup.quickTime->FStarted, (std::vector<uint64_t> { 0x20000 }));
    EXPECT_EQ(setup.manager.endOfScannedRange(), 0x40000u);
    const auto files = setup.take();
    ASSERT_EQ(files.size(), 2u);
    // The reassembly knows the file type but supplies no content type.
    EXPECT_EQ(files[0].FContentType, nullptr);
    EXPECT_EQ(files[0].FFileType, FileInf::ftJFIFJPEG);
    EXPECT_EQ(extentsOf(files[0].FLayout), (std::vector<Utils::Extent> { { 0x10000, 0x13000 } }));
    EXPECT_EQ(files[1].FFileType, FileInf::ftMP4);
    EXPECT_EQ(extentsOf(files[1].FLayout), (std::vector<Utils::Extent> { { 0x20000, 0x25000 } }));
    // Delivered files are allocated data for later ones.
    EXPECT_EQ(setup.manager.allocatedExtents().size(), 2u);

    // A later hand-off over the same range starts nothing again.
    setup.manager.scanUntil(0x40000);
    // Only 0x40000 to 0x80000 is new to this call, and the fakes have no header there.
    setup.manager.scanUntil(0x80000);
    EXPECT_EQ(setup.jpeg->FStarted.size(), 1u);
    EXPECT_EQ(setup.manager.endOfScannedRange(), 0x80000u);
}

TEST(DefragManagerTest, HeadersAtOrBeyondTheEndWaitForTheirHandOff)
{
    ManagerSetup setup;
    setup.jpeg->FFiles[0x40000] = { arExact, contiguousLayout(0x1000) };
    // The end is exclusive, so a header exactly at 0x40000 belongs to the next hand-off.
    setup.manager.scanUntil(0x40000);
    EXPECT_TRUE(setup.jpeg->FStarted.empty());
    setup.manager.scanUntil(0x80000);
    EXPECT_EQ(setup.jpeg->FStarted, (std::vector<uint64_t> { 0x40000 }));
}

TEST(DefragManagerTest, OneHeaderPositionGoesToTheLaterHandler)
{
    ManagerSetup setup;
    setup.quickTime->FFiles[0x10000] = { arExact, contiguousLayout(0x1000) };
    setup.jpeg->FFiles[0x10000] = { arExact, contiguousLayout(0x1000) };
    setup.manager.scanUntil(0x40000);
    // Both fakes claim 0x10000. The QuickTime-like one was added first and must not even start an
    // analyzer.
    EXPECT_TRUE(setup.quickTime->FStarted.empty());
    EXPECT_EQ(setup.jpeg->FStarted, (std::vector<uint64_t> { 0x10000 }));
}

TEST(DefragManagerTest, FailedAnalyzerLeavesNothingBehind)
{
    ManagerSetup setup;
    // A layout is given although the result is a failure. It must be neither delivered nor counted
    // as allocated, which is why one allocated extent remains below.
    setup.jpeg->FFiles[0x10000] = { arFailed, contiguousLayout(0x1000) };
    setup.jpeg->FFiles[0x20000] = { arExact, contiguousLayout(0x1000) };
    setup.manager.scanUntil(0x40000);
    EXPECT_EQ(setup.jpeg->FStarted, (std::vector<uint64_t> { 0x10000, 0x20000 }));
    const auto files = setup.take();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].FLayout.beginPos(), 0x20000u);
    EXPECT_EQ(setup.manager.waitingAnalyzerCount(), 0u);
    EXPECT_EQ(setup.manager.allocatedExtents().size(), 1u);
    // The content scan reports its own carve where the reassembly failed.
    EXPECT_FALSE(setup.manager.hasHeaderAt(0x10000));
    EXPECT_TRUE(setup.manager.hasHeaderAt(0x20000));
    // A position where no header was ever found also answers false, just like the failed one.
    EXPECT_FALSE(setup.manager.hasHeaderAt(0x30000));
}

TEST(DefragManagerTest, InexactFileIsCompletedByALaterRecognizedFile)
{
    ManagerSetup setup;
    const uint64_t header = 0x100000;
    // 20 blocks with one foreign block somewhere in blocks 4 to 11.
    setup.jpeg->FFiles[header] = { arInexact, oneGapLayout(20, 1, 4, 8) };
    // The scan passes the header but stops long before the file's end at block 20. Had it gone
    // past that end, the manager would have resolved the file by other means and nothing would be
    // left waiting.
    setup.manager.scanUntil(0x100000 + Block);
    EXPECT_EQ(setup.manager.waitingAnalyzerCount(), 1u);
    EXPECT_EQ(setup.manager.assembledFileCount(), 0u);
    EXPECT_TRUE(setup.manager.hasHeaderAt(header)); // a waiting file replaces the scan's carve too
    // What is certainly the file's is allocated: blocks 0-3 and 12-19.
    EXPECT_TRUE(setup.manager.allocatedExtents().contains(Utils::Extent(header, header + 4 * Block)));
    EXPECT_TRUE(
        setup.manager.allocatedExtents().contains(Utils::Extent(header + 12 * Block, header + 20 * Block)));

    // Another file's data in block 7.
    setup.manager.addAllocatedLayout(setOf({ { header + 7 * Block, header + 8 * Block } }));
    EXPECT_EQ(setup.manager.waitingAnalyzerCount(), 0u);
    const auto files = setup.take();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(extentsOf(files[0].FLayout),
        (std::vector<Utils::Extent> {
            { header, header + 7 * Block }, { header + 8 * Block, header + 20 * Block } }));
}

TEST(DefragManagerTest, InexactFileIsCompletedByDataAllocatedBefore)
{
    ManagerSetup setup;
    const uint64_t header = 0x100000;
    // The foreign block is known before the analyzer even starts, so the file never has to wait: 5
    // blocks come before the gap and 14 after it, 19 in all.
    setup.manager.addAllocatedLayout(setOf({ { header + 5 * Block, header + 6 * Block } }));
    setup.jpeg->FFiles[header] = { arInexact, oneGapLayout(20, 1, 4, 8) };
    setup.manager.scanUntil(header + Block);
    EXPECT_EQ(setup.manager.waitingAnalyzerCount(), 0u);
    const auto files = setup.take();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].FLayout.sum(), 19 * Block);
    EXPECT_EQ(files[0].FLayout[0], Utils::Extent(header, header + 5 * Block));
}

TEST(DefragManagerTest, OneCompletedFileCompletesTheNext)
{
    // The second file's 15-block gap is the first file's tail, which is known only once a
    // recognized file completes the first: its delivery cascades into the second.
    ManagerSetup setup;
    const uint64_t first = 0x100000;
    // The second file's header lies 10 blocks before the first's, so block n of the first file is
    // block n + 10 of the second.
    const uint64_t second = first - 10 * Block;
    setup.jpeg->FFiles[first] = { arInexact, oneGapLayout(20, 1, 4, 8) };
    // The 15-block gap may start at blocks 13 to 17 of 45. The first file's blocks 5 to 19 are
    // blocks 15 to 29 here, an exact fit.
    setup.jpeg->FFiles[second] = { arInexact, oneGapLayout(45, 15, 13, 5) };
    // Both headers are passed but neither file's end is, so the two remain waiting until new data
    // is allocated.
    setup.manager.scanUntil(first + Block);
    EXPECT_EQ(setup.manager.waitingAnalyzerCount(), 2u);
    // This block fills the first file's gap. Its blocks 5 to 19 then become allocated as one run,
    // and that run fixes the second file's gap.
    setup.manager.addAllocatedLayout(setOf({ { first + 4 * Block, first + 5 * Block } }));
    EXPECT_EQ(setup.manager.waitingAnalyzerCount(), 0u);
    const auto files = setup.take();
    ASSERT_EQ(files.size(), 2u);
    // The file completed first is delivered first, although its header lies later in the source.
    EXPECT_EQ(files[0].FLayout.beginPos(), first);
    EXPECT_EQ(extentsOf(files[1].FLayout),
        (std::vector<Utils::Extent> {
            { second, first + 5 * Block }, { first + 20 * Block, first + 35 * Block } }));
}

TEST(DefragManagerTest, FewPlacementsAreDeliveredEachManyGoToTheFallback)
{
    ManagerSetup setup;
    // Captures from before the scan on, because the messages checked at the end are logged while
    // the files are resolved.
    LogTest::LogCapture capture;
    const uint64_t fourWays = 0x100000;
    const uint64_t nineWays = 0x200000;
    // Two gaps of two placements each: 4 files.
    auto two = FileLayoutSection::withGaps(0, 20 * Block, 0, 18 * Block);
    // Each gap has two starts, block 4 or 5 and block 10 or 11, and they are independent: 2 * 2 =
    // 4 layouts.
    two.addGap({ Block, 4 * Block, 5 * Block });
    two.addGap({ Block, 10 * Block, 11 * Block });
    FileLayout fourLayout;
    fourLayout.appendSection(two);
    setup.jpeg->FFiles[fourWays] = { arInexact, fourLayout };
    // Two gaps of three placements each: 9, delivered once at the earliest placements.
    auto three = FileLayoutSection::withGaps(0, 20 * Block, 0, 18 * Block);
    // With three starts each there are 3 * 3 = 9 layouts, too many to deliver one by one. Eight
    // are still delivered singly in the tests with one gap of eight placements.
    three.addGap({ Block, 4 * Block, 6 * Block });
    three.addGap({ Block, 10 * Block, 12 * Block });
    FileLayout nineLayout;
    nineLayout.appendSection(three);
    setup.jpeg->FFiles[nineWays] = { arInexact, nineLayout };

    // Both files end before this position, at 0x150000 and 0x250000, so the scan has passed them
    // and neither has to wait any longer.
    setup.manager.scanUntil(0x300000);
    EXPECT_EQ(setup.manager.waitingAnalyzerCount(), 0u);
    const auto files = setup.take();
    // Four files for the four layouts and one fallback for the nine.
    ASSERT_EQ(files.size(), 5u);
    std::vector<std::vector<Utils::Extent>> fourFiles;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(files[i].FLayout.sum(), 18 * Block);
        fourFiles.push_back(extentsOf(files[i].FLayout));
    }
    // Sorting brings equal layouts together, so std::unique returning the end proves that the four
    // differ. Their order is left open.
    std::sort(fourFiles.begin(), fourFiles.end());
    EXPECT_EQ(std::unique(fourFiles.begin(), fourFiles.end()), fourFiles.end());
    // The fallback puts both gaps at their earliest starts, blocks 4 and 10, which leaves 4 + 5 +
    // 9 = 18 blocks of data.
    EXPECT_EQ(extentsOf(files[4].FLayout),
        (std::vector<Utils::Extent> { { nineWays, nineWays + 4 * Block },
            { nineWays + 5 * Block, nineWays + 10 * Block },
            { nineWays + 11 * Block, nineWays + 20 * Block } }));
    const auto messages = capture.messages();
    // The source is all zeros, so entropy can't tell one placement from another and the files go
    // on to the next steps.
    EXPECT_TRUE(contains(messages, "Improved but not completed by entropy resolution "));
    EXPECT_TRUE(contains(messages, "Delivering 0x4 permutations of Analyzer="));
    EXPECT_TRUE(contains(messages, "Delivering fallback of Analyzer="));
}

TEST(DefragManagerTest, WaitingFileIsResolvedOnlyOnceTheScanPassedIt)
{
    ManagerSetup setup;
    const uint64_t header = 0x100000;
    setup.jpeg->FFiles[header] = { arInexact, oneGapLayout(20, 1, 4, 8) };
    // The file's span is 20 blocks. At 19 a foreign block could still turn up in a later hand-off,
    // so no placement is chosen yet.
    setup.manager.scanUntil(header + 19 * Block);
    EXPECT_EQ(setup.manager.waitingAnalyzerCount(), 1u);
    setup.manager.scanUntil(header + 20 * Block);
    EXPECT_EQ(setup.manager.waitingAnalyzerCount(), 0u);
    // Eight placements are delivered each.
    EXPECT_EQ(setup.take().size(), 8u);
}

TEST(DefragManagerTest, EntropyPlacesTheGap)
{
    ManagerSetup setup;
    const uint64_t header = 0x100000;
    // File data of entropy 8 around one foreign block of zeros at block 9.
    for (uint64_t i = 0; i < 20 * Block; ++i) {
        if (i / Block != 9)
            setup.source.bytes()[header + i] = uint8_t(i * 7 + i / Block);
    }
    // The gap may start at blocks 8 to 11, so without entropy four files would be delivered
    // instead of the single one expected.
    setup.jpeg->FFiles[header] = { arInexact, oneGapLayout(20, 1, 8, 4) };
    LogTest::LogCapture capture;
    setup.manager.scanUntil(0x200000);
    const auto files = setup.take();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(extentsOf(files[0].FLayout),
        (std::vector<Utils::Extent> {
            { header, header + 9 * Block }, { header + 10 * Block, header + 20 * Block } }));
    EXPECT_TRUE(contains(capture.messages(), "Delivering entropy resolved Analyzer="));
}

TEST(DefragManagerTest, FinalizeDeliversEverythingStillWaiting)
{
    {
        // Finalizing with nothing waiting. The inner scope ends this setup and its log capture
        // before the second part begins its own.
        ManagerSetup setup;
        LogTest::LogCapture capture;
        setup.manager.finalize();
        EXPECT_EQ(capture.messages(),
            (std::vector<std::string> { "Have 0 analyzers awaiting further information", "Finalized" }));
        // Taking a file from an empty queue is allowed and gives an empty record.
        const RecognizedFile empty = setup.manager.popAssembledFile();
        EXPECT_EQ(empty.FContentType, nullptr);
        EXPECT_EQ(empty.FFileType, FileInf::ftUnknown);
        EXPECT_TRUE(empty.FLayout.empty());
        EXPECT_EQ(empty.FName[0], '\0');
    }
    ManagerSetup setup;
    const uint64_t header = 0x100000;
    setup.jpeg->FFiles[header] = { arInexact, oneGapLayout(20, 1, 4, 8) };
    // The file is left waiting, as the scan stops one block past its header.
    setup.manager.scanUntil(header + Block);
    // The capture starts after the scan, so the first message is the one finalize logs.
    LogTest::LogCapture capture;
    setup.manager.finalize();
    const auto messages = capture.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Have 1 analyzers awaiting further information");
    EXPECT_EQ(messages.back(), "Finalized");
    // Finalizing doesn't wait for the scan to pass the file: with nothing to tell the eight
    // placements apart, each is delivered.
    EXPECT_EQ(setup.take().size(), 8u);
    EXPECT_EQ(setup.manager.waitingAnalyzerCount(), 0u);
}

TEST(DefragManagerTest, VerboseReachesTheHandlersAndTheirAnalyzers)
{
    ManagerSetup setup;
    // The handlers were added before this call, so the manager must pass the flag on to those it
    // already has.
    setup.manager.setVerbose(true);
    EXPECT_TRUE(setup.manager.isVerbose());
    EXPECT_TRUE(setup.jpeg->isVerbose());
    EXPECT_TRUE(setup.quickTime->isVerbose());
}

namespace {

/// What a manager delivers for a set of files, with the JPEG-like files assembled on threads
/// of their own or all on the calling thread.
std::vector<std::pair<FileInf::EFileType, std::vector<Utils::Extent>>> deliveries(uint32_t threads)
{
    ManagerSetup setup;
    // Set for the JPEG-like handler only; the QuickTime-like files stay on the calling thread, so
    // both kinds of assembly are mixed in one run.
    setup.jpeg->FAnyThread = true;
    ReassemblyOptions options;
    options.FThreads = threads;
    // 2 MiB, half of the source, so threads can work well ahead of the hand-offs of 256 KiB below.
    options.FAssemblyAhead = 0x200000;
    // Makes a separate view with the same content and geometry as the setup's source, so results
    // can't depend on which view an analyzer reads.
    options.FNewView = [] { return std::make_unique<TestViews::MemoryDataView>(std::vector<uint8_t>(4 << 20), 512, 1 << 20); };
    setup.manager.setOptions(options, 4 << 20);
    auto inexact = FileLayoutSection::withGaps(0, 20 * Block, 0, 18 * Block);
    // A gap of two blocks that may start at block 4, 5 or 6. A file that nothing completes
    // therefore still has several placements.
    inexact.addGap({ 2 * Block, 4 * Block, 6 * Block });
    FileLayout waiting;
    waiting.appendSection(inexact);
    // The positions run from 0x10000 to 0x280000 in steps of 0x10000, and the five kinds of file
    // take turns, eight of each. A waiting file spans 0x50000 bytes and so reaches over the files
    // that follow, whose extents can affect its gap.
    for (uint64_t i = 0; i < 40; ++i) {
        const uint64_t position = 0x10000 + i * 0x10000;
        switch (i % 5) {
        case 0:
            setup.jpeg->FFiles[position] = { arFailed, {} };
            break;
        case 1:
            setup.jpeg->FFiles[position] = { arInexact, waiting };
            break;
        case 2:
            // The length depends on i, so files delivered in the wrong order or mixed up show in
            // the comparison. The third member is set for this kind only, which is the one meant
            // to end in a read failure and deliver nothing.
            setup.jpeg->FFiles[position] = { arExact, contiguousLayout(0x3000 + i * 0x100), true };
            break;
        case 3:
            setup.quickTime->FFiles[position] = { arExact, contiguousLayout(0x5000) };
            break;
        default:
            setup.jpeg->FFiles[position] = { arExact, contiguousLayout(0x3000 + i * 0x100) };
        }
    }
    std::vector<std::pair<FileInf::EFileType, std::vector<Utils::Extent>>> delivered;
    // Hands the source over in steps of 0x40000, starting with an empty range and ending with the
    // whole 4 MiB. The queue is emptied after each step, so the list keeps the order across steps.
    for (uint64_t end = 0; end <= (4 << 20); end += 0x40000) {
        setup.manager.scanUntil(end);
        for (const RecognizedFile& file : setup.take())
            delivered.emplace_back(file.FFileType, extentsOf(file.FLayout));
    }
    // Whatever still waits after the last step is delivered here and joins the same list.
    setup.manager.finalize();
    for (const RecognizedFile& file : setup.take())
        delivered.emplace_back(file.FFileType, extentsOf(file.FLayout));
    return delivered;
}

} // namespace

TEST(DefragManagerTest, AssemblyThreadsDeliverWhatTheScanThreadWould)
{
    LogTest::LogCapture capture;
    // Zero threads means that everything is assembled on the calling thread; this run is the
    // reference for the others.
    const auto alone = deliveries(0);
    // Eight files each from the exact QuickTime-like and JPEG-like kinds, and at least one for
    // each of the eight waiting files. The failed ones and those with a read failure add nothing.
    EXPECT_GE(alone.size(), 8u + 8u + 8u);
    for (uint32_t threads : { 1u, 4u }) {
        // The lists are compared whole, so types, extents and order must all be the same however
        // the threads were timed.
        EXPECT_EQ(deliveries(threads), alone) << threads << " threads";
    }
    // A read failure on a thread costs its file only, as on the scan's thread.
    EXPECT_TRUE(contains(capture.messages(), "Assembly ended by a read failure: "));
}
