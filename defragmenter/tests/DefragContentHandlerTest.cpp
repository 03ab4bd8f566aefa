// Tests of the JPEG and QuickTime/MP4 format handlers: which header positions they accept, the
// patterns they register, the analyzers they create, and the manager the library installs.
#include "defragmenter/src/Defragmenter/Jpeg/DefragContentHandlerJpeg.h"

#include "contentrecognition/src/DefragManagerInterface.h"
#include "defragmenter/src/Defragmenter/DefragContentAnalyzer.h"
#include "defragmenter/src/Defragmenter/DefragManager.h"
#include "defragmenter/src/Defragmenter/DefragReassembly.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/DefragContentAnalyzerJpeg.h"
#include "defragmenter/src/Defragmenter/QuickTime/DefragContentHandlerQuickTime.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/DefragContentAnalyzerQuickTime.h"
#include "foundation/src/Utils/DataViewSearchDb.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace ContentRecognition;
using Jpeg::DefragContentHandlerJpeg;
using QuickTime::DefragContentHandlerQuickTime;

namespace {

// All ones is what a search returns when it finds no header, and it can't be confused with a
// position inside a view.
constexpr uint64_t None = ~uint64_t(0);

// Nothing is checked here: at + text.size() must not exceed the vector's size. The length is the
// string's own, so a literal with a zero byte is cut at that byte when it becomes a std::string.
void put(std::vector<uint8_t>& bytes, uint64_t at, const std::string& text)
{
    std::memcpy(bytes.data() + at, text.data(), text.size());
}

struct HeaderCase {
    const char* Name;
    std::vector<std::pair<uint64_t, std::string>> Bytes;
    // The search starts at From, which may itself be a header. How far a pattern may reach past To
    // differs between the two formats, as their cases show.
    uint64_t From;
    uint64_t To;
    uint64_t Expected;
};

/// Runs the handler of type H over 0x20000 bytes (a 64 KiB span, so that hits cross spans)
/// holding the case's bytes.
template <class H>
void checkHeaders(const std::vector<HeaderCase>& cases, uint64_t size = 0x20000, uint32_t blockSize = 512)
{
    // Each case gets its own bytes, view and manager, so no patterns or search results carry over
    // from the case before.
    for (const HeaderCase& test : cases) {
        SCOPED_TRACE(test.Name);
        std::vector<uint8_t> bytes(size, 0);
        for (const auto& [at, text] : test.Bytes)
            put(bytes, at, text);
        TestViews::MemoryDataView view(bytes, blockSize, 0x10000);
        DefragManager manager(view);
        auto handler = std::make_shared<H>(manager);
        // The handler is added before the search, because adding it is what registers its patterns
        // with the view's database.
        manager.addHandler(handler, H::DefaultMaxFileSize);
        EXPECT_EQ(handler->findNextHeader(view, test.From, test.To), test.Expected);
        // Without the database the linear search gives the same answer.
        view.setSearchDb(nullptr);
        // The handler is the same as above, so the two searches differ only in whether the view
        // has a database.
        EXPECT_EQ(handler->findNextHeader(view, test.From, test.To), test.Expected);
    }
}

// Three bytes, which also makes the last position that fits before an end `to` equal to to - 3.
const std::string soi = "\xFF\xD8\xFF";

} // namespace

TEST(DefragContentHandlerTest, JpegHeadersStandOnTheGrid)
{
    // 0x10800 is a multiple of the 512-byte block and is still refused, so the grid is coarser
    // than a block; the accepted positions are all multiples of 0x1000. The pattern must end by
    // `to`: at 0x2000 it takes 0x2000 to 0x2002, so 0x2003 is the first end that admits it. In the
    // "FF D8 without FF" case the literal stops at its zero byte, and the third byte is the zero
    // the buffer was filled with.
    checkHeaders<DefragContentHandlerJpeg>({
        { "unaligned SOI skipped, aligned one taken", { { 0x1001, soi }, { 0x2000, soi } }, 0, 0x20000, 0x2000 },
        { "only unaligned SOIs", { { 0x1001, soi }, { 0x2FFF, soi }, { 0x10800, soi } }, 0, 0x20000, None },
        { "SOI at from", { { 0x2000, soi } }, 0x2000, 0x20000, 0x2000 },
        { "SOI before from", { { 0x2000, soi } }, 0x2001, 0x20000, None },
        { "SOI straddling to", { { 0x2000, soi } }, 0, 0x2002, None },
        { "SOI ending at to", { { 0x2000, soi } }, 0, 0x2003, 0x2000 },
        { "FF D8 without FF", { { 0x2000, "\xFF\xD8\x00" }, { 0x13000, soi } }, 0, 0x20000, 0x13000 },
        { "SOI in a later span", { { 0x1FFFF - 2, soi }, { 0x1F000, soi } }, 0x1000, 0x20000, 0x1F000 },
    });
}

TEST(DefragContentHandlerTest, QuickTimeHeadersHaveTheirTypeAtOffsetFour)
{
    // The expected header is the type's position minus 4, and it is the header that must stand on
    // the grid: "mdat" at 0x3008 would mean a header at 0x3004. The same holds for `from`, which
    // is compared with the header and not with the type. A type at 0x6004 ends at 0x6008, which is
    // 4 past an end of 0x6004 and 5 past 0x6003.
    checkHeaders<DefragContentHandlerQuickTime>({
        { "ftyp at 0x3004", { { 0x3004, "ftyp" } }, 0, 0x20000, 0x3000 },
        { "mdat at 0x3008 refused", { { 0x3008, "mdat" } }, 0, 0x20000, None },
        { "moov before ftyp whatever the order", { { 0x5004, "moov" }, { 0x9004, "ftyp" } }, 0, 0x20000, 0x5000 },
        { "mdat before moov", { { 0x7004, "mdat" }, { 0x8004, "moov" } }, 0, 0x20000, 0x7000 },
        { "pnot and wide start no file", { { 0x1004, "pnot" }, { 0x2004, "wide" }, { 0xA004, "moov" } }, 0, 0x20000,
            0xA000 },
        { "header at from", { { 0x4004, "ftyp" } }, 0x4000, 0x20000, 0x4000 },
        { "header past from", { { 0x4004, "ftyp" } }, 0x4001, 0x20000, None },
        // The type may end up to 4 bytes past `to`.
        { "type ending 4 past to", { { 0x6004, "mdat" } }, 0, 0x6004, 0x6000 },
        { "type ending 5 past to", { { 0x6004, "mdat" } }, 0, 0x6003, None },
        { "empty range", { { 0x4004, "ftyp" } }, 0x5000, 0x5000, None },
    });
}

// The view is enlarged to 10 MiB to have room for three windows. From 0x1000 the windows begin at
// 0x1000, 0x401000 and 0x801000, so 0x900000 falls in the third. The border case puts the header
// at exactly 4 MiB, where neither of the two neighbouring windows may lose it.
TEST(DefragContentHandlerTest, QuickTimeSearchGoesOnPastItsFirstWindow)
{
    // Windows of 4 MiB: the earliest header in a later window, a later one in a window after.
    checkHeaders<DefragContentHandlerQuickTime>(
        {
            { "second window", { { 0x500004, "moov" }, { 0x900004, "ftyp" } }, 0, 0xA00000, 0x500000 },
            { "third window", { { 0x900004, "ftyp" } }, 0x1000, 0xA00000, 0x900000 },
            { "on a window border", { { 0x400004, "mdat" } }, 0, 0xA00000, 0x400000 },
        },
        0xA00000);
}

// For an end of 0x1F004, to + 4 is 0x1F008, exactly the view's size, and the type at 0x1F004 is
// found. One byte more and to + 4 is past the view; the type, which ends at 0x1F008, then reaches
// beyond 0x1F005 and is refused. The size is a multiple of 8 but not of 512, hence the small block
// size.
TEST(DefragContentHandlerTest, QuickTimeSearchAtTheViewsEndStopsAtTo)
{
    // A view of 0x1F008 bytes: with to + 4 past its end the types must lie before `to`.
    checkHeaders<DefragContentHandlerQuickTime>(
        {
            { "to + 4 at the end", { { 0x1F004, "mdat" } }, 0x10000, 0x1F004, 0x1F000 },
            { "to + 4 past the end", { { 0x1F004, "mdat" } }, 0x10000, 0x1F005, None },
        },
        0x1F008, 8);
}

TEST(DefragContentHandlerTest, UnreadableBlocksCostOnlyTheirOwnHeaders)
{
    // A span is read at once; where it holds a bad block, its other grid positions are still
    // probed one by one.
    std::vector<uint8_t> bytes(0x20000, 0);
    put(bytes, 0x3000, "\xFF\xD8\xFF");
    put(bytes, 0x5000, "\xFF\xD8\xFF");
    put(bytes, 0x9004, "moov");
    put(bytes, 0x1A000, "\xFF\xD8\xFF");
    TestViews::MemoryDataView view(bytes, 512, 0x10000);
    // One 512-byte block fails, the one that holds the first SOI. The headers at 0x5000 and 0x9000
    // share its 64 KiB span and must still be found.
    view.failReads(0x3000, 0x3200);
    DefragManager manager(view);
    DefragContentHandlerJpeg jpeg(manager);
    DefragContentHandlerQuickTime quickTime(manager);
    EXPECT_EQ(jpeg.findNextHeader(view, 0, 0x20000), 0x5000u);
    EXPECT_EQ(quickTime.findNextHeader(view, 0, 0x20000), 0x9000u);
    // Now the whole second span fails, so the SOI at 0x1A000 can't be seen. Starting at 0x6000
    // leaves out the readable one at 0x5000.
    view.failReads(0x10000, 0x20000);
    EXPECT_EQ(jpeg.findNextHeader(view, 0x6000, 0x20000), None);
    view.healReads();
    // The same search succeeds once reads work again, so a failed span must not be remembered as
    // empty.
    EXPECT_EQ(jpeg.findNextHeader(view, 0x6000, 0x20000), 0x1A000u);
}

TEST(DefragContentHandlerTest, PatternsAnalyzersAndLimits)
{
    TestViews::MemoryDataView view(std::vector<uint8_t>(0x10000), 512, 0x10000);
    DefragManager manager(view);
    auto jpeg = std::make_shared<DefragContentHandlerJpeg>(manager);
    auto quickTime = std::make_shared<DefragContentHandlerQuickTime>(manager);
    manager.addHandler(quickTime, DefragContentHandlerQuickTime::DefaultMaxFileSize);
    // The extra 4095 bytes are dropped from the limit, as the check below shows, and analyzers
    // created later are given the reduced value.
    manager.addHandler(jpeg, 0x40000000 + 4095);
    EXPECT_EQ(jpeg->maxFileSize(), 0x40000000u);
    EXPECT_EQ(quickTime->maxFileSize(), 0x2000000000u);

    const std::shared_ptr<Utils::DataViewSearchDb>& searchDb = view.searchDb();
    ASSERT_NE(searchDb, nullptr);
    // A negative index means that the pattern isn't registered. "pnot" and "wide" are registered
    // although the search doesn't accept them as the start of a file.
    for (const char* type : { "mdat", "moov", "ftyp", "pnot", "wide" })
        EXPECT_GE(searchDb->patternIndex(type, 4), 0) << type;
    EXPECT_GE(searchDb->patternIndex(soi.data(), 3), 0);

    // The flag is set on the manager after the handlers were added, and an analyzer takes the
    // value in force when it is created. That is why it is switched between the two creations.
    manager.setVerbose(true);
    const std::shared_ptr<DefragContentAnalyzer> photo = jpeg->createAnalyzer(0x2000);
    // The handler returns the base type, so the cast is what shows that the analyzer is the one
    // for its format.
    ASSERT_NE(dynamic_cast<Jpeg::DefragContentAnalyzerJpeg*>(photo.get()), nullptr);
    EXPECT_EQ(photo->headerPosition(), 0x2000u);
    EXPECT_EQ(photo->maxFileSize(), 0x40000000u);
    EXPECT_TRUE(photo->isVerbose());
    manager.setVerbose(false);
    const std::shared_ptr<DefragContentAnalyzer> movie = quickTime->createAnalyzer(0x3000);
    ASSERT_NE(dynamic_cast<QuickTime::DefragContentAnalyzerQuickTime*>(movie.get()), nullptr);
    EXPECT_EQ(movie->headerPosition(), 0x3000u);
    EXPECT_EQ(movie->maxFileSize(), 0x2000000000u);
    EXPECT_FALSE(movie->isVerbose());
}

TEST(DefragContentHandlerTest, TheLibraryInstallsItsManager)
{
    // The factory is state shared by the whole process. If one were already installed, the checks
    // below would say nothing about the registration made here.
    ASSERT_FALSE(DefragManagerInterface::hasFactory());
    TestViews::MemoryDataView view(std::vector<uint8_t>(0x10000), 512, 0x10000);
    DefragReassembly::registerReassembly();
    const std::shared_ptr<DefragManagerInterface> created = DefragManagerInterface::create(view);
    // Unregistering comes before the assertions that can leave the test early, so a failure
    // doesn't leave the factory installed for other tests. The manager already created stays
    // usable.
    DefragReassembly::unregisterReassembly();
    EXPECT_FALSE(DefragManagerInterface::hasFactory());
    ASSERT_NE(dynamic_cast<DefragManager*>(created.get()), nullptr);
    // The addresses are compared: the manager must work on the caller's view itself, not on a
    // copy.
    EXPECT_EQ(&static_cast<DefragManager&>(*created).source(), &view);
    EXPECT_NE(view.searchDb(), nullptr);
}
