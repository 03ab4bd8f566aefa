// Tests of the entropy gap resolver: block entropy against ent, the acceptable range, and the
// placement of gaps over blocks of known entropy.
#include "defragmenter/src/Defragmenter/EntropyResolver.h"

#include "foundation/src/Log/Level.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace ContentRecognition;

namespace {

// Checks the entropy resolver on views built from letter patterns, one letter per 16 KiB block, so
// the right place of a gap can be read off the pattern. A test builds a section with an open gap
// over such a view, runs the resolver and compares the returned section and the captured log
// messages. The resolver judges the blocks a gap may cover by the entropy of the data blocks
// before them, its prefix. The minimum log level is shared by the whole process and has to be put
// back by a test that changes it.
constexpr uint64_t Block = 16384;
using Gap = FileLayoutSectionGap;

// A file that cannot be opened gives an empty vector and no error, so callers have to check the
// size.
std::vector<uint8_t> readFile(const std::string& name)
{
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

/// 'D' is a block of the file's data (every byte value 64 times: entropy exactly 8), 'F' a
/// foreign block of zeros (entropy 0).
std::vector<uint8_t> blocksOf(const std::string& pattern)
{
    std::vector<uint8_t> bytes;
    for (size_t b = 0; b < pattern.size(); ++b) {
        // Since 7 is odd, i * 7 modulo 256 takes each byte value once in 256 steps, and 16384 /
        // 256 gives the 64 rounds. Adding b shifts the sequence, so neighbouring data blocks
        // differ in content but not in entropy. A letter other than 'D' gives zeros.
        for (uint64_t i = 0; i < Block; ++i)
            bytes.push_back(pattern[b] == 'D' ? uint8_t(i * 7 + b) : 0);
    }
    return bytes;
}

// Looks for a substring, because the messages go on with values the tests do not spell out.
bool contains(const std::vector<std::string>& messages, const std::string& text)
{
    return std::any_of(messages.begin(), messages.end(),
        [&text](const std::string& message) { return message.find(text) != std::string::npos; });
}

/// Turns trace lines on while alive.
class TraceLevel {
public:
    // The exchange stores the new level and returns the old one in a single step. The destructor
    // puts it back even when a failed ASSERT leaves the test early.
    TraceLevel()
        : FPrevious(Log::minimumLevel.exchange(Log::lvTrace))
    {
    }
    ~TraceLevel() { Log::minimumLevel.store(FPrevious); }

private:
    int32_t FPrevious;
};

} // namespace

TEST(EntropyResolverTest, BlockEntropyAgreesWithEnt)
{
    const std::vector<uint8_t> blocks = readFile("entropy_blocks.bin");
    std::ifstream answers(std::string(TEST_DATA_DIR) + "/entropy_blocks.txt");
    // Has to stop the test on failure: the loop below takes pointers up to the third block and
    // would read past the end of a shorter buffer.
    ASSERT_EQ(blocks.size(), 3 * Block);
    for (uint64_t b = 0; b < 3; ++b) {
        double expected = 0;
        ASSERT_TRUE(answers >> expected);
        // ent prints six decimals.
        EXPECT_NEAR(EntropyResolver::blockEntropy(blocks.data() + b * Block, Block), expected, 5e-7) << b;
    }
    const std::vector<uint8_t> data = blocksOf("DF");
    EXPECT_DOUBLE_EQ(EntropyResolver::blockEntropy(data.data(), Block), 8.0);
    EXPECT_DOUBLE_EQ(EntropyResolver::blockEntropy(data.data() + Block, Block), 0.0);
    // A length of zero gives entropy 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(EntropyResolver::blockEntropy(data.data(), 0), 0.0);
}

// The limits lie a little further out than the largest deviation from the mean. Here that
// deviation is 0.5 and each limit is moved by 0.55: 7.0 - 0.55 = 6.45 and 8.0 + 0.55 = 8.55. The
// upper limit is not cut at 8, the highest entropy bytes can have.
TEST(EntropyResolverTest, AcceptableRangeWidensByDeviation)
{
    const auto stat = EntropyResolver::EntropyValueStat::of({ 7.0, 7.5, 8.0 });
    EXPECT_DOUBLE_EQ(stat.Min, 7.0);
    EXPECT_DOUBLE_EQ(stat.Max, 8.0);
    EXPECT_DOUBLE_EQ(stat.Mean, 7.5);
    EXPECT_DOUBLE_EQ(stat.MaxDeviation, 0.5);
    EXPECT_DOUBLE_EQ(stat.MinAcceptable, 6.45);
    EXPECT_DOUBLE_EQ(stat.MaxAcceptable, 8.55);
    // Without values there is no mean to take, and the statistics stay at zero.
    const auto none = EntropyResolver::EntropyValueStat::of({});
    EXPECT_EQ(none.Min, 0);
    EXPECT_EQ(none.MaxAcceptable, 0);
}

// One row describes a section made of prefix, window and a fixed tail, with a single gap somewhere
// in the window.
struct PlacementCase {
    const char* name;
    // Three blocks are enough to judge the window. With two the gap stays open, even if the
    // foreign run is plain to see.
    const char* prefix; // blocks of the section before the gap's earliest start
    const char* window; // the blocks the gap may cover
    uint64_t gapBlocks;
    EntropyResolver::EResolveResult result;
    // Counted in blocks from the window's start. Rows that expect an open gap hold 0 here, which
    // the test does not look at.
    uint64_t placedBlock; // index in the window, when placed
    // A run that touches the cut may go on behind it, so its length is unknown and it does not
    // count: "DDDFFFD" read to 5 blocks shows a run of two that is really three. A run that
    // touches the window's own end does count, as the gap cannot reach further.
    uint64_t reachBlocks = 0; // how much of the window is read; 0: all of it
};

// GoogleTest finds this overload by its name and prints the row's name instead of its raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class EntropyResolverPlacementTableTest : public testing::TestWithParam<PlacementCase> { };

// Only a foreign run exactly as long as the gap places it. In "DFFFDFFD" with a gap of two blocks,
// the run of three at block 1 is passed over and the run of two at block 5 is taken.
TEST_P(EntropyResolverPlacementTableTest, PlacesTheFirstRunOfTheGapsLength)
{
    const PlacementCase& c = GetParam();
    const std::string prefix = c.prefix;
    const std::string window = c.window;
    const std::string tail = "DD";
    TestViews::MemoryDataView view(blocksOf(prefix + window + tail), 512, 1 << 20);
    const uint64_t total = (prefix.size() + window.size() + tail.size()) * Block;
    const uint64_t begin = prefix.size() * Block;
    // The file's length is the span less the gap, so the one gap explains all the missing bytes.
    // The first row has 8 + 5 + 2 = 15 blocks of source and 13 of data.
    auto section = FileLayoutSection::withGaps(0, total, 0, total - c.gapBlocks * Block);
    // The last value is the latest start, not an end. A gap of 2 blocks in a window of 5 may start
    // up to 3 blocks in, so at its latest it ends with the window.
    section.addGap({ c.gapBlocks * Block, begin, begin + (window.size() - c.gapBlocks) * Block });
    // addGap drops a gap it does not accept without an error, so the setup is checked before the
    // resolver gets it.
    ASSERT_EQ(section.gaps().size(), 1u);

    EntropyResolver resolver(view);
    if (c.reachBlocks != 0)
        resolver.setGapReach(c.reachBlocks * Block);
    FileLayoutSection out;
    ASSERT_EQ(resolver.resolveSection(section, out), c.result);
    ASSERT_EQ(out.gaps().size(), 1u);
    if (c.result == EntropyResolver::rrResolved)
        EXPECT_EQ(out.gaps().front(), Gap::defined(c.gapBlocks * Block, begin + c.placedBlock * Block));
    else
        EXPECT_EQ(out.gaps().front(), section.gaps().front());
    // Placing a gap moves data only within the section: its end and the file's length stay the
    // same.
    EXPECT_EQ(out.sourceEnd(), total);
    EXPECT_EQ(out.logicalLength(), section.logicalLength());
}

// clang-format off
const PlacementCase PlacementCases[] = {
    {"InInOutOutIn", "DDDDDDDD", "DDFFD", 2, EntropyResolver::rrResolved, 2},
    {"RunOfThreeSkippedForLaterRunOfTwo", "DDDDDDDD", "DFFFDFFD", 2, EntropyResolver::rrResolved, 5},
    {"RunReachingTheWindowEnd", "DDDDDDDD", "DDDFF", 2, EntropyResolver::rrResolved, 3},
    {"RunAtTheWindowStart", "DDDDDDDD", "FDDDD", 1, EntropyResolver::rrResolved, 0},
    {"OnlyALongerRun", "DDDDDDDD", "DFFFD", 2, EntropyResolver::rrOpen, 0},
    {"NoForeignBlocks", "DDDDDDDD", "DDDD", 2, EntropyResolver::rrOpen, 0},
    {"ThreePrefixBlocksSuffice", "DDD", "DDFF", 2, EntropyResolver::rrResolved, 2},
    {"TwoPrefixBlocksAreTooFew", "DD", "DDFF", 2, EntropyResolver::rrOpen, 0},
    // windows read only as far as the reach
    {"RunInsideTheReach", "DDDDDDDD", "DDFFDDDD", 2, EntropyResolver::rrResolved, 2, 5},
    {"RunBeyondTheReach", "DDDDDDDD", "DDDDDFFD", 2, EntropyResolver::rrOpen, 0, 4},
    {"RunReachingTheCutDoesNotCount", "DDDDDDDD", "DDDFFFD", 2, EntropyResolver::rrOpen, 0, 5},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, EntropyResolverPlacementTableTest, testing::ValuesIn(PlacementCases),
    [](const auto& info) { return std::string(info.param.name); });

// A prefix that is too short is no error. The gap stays open and one message tells the reason.
TEST(EntropyResolverTest, TooFewPrefixBlocksAreReported)
{
    TestViews::MemoryDataView view(blocksOf("DDDDFF"), 512, 1 << 20);
    auto section = FileLayoutSection::withGaps(0, 6 * Block, 0, 4 * Block);
    section.addGap({ 2 * Block, 2 * Block, 4 * Block });
    LogTest::LogCapture capture;
    EntropyResolver resolver(view);
    FileLayoutSection out;
    EXPECT_EQ(resolver.resolveSection(section, out), EntropyResolver::rrOpen);
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a test for the
    // message's beginning. The space after the 2 keeps a count such as 20 from matching.
    EXPECT_EQ(
        messages[0].rfind("Not enough prefix blocks for entropy evaluation. PrefixBlocksToAnalyze=2 ", 0), 0u)
        << messages[0];
}

// A window of 20 blocks asks for 20 prefix blocks, one of 5 is raised to 8. The 24 blocks on hand
// exceed both, so the supply does not limit the count.
TEST(EntropyResolverTest, PrefixCoversTheWindowButAtLeastEightBlocks)
{
    const TraceLevel trace;
    struct Row {
        uint64_t windowBlocks;
        uint64_t expectedPrefix;
    };
    for (const Row row : { Row { 20, 20 }, Row { 5, 8 } }) {
        const std::string prefix(24, 'D');
        std::string window(row.windowBlocks, 'D');
        // The single foreign block matches the gap of one block, so both rows resolve and log the
        // defined gap.
        window[1] = 'F';
        TestViews::MemoryDataView view(blocksOf(prefix + window), 512, 1 << 20);
        const uint64_t total = (prefix.size() + window.size()) * Block;
        auto section = FileLayoutSection::withGaps(0, total, 0, total - Block);
        section.addGap({ Block, prefix.size() * Block, (prefix.size() + row.windowBlocks - 1) * Block });
        // Made anew for each row, so a message of the first row cannot satisfy the checks of the
        // second.
        LogTest::LogCapture capture;
        EntropyResolver resolver(view);
        resolver.setVerbose(true);
        FileLayoutSection out;
        EXPECT_EQ(resolver.resolveSection(section, out), EntropyResolver::rrResolved);
        const auto messages = capture.messages();
        EXPECT_TRUE(contains(messages,
            "Prefix entropy: PrefixEntropyValues=[(list:" + std::to_string(row.expectedPrefix) + ")"))
            << row.windowBlocks;
        EXPECT_TRUE(contains(
            messages, "Gap entropy: GapEntropyValues=[(list:" + std::to_string(row.windowBlocks) + ")"));
        EXPECT_TRUE(
            contains(messages, "Defined gap from entropy: Gap=[FileLayoutSectionGap: Length=16384 Offset="));
    }
}

TEST(EntropyResolverTest, PrefixSkipsEarlierDefinedGaps)
{
    // Data, a defined foreign block, data, then an open gap: the prefix is read around the
    // defined gap, so the foreign block does not widen the range.
    TestViews::MemoryDataView view(blocksOf("DDFDDDDDDDFF"), 512, 1 << 20);
    auto section = FileLayoutSection::withGaps(0, 12 * Block, 0, 9 * Block);
    section.addGap(Gap::defined(Block, 2 * Block));
    // The open gap may cover blocks 9 to 11, and its prefix is blocks 0, 1 and 3 to 8. If the
    // zeros of block 2 were counted, the range would reach down to entropy 0, blocks 10 and 11
    // would pass as file data and the gap would stay open.
    section.addGap({ 2 * Block, 9 * Block, 10 * Block });
    EntropyResolver resolver(view);
    FileLayoutSection out;
    ASSERT_EQ(resolver.resolveSection(section, out), EntropyResolver::rrResolved);
    EXPECT_EQ(out.gaps(),
        (std::vector<Gap> { Gap::defined(Block, 2 * Block), Gap::defined(2 * Block, 10 * Block) }));
    EXPECT_TRUE(out.allGapsDefined());
}

// The resolver, the view and the log capture serve all the steps, so each step looks for a message
// text of its own.
TEST(EntropyResolverTest, ErrorsStopTheSection)
{
    TestViews::MemoryDataView view(blocksOf("DDDDDDDDDDFFDD"), 512, 1 << 20);
    auto section = FileLayoutSection::withGaps(0, 14 * Block, 0, 12 * Block);
    section.addGap({ 2 * Block, 8 * Block, 12 * Block });
    EntropyResolver resolver(view);
    LogTest::LogCapture capture;
    FileLayoutSection out;

    auto odd = FileLayoutSection::withGaps(0, 14 * Block, 0, 12 * Block);
    odd.setGapAlignment(4096);
    // Added while the alignment is 4096 and raised to Block only afterwards, so the resolver gets
    // a gap of 36864 bytes, which is no multiple of 16384.
    odd.addGap({ 2 * Block + 4096, 8 * Block, 9 * Block });
    odd.setGapAlignment(Block);
    EXPECT_EQ(resolver.resolveSection(odd, out), EntropyResolver::rrError);
    EXPECT_TRUE(contains(capture.messages(), "Gap not divisible by block size. BlockSize=16384 "));

    auto unaligned = FileLayoutSection::withGaps(0, 14 * Block, 0, 12 * Block);
    unaligned.setGapAlignment(4096);
    unaligned.addGap({ 2 * Block, 8 * Block + 4096, 8 * Block + 8192 }); // no multiple of 16 KiB in reach
    unaligned.setGapAlignment(Block);
    EXPECT_EQ(resolver.resolveSection(unaligned, out), EntropyResolver::rrError);
    EXPECT_TRUE(contains(capture.messages(), "Gap Movability not divisble by block size. "));

    // One unreadable byte in block 11, which the gap may cover, fails the whole section.
    view.failReads(11 * Block, 11 * Block + 1);
    EXPECT_EQ(resolver.resolveSection(section, out), EntropyResolver::rrError);
    EXPECT_TRUE(contains(capture.messages(), "Could not read gap block data. GapBlockExtent="));

    // The gap's blocks must be readable again, so that the error now comes from block 1, which
    // lies in the prefix.
    view.healReads();
    view.failReads(Block, Block + 1);
    EXPECT_EQ(resolver.resolveSection(section, out), EntropyResolver::rrError);
    EXPECT_TRUE(contains(capture.messages(), "Could not read prefix data block. "));

    view.healReads();
    // With reads restored, the same resolver and output object give the right answer: the earlier
    // errors leave nothing behind.
    EXPECT_EQ(resolver.resolveSection(section, out), EntropyResolver::rrResolved);
    EXPECT_EQ(out.gaps().front(), Gap::defined(2 * Block, 10 * Block));
}

// The buffer must be exactly as long as the extents together, here 100 + 20000 = 20100 bytes. The
// extents are packed without space between them, so buffer[100] is the first byte of the second
// one, and the last byte comes from 24999 because ends are exclusive.
TEST(EntropyResolverTest, FillBufferNeedsTheExtentsLength)
{
    TestViews::MemoryDataView view(blocksOf("DD"), 512, 4096);
    EntropyResolver resolver(view);
    LogTest::LogCapture capture;
    Utils::ExtentSet extents;
    extents.append(100, 200);
    extents.append(5000, 25000);
    std::vector<uint8_t> buffer(50);
    EXPECT_FALSE(resolver.fillBuffer(buffer, extents));
    EXPECT_TRUE(contains(capture.messages(), "Buffer not sized to match extents. BufferSize=50 "));
    // Pieces are cut at the view's 4 KiB spans.
    buffer.resize(extents.sum());
    view.setStrictSpans(true);
    ASSERT_TRUE(resolver.fillBuffer(buffer, extents));
    EXPECT_EQ(buffer[0], view.bytes()[100]);
    EXPECT_EQ(buffer[100], view.bytes()[5000]);
    EXPECT_EQ(buffer.back(), view.bytes()[24999]);
    // One unreadable byte inside the second extent makes the whole call fail.
    view.failReads(20000, 20001);
    EXPECT_FALSE(resolver.fillBuffer(buffer, extents));
}

TEST(EntropyResolverTest, LayoutKeepsDefinedSectionsAndResolvesTheOthers)
{
    TestViews::MemoryDataView view(blocksOf("DDDDDDDDDDFFDD"), 512, 1 << 20);
    FileLayout layout;
    layout.appendSection(FileLayoutSection::contiguous(0, 0, 4 * Block));
    // Source blocks 4 to 13 hold 8 blocks of data, which leaves 2 blocks for the gap.
    auto open = FileLayoutSection::withGaps(4 * Block, 14 * Block, 4 * Block, 8 * Block);
    open.addGap({ 2 * Block, 8 * Block, 12 * Block });
    layout.appendSection(open);
    EntropyResolver resolver(view);
    FileLayout out;
    // The second section's prefix is its own 4 blocks only.
    ASSERT_EQ(resolver.resolveLayout(layout, out), EntropyResolver::rrResolved);
    ASSERT_EQ(out.sectionCount(), 2u);
    EXPECT_EQ(out.section(0), layout.section(0));
    EXPECT_EQ(out.section(1).gaps().front(), Gap::defined(2 * Block, 10 * Block));
    EXPECT_TRUE(out.isComplete());
    // An empty layout counts as resolved, and the output from the call before is replaced, not
    // added to.
    EXPECT_EQ(resolver.resolveLayout(FileLayout(), out), EntropyResolver::rrResolved);
    EXPECT_EQ(out.sectionCount(), 0u);
}
