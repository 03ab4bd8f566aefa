// Utils::Extent: normalisation of empty ranges, the relations between extents, text form.
#include "foundation/src/Utils/Extent.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <gtest/gtest.h>

#include <sstream>

using Utils::Extent;

namespace {

// Checks a half-open byte range that holds any empty form as [0,0). Construction and the setters
// are tested first, then the relations between two extents, then order and text. The hex flag of
// the text helper sets base and prefix on the stream, because the extent prints in whatever format
// the stream already has.
std::string text(const Extent& extent, bool hex)
{
    std::ostringstream out;
    if (hex)
        out << std::hex << std::showbase;
    out << extent;
    return out.str();
}

} // namespace

TEST(ExtentTest, EmptyRangesAreHeldAsZero)
{
    struct Case {
        Extent extent;
        uint64_t begin, end, length;
    };
    const Case cases[] = {
        { Extent(10, 5), 0, 0, 0 }, // end raised to the begin
        { Extent(7, 7), 0, 0, 0 },
        { Extent(3, 9), 3, 9, 6 },
        { Extent(0, ~0ull), 0, ~0ull, ~0ull },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.extent.begin(), c.begin);
        EXPECT_EQ(c.extent.end(), c.end);
        EXPECT_EQ(c.extent.length(), c.length);
        EXPECT_EQ(c.extent.isEmpty(), c.length == 0);
    }

    Extent e(20, 30);
    // Emptying [20,30) from the front also drops its position, since the result is [0,0). That is
    // why set gives a fresh range before the next setter is tried.
    e.setBegin(30);
    EXPECT_EQ(e, Extent());
    e.set(4, 8);
    e.setEnd(4);
    EXPECT_EQ(e, Extent());
    e.set(4, 8);
    e.setEnd(12);
    EXPECT_EQ(e.length(), 8u);
    e.setBegin(10);
    EXPECT_EQ(e.length(), 2u);

    Extent empty(7, 7);
    // Moving the bounds blindly would give [100,100), a second form of empty that no longer equals
    // Extent().
    empty.shift(100);
    EXPECT_EQ(empty, Extent());
    Extent moved(1, 3);
    moved.shift(100);
    EXPECT_EQ(moved, Extent(101, 103));
}

TEST(ExtentTest, TouchesIntersectsAndContainment)
{
    struct Case {
        Extent a, b;
        bool touches, intersects, aWithinB, aContainsB;
    };
    // Touching includes ranges that merely meet, as [0,10) and [10,20) do; intersecting needs a
    // shared byte. The empty extent lies within [0,10) but neither touches nor intersects it, even
    // though both begin at 0.
    const Case cases[] = {
        { { 0, 10 }, { 10, 20 }, true, false, false, false },
        { { 0, 10 }, { 9, 20 }, true, true, false, false },
        { { 0, 10 }, { 11, 20 }, false, false, false, false },
        { { 2, 4 }, { 0, 5 }, true, true, true, false },
        { { 0, 5 }, { 0, 5 }, true, true, true, true },
        { { 0, 10 }, { 3, 4 }, true, true, false, true },
        { { 5, 5 }, { 0, 10 }, false, false, true, false }, // empty: [0, 0)
        { { 0, 10 }, { 5, 5 }, false, false, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.a, false) + " " + text(c.b, false));
        EXPECT_EQ(c.a.touches(c.b), c.touches);
        EXPECT_EQ(c.b.touches(c.a), c.touches);
        EXPECT_EQ(c.a.intersects(c.b), c.intersects);
        EXPECT_EQ(c.b.intersects(c.a), c.intersects);
        EXPECT_EQ(c.a.isWithin(c.b), c.aWithinB);
        EXPECT_EQ(c.a.contains(c.b), c.aContainsB);
    }
}

TEST(ExtentTest, UniteAndOrder)
{
    Extent a(10, 20);
    a.unite(Extent(15, 40));
    EXPECT_EQ(a, Extent(10, 40));
    EXPECT_EQ(a.length(), 30u);
    a.unite(Extent()); // an empty extent is no range at offset 0
    EXPECT_EQ(a, Extent(10, 40));
    Extent empty;
    empty.unite(Extent(5, 6));
    EXPECT_EQ(empty, Extent(5, 6));

    // The begin decides first and the end only breaks ties, so [1,5) sorts before [2,3) although
    // it ends later.
    EXPECT_TRUE(Extent(1, 5) < Extent(2, 3));
    EXPECT_TRUE(Extent(1, 3) < Extent(1, 5));
    EXPECT_FALSE(Extent(1, 5) < Extent(1, 5));
}

TEST(ExtentTest, TextFormFollowsTheStreamBase)
{
    EXPECT_EQ(text(Extent(4096, 8192), true), "[0x1000,0x2000>(0x1000)");
    EXPECT_EQ(text(Extent(4096, 8192), false), "[4096,8192>(4096)");
    EXPECT_EQ(text(Extent(), true), "[0x0,0x0>(0x0)");

    std::ostringstream out;
    out << std::hex << std::showbase << Extent(1, 2) << " " << 255;
    EXPECT_EQ(out.str(), "[0x1,0x2>(0x1) 0xff"); // the stream's own flags are kept
}

TEST(ExtentTest, DumpIsHexadecimalAndLeavesTheStreamSo)
{
    std::ostringstream out;
    {
        Log::ObjectDumper dumper(out);
        dumper.dumpObject(Extent(4096, 8192));
    }
    // The dumper is gone by now, but the stream still has its base and prefix: 255 comes out as
    // 0xff. Code that goes on writing to the same stream must set the base it wants.
    out << " " << 255;
    EXPECT_EQ(out.str(), "[Extent: Begin=0x1000 End=0x2000 Size=0x1000] 0xff");
}
