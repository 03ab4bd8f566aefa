// Utils::ExtentSet: building, merging, erasing, lookup and mapping, checked case by case
// and against a byte map under random operations.
#include "foundation/src/Utils/ExtentSet.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

using Utils::Extent;
using Utils::ExtentSet;

namespace {

// Checks a collection of half-open byte ranges, mostly by comparing its stream text and its sum
// after an operation. setOf builds through add, so its input is merged on the way in, and text
// shows content and order in one string. Tables of small cases cover merging, erasing, lookup and
// mapping. The random test then mixes the operations and compares the set with a plain map of
// bytes, which reaches combinations that the tables do not list. Sets built with append are the
// exception to ascending order, as they keep the order given.
ExtentSet setOf(std::initializer_list<Extent> extents)
{
    ExtentSet set;
    for (const Extent& e : extents)
        set.add(e);
    return set;
}

std::string text(const ExtentSet& set)
{
    std::ostringstream out;
    out << set;
    return out.str();
}

} // namespace

TEST(ExtentSetTest, AppendUnitesOnlyWithTheLastExtent)
{
    ExtentSet a;
    a.append(0, 10);
    a.append(10, 20);
    EXPECT_EQ(text(a), "ExtentSet[[0,20>(20)]");
    EXPECT_EQ(a.sum(), 20u);

    ExtentSet b;
    b.append(0, 10);
    b.append(15, 20);
    b.append(Extent(30, 30)); // empty: ignored
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(b.sum(), 15u);

    // A layout in logical order keeps its order.
    ExtentSet c;
    // [0,50) lies before the last extent, and append still puts it at the end. Sorting it would
    // lose the logical order that a file layout depends on.
    c.append(100, 200);
    c.append(0, 50);
    EXPECT_EQ(text(c), "ExtentSet[[100,200>(100), [0,50>(50)]");

    const Extent run[] = { { 0, 10 }, { 10, 20 } };
    ExtentSet d;
    // appendRange takes the run as it is, so [0,10) and [10,20) stay two extents although they
    // touch. joinTouching then folds them into one, and the sum stays 20 because no byte is
    // gained.
    d.appendRange(std::begin(run), std::end(run));
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(d.sum(), 20u);
    d.joinTouching();
    EXPECT_EQ(text(d), "ExtentSet[[0,20>(20)]");
    EXPECT_EQ(d.sum(), 20u);
}

TEST(ExtentSetTest, AddMergesEveryExtentItTouches)
{
    struct Case {
        const char* name;
        std::vector<Extent> before;
        Extent added;
        const char* after;
        uint64_t sum;
    };
    // In BridgesManyWithOverlap, adding [1,13) to four extents of 2 bytes takes the lowest begin,
    // 0, and the highest end, 14. The sum must be 14, not 8 + 12 = 20, since bytes already held
    // count once.
    const Case cases[] = {
        { "IntoAGap", { { 0, 5 }, { 25, 30 } }, { 10, 20 }, "ExtentSet[[0,5>(5), [10,20>(10), [25,30>(5)]",
            20 },
        // Bridges two gaps: the whole run becomes one extent.
        { "BridgesTwoGaps", { { 0, 5 }, { 10, 12 }, { 25, 30 } }, { 5, 25 }, "ExtentSet[[0,30>(30)]", 30 },
        { "BridgesManyWithOverlap", { { 0, 2 }, { 4, 6 }, { 8, 10 }, { 12, 14 } }, { 1, 13 },
            "ExtentSet[[0,14>(14)]", 14 },
        { "TouchesFromBefore", { { 10, 20 } }, { 5, 10 }, "ExtentSet[[5,20>(15)]", 15 },
        { "TouchesFromAfter", { { 10, 20 } }, { 20, 22 }, "ExtentSet[[10,22>(12)]", 12 },
        { "Inside", { { 10, 20 } }, { 12, 13 }, "ExtentSet[[10,20>(10)]", 10 },
        { "Covering", { { 10, 20 }, { 30, 40 } }, { 0, 50 }, "ExtentSet[[0,50>(50)]", 50 },
        { "AtTheFront", { { 10, 20 } }, { 0, 5 }, "ExtentSet[[0,5>(5), [10,20>(10)]", 15 },
        { "Empty", { { 10, 20 } }, { 7, 7 }, "ExtentSet[[10,20>(10)]", 10 },
        { "IntoEmptySet", {}, { 3, 4 }, "ExtentSet[[3,4>(1)]", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtentSet set;
        for (const Extent& e : c.before)
            set.add(e);
        set.add(c.added);
        EXPECT_EQ(text(set), c.after);
        EXPECT_EQ(set.sum(), c.sum);
    }
}

TEST(ExtentSetTest, SubtractRemovesEveryCoveredByte)
{
    struct Case {
        const char* name;
        std::vector<Extent> before;
        // Only a hint for where to start: the result has to be the same as from subtract,
        // whichever index is given.
        size_t index; // passed to eraseRange
        Extent removed;
        const char* after;
        uint64_t sum;
    };
    // IndexPastTheRange passes 1, the index of [20,30), while the removal of [5,25) begins inside
    // extent 0. The search has to step back, or bytes 5 to 9 would survive. In StartsWhereOneEnds,
    // [10,15) only touches [0,10), so just 3 bytes of [12,20) go and 18 becomes 15.
    const Case cases[] = {
        { "WholeExtent", { { 0, 10 }, { 20, 30 }, { 40, 50 } }, 1, { 20, 30 },
            "ExtentSet[[0,10>(10), [40,50>(10)]", 20 },
        { "Split", { { 0, 10 } }, 0, { 3, 5 }, "ExtentSet[[0,3>(3), [5,10>(5)]", 8 },
        { "Front", { { 0, 10 } }, 0, { 0, 5 }, "ExtentSet[[5,10>(5)]", 5 },
        // Every byte goes, also those of the extent after a partly covered one.
        { "BackAndFront", { { 0, 10 }, { 12, 20 } }, 0, { 5, 15 }, "ExtentSet[[0,5>(5), [15,20>(5)]", 10 },
        { "StartsWhereOneEnds", { { 0, 10 }, { 12, 20 } }, 0, { 10, 15 }, "ExtentSet[[0,10>(10), [15,20>(5)]",
            15 },
        { "Several", { { 0, 2 }, { 4, 6 }, { 8, 10 }, { 12, 14 } }, 0, { 1, 13 },
            "ExtentSet[[0,1>(1), [13,14>(1)]", 2 },
        { "Gap", { { 0, 10 }, { 20, 30 } }, 1, { 12, 18 }, "ExtentSet[[0,10>(10), [20,30>(10)]", 20 },
        { "IndexPastTheRange", { { 0, 10 }, { 20, 30 } }, 1, { 5, 25 }, "ExtentSet[[0,5>(5), [25,30>(5)]",
            10 },
        { "Everything", { { 0, 10 }, { 20, 30 } }, 0, { 0, 100 }, "ExtentSet[]", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtentSet byIndex;
        for (const Extent& e : c.before)
            byIndex.add(e);
        // The copy has to be taken before eraseRange changes the set, so that both ways of erasing
        // start from the same content.
        ExtentSet bySubtract = byIndex;
        byIndex.eraseRange(c.index, c.removed);
        bySubtract.subtract(c.removed);
        EXPECT_EQ(text(byIndex), c.after);
        EXPECT_EQ(byIndex.sum(), c.sum);
        EXPECT_EQ(bySubtract, byIndex);
    }
}

TEST(ExtentSetTest, DifferenceLeavesTheOperands)
{
    const ExtentSet whole = setOf({ { 0, 100 } });
    const ExtentSet excluded = setOf({ { 10, 20 }, { 50, 60 }, { 95, 120 } });
    // [95,120) reaches past the end of the whole, so it takes away 5 bytes and not 25: 100 - 10 -
    // 10 - 5 = 75.
    const ExtentSet readable = whole.difference(excluded);
    EXPECT_EQ(text(readable), "ExtentSet[[0,10>(10), [20,50>(30), [60,95>(35)]");
    EXPECT_EQ(readable.sum(), 75u);
    EXPECT_EQ(whole.sum(), 100u);
    EXPECT_EQ(excluded.size(), 3u);

    const Extent run[] = { { 0, 5 }, { 90, 100 } };
    EXPECT_EQ(text(whole.difference(std::begin(run), std::end(run))), "ExtentSet[[5,90>(85)]");
}

TEST(ExtentSetTest, LookupAndContainment)
{
    const ExtentSet set = setOf({ { 0, 5 }, { 10, 20 } });
    struct Case {
        uint64_t offset;
        size_t index;
    };
    // The index found is that of the first extent whose end is not below the offset. Offset 5
    // gives 0 because [0,5) ends there, which lets an insertion at 5 join that extent; 6 gives 1,
    // though it lies in the gap. Past the last end the answer is the size, here 2, so it must be
    // checked before it is used as an index.
    const Case lookups[] = { { 0, 0 }, { 4, 0 }, { 5, 0 }, { 6, 1 }, { 10, 1 }, { 19, 1 }, { 20, 1 },
        { 21, 2 }, { ~0ull, 2 } };
    for (const Case& c : lookups)
        EXPECT_EQ(set.findIndexOf(c.offset), c.index) << c.offset;

    EXPECT_TRUE(setOf({ { 0, 5 } }).contains(Extent(2, 4)));
    EXPECT_FALSE(setOf({ { 0, 5 } }).contains(Extent(4, 6)));
    EXPECT_FALSE(set.contains(Extent(5, 7)));
    EXPECT_TRUE(set.contains(Extent(10, 20)));
    // Bytes 3 and 11 are both held, but the gap from 5 to 10 is not. Checking just the two ends
    // would give the wrong answer.
    EXPECT_FALSE(set.contains(Extent(3, 12)));

    const ExtentSet empty;
    // An empty set answers 0 for both positions, so a begin of 0 does not prove that byte 0 is
    // held.
    EXPECT_EQ(empty.beginPos(), 0u);
    EXPECT_EQ(empty.endPos(), 0u);
    EXPECT_EQ(empty.findIndexOf(1234), 0u);
    EXPECT_FALSE(empty.contains(Extent(1, 2)));
    EXPECT_EQ(text(empty), "ExtentSet[]");

    EXPECT_EQ(set.beginPos(), 0u);
    EXPECT_EQ(set.endPos(), 20u);
}

TEST(ExtentSetTest, ShiftAndHexText)
{
    ExtentSet set = setOf({ { 0, 16 }, { 32, 48 } });
    set.shift(0x1000);
    std::ostringstream out;
    // The stream has std::hex but not showbase, and the 0x prefixes are expected all the same.
    // Shifting moves the positions and leaves lengths and sum alone.
    out << std::hex << set;
    EXPECT_EQ(out.str(), "ExtentSet[[0x1000,0x1010>(0x10), [0x1020,0x1030>(0x10)]");
    EXPECT_EQ(set.sum(), 32u);
}

TEST(ExtentSetTest, MapExtentRange)
{
    ExtentSet layout;
    layout.append(3, 10);
    layout.append(15, 18);
    layout.append(21, 25);
    ASSERT_EQ(layout.sum(), 14u);
    struct Case {
        Extent range;
        bool result;
        const char* out;
    };
    // The layout's lengths 7, 3 and 4 cover logical offsets 0-7, 7-10 and 10-14. For [5,13),
    // offset 5 lands at 3 + 5 = 8 and gives [8,10), then all of [15,18), then the last 3 bytes as
    // [21,24). [7,15) runs one byte past the sum of 14 and is cut to 7 bytes, yet the result is
    // true, so true does not mean that the whole range was mapped. [14,20) starts at the end and
    // fails.
    const Case cases[] = {
        { { 0, 10 }, true, "ExtentSet[[3,10>(7), [15,18>(3)]" },
        { { 5, 13 }, true, "ExtentSet[[8,10>(2), [15,18>(3), [21,24>(3)]" },
        { { 0, 7 }, true, "ExtentSet[[3,10>(7)]" }, { { 7, 15 }, true, "ExtentSet[[15,18>(3), [21,25>(4)]" },
        { { 14, 20 }, false, "ExtentSet[[99,100>(1)]" }, // out untouched
    };
    for (const Case& c : cases) {
        ExtentSet out;
        // The old content tells the two outcomes apart: success replaces it, failure leaves it.
        out.add(99, 100);
        EXPECT_EQ(Utils::mapExtentRange(c.range, layout, out), c.result);
        EXPECT_EQ(text(out), c.out);
    }
}

// Random adds and subtracts against a byte map: the set must hold exactly the marked
// bytes, in order, without touching neighbours, and its sum must count each byte once.
TEST(ExtentSetTest, AgreesWithAByteMapUnderRandomOperations)
{
    constexpr uint64_t Space = 400;
    // The fixed seed makes each run perform the same operations, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        ExtentSet set;
        // An end can be at most 399 + 2 = 401, so the 4 spare entries keep the marking loop within
        // the map.
        std::vector<bool> bytes(Space + 4, false);
        for (int step = 0; step < 40; ++step) {
            const uint64_t a = random() % Space, b = random() % Space;
            // When both numbers are equal and nothing is added, the extent is empty; it is then
            // held as [0,0) and must change neither side.
            const Extent e(std::min(a, b), std::max(a, b) + random() % 3);
            const bool adding = random() % 3 != 0;
            switch (random() % 3) {
            case 0:
                adding ? set.add(e) : set.subtract(e);
                break;
            case 1:
                adding ? set.insertAt(set.findIndexOf(e.begin()), e)
                       : set.eraseRange(set.findIndexOf(e.begin()), e);
                break;
            default:
                // The index is arbitrary here, from 0 up to and including the size, because
                // eraseRange must cope with a poor hint. The + 1 also avoids a division by zero on
                // an empty set.
                adding ? set.add(e.begin(), e.end()) : set.eraseRange(size_t(random() % (set.size() + 1)), e);
                break;
            }
            for (uint64_t i = e.begin(); i < e.end(); ++i)
                bytes[i] = adding;

            std::vector<bool> held(Space + 4, false);
            uint64_t sum = 0;
            for (size_t i = 0; i < set.size(); ++i) {
                const Extent& x = set[i];
                ASSERT_FALSE(x.isEmpty());
                if (i > 0) {
                    // Strictly less, so extents that merely touch fail as well. Any given content
                    // then has just one form, which comparing two sets relies on.
                    ASSERT_LT(set[i - 1].end(), x.begin()) << text(set);
                }
                for (uint64_t j = x.begin(); j < x.end(); ++j)
                    held[j] = true;
                sum += x.length();
            }
            ASSERT_EQ(held, bytes) << text(set);
            ASSERT_EQ(set.sum(), sum);
            for (uint64_t probe = 0; probe < Space; probe += 7)
                ASSERT_EQ(set.contains(Extent(probe, probe + 1)), bytes[probe]);
        }
    }
}

TEST(ExtentSetTest, Dump)
{
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    // Numbers appear in hexadecimal with a prefix, while the count in "(list:2)" has none.
    dumper.dumpObject(setOf({ { 16, 32 }, { 48, 64 } }));
    EXPECT_EQ(out.str(),
        "[ExtentSet: Size=0x2 Sum=0x20 BeginPos=0x10 EndPos=0x40 Extents=[(list:2) "
        "[Extent: Begin=0x10 End=0x20 Size=0x10] [Extent: Begin=0x30 End=0x40 Size=0x10]]]");
}
