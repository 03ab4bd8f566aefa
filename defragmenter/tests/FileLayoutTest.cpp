// Tests of the layout model: sections, gaps, placements and the extents a layout produces.
#include "defragmenter/src/Defragmenter/FileLayout.h"

#include "defragmenter/src/Defragmenter/DefragBlockSize.h"
#include "foundation/src/Log/Level.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ExtentSet.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace ContentRecognition;

namespace {

// Pins down how sections and layouts keep their numbers consistent while positions, lengths or gap
// starts are still unknown, a state held as all ones. Sections are built through the named
// constructors, get gaps, and are then narrowed by alignment, allocated extents or a source end;
// layouts join them and turn them into extents. Input that does not fit is mostly dropped or
// answered with an empty section, so the tests compare the resulting state. The default block size
// and the minimum log level belong to the whole process, and tests that change them set them back.
constexpr uint64_t Unknown = ~uint64_t(0);
// Equal to the default block size that new sections take as their gap alignment. The expected
// counts of placements in this file rest on that.
constexpr uint64_t Block = 16384;
using Gap = FileLayoutSectionGap;

template <class T> std::string dumpOf(const T& object)
{
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.write(object);
    return out.str();
}

// Copies the set into a vector, so that order and number of the extents are compared as well as
// the bytes they cover.
std::vector<Utils::Extent> extentsOf(const Utils::ExtentSet& set) { return { set.begin(), set.end() }; }

/// A section of 10 blocks holding 8 of the file's at parent 0, with the gaps given.
FileLayoutSection sectionWithGaps(const std::vector<Gap>& gaps)
{
    // Ten blocks of source for eight of data leave two for gaps. addGap may refuse a gap, so the
    // section can hold fewer than were passed in.
    FileLayoutSection section = FileLayoutSection::withGaps(0, 10 * Block, 0, 8 * Block);
    for (const Gap& gap : gaps)
        section.addGap(gap);
    return section;
}

// The named constructors answer unusable input with a default section and do not throw, so
// equality with one is the sign of a refusal.
bool isEmptySection(const FileLayoutSection& section) { return section == FileLayoutSection(); }

FileLayout layoutOf(const std::vector<FileLayoutSection>& sections)
{
    FileLayout layout;
    for (const FileLayoutSection& section : sections)
        layout.appendSection(section);
    return layout;
}

} // namespace

// Every case in which a value is all ones (unknown): it is recognised before any arithmetic and
// never taken for a position.
struct UnknownCase {
    const char* name;
    // The body runs inside the test, so its sections are made then and not while the table is
    // being initialised.
    std::function<uint64_t()> actual; // booleans as 0 and 1
    uint64_t expected;
};

void PrintTo(const UnknownCase& c, std::ostream* out) { *out << c.name; }

class FileLayoutUnknownTableTest : public testing::TestWithParam<UnknownCase> { };

// One comparison serves all the rows, because each reduces its question to a single number.
TEST_P(FileLayoutUnknownTableTest, UnknownIsNeverAPosition)
{
    EXPECT_EQ(GetParam().actual(), GetParam().expected);
}

// clang-format off
const UnknownCase UnknownCases[] = {
    {"FromSourceUnknownBegin", [] { return uint64_t(isEmptySection(FileLayoutSection::fromSource(Unknown, 10))); }, 1},
    {"FromSourceUnknownLength", [] { return uint64_t(isEmptySection(FileLayoutSection::fromSource(0, Unknown))); }, 1},
    {"FromSourceEndPastTwoTo64", [] { return uint64_t(isEmptySection(FileLayoutSection::fromSource(Unknown - 5, 10))); }, 1},
    {"ContiguousUnknownParent", [] { return uint64_t(isEmptySection(FileLayoutSection::contiguous(0, Unknown, 10))); }, 1},
    {"ContiguousUnknownBegin", [] { return uint64_t(isEmptySection(FileLayoutSection::contiguous(Unknown, 0, 10))); }, 1},
    {"OpenEndedUnknownBegin", [] { return uint64_t(isEmptySection(FileLayoutSection::openEnded(Unknown, 0))); }, 1},
    {"OpenEndedUnknownParent", [] { return uint64_t(isEmptySection(FileLayoutSection::openEnded(0, Unknown))); }, 1},
    {"OpenEndedWithUnknownLength", [] { return uint64_t(isEmptySection(FileLayoutSection::openEndedWithLength(0, 0, Unknown))); }, 1},
    {"WithGapsUnknownEnd", [] { return uint64_t(isEmptySection(FileLayoutSection::withGaps(0, Unknown, 0, 10))); }, 1},
    {"WithGapsUnknownParent", [] { return uint64_t(isEmptySection(FileLayoutSection::withGaps(0, 100, Unknown, 10))); }, 1},
    {"WithGapsUnknownLength", [] { return uint64_t(isEmptySection(FileLayoutSection::withGaps(0, 100, 0, Unknown))); }, 1},
    {"EmptySectionEnd", [] { return FileLayoutSection().sourceEnd(); }, Unknown},
    {"EmptySectionLength", [] { return FileLayoutSection().logicalLength(); }, Unknown},
    {"GapUnknownBeginDropped", [] { return uint64_t(sectionWithGaps({{Block, Unknown, Block}}).gaps().size()); }, 0},
    {"GapUnknownEndDropped", [] { return uint64_t(sectionWithGaps({{Block, Block, Unknown}}).gaps().size()); }, 0},
    {"GapUnknownLengthDropped", [] { return uint64_t(sectionWithGaps({{Unknown, 0, 0}}).gaps().size()); }, 0},
    {"GapLatestEndPastTwoTo64Dropped", [] { return uint64_t(sectionWithGaps({{Block, 0, Unknown - 1}}).gaps().size()); }, 0},
    {"GapWithUnknownBoundIsNotDefined", [] { return uint64_t(Gap(Block, Unknown, Unknown).isDefined()); }, 0},
    {"SetSourceEndUnknownIgnored", [] {
        auto section = FileLayoutSection::contiguous(0, 0, 100);
        // An unknown end must not replace a known one, and the 100 from construction stays.
        section.setSourceEnd(Unknown);
        return section.sourceEnd(); }, 100},
    {"SetSourceEndWithUnknownBeginIgnored", [] {
        FileLayoutSection section;
        // Without a begin no length can be derived from an end, so the length stays unknown.
        section.setSourceEnd(100);
        return section.logicalLength(); }, Unknown},
    {"SetSourceEndBelowDefinedGapsIgnored", [] {
        auto section = sectionWithGaps({Gap::defined(2 * Block, Block)});
        // The defined gap covers blocks 1 and 2. An end at block 1 would cut it off, so the call
        // changes nothing and the end stays at 10 blocks.
        section.setSourceEnd(Block);
        return section.sourceEnd(); }, 10 * Block},
    {"AssignSourceEndUnknownIgnored", [] {
        auto section = FileLayoutSection::openEnded(0, 0);
        // Ignored both before and after a real end has been assigned; only the 50 in between takes
        // effect.
        section.assignSourceEnd(Unknown);
        section.assignSourceEnd(50);
        section.assignSourceEnd(Unknown);
        return section.sourceEnd(); }, 50},
    {"SetParentBeginUnknownIgnored", [] {
        auto section = FileLayoutSection::fromSource(0, 100);
        section.setParentBegin(7);
        section.setParentBegin(Unknown);
        return section.parentBegin(); }, 7},
    {"ParentEndOfUnknownParent", [] { return FileLayoutSection::fromSource(0, 100).parentEnd(); }, Unknown},
    {"ParentEndOfUnknownLength", [] { return FileLayoutSection::openEnded(0, 10).parentEnd(); }, Unknown},
    {"GapTotalOfUnknownParent", [] { return FileLayoutSection::fromSource(0, 100).definedAndUndefinedGapSum(); }, Unknown},
    {"GapTotalOfUnknownEnd", [] { return FileLayoutSection::openEndedWithLength(0, 0, 100).definedAndUndefinedGapSum(); }, Unknown},
    {"GapTotalOfEndSetWithoutLength", [] {
        auto section = FileLayoutSection::openEnded(0, 0);
        // Unlike setSourceEnd, assignSourceEnd derives no length. With the length unknown, the gap
        // total is unknown too.
        section.assignSourceEnd(100);
        return section.definedAndUndefinedGapSum(); }, Unknown},
    // A defined gap does not turn an unknown total into a number just below all ones.
    {"UndefinedGapSumOfUnknownTotal", [] {
        auto section = FileLayoutSection::openEndedWithLength(0, 0, 8 * Block);
        section.addGap(Gap::defined(Block, Block));
        return section.undefinedGapSum(); }, Unknown},
    {"GapsAccountedForWithUnknownTotal", [] {
        auto section = FileLayoutSection::openEndedWithLength(0, 0, 8 * Block);
        // The defined gap cannot be weighed against an unknown total, so the gaps do not count as
        // accounted for.
        section.addGap(Gap::defined(Block, Block));
        return uint64_t(section.gapsAccountedFor()); }, 0},
    {"OpenEndedIsNotGapless", [] { return uint64_t(FileLayoutSection::openEndedWithLength(0, 0, 10).isGapless()); }, 0},
    {"OpenEndedWithoutGapsCountsAsComplete", [] {
        // Completeness asks only for gaps without a fixed start. A section with no gaps passes,
        // even if its end is unknown.
        return uint64_t(layoutOf({FileLayoutSection::openEnded(0, 0)}).isComplete()); }, 1},
    {"OpenEndedYieldsNoExtents", [] {
        Utils::ExtentSet out;
        FileLayoutSection::openEndedWithLength(0, 0, 10).toEarliestExtents(4096, out);
        return uint64_t(out.size()); }, 0},
    {"CompleteLayoutWithOpenEndedSectionYieldsItsOtherExtents", [] {
        Utils::ExtentSet out;
        // The open-ended section has no end to build an extent from, so just the 100 bytes of the
        // first one come out.
        layoutOf({FileLayoutSection::contiguous(0, 0, 100), FileLayoutSection::openEnded(200, 100)}).toExtents(0, out);
        return out.sum(); }, 100},
    {"InsertUnknownEndMakesLayoutEndUnknown", [] {
        // A single unknown end makes the layout's end unknown, instead of leaving it at the last
        // known one.
        return layoutOf({FileLayoutSection::contiguous(0, 0, 100),
                            FileLayoutSection::openEndedWithLength(200, 100, 50)}).sourceEnd(); }, Unknown},
    {"InsertUnknownLengthMakesLayoutLengthUnknown", [] {
        return layoutOf({FileLayoutSection::contiguous(0, 0, 100), FileLayoutSection::openEnded(200, 100)}).logicalLength(); },
        Unknown},
    {"EmptyLayoutBegin", [] { return FileLayout().sourceBegin(); }, Unknown},
    {"EmptyLayoutLength", [] { return FileLayout().logicalLength(); }, 0},
    {"AllocationNotOfferedToUnknownBegin", [] {
        // A default section has no begin that the extent could be compared with, so the layout
        // reports no improvement.
        FileLayout layout = layoutOf({FileLayoutSection()});
        return uint64_t(layout.applyAllocatedExtent(Utils::Extent(0, Block))); }, 0},
    // An empty extent is held as [0, 0) and must not define a gap that may start at 0.
    {"EmptyAllocationDefinesNothing", [] {
        // The gap may start at 0, and an extent shorter than the gap that begins at its earliest
        // start normally fixes it there. The empty extent would meet that rule by its numbers
        // alone.
        auto section = sectionWithGaps({{2 * Block, 0, 2 * Block}});
        return uint64_t(section.fixGapsFromAllocation(Utils::Extent())); }, 0},
    {"AllocationEndingAtTwoTo64", [] {
        // Extents are widened to whole blocks before they are compared, and rounding this end up
        // would pass 2^64.
        auto section = sectionWithGaps({{2 * Block, 0, 2 * Block}});
        return uint64_t(section.fixGapsFromAllocation(Utils::Extent(Block, Unknown))); }, 0},
    {"LayoutPermutationsOfUnknownSection", [] {
        auto section = FileLayoutSection::withGaps(0, uint64_t(1) << 40, 0, Block);
        // This is far more than 0xFFFFFE, the largest count a layout reports, though a section
        // alone still counts up to 2^32.
        section.addGap(Gap(Block, 0, (uint64_t(1) << 40) - 2 * Block)); // 2^26 placements
        return layoutOf({section}).permutations(); }, Unknown},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, FileLayoutUnknownTableTest, testing::ValuesIn(UnknownCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefragBlockSizeTest, PowersOfTwoOfAtLeast4096AreStored)
{
    EXPECT_EQ(defragBlockSize(), 16384u);
    // 3000 is no power of two, so the call is ignored and the old value stays.
    setDefragBlockSize(3000);
    EXPECT_EQ(defragBlockSize(), 16384u);
    // Powers of two below the minimum are raised to 4096, and so is the 0 further down.
    setDefragBlockSize(1024);
    EXPECT_EQ(defragBlockSize(), 4096u);
    setDefragBlockSize(65536);
    EXPECT_EQ(defragBlockSize(), 65536u);
    // A new section picks up the block size that is set at the time it is made.
    EXPECT_EQ(FileLayoutSection().gapAlignment(), 65536u);
    EXPECT_EQ(FileLayoutSection().blockSize(), 65536u);
    setDefragBlockSize(0);
    EXPECT_EQ(defragBlockSize(), 4096u);
    // Put back for the other tests, whose sections take this value by default. The checks before
    // it are EXPECTs, so a failed one does not skip this step.
    setDefragBlockSize(16384);
    EXPECT_EQ(FileLayoutSection().gapAlignment(), 16384u);
}

TEST(FileLayoutSectionTest, ConstructionForms)
{
    const auto fromSource = FileLayoutSection::fromSource(100, 50);
    EXPECT_EQ(fromSource.sourceEnd(), 150u);
    EXPECT_EQ(fromSource.logicalLength(), 50u);
    // fromSource knows nothing of the place in the file, so the parent position stays unknown
    // until it is set.
    EXPECT_EQ(fromSource.parentBegin(), Unknown);
    EXPECT_TRUE(fromSource.isGapless());

    const auto contiguous = FileLayoutSection::contiguous(100, 10, 50);
    EXPECT_EQ(contiguous.parentEnd(), 60u);
    EXPECT_EQ(contiguous.definedAndUndefinedGapSum(), 0u);
    EXPECT_TRUE(contiguous.gapsAccountedFor());

    const auto openEnded = FileLayoutSection::openEnded(100, 10);
    EXPECT_EQ(openEnded.sourceBegin(), 100u);
    EXPECT_EQ(openEnded.sourceEnd(), Unknown);
    EXPECT_EQ(openEnded.logicalLength(), Unknown);

    const auto withGaps = FileLayoutSection::withGaps(0, 10 * Block, 0, 8 * Block);
    EXPECT_EQ(withGaps.definedAndUndefinedGapSum(), 2 * Block);
    EXPECT_EQ(withGaps.undefinedGapSum(), 2 * Block);
    EXPECT_FALSE(withGaps.isGapless());
    // Two blocks are missing and no gap has been added to explain them.
    EXPECT_FALSE(withGaps.gapsAccountedFor());

    // Zero lengths and a length that leaves no gap space give the empty section.
    EXPECT_TRUE(isEmptySection(FileLayoutSection::fromSource(100, 0)));
    EXPECT_TRUE(isEmptySection(FileLayoutSection::contiguous(100, 0, 0)));
    EXPECT_TRUE(isEmptySection(FileLayoutSection::openEndedWithLength(0, 0, 0)));
    EXPECT_TRUE(isEmptySection(FileLayoutSection::withGaps(0, 100, 0, 100)));
    EXPECT_TRUE(isEmptySection(FileLayoutSection::withGaps(0, 100, 0, 0)));
    EXPECT_TRUE(isEmptySection(FileLayoutSection::withGaps(100, 100, 0, 10)));
}

// The gap has to be defined before the end is set, since its length enters the result. From block
// 1 to block 6 are 5 blocks, less 1 block of gap leaves 4 blocks of data.
TEST(FileLayoutSectionTest, SetSourceEndDerivesTheLengthFromTheDefinedGaps)
{
    auto section = FileLayoutSection::openEnded(Block, 0);
    section.addGap(Gap::defined(Block, 3 * Block));
    section.setSourceEnd(6 * Block);
    EXPECT_EQ(section.sourceEnd(), 6 * Block);
    EXPECT_EQ(section.logicalLength(), 4 * Block);
    EXPECT_TRUE(section.gapsAccountedFor());
    EXPECT_EQ(section.undefinedGapSum(), 0u);
}

// Gaps already in the section, the one to add, and the complete list expected afterwards; a
// refused gap leaves the list as it was.
struct AddGapCase {
    const char* name;
    std::vector<Gap> existing;
    Gap added;
    std::vector<Gap> expected;
};

void PrintTo(const AddGapCase& c, std::ostream* out) { *out << c.name; }

class FileLayoutSectionAddGapTableTest : public testing::TestWithParam<AddGapCase> { };

// Neighbouring gaps must not even touch. A new gap of one block with its latest start at block 4
// can end at block 5; if the next gap begins there it is refused, while one byte less is accepted.
// The row with three kept gaps shows that addGap does not weigh their lengths against the
// section's two blocks of gap space.
TEST_P(FileLayoutSectionAddGapTableTest, KeepsGapsOrderedAndApart)
{
    const AddGapCase& c = GetParam();
    auto section = sectionWithGaps(c.existing);
    section.addGap(c.added);
    EXPECT_EQ(section.gaps(), c.expected);
}

// clang-format off
const AddGapCase AddGapCases[] = {
    {"IntoEmpty", {}, {Block, 0, Block}, {{Block, 0, Block}}},
    {"ZeroLength", {}, {0, 0, Block}, {}},
    {"BeginAboveEnd", {}, {Block, 2 * Block, Block}, {}},
    {"BeforeExisting", {{Block, 6 * Block, 6 * Block}}, {Block, 0, 2 * Block}, {{Block, 0, 2 * Block}, {Block, 6 * Block, 6 * Block}}},
    {"AfterExisting", {{Block, 0, 2 * Block}}, {Block, 4 * Block, 4 * Block}, {{Block, 0, 2 * Block}, {Block, 4 * Block, 4 * Block}}},
    // The earlier gap's earliest end reaches the new gap's begin.
    {"EarlierGapReachesNewBegin", {{Block, 0, 2 * Block}}, {Block, Block, 3 * Block}, {{Block, 0, 2 * Block}}},
    // The new gap's latest end reaches the next gap's begin.
    {"NewLatestEndReachesNext", {{Block, 5 * Block, 5 * Block}}, {Block, 0, 4 * Block}, {{Block, 5 * Block, 5 * Block}}},
    {"NewLatestEndJustBeforeNext", {{Block, 5 * Block, 5 * Block}}, {Block, 0, 4 * Block - 1}, {{Block, 0, 4 * Block - 1}, {Block, 5 * Block, 5 * Block}}},
    {"SameBegin", {{Block, 2 * Block, 2 * Block}}, {Block, 2 * Block, 2 * Block}, {{Block, 2 * Block, 2 * Block}}},
    {"BetweenTwo", {{Block, 0, 0}, {Block, 8 * Block, 8 * Block}}, {Block, 3 * Block, 4 * Block},
        {{Block, 0, 0}, {Block, 3 * Block, 4 * Block}, {Block, 8 * Block, 8 * Block}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, FileLayoutSectionAddGapTableTest, testing::ValuesIn(AddGapCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileLayoutSectionTest, PermutationsCountAlignedStartsAndCapAt2To32)
{
    EXPECT_EQ(sectionWithGaps({}).permutations(), 1u);
    EXPECT_EQ(sectionWithGaps({ Gap::defined(Block, Block) }).permutations(), 1u);
    // Both ends of the range are valid starts: blocks 0, 1 and 2 give three placements.
    EXPECT_EQ(sectionWithGaps({ { Block, 0, 2 * Block } }).permutations(), 3u);

    auto twoGaps = FileLayoutSection::withGaps(0, 20 * Block, 0, 16 * Block);
    twoGaps.addGap({ Block, 0, 2 * Block });
    twoGaps.addGap({ Block, 10 * Block, 12 * Block });
    // The gaps move independently, so their counts multiply: 3 × 3.
    EXPECT_EQ(twoGaps.permutations(), 9u);

    // 2^32 placements is still a count; one more is not.
    auto atCap = FileLayoutSection::withGaps(0, uint64_t(1) << 50, 0, 1);
    // With an alignment of 1 each byte is a possible start, which allows counts near the cap to be
    // set exactly.
    atCap.setGapAlignment(1);
    atCap.addGap({ 1, 0, (uint64_t(1) << 32) - 1 });
    EXPECT_EQ(atCap.permutations(), uint64_t(1) << 32);
    auto pastCap = FileLayoutSection::withGaps(0, uint64_t(1) << 50, 0, 1);
    pastCap.setGapAlignment(1);
    pastCap.addGap({ 1, 0, uint64_t(1) << 32 });
    EXPECT_EQ(pastCap.permutations(), Unknown);
    // The second gap has two starts. Multiplying all ones by 2 would wrap to a number just below
    // it, so an unknown count has to stay unknown.
    pastCap.addGap({ 1, uint64_t(1) << 40, (uint64_t(1) << 40) + 1 });
    EXPECT_EQ(pastCap.permutations(), Unknown);
}

// The layout has a lower cap than a section, and it applies to the product over all sections.
TEST(FileLayoutTest, PermutationsMultiplyAcrossSectionsUpTo0xFFFFFE)
{
    EXPECT_EQ(FileLayout().permutations(), 1u);
    const auto three = sectionWithGaps({ { Block, 0, 2 * Block } });
    EXPECT_EQ(layoutOf({ three, three }).permutations(), 9u);

    // 0xFFFFFE placements in one section (begin 0 to 0xFFFFFD blocks) is the largest count.
    auto wide = FileLayoutSection::withGaps(0, uint64_t(1) << 50, 0, Block);
    // Starts 0 to 0xFFFFFD are 0xFFFFFE placements, as both ends count.
    wide.addGap({ Block, 0, 0xFFFFFD * Block });
    EXPECT_EQ(wide.permutations(), 0xFFFFFEu);
    EXPECT_EQ(layoutOf({ wide }).permutations(), 0xFFFFFEu);
    auto wider = FileLayoutSection::withGaps(0, uint64_t(1) << 50, 0, Block);
    // One more start gives 0xFFFFFF. The section alone could still count that, but the layout
    // reports unknown.
    wider.addGap({ Block, 0, 0xFFFFFE * Block });
    EXPECT_EQ(layoutOf({ wider }).permutations(), Unknown);
    // 3 × 0x555555 = 0xFFFFFF
    auto third = FileLayoutSection::withGaps(0, uint64_t(1) << 50, 0, Block);
    // Starts 0 to 0x555554 are 0x555555 placements, so neither section is near the cap and only
    // the product crosses it.
    third.addGap({ Block, 0, 0x555554 * Block });
    EXPECT_EQ(layoutOf({ three, third }).permutations(), Unknown);
}

// One allocated extent, meaning foreign data, and what the section's gaps should be after it has
// been offered.
struct AllocationCase {
    const char* name;
    Utils::Extent extent;
    // The value fixGapsFromAllocation returns: true only if a gap became defined through this
    // extent.
    bool improved;
    std::vector<Gap> expected;
};

void PrintTo(const AllocationCase& c, std::ostream* out) { *out << c.name; }

class FileLayoutSectionAllocationTableTest : public testing::TestWithParam<AllocationCase> { };

// The section's gaps: two blocks that may start anywhere in blocks 1 to 5, one block at 8.
TEST_P(FileLayoutSectionAllocationTableTest, DefinesOnlyWhatTheExtentExplains)
{
    const AllocationCase& c = GetParam();
    auto section = FileLayoutSection::withGaps(0, 12 * Block, 0, 9 * Block);
    // Only this gap can still move. Its latest start is block 5, so it may cover blocks 1 to 6.
    section.addGap({ 2 * Block, Block, 5 * Block });
    section.addGap(Gap::defined(Block, 8 * Block));
    // The extent is first widened to whole blocks: 3 blocks + 100 to 5 blocks - 100 becomes blocks
    // 3 and 4. If it is then as long as the gap and starts in its range, it fixes the gap. A
    // shorter one does so only at the earliest or latest start; at block 3 it could belong to
    // several placements. A longer one cannot be this gap alone. An extent inside the defined gap
    // is already explained and improves nothing.
    EXPECT_EQ(section.fixGapsFromAllocation(c.extent), c.improved);
    EXPECT_EQ(section.gaps(), c.expected);
}

// Must stand before the table: both are initialised at start-up in the order they are written, and
// the table's rows copy this value.
const std::vector<Gap> Unchanged = { { 2 * Block, Block, 5 * Block }, Gap::defined(Block, 8 * Block) };

// clang-format off
const AllocationCase AllocationCases[] = {
    {"ExactLengthInsideTheRange", {3 * Block, 5 * Block}, true, {Gap::defined(2 * Block, 3 * Block), Gap::defined(Block, 8 * Block)}},
    {"ExactLengthAfterAlignment", {3 * Block + 100, 5 * Block - 100}, true, {Gap::defined(2 * Block, 3 * Block), Gap::defined(Block, 8 * Block)}},
    {"ExactLengthAtTheLatestStart", {5 * Block, 7 * Block}, true, {Gap::defined(2 * Block, 5 * Block), Gap::defined(Block, 8 * Block)}},
    {"ShorterInTheMiddle", {3 * Block, 4 * Block}, false, Unchanged},
    {"ShorterAtTheEarliestStart", {Block, 2 * Block}, true, {Gap::defined(2 * Block, Block), Gap::defined(Block, 8 * Block)}},
    {"ShorterAtTheLatestStart", {5 * Block, 6 * Block}, true, {Gap::defined(2 * Block, 5 * Block), Gap::defined(Block, 8 * Block)}},
    {"LongerThanTheGap", {2 * Block, 5 * Block}, false, Unchanged},
    {"BeforeTheRange", {0, Block}, false, Unchanged},
    {"ExplainedByTheDefinedGap", {8 * Block + 10, 8 * Block + 20}, false, Unchanged},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, FileLayoutSectionAllocationTableTest, testing::ValuesIn(AllocationCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileLayoutSectionTest, UnexplainedAllocationIsTracedWhenVerbose)
{
    // The level is raised first, so that the silence of the first call is due to the section's
    // verbose flag and not to the log filter.
    const int32_t previous = Log::minimumLevel.exchange(Log::lvTrace);
    LogTest::LogCapture capture;
    auto section = sectionWithGaps({ { 2 * Block, Block, 5 * Block } });
    EXPECT_FALSE(section.fixGapsFromAllocation(Utils::Extent(3 * Block, 4 * Block)));
    EXPECT_TRUE(capture.messages().empty());
    section.setVerbose(true);
    EXPECT_FALSE(section.fixGapsFromAllocation(Utils::Extent(3 * Block, 4 * Block)));
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    // Blocks 3 to 4 in hexadecimal: 3 × 16384 = 0xc000 and 4 × 16384 = 0x10000.
    EXPECT_EQ(messages[0], "Could not improve gaps using [Extent: Begin=0xc000 End=0x10000 Size=0x4000]");
    Log::minimumLevel.store(previous);
}

TEST(FileLayoutSectionTest, AlignmentNarrowsGapRanges)
{
    auto section = FileLayoutSection::withGaps(0, 1 << 20, 0, 1 << 19);
    // An alignment of 1 lets the gap keep its uneven limits 0x1100 and 0x9100, which the later
    // change then has to narrow.
    section.setGapAlignment(1);
    section.addGap({ 0x3000, 0x1100, 0x9100 });
    section.addGap(Gap::defined(0x800, 0x10800));
    // The first gap admits 4096 (its range holds 0x2000 .. 0x9000, its length 0x3000 = 3 × 4096).
    EXPECT_EQ(section.bestGapAlignment(0x10000), 0x800u);
    // The second gap sets the limit: its length 0x800 and its start 0x10800 are multiples of 0x800
    // but not of 0x1000. Asking for less than before does not change that.
    EXPECT_EQ(section.bestGapAlignment(0x1000), 0x800u);
    // The setter takes the value as given and is not held to the best alignment. It moves the open
    // gap's begin up and its end down to multiples of 0x1000.
    section.setGapAlignment(0x1000);
    EXPECT_EQ(section.gapAlignment(), 0x1000u);
    // A defined gap off the alignment keeps its start.
    EXPECT_EQ(
        section.gaps(), (std::vector<Gap> { { 0x3000, 0x2000, 0x9000 }, Gap::defined(0x800, 0x10800) }));
    // Starts 0x2000 to 0x9000 in steps of 0x1000 are 8; the defined gap adds a factor of 1.
    EXPECT_EQ(section.permutations(), 8u);
    // Zero is no alignment and is ignored.
    section.setGapAlignment(0);
    EXPECT_EQ(section.gapAlignment(), 0x1000u);

    // A range too narrow for the alignment halves it until a multiple fits.
    auto narrow = FileLayoutSection::withGaps(0, 1 << 20, 0, 1 << 19);
    narrow.setGapAlignment(1);
    narrow.addGap({ 0x4000, 0x1100, 0x1300 });
    // 0x4000 is halved five times. At 0x400 the nearest multiples are 0x1000 and 0x1400, both
    // outside 0x1100 to 0x1300.
    EXPECT_EQ(narrow.bestGapAlignment(0x4000), 0x200u); // 0x1200 lies in reach
    // With no gaps to restrict it, the alignment asked for comes back unchanged.
    EXPECT_EQ(FileLayoutSection().bestGapAlignment(0x4000), 0x4000u);
}

TEST(FileLayoutSectionTest, ExtentsAtEarliestCertainAndEachPlacement)
{
    // 10 blocks, a two-block gap that starts at block 2, 3 or 4.
    auto section = sectionWithGaps({ { 2 * Block, 2 * Block, 4 * Block } });
    // A base other than zero shows that it is added to each extent's begin and end.
    const uint64_t base = 0x100000;
    Utils::ExtentSet out;
    section.toEarliestExtents(base, out);
    EXPECT_EQ(extentsOf(out),
        (std::vector<Utils::Extent> { { base, base + 2 * Block }, { base + 4 * Block, base + 10 * Block } }));
    out.clear();
    // Only bytes that are file data in every placement are certain. The gap may cover anything
    // from block 2 to its latest end, 4 + 2 = 6, so both sides together hold 6 of the 8 data
    // blocks.
    section.toCertainExtents(base, out);
    EXPECT_EQ(extentsOf(out),
        (std::vector<Utils::Extent> { { base, base + 2 * Block }, { base + 6 * Block, base + 10 * Block } }));
    // Index 3 is one past the last placement and wraps round to the first, with the gap at block 2
    // again.
    for (uint64_t index = 0; index < 4; ++index) {
        const uint64_t start = (2 + index % 3) * Block;
        out.clear();
        section.toPermutationExtents(base, out, index);
        EXPECT_EQ(extentsOf(out),
            (std::vector<Utils::Extent> {
                { base, base + start }, { base + start + 2 * Block, base + 10 * Block } }))
            << index;
        // Wherever the gap stands, the extents hold the file's full 8 blocks.
        EXPECT_EQ(out.sum(), 8 * Block);
    }
    // A gap at the section's start or end leaves no empty extent.
    out.clear();
    // The piece before this gap would be [0, 0) and must be left out, not added as an empty
    // extent.
    sectionWithGaps({ Gap::defined(2 * Block, 0) }).toEarliestExtents(0, out);
    EXPECT_EQ(extentsOf(out), (std::vector<Utils::Extent> { { 2 * Block, 10 * Block } }));
    out.clear();
    sectionWithGaps({ Gap::defined(2 * Block, 8 * Block) }).toEarliestExtents(0, out);
    EXPECT_EQ(extentsOf(out), (std::vector<Utils::Extent> { { 0, 8 * Block } }));
}

TEST(FileLayoutTest, ExtentsOfCompleteAndIncompleteLayouts)
{
    const auto head = FileLayoutSection::contiguous(0, 0, 3 * Block);
    auto open = FileLayoutSection::withGaps(3 * Block, 8 * Block, 3 * Block, 4 * Block);
    // Source blocks 3 to 7 hold 4 blocks of data, and the missing block is 4, 5 or 6.
    open.addGap({ Block, 4 * Block, 6 * Block });
    FileLayout layout = layoutOf({ head, open });
    EXPECT_EQ(layout.sourceBegin(), 0u);
    EXPECT_EQ(layout.sourceEnd(), 8 * Block);
    EXPECT_EQ(layout.logicalLength(), 7 * Block);
    EXPECT_FALSE(layout.isComplete());

    Utils::ExtentSet out;
    // Something is left in the set on purpose: the call has to clear it, even though an incomplete
    // layout yields no extents.
    out.append(1, 2);
    layout.toExtents(0, out);
    EXPECT_TRUE(out.empty());
    // Blocks 4 to 6 are left out, because the gap may be any of them. Block 3 of the second
    // section joins the head, so [0, 3) and [3, 4) come out as one extent.
    layout.toKnownExtents(0, out);
    EXPECT_EQ(extentsOf(out), (std::vector<Utils::Extent> { { 0, 4 * Block }, { 7 * Block, 8 * Block } }));
    EXPECT_EQ(layout.permutations(), 3u);
    // Index 1 is the second start, block 5.
    layout.toPermutationExtents(0, out, 1);
    EXPECT_EQ(extentsOf(out), (std::vector<Utils::Extent> { { 0, 5 * Block }, { 6 * Block, 8 * Block } }));

    // Foreign data in block 5 places the gap there.
    EXPECT_FALSE(layout.applyAllocatedExtent(Utils::Extent(9 * Block, 10 * Block)));
    EXPECT_TRUE(layout.applyAllocatedExtent(Utils::Extent(5 * Block, 6 * Block)));
    EXPECT_TRUE(layout.isComplete());
    // Known extents are a partial answer for incomplete layouts. Once all gaps are placed the set
    // is emptied, and toExtents gives the full answer.
    layout.toKnownExtents(0, out);
    EXPECT_TRUE(out.empty());
    layout.toExtents(0x1000, out);
    EXPECT_EQ(extentsOf(out),
        (std::vector<Utils::Extent> {
            { 0x1000, 0x1000 + 5 * Block }, { 0x1000 + 6 * Block, 0x1000 + 8 * Block } }));

    // Built again from the sections above. The layout tested before works on its own copies, so
    // the gap in open is still undefined.
    FileLayout fixed = layoutOf({ head, open });
    // Gaps that are still open are set to their earliest start, here block 4 and not block 5 as
    // the allocation gave.
    fixed.fixUndefinedGaps();
    EXPECT_TRUE(fixed.isComplete());
    EXPECT_EQ(fixed.section(1).gaps().front(), Gap::defined(Block, 4 * Block));
    // With two sections the valid indexes are 0 and 1, and a wrong one throws instead of being
    // ignored.
    EXPECT_THROW(fixed.section(2), std::out_of_range);
    EXPECT_THROW(fixed.insertSection(3, head), std::out_of_range);
}

// The first section is the lowest digit: its placement is index % 3, and the quotient index / 3
// goes on to the second section.
TEST(FileLayoutTest, PermutationIndexIsMixedRadixFirstSectionFirst)
{
    const auto three = sectionWithGaps({ { 2 * Block, 2 * Block, 4 * Block } });
    auto two = FileLayoutSection::withGaps(10 * Block, 20 * Block, 8 * Block, 9 * Block);
    // Follows the first section without a break in the source: blocks 10 to 19 with 9 blocks of
    // data, and a gap at block 12 or 13.
    two.addGap({ Block, 12 * Block, 13 * Block });
    const FileLayout layout = layoutOf({ three, two });
    ASSERT_EQ(layout.permutations(), 6u);
    Utils::ExtentSet out;
    // index 4 = 1 + 3 × 1: the first gap at its second start, the second at its second.
    layout.toPermutationExtents(0, out, 4);
    EXPECT_EQ(extentsOf(out),
        (std::vector<Utils::Extent> {
            { 0, 3 * Block }, { 5 * Block, 13 * Block }, { 14 * Block, 20 * Block } }));
}

TEST(FileLayoutTest, InsertSectionWidensTheSpan)
{
    FileLayout layout;
    layout.appendSection(FileLayoutSection::contiguous(5 * Block, Block, Block));
    // Inserting in front moves the begin down to block 2 and leaves the end at block 6. Blocks 3
    // and 4 belong to neither section, so the length is the sum of both, 2 blocks, and not the
    // span of 4.
    layout.insertSection(0, FileLayoutSection::contiguous(2 * Block, 0, Block));
    EXPECT_EQ(layout.sourceBegin(), 2 * Block);
    EXPECT_EQ(layout.sourceEnd(), 6 * Block);
    EXPECT_EQ(layout.logicalLength(), 2 * Block);
    EXPECT_EQ(layout.section(0).sourceBegin(), 2 * Block);
}

// The texts are compared in full, so a change to a field's name, order or number format shows
// here.
TEST(FileLayoutTest, Dumps)
{
    // A defined gap prints one offset; an open one prints both limits, and unknown limits print as
    // Invalid.
    EXPECT_EQ(dumpOf(Gap::defined(16384, 32768)), "[FileLayoutSectionGap: Length=16384 Offset=32768]");
    EXPECT_EQ(dumpOf(Gap(16384, 0, 32768)),
        "[FileLayoutSectionGap: Length=16384 OffsetPossibilityBegin=0 OffsetPossibilityEnd=32768]");
    EXPECT_EQ(dumpOf(Gap(16384, Unknown, Unknown)),
        "[FileLayoutSectionGap: Length=16384 OffsetPossibilityBegin=Invalid OffsetPossibilityEnd=Invalid]");

    EXPECT_EQ(dumpOf(FileLayoutSection::openEndedWithLength(0, 0, 100)),
        "[FileLayoutSection: ParentBegin=0 ParentEnd=100 LogicalLength=100 SourceBegin=0 SourceEnd=Invalid "
        "Permutations=1 GapAlignment=16384 DefinedGapSum=0 DefinedAndUndefinedGapSum=Invalid "
        "UndefinedGapSum=Invalid Gaps=[(list:0)]]");
    // DefinedGapSum includes the listed gap although its start is still open. UndefinedGapSum is
    // what no listed gap explains: 32768 - 16384 = 16384. The two sums after DefinedGapSum come in
    // the opposite order to the open-ended section above.
    EXPECT_EQ(dumpOf(sectionWithGaps({ { Block, 0, Block } })),
        "[FileLayoutSection: ParentBegin=0 ParentEnd=131072 LogicalLength=131072 SourceBegin=0 "
        "SourceEnd=163840 Permutations=2 GapAlignment=16384 DefinedGapSum=16384 UndefinedGapSum=16384 "
        "DefinedAndUndefinedGapSum=32768 Gaps=[(list:1) [FileLayoutSectionGap: Length=16384 "
        "OffsetPossibilityBegin=0 OffsetPossibilityEnd=16384]]]");
    // The first 50 characters end right after "ParentEnd=", so the check covers just the unknown
    // parent begin.
    EXPECT_EQ(dumpOf(FileLayoutSection::fromSource(0, 10)).substr(0, 50),
        "[FileLayoutSection: ParentBegin=Invalid ParentEnd=");
    // An empty layout has no begin or end, but its length is known to be 0.
    EXPECT_EQ(dumpOf(FileLayout()),
        "[FileLayout: SourceBegin=Invalid SourceEnd=Invalid LogicalLength=0 Sections=[(list:0)]]");
}
