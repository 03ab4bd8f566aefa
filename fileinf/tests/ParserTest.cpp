// The parser base: the window, the results, the flags and the calling contract of parse.
#include "fileinf/src/Parser.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

using namespace FileInf;

namespace {

// A parser whose walk is the test's function; it counts its resets.
class ScriptedParser : public Parser {
public:
    using Walk = std::function<EParseStatus(ScriptedParser&)>;

    ScriptedParser(Utils::DataView& view, uint64_t begin, uint64_t end, Walk walk)
        : Parser(view, begin, end)
        , FWalk(std::move(walk))
    {
    }

    // The result members are out of reach for the test's lambdas, so a walk sets them through
    // this. A test also calls it before parse to leave stale results behind.
    void setResults(uint64_t size, EFileType type)
    {
        FFileSize = size;
        FFileType = type;
    }

    int FResets = 0;
    // These two start with values that differ from the cleared 0 and ftNone, so a check for
    // cleared results cannot pass unless the walk has run.
    uint64_t FSizeSeenByWalk = 1;
    EFileType FTypeSeenByWalk = ftUnknown;
    bool FThrowOnReset = false;

protected:
    EParseStatus doParse() override
    {
        // Taken before the script runs, since the script may overwrite both results.
        FSizeSeenByWalk = FFileSize;
        FTypeSeenByWalk = FFileType;
        return FWalk(*this);
    }
    void reset() override
    {
        // Counted before the throw, so a reset that fails is counted as well.
        ++FResets;
        if (FThrowOnReset)
            throw std::runtime_error("reset");
    }

private:
    Walk FWalk;
};

// The bytes 0, 1, 2, ... (mod 251) in 512-byte blocks.
struct Source {
    explicit Source(size_t size)
        : FView(counting(size), 512, 1 << 20)
    {
    }
    // 251 is no divisor of the block size, so neighbouring blocks differ: offset 512 holds 10 and
    // offset 1024 holds 20. A window that starts at the wrong block is thus noticed by reading one
    // byte.
    static std::vector<uint8_t> counting(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i % 251);
        return bytes;
    }
    TestViews::MemoryDataView FView;
};

EParseStatus complete(ScriptedParser&) { return psComplete; }

} // namespace

TEST(ParserTest, WindowEndIsCutAtTheViewsSize)
{
    Source source(1000 * 512);
    // UINT64_MAX as the end stands for "up to the end of the view", here 1000 blocks of 512 bytes.
    ScriptedParser whole(source.FView, 0, UINT64_MAX, complete);
    EXPECT_EQ(whole.size(), 512000u);
    EXPECT_EQ(whole.blockCount(), 1000u);

    ScriptedParser tail(source.FView, 1024, UINT64_MAX, complete);
    EXPECT_EQ(tail.size(), 512000u - 1024);
    EXPECT_EQ(tail.requireUInt8(0), uint8_t(1024 % 251));
    // Positions are relative to the window; the absolute one adds its begin, 1024 + 10.
    EXPECT_EQ(tail.absolutePosition(10), 1034u);

    ScriptedParser middle(source.FView, 512, 1024, complete);
    EXPECT_EQ(middle.size(), 512u);
    // The last byte of the window, at 1023 in the view, with the value 19.
    EXPECT_EQ(middle.requireUInt8(511), uint8_t(1023 % 251));

    // A begin past the view's end gives an empty window rather than a reversed one.
    ScriptedParser beyond(source.FView, 600000, UINT64_MAX, complete);
    // The begin 600000 lies past the 512000 bytes of the view; an unsigned end minus begin would
    // wrap to a huge size.
    EXPECT_EQ(beyond.size(), 0u);
}

TEST(ParserTest, ParseClearsResultsStoresFlagsAndResetsFirst)
{
    Source source(4096);
    // The walk itself checks the order: by the time it runs, the flags are stored and reset has
    // been called, once in the first parse and twice in the second, which is the one with flags 3.
    ScriptedParser parser(source.FView, 0, UINT64_MAX, [](ScriptedParser& p) {
        EXPECT_EQ(p.FResets, 1 + int(p.parseFlags() == 3));
        p.setResults(77, ftPNG);
        return psPartial;
    });
    EXPECT_EQ(parser.fileSize(), 0u);
    EXPECT_EQ(parser.parseFlags(), 0u);

    // Stale results, which the walk must not see.
    parser.setResults(5, ftBMP);
    EXPECT_EQ(parser.parse(pfDetails | pfFileType | pfFileSize), psPartial);
    EXPECT_EQ(parser.FSizeSeenByWalk, 0u);
    EXPECT_EQ(parser.FTypeSeenByWalk, ftNone);
    EXPECT_EQ(parser.fileSize(), 77u);
    EXPECT_EQ(parser.fileType(), ftPNG);
    EXPECT_EQ(parser.parseFlags(), 7u);

    // A second parse starts over from cleared results.
    EXPECT_EQ(parser.parse(3), psPartial);
    // The 77 and ftPNG left by the first parse must be gone before the second walk starts.
    EXPECT_EQ(parser.FSizeSeenByWalk, 0u);
    EXPECT_EQ(parser.FTypeSeenByWalk, ftNone);
    EXPECT_EQ(parser.fileSize(), 77u);
    EXPECT_EQ(parser.parseFlags(), 3u);
    EXPECT_EQ(parser.FResets, 2);
}

TEST(ParserTest, FlagTests)
{
    Source source(512);
    ScriptedParser parser(source.FView, 0, UINT64_MAX, complete);
    struct Case {
        uint32_t flags;
        bool details, type, size;
    };
    // Bit 1 asks for details, 2 for the type and 4 for the size. One parser serves all rows, so
    // flags must be replaced, not added: the last row follows 7 and still expects three times
    // false.
    const Case cases[] = {
        { 0, false, false, false }, { 1, true, false, false }, { 2, false, true, false },
        { 4, false, false, true }, { 6, false, true, true }, { 7, true, true, true },
        { 0xFFFFFFF8, false, false, false }, // unknown bits are stored, not interpreted
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parser.parse(c.flags), psComplete);
        EXPECT_EQ(parser.parseFlags(), c.flags);
        EXPECT_EQ(parser.wantDetails(), c.details) << c.flags;
        EXPECT_EQ(parser.wantFileType(), c.type) << c.flags;
        EXPECT_EQ(parser.wantFileSize(), c.size) << c.flags;
    }
}

TEST(ParserTest, EveryExceptionOutOfTheWalkIsAFailedParse)
{
    Source source(1000);
    struct Case {
        const char* what;
        ScriptedParser::Walk walk;
    };
    // Each walk sets results before it throws, so the checks can tell whether parse touches them
    // afterwards. The walks that only throw spell out their return type, as a lambda without a
    // return statement would give void and not fit Walk.
    const Case cases[] = {
        { "read past the data",
            [](ScriptedParser& p) {
                p.setResults(100, ftGIF);
                // The offset is the window's size, the first position with no data behind it, so
                // asking for 4 bytes there throws.
                p.requireData(p.size(), 4);
                return psComplete;
            } },
        { "allocation failure",
            [](ScriptedParser& p) -> EParseStatus {
                p.setResults(100, ftGIF);
                throw std::bad_alloc();
            } },
        { "runtime error",
            [](ScriptedParser& p) -> EParseStatus {
                p.setResults(100, ftGIF);
                throw std::runtime_error("x");
            } },
        { "not an exception class",
            [](ScriptedParser& p) -> EParseStatus {
                p.setResults(100, ftGIF);
                // An int has no exception base class, so only a catch-all handler in parse can
                // stop it.
                throw 42;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedParser parser(source.FView, 0, UINT64_MAX, c.walk);
        EXPECT_EQ(parser.parse(7), psFailed);
        // What the walk set before the throw stays; callers ignore it after psFailed.
        EXPECT_EQ(parser.fileSize(), 100u);
        EXPECT_EQ(parser.fileType(), ftGIF);
    }
}

TEST(ParserTest, EmptyWindowFailsAtTheFirstRead)
{
    Source source(0);
    ScriptedParser parser(source.FView, 0, UINT64_MAX, [](ScriptedParser& p) {
        p.requireUInt32LE(0);
        return psComplete;
    });
    EXPECT_EQ(parser.size(), 0u);
    EXPECT_EQ(parser.parse(7), psFailed);
    // The type is the ftNone that parse set before the walk, as the read threw before anything was
    // stored.
    EXPECT_EQ(parser.fileType(), ftNone);
}

TEST(ParserTest, UndecidedTypeStaysNone)
{
    Source source(512);
    ScriptedParser parser(source.FView, 0, UINT64_MAX, [](ScriptedParser& p) {
        if (p.wantFileType())
            p.setResults(0, ftTIFF);
        return psComplete;
    });
    // The walk sets a type only when asked for one. Without that flag the parse still completes,
    // and fileType() must stay ftNone rather than report a guess.
    EXPECT_EQ(parser.parse(pfFileSize), psComplete);
    EXPECT_EQ(parser.fileType(), ftNone);
    EXPECT_EQ(parser.parse(pfFileType), psComplete);
    EXPECT_EQ(parser.fileType(), ftTIFF);
}

TEST(ParserTest, ThrowFromResetIsNotCaught)
{
    Source source(512);
    ScriptedParser parser(source.FView, 0, UINT64_MAX, complete);
    parser.FThrowOnReset = true;
    // parse calls reset outside the part that turns exceptions into psFailed, so a throw from
    // there reaches the caller.
    EXPECT_THROW(parser.parse(7), std::runtime_error);
}

TEST(ParserTest, LoadUInt64BE)
{
    // Eight different bytes, so that swapping two of them changes the result; the first one ends
    // up in the highest bits.
    const uint8_t bytes[] = { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF };
    EXPECT_EQ(loadUInt64BE(bytes), 0x0123456789ABCDEFull);
}

TEST(ParserTest, DumpShowsTheWindowAndTheResults)
{
    Source source(4096);
    // The window 1024 to 3000 starts in block 2, and its last byte, 2999, lies in block 5.
    // EndBlock therefore names the last block used, and BlockCount is 4 although the 1976 bytes do
    // not fill the last block.
    ScriptedParser parser(source.FView, 1024, 3000, [](ScriptedParser& p) {
        p.setResults(1500, ftRIFF);
        return psComplete;
    });
    EXPECT_EQ(parser.parse(6), psComplete);
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.dumpObject(parser);
    // The text is compared whole, so a new, renamed or reordered dumped value must be changed here
    // too. FileType is printed as the number of ftRIFF, which shifts if the enumeration is
    // renumbered.
    EXPECT_EQ(out.str(),
        "[ScriptedParser: BlockSize=512 BlockCount=4 SegmentLength=1048576"
        " View=[MemoryDataView: BlockSize=512 BlockCount=8 SegmentLength=1048576]"
        " Offset=1024 EndOffset=3000 BeginBlock=2 EndBlock=5"
        " AbsolutePosition=1024 FileSize=1500 FileType=69 ParseFlags=6]");
}
