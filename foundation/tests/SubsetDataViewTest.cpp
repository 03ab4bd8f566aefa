// Utils::SubsetDataView: window arithmetic, the parent's pointers, zero fill past the
// parent's end, search through the parent, copies and re-pointing.
#include "foundation/src/Utils/SubsetDataView.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

using TestViews::MemoryDataView;
using Utils::DataView;
using Utils::SubsetDataView;

namespace {

// 7 * 256 is a multiple of 256, so without i / 256 the content would repeat every 256 bytes. With
// it, bytes[0] is 0 and bytes[256] is 1, and data taken 256 bytes off is noticed.
std::vector<uint8_t> counting(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 256);
    return bytes;
}

} // namespace

TEST(SubsetDataViewTest, WindowOfOneBlockServesTheParentsPointer)
{
    MemoryDataView parent(counting(4096), 512, 4096, 1000);
    SubsetDataView window(&parent, 100, 612);
    EXPECT_EQ(window.blockCount(), 1u);
    EXPECT_EQ(window.size(), 512u);
    const uint8_t* bytes = window.data(0, 512);
    ASSERT_NE(bytes, nullptr);
    // The window offset is added to both ends before the parent is asked: [0, 512) becomes [100,
    // 612).
    EXPECT_EQ(parent.lastRequest(), Utils::Extent(100, 612));
    EXPECT_EQ(bytes[0], parent.bytes()[100]);
    EXPECT_EQ(bytes[511], parent.bytes()[611]);
    // Not past the window's size, though the parent has the bytes.
    EXPECT_EQ(window.data(500, 13), nullptr);
    EXPECT_EQ(window.data(512, 1), nullptr);

    EXPECT_EQ(window.absolutePosition(5), 105u);
    EXPECT_EQ(window.blockSize(), 512u);
    EXPECT_EQ(window.maxSpan(), 4096u);
    // The parent's spans start at 3096, 7192...: shifted into the window.
    EXPECT_EQ(window.spanStart(0), uint64_t(-1000 - 100));
    // Position 3000 is 3100 in the parent, in the span that starts at 3096; less the window's 100
    // this gives 2996.
    EXPECT_EQ(window.spanStart(3000), 2996u);
}

TEST(SubsetDataViewTest, PastTheParentsEndReadsZeros)
{
    MemoryDataView parent(counting(1024), 512, 4096);
    SubsetDataView window(&parent, 1000, 1100);
    // The window is 100 bytes long, but its size is counted in whole blocks and rounded up to 512.
    ASSERT_EQ(window.size(), 512u);
    const uint8_t* bytes = window.data(0, 100);
    ASSERT_NE(bytes, nullptr);
    // The parent ends at 1024, so 24 bytes of the request are real and the rest is fill.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(bytes[i], parent.bytes()[1000 + i]);
    for (int i = 24; i < 100; ++i)
        EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(window.data(0, 600), nullptr); // beyond the window's 512 bytes

    // Served from the window's buffer without asking the parent again.
    const uint64_t reads = parent.reads();
    bytes = window.data(30, 10);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(parent.reads(), reads + 1); // only the failed request for [1030, 1040)
}

TEST(SubsetDataViewTest, ParentFailingInsideItsDataGivesNull)
{
    MemoryDataView parent(counting(8192), 512, 8192);
    // The failing byte lies well before the parent's end at 8192, so it must not be taken for the
    // end and filled with zeros. The first request covers [2948, 3148) and hits it; the second
    // starts at 3048, behind it.
    parent.failReads(3000, 3001);
    SubsetDataView window(&parent, 2048, 8192);
    EXPECT_EQ(window.data(900, 200), nullptr);
    EXPECT_NE(window.data(1000, 200), nullptr);
}

TEST(SubsetDataViewTest, LongTailIsAssembledSpanBySpan)
{
    MemoryDataView parent(counting(4096), 512, 1024);
    parent.setStrictSpans(true);
    SubsetDataView window(&parent, 1000, 6000);
    // The request is [1000, 5000) in the parent. The 3096 bytes up to the parent's end are already
    // longer than its 1024-byte span, so one parent pointer cannot serve them; 904 zeros follow.
    const uint8_t* bytes = window.data(0, 4000);
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::equal(bytes, bytes + 3096, parent.bytes().begin() + 1000));
    EXPECT_EQ(bytes[3096], 0);
    EXPECT_EQ(bytes[3999], 0);
}

TEST(SubsetDataViewTest, FindSearchesTheParentAtTheShiftedRange)
{
    std::vector<uint8_t> bytes(16384, 0);
    bytes[5000] = 'X';
    bytes[5001] = 'Y';
    bytes[12000] = 'X';
    bytes[12001] = 'Y';
    MemoryDataView parent(bytes, 512, 4096);
    SubsetDataView window(&parent, 4096, 16384);
    // Results are relative to the window: 5000 - 4096 = 904. The open end ~0ull is limited to the
    // window's end, as the shorter window below shows.
    EXPECT_EQ(window.find("XY", 2, 0, ~0ull), 904u);
    // Starting one byte behind the first match must skip it and reach the second.
    EXPECT_EQ(window.find("XY", 2, 905, ~0ull), 12000u - 4096);
    EXPECT_EQ(window.find("XZ", 2, 0, ~0ull), DataView::NotFound);

    // A window ending before the second match does not see it.
    SubsetDataView shorter(&parent, 4096, 8192);
    EXPECT_EQ(shorter.find("XY", 2, 905, ~0ull), DataView::NotFound);
}

TEST(SubsetDataViewTest, CopiesAndRepointing)
{
    MemoryDataView parent(counting(1024), 512, 4096);
    SubsetDataView window(&parent, 1000, 1100);
    const uint8_t* original = window.data(0, 100); // buffered: runs past the parent's end
    ASSERT_NE(original, nullptr);
    // The bytes are kept apart from the window, so later comparisons do not depend on its buffer.
    const std::vector<uint8_t> expected(original, original + 100);

    SubsetDataView copy(window);
    EXPECT_EQ(copy.parent(), &parent);
    EXPECT_EQ(copy.windowBegin(), 1000u);
    EXPECT_EQ(copy.windowEnd(), 1100u);
    EXPECT_EQ(copy.blockCount(), 1u);
    parent.failReads(0, 1024); // the copy answers from its own buffer
    const uint8_t* copied = copy.data(0, 100);
    ASSERT_NE(copied, nullptr);
    // Different addresses prove that the copy owns its buffer and does not point into the window
    // it came from.
    EXPECT_NE(copied, original);
    EXPECT_EQ(std::vector<uint8_t>(copied, copied + 100), expected);
    parent.healReads();

    // Re-pointed at a new begin: the block count follows, the buffer stays keyed by the
    // parent's offsets.
    window.setWindowBegin(900);
    EXPECT_EQ(window.blockCount(), 1u);
    window.setWindowBegin(0);
    // 1100 bytes need three blocks of 512; the last is only partly covered.
    EXPECT_EQ(window.blockCount(), 3u);
    EXPECT_EQ(window.size(), 1536u);
    window.setWindowBegin(1050);
    parent.failReads(0, 1024);
    // Window position 0 is now parent offset 1050, which is byte 50 of the buffer filled from
    // 1000. Since the parent refuses reads here, a buffer keyed by window positions would return
    // the wrong bytes.
    const uint8_t* again = window.data(0, 50);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(
        std::vector<uint8_t>(again, again + 50), std::vector<uint8_t>(expected.begin() + 50, expected.end()));
    // A begin behind the end, 1100, gives an empty window and not a wrapped length.
    window.setWindowBegin(2000);
    EXPECT_EQ(window.blockCount(), 0u);

    SubsetDataView assigned(&parent, 0, 10);
    assigned = copy;
    EXPECT_EQ(assigned.windowBegin(), 1000u);
    // The parent is still set to fail, so these bytes can only come from the buffer taken over by
    // the assignment.
    EXPECT_EQ(std::vector<uint8_t>(assigned.data(0, 100), assigned.data(0, 100) + 100), expected);
}

TEST(SubsetDataViewTest, WindowsOnWindowsAndTheTopOfTheRange)
{
    MemoryDataView parent(counting(4096), 512, 4096);
    SubsetDataView outer(&parent, 512, 4096);
    SubsetDataView inner(&outer, 512, 2048);
    // Each level adds its own begin: 1 + 512 + 512 = 1025.
    EXPECT_EQ(inner.absolutePosition(1), 1025u);
    EXPECT_EQ(inner.data(0, 1)[0], parent.bytes()[1024]);

    // A window reaching to the end of the 64-bit range: no wrap-around anywhere.
    SubsetDataView huge(&parent, 0, ~0ull);
    // Rounding this length up to whole blocks would give 2^64, which does not fit, so the size
    // stays at the largest value.
    EXPECT_EQ(huge.size(), ~0ull);
    const uint8_t* far = huge.data(~0ull - 4, 2); // past the parent: zeros
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far[0] | far[1], 0);
    SubsetDataView high(&parent, ~0ull - 100, ~0ull);
    // In the parent this request would end 10 past the largest offset and wrap to a small number
    // where real bytes lie. It has to give null instead.
    EXPECT_EQ(high.data(50, 60), nullptr);
    EXPECT_EQ(high.find("a", 1, 0, ~0ull), DataView::NotFound);
}

TEST(SubsetDataViewTest, Dump)
{
    MemoryDataView parent(counting(8192), 512, 4096);
    SubsetDataView window(&parent, 1100, 5000);
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.dumpObject(window);
    // 3900 bytes round up to 8 blocks, while BeginBlock and EndBlock round down: 1100 / 512 is 2
    // and 5000 / 512 is 9. BlockCount is thus not their difference.
    EXPECT_EQ(out.str(),
        "[SubsetDataView: BlockSize=512 BlockCount=8 SegmentLength=4096 "
        "View=[MemoryDataView: BlockSize=512 BlockCount=16 SegmentLength=4096] "
        "Offset=1100 EndOffset=5000 BeginBlock=2 EndBlock=9]");
}
