// The QuickTime atom parser: files made by ffmpeg checked against ffprobe and exiftool, the
// detached media-data layouts, and the walk's rules on atoms built here.
#include "fileinf/src/QTParserNew.h"

#include "fileinf/tests/QuickTimeSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace FileInf;
using namespace QuickTimeSamples;

namespace {

// The defaults describe a failed parse. The tree is copied out before the parser and its view go
// out of scope, so tests can walk it afterwards.
struct ParseResult {
    EParseStatus FStatus = psFailed;
    EFileType FType = ftNone;
    QTParserNew::AtomTree FTree;
};

// Runs one parse with the given layout modes and collects status, type and tree. The default
// searchLimit, all ones, sets no practical bound on the search.
ParseResult parseBytes(
    const Bytes& bytes, uint8_t modes, uint64_t searchLimit = ~uint64_t(0), uint32_t blockSize = 512)
{
    TestViews::MemoryDataView view(bytes, blockSize, 65536);
    QTParserNew parser(view);
    parser.setModes(modes);
    parser.setVerbose(true);
    parser.setMaxFileSize(searchLimit);
    ParseResult result;
    result.FStatus = parser.parse(6);
    result.FType = parser.fileType();
    result.FTree = parser.atomTree();
    return result;
}

// The modes are bits, and 7 is 1 | 2 | 4. Contiguous allows a file in one piece, Front allows
// media data that lies before its header, and Back allows media data behind its header with other
// data in between.
constexpr uint8_t AllModes = 7;
constexpr uint8_t Contiguous = 1;
constexpr uint8_t Front = 2;
constexpr uint8_t Back = 4;

// As vectors, layouts can be compared with EXPECT_EQ extent by extent, in the set's own order.
std::vector<Utils::Extent> extents(const Utils::ExtentSet& set) { return { set.begin(), set.end() }; }
std::vector<Utils::Extent> oneRange(uint64_t begin, uint64_t end) { return { Utils::Extent(begin, end) }; }
// Ranges are half-open and stand in logical file order, not sorted by position: for media data in
// front, the header's range comes first although it begins at the higher position.
std::vector<Utils::Extent> twoRanges(uint64_t b1, uint64_t e1, uint64_t b2, uint64_t e2)
{
    return { Utils::Extent(b1, e1), Utils::Extent(b2, e2) };
}

std::vector<std::string> topLevelTypes(const QTParserNew::AtomTree& tree)
{
    std::vector<std::string> types;
    for (const auto& [position, atom] : tree.FTopLevelAtoms)
        types.push_back(atom->identifier());
    return types;
}

// The bytes of the layout, in logical order: the file as it is to be reassembled.
Bytes reassemble(const Bytes& window, const Utils::ExtentSet& layout)
{
    // The extents are appended in the set's iteration order. Sorting them by position would put
    // media data found in front ahead of its header and give a different file.
    Bytes file;
    for (const Utils::Extent& extent : layout)
        file.insert(
            file.end(), window.begin() + ptrdiff_t(extent.begin()), window.begin() + ptrdiff_t(extent.end()));
    return file;
}

} // namespace

// ---- Files made by ffmpeg ----

class QTParserNewSampleTest : public ::testing::TestWithParam<ExpectedSample> { };

TEST_P(QTParserNewSampleTest, SummaryAndTypeEqualTheOracles)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    ASSERT_FALSE(file.empty());
    const ParseResult result = parseBytes(file, Contiguous);
    ASSERT_EQ(result.FStatus, psComplete);
    EXPECT_STREQ(fileTypeName(result.FType), expected.FType.c_str());
    EXPECT_NEAR(result.FTree.FDuration, expected.FDuration, 0.001);
    EXPECT_EQ(result.FTree.FWidth, expected.FWidth);
    EXPECT_EQ(result.FTree.FHeight, expected.FHeight);
    EXPECT_EQ(result.FTree.FAudioChannels, expected.FChannels);
    EXPECT_EQ(result.FTree.FAudioSampleRate, expected.FSampleRate);
    // The recorded time is in seconds, the tree's in microseconds.
    EXPECT_EQ(result.FTree.FCreationTime, expected.FCreationTime * 1000000);
    // Compares only as many characters as the recorded brand has, so blanks that pad the
    // four-character brand do not matter.
    EXPECT_EQ(result.FTree.FMajorBrand.substr(0, expected.FBrand.size()), expected.FBrand);
    // A recorded width or channel count of 0 stands for a file without that kind of track.
    EXPECT_EQ(result.FTree.FHasVideo, expected.FWidth != 0);
    EXPECT_EQ(result.FTree.FHasAudio, expected.FChannels != 0);
    EXPECT_EQ(extents(result.FTree.FLayout), oneRange(0, file.size()));
}

TEST_P(QTParserNewSampleTest, JunkAfterTheFileIsNotPartOfIt)
{
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    // With every mode on, the junk is open to the search for detached pieces as well, and the
    // contiguous layout must still win.
    const ParseResult result = parseBytes(file + junk(100000, 7), AllModes);
    ASSERT_EQ(result.FStatus, psComplete);
    EXPECT_EQ(extents(result.FTree.FLayout), oneRange(0, file.size()));
    EXPECT_STREQ(fileTypeName(result.FType), expected.FType.c_str());
}

TEST_P(QTParserNewSampleTest, CutFileHasNoLayoutOfItsOwnSize)
{
    // Cut inside its last top-level atom, the file has that atom no more.
    const ExpectedSample& expected = GetParam();
    Bytes file = readSample(expected.FName);
    // Keeps the erase of 100 bytes within the vector.
    ASSERT_GT(file.size(), 100u);
    file.erase(file.end() - 100, file.end());
    const ParseResult result = parseBytes(file, AllModes, ~uint64_t(0), 1);
    // Failing is a valid outcome, for example when the cut goes through the only media data.
    // Otherwise the layout must stay inside the shortened data and leave out the remains of the
    // cut atom, hence a sum strictly below the file size.
    if (result.FStatus != psFailed) {
        EXPECT_LE(result.FTree.FLayout.endPos(), file.size());
        EXPECT_LT(result.FTree.FLayout.sum(), file.size());
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, so file names go through
// testName first.
INSTANTIATE_TEST_SUITE_P(FfmpegFiles, QTParserNewSampleTest, ::testing::ValuesIn(expectedSamples()),
    [](const auto& info) { return testName(info.param.FName); });

// ---- Media data moved 1 MiB away from the header (files made by ffmpeg) ----

constexpr uint64_t OneMiB = 1 << 20;

// There are two fixtures because their sample lists differ: the MOV file takes part only in the
// front test.
class QTParserNewDetachedBackTest : public ::testing::TestWithParam<const char*> { };
class QTParserNewDetachedFrontTest : public ::testing::TestWithParam<const char*> { };

TEST_P(QTParserNewDetachedBackTest, MediaDataOneMiBBehindTheHeader)
{
    const Bytes file = readSample(GetParam());
    // Everything from this position on is moved away. A position of 0 would leave no header to
    // separate, so the test stops there.
    const size_t split = mdatPosition(file);
    ASSERT_NE(split, 0u);
    const Bytes header(file.begin(), file.begin() + ptrdiff_t(split));
    const Bytes media(file.begin() + ptrdiff_t(split), file.end());
    const Bytes window = header + junk(OneMiB, 1) + media + junk(4096, 2);
    const uint64_t mediaAt = header.size() + OneMiB;

    const ParseResult result = parseBytes(window, AllModes);
    ASSERT_EQ(result.FStatus, psComplete);
    EXPECT_EQ(extents(result.FTree.FLayout), twoRanges(0, header.size(), mediaAt, mediaAt + media.size()));
    EXPECT_EQ(reassemble(window, result.FTree.FLayout), file);
    EXPECT_EQ(result.FTree.FTopLevelAtoms.back().second->identifier(), "mdat");
    // The logical position is the place the atom had in the unsplit file, whatever distance lies
    // between the pieces in the window.
    EXPECT_EQ(result.FTree.FTopLevelAtoms.back().second->positionInLogicalFile(), split);
    EXPECT_EQ(result.FTree.FWidth, 160u);
    EXPECT_EQ(result.FTree.FDuration, 1.0f);

    // Without the Back bit, a header with no media data directly behind it does not make a file.
    EXPECT_EQ(parseBytes(window, Contiguous | Front).FStatus, psFailed);
    // The caller's bound ends the search before the media data.
    EXPECT_EQ(parseBytes(window, AllModes, mediaAt).FStatus, psFailed);
}

TEST_P(QTParserNewDetachedFrontTest, MediaDataOneMiBInFrontOfTheHeader)
{
    // Media data led by a 'wide' atom (MOV) moves with it.
    const Bytes file = readSample(GetParam());
    // The split lies in front of a 'wide' atom where there is one. For MOV the 'mdat' therefore
    // does not start the window, and its view position is checked below as media.size() -
    // last->size() instead of 0.
    const size_t split = dataAtomsPosition(file);
    ASSERT_NE(split, 0u);
    const Bytes header(file.begin(), file.begin() + ptrdiff_t(split));
    const Bytes media(file.begin() + ptrdiff_t(split), file.end());
    const Bytes window = media + junk(OneMiB, 3) + header + junk(4096, 4);
    const uint64_t headerAt = media.size() + OneMiB;

    const ParseResult result = parseBytes(window, AllModes);
    ASSERT_EQ(result.FStatus, psComplete);
    EXPECT_EQ(extents(result.FTree.FLayout), twoRanges(headerAt, headerAt + header.size(), 0, media.size()));
    EXPECT_EQ(reassemble(window, result.FTree.FLayout), file);
    // The media data follows the header in the logical file, where its view position is 0.
    const auto& [position, last] = result.FTree.FTopLevelAtoms.back();
    EXPECT_EQ(last->identifier(), "mdat");
    EXPECT_EQ(last->positionInParserView(), media.size() - last->size());
    EXPECT_EQ(position, file.size() - last->size());
    EXPECT_EQ(last->positionInLogicalFile(), file.size() - last->size());

    // The window starts with media data, and neither of the remaining modes goes on to look for a
    // header behind it.
    EXPECT_EQ(parseBytes(window, Contiguous | Back).FStatus, psFailed);
}

// Files whose header comes first. A 'wide' atom between header and media data counts as media
// data, so a MOV header stays a whole file of its own and is not recovered behind.
INSTANTIATE_TEST_SUITE_P(FfmpegFiles, QTParserNewDetachedBackTest,
    ::testing::Values("qt_h264_aac_160x120_faststart.mp4", "qt_h264_160x120.m4v"),
    [](const auto& info) { return testName(info.param); });
INSTANTIATE_TEST_SUITE_P(FfmpegFiles, QTParserNewDetachedFrontTest,
    ::testing::Values("qt_h264_aac_160x120_faststart.mp4", "qt_h264_160x120.m4v", "qt_h264_aac_160x120.mov"),
    [](const auto& info) { return testName(info.param); });

// ---- The top-level walk ----

TEST(QTParserNewTest, FirstAtomMustBeAKnownOne)
{
    // The body is a complete file by itself, so only the leading atom can decide the outcome:
    // 'free' may not open a file, 'skip' may.
    const Bytes body = atom("moov", atom("mvhd", Bytes(100, 0))) + atom("mdat", Bytes(16, 0));
    EXPECT_EQ(parseBytes(atom("free", {}) + body, AllModes).FStatus, psFailed);
    const ParseResult skip = parseBytes(atom("skip", {}) + body, AllModes);
    ASSERT_EQ(skip.FStatus, psComplete);
    EXPECT_EQ(topLevelTypes(skip.FTree), (std::vector<std::string> { "skip", "moov", "mdat" }));
}

TEST(QTParserNewTest, WalkEndsBeforeAnInvalidOrRefusedAtom)
{
    const Bytes ftyp = atom("ftyp", brands("isom", { "isom" }));
    const Bytes moov = atom("moov", {});
    const Bytes mdat = atom("mdat", Bytes(24, 0));
    const Bytes sizeZero = { 0, 0, 0, 0, 'f', 'r', 'e', 'e' };
    struct Case {
        const char* FWhat;
        Bytes FBytes;
        std::vector<std::string> FTypes;
    };
    // FTypes lists the top-level atoms the walk is to keep. A second 'mdat' is refused after a
    // 'free' but taken after a 'moof' or right after an empty 'mdat'. An atom that claims 1000
    // bytes where 16 are present is not taken at all.
    const Case cases[] = {
        { "size 0 is invalid", ftyp + moov + mdat + sizeZero + atom("free", {}), { "ftyp", "moov", "mdat" } },
        { "second moov", ftyp + moov + mdat + moov + atom("free", {}), { "ftyp", "moov", "mdat" } },
        { "second ftyp", ftyp + moov + ftyp + mdat, { "ftyp", "moov" } },
        { "mdat after moof", ftyp + moov + atom("moof", {}) + mdat + atom("moof", {}) + mdat,
            { "ftyp", "moov", "moof", "mdat", "moof", "mdat" } },
        { "mdat after an empty mdat", ftyp + moov + atom("mdat", {}) + mdat,
            { "ftyp", "moov", "mdat", "mdat" } },
        { "mdat after free", ftyp + moov + mdat + atom("free", {}) + mdat,
            { "ftyp", "moov", "mdat", "free" } },
        { "size past the window", ftyp + moov + mdat + withSize(atom("free", Bytes(8, 0)), 1000),
            { "ftyp", "moov", "mdat" } },
        { "type with a blank inside", ftyp + moov + mdat + atom("f ee", {}), { "ftyp", "moov", "mdat" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const ParseResult result = parseBytes(c.FBytes, AllModes);
        // A list of two marks the case that ends after 'ftyp' and 'moov'. Its tree is not
        // compared, since a failed parse leaves none.
        if (c.FTypes.size() == 2) {
            // Header alone: no media data to be found, so the parse fails.
            EXPECT_EQ(result.FStatus, psFailed);
            continue;
        }
        ASSERT_EQ(result.FStatus, psComplete);
        EXPECT_EQ(topLevelTypes(result.FTree), c.FTypes);
        // The kept sizes must add up to the end of the layout, which shows that it has no gaps and
        // takes in nothing of the atom that ended the walk.
        uint64_t end = 0;
        for (const auto& [position, a] : result.FTree.FTopLevelAtoms)
            end += a->size();
        EXPECT_EQ(extents(result.FTree.FLayout), oneRange(0, end));
    }
}

TEST(QTParserNewTest, LayoutDecisionFollowsTheModes)
{
    const Bytes file = atom("ftyp", brands("isom", {})) + atom("moov", {}) + atom("mdat", Bytes(32, 0));
    const ParseResult complete = parseBytes(file, Contiguous);
    EXPECT_EQ(complete.FStatus, psComplete);
    EXPECT_EQ(extents(complete.FTree.FLayout), oneRange(0, file.size()));
    // The same intact file fails when only the detached modes are on: they do not fall back to a
    // contiguous layout.
    const ParseResult refused = parseBytes(file, Front | Back);
    EXPECT_EQ(refused.FStatus, psFailed);
    // A failed parse leaves neither atoms nor extents behind that a caller could mistake for a
    // result.
    EXPECT_TRUE(refused.FTree.empty());
    EXPECT_TRUE(refused.FTree.FLayout.empty());
    // Neither header nor media data.
    EXPECT_EQ(parseBytes(atom("skip", Bytes(8, 0)) + atom("free", {}), AllModes).FStatus, psFailed);
    // Header without media data behind it, media data without a header after it.
    EXPECT_EQ(parseBytes(atom("ftyp", brands("isom", {})) + atom("moov", {}), AllModes).FStatus, psFailed);
    EXPECT_EQ(parseBytes(atom("mdat", Bytes(64, 0)), AllModes).FStatus, psFailed);
}

TEST(QTParserNewTest, AtomEndingExactlyAtTheEndOfTheDataIsPartOfTheFile)
{
    // An 8-byte atom in the last 8 bytes: its header is all there is, and it is complete.
    Bytes file = atom("ftyp", brands("isom", {})) + atom("moov", {}) + atom("mdat", Bytes(472, 0));
    file = file + atom("free", {});
    // 16 bytes of 'ftyp', 8 of 'moov', 480 of 'mdat' and 8 of 'free' make 512, the default block
    // size of parseBytes. The last atom thus ends on a block boundary and at the end of the data
    // at once.
    ASSERT_EQ(file.size() % 512, 0u);
    const ParseResult result = parseBytes(file, Contiguous);
    ASSERT_EQ(result.FStatus, psComplete);
    EXPECT_EQ(extents(result.FTree.FLayout), oneRange(0, file.size()));
}

TEST(QTParserNewTest, ExtendedSizeIsUsedAndChildrenStartAfterEightBytes)
{
    // A 'moov' with a 64-bit size: its children are read from 8 bytes after its start, so the
    // 64-bit size field is taken for the start of a child and ends the child walk.
    Bytes moov = { 0, 0, 0, 1, 'm', 'o', 'o', 'v' };
    const Bytes children = atom("mvhd", Bytes(100, 0));
    // A 32-bit size of 1 announces a 64-bit size after the type, here 16 + 108 = 124. Read as the
    // start of a child, its upper four bytes are zero, and a child of size 0 is invalid.
    moov = moov + be64(16 + children.size()) + children;
    const Bytes file = atom("ftyp", brands("isom", {})) + moov + atom("mdat", Bytes(8, 0));
    const ParseResult result = parseBytes(file, Contiguous);
    ASSERT_EQ(result.FStatus, psComplete);
    const auto found = QTParserNew::findFirstAtom(result.FTree, fourCC("moov"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 16 + children.size());
    // The children are lost but the atom's own size is right, so the walk still steps over it to
    // the 'mdat' and the layout covers the whole file.
    EXPECT_TRUE(found->children().empty());
    EXPECT_EQ(extents(result.FTree.FLayout), oneRange(0, file.size()));
}

TEST(QTParserNewTest, NestingDepthIsBounded)
{
    // 'moov' in 'moov' 40 levels deep: the walk keeps 32 levels of children and the parse ends.
    Bytes inner = atom("mvhd", Bytes(100, 0));
    for (int level = 0; level < 40; ++level)
        inner = atom("moov", inner);
    const ParseResult result
        = parseBytes(atom("ftyp", brands("isom", {})) + inner + atom("mdat", {}), Contiguous);
    ASSERT_EQ(result.FStatus, psComplete);
    uint32_t depth = 0;
    // Steps down through the first child until an atom has no recorded children, and counts the
    // steps. Without a bound the 40 nested 'moov' atoms and the 'mvhd' inside would give 40.
    for (auto a = QTParserNew::findFirstAtom(result.FTree, fourCC("moov")); a && !a->children().empty();
         a = a->children().begin()->second)
        ++depth;
    EXPECT_EQ(depth, QTParserNew::MaxDepth);
}

TEST(QTParserNewTest, AtomCountIsBounded)
{
    // A container of 8-byte atoms: one record per 8 bytes of data, up to the bound.
    for (const auto& [count, status] : { std::pair { uint64_t(1000), psComplete },
             std::pair { QTParserNew::MaxChildAtomCount, psFailed } }) {
        SCOPED_TRACE(count);
        Bytes file = atom("ftyp", brands("isom", {}));
        // The two sizes nest: for 1000 atoms 'udta' takes 8 + 8000 = 8008 bytes and 'moov' 8016.
        // They must match the bytes appended below, or the walk would end over a wrong size and
        // not over the number of atoms.
        const Bytes udtaHead
            = be32(uint32_t(16 + 8 * count)) + text("moov") + be32(uint32_t(8 + 8 * count)) + text("udta");
        file = file + udtaHead;
        const Bytes free = atom("free", {});
        // Room for all the atoms and the closing 'mdat' is taken at once, which spares the loop
        // repeated reallocation when count is MaxChildAtomCount.
        file.reserve(file.size() + 8 * count + 8);
        for (uint64_t i = 0; i < count; ++i)
            file.insert(file.end(), free.begin(), free.end());
        file = file + atom("mdat", {});
        BytesView view(file);
        QTParserNew parser(view);
        parser.enableMode(QTParserNew::qmContiguous);
        EXPECT_EQ(parser.parse(6), status);
    }
}

// ---- Types and brands, handlers, summary ----

TEST(QTParserNewTest, TypeFromBrandsAndTracks)
{
    struct Case {
        const char* FMajor;
        std::vector<std::string> FCompatible;
        std::vector<const char*> FHandlers;
        EFileType FType;
    };
    // Where 'isom' stands alone, the tracks refine the type: sound only gives M4A, video only M4V.
    // The two spellings of the M4A brand show the effect of case: "m4a " is recognised, while "M4A
    // " ends up as ftMOV.
    const Case cases[] = {
        { "isom", { "3gp4" }, { "vide", "soun" }, ft3GP }, // "3gp" is tested before "isom"
        { "3g2a", { "isom" }, { "vide" }, ft3G2 }, { "k3g1", { "3gp5" }, {}, ftSKM },
        { "mp42", {}, { "vide", "soun" }, ftMP4 }, { "isom", {}, { "soun" }, ftM4A },
        { "isom", {}, { "vide" }, ftM4V }, { "avc1", {}, {}, ftMP4 },
        { "M4A ", {}, { "soun" }, ftMOV }, // brands compare case-sensitively
        { "m4a ", {}, { "soun" }, ftM4A }, { "msnv", {}, {}, ftMSNV },
        { "qt  ", {}, { "vide", "soun" }, ftMOV },
        { "\xA9nam", { "mp41" }, {}, ftMP4 }, // an invalid major brand is dropped, the rest counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FMajor);
        Bytes tracks;
        // Each handler becomes a track of its own. An empty list leaves 'moov' without tracks, so
        // the type can come only from the brands.
        for (const char* handler : c.FHandlers)
            tracks = tracks + atom("trak", atom("mdia", hdlr(handler)));
        const Bytes file
            = atom("ftyp", brands(c.FMajor, c.FCompatible)) + atom("moov", tracks) + atom("mdat", {});
        const ParseResult result = parseBytes(file, Contiguous);
        ASSERT_EQ(result.FStatus, psComplete);
        EXPECT_EQ(result.FType, c.FType);
    }
}

TEST(QTParserNewTest, AtomTypeValidity)
{
    struct Case {
        const char* FType;
        bool FValid;
    };
    // Blanks may pad the end, even all four places, but may not stand before another character.
    // 0xA9 passes in front of lower-case "fmt" but not of "nam" or "FMT". Some literals are split
    // because a hex escape takes in every hex digit that follows, and 'f' is one.
    const Case cases[] = {
        { "moov", true },
        { "M4A ", true },
        { "qt  ", true },
        { "a   ", true },
        { "    ", true },
        { "3gp4", true },
        { "a b ", false },
        { " abc", false },
        { "md-t", false },
        { "\xA9"
          "fmt",
            true },
        { "\xA9nam", false },
        { "\xA9"
          "FMT",
            false },
        { "mda\xE9", false },
        { "md\0t", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FType);
        // The check receives a bare pointer and reads four bytes, so it sees the zero inside
        // "md\0t", while the trace above shows only "md".
        EXPECT_EQ(QTParserNew::isValidAtomType(reinterpret_cast<const uint8_t*>(c.FType)), c.FValid);
    }
}

TEST(QTParserNewTest, UdtaChildWithInvalidTypeEndsOnlyThatContainer)
{
    // The type of the first child is invalid, which ends the walk of this 'udta' before its 'free'
    // is reached. In the second 'udta' the type is valid and both children are kept.
    const Bytes udta = atom("udta", atom("\xA9nam", Bytes(8, 'x')) + atom("free", {}));
    const Bytes fmt = atom("udta",
        atom("\xA9"
             "fmt",
            Bytes(8, 'x'))
            + atom("free", {}));
    const Bytes file = atom("ftyp", brands("isom", {})) + atom("moov", udta + fmt) + atom("mdat", {});
    const ParseResult result = parseBytes(file, Contiguous);
    ASSERT_EQ(result.FStatus, psComplete);
    const auto moov = QTParserNew::findFirstAtom(result.FTree, fourCC("moov"));
    // The damage stays local: 'moov' still has both containers. Children are ordered by position,
    // so begin() is the first 'udta' and rbegin() the second.
    ASSERT_EQ(moov->children().size(), 2u);
    EXPECT_TRUE(moov->children().begin()->second->children().empty());
    EXPECT_EQ(moov->children().rbegin()->second->children().size(), 2u);
}

TEST(QTParserNewTest, MovieHeaderTimesAndDuration)
{
    // Seconds from 1904, where QuickTime times start, to 1970. The cases add it to reach the 1904
    // scale, and the tree reports microseconds since 1970.
    constexpr uint64_t Epoch1970 = 2082844800;
    struct Case {
        const char* FWhat;
        Bytes FMvhd;
        uint64_t FCreation;
        float FDuration;
    };
    // The numbers are creation, modification, time scale and duration. 1500 / 600 gives 2.5
    // seconds, and a time scale of 0 gives 0 without a division. In version 1, 30 hours at 90000
    // units per second plus 45000 units make 108000.5 seconds, a count that needs more than 32
    // bits. A creation time that would overflow when multiplied by 1000000 is passed over for the
    // modification time, here 10 seconds.
    const Case cases[] = {
        { "version 0", mvhd0(Epoch1970 + 1614834367, 0, 600, 1500), 1614834367ull * 1000000, 2.5f },
        { "creation at 1970 falls back to modification", mvhd0(Epoch1970, Epoch1970 + 86400, 1000, 50),
            86400ull * 1000000, 0.05f },
        { "no times", mvhd0(0, 0, 0, 1000), 0, 0.0f },
        { "version 1", mvhd1(Epoch1970 + 4102444800ull, 0, 90000, 90000ull * 3600 * 30 + 45000),
            4102444800ull * 1000000, 108000.5f },
        { "version 1 time too large for microseconds", mvhd1(~0ull, Epoch1970 + 10, 1, 1), 10000000, 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Bytes file = atom("ftyp", brands("qt  ", {})) + atom("moov", c.FMvhd) + atom("mdat", {});
        const ParseResult result = parseBytes(file, Contiguous);
        ASSERT_EQ(result.FStatus, psComplete);
        EXPECT_EQ(result.FTree.FCreationTime, c.FCreation);
        EXPECT_FLOAT_EQ(result.FTree.FDuration, c.FDuration);
    }
}

// 'moov' is placed last, so no later atom supplies bytes that the 'mvhd' fields could be read
// from. The atoms themselves are well formed; it is reading the summary that fails.
TEST(QTParserNewTest, SummaryReadPastTheDataFailsTheParse)
{
    // An 'mvhd' whose fields lie beyond the end of the data.
    const Bytes file
        = atom("ftyp", brands("qt  ", {})) + atom("mdat", {}) + atom("moov", atom("mvhd", Bytes(2, 0)));
    TestViews::MemoryDataView view(file, 1, 65536);
    QTParserNew parser(view);
    parser.enableMode(QTParserNew::qmContiguous);
    EXPECT_TRUE(parser.isModeEnabled(QTParserNew::qmContiguous));
    EXPECT_FALSE(parser.isModeEnabled(QTParserNew::qmDetachedMdatBack));
    EXPECT_EQ(parser.parse(7), psFailed);
    // The atoms found before the failure are dropped as well.
    EXPECT_TRUE(parser.atomTree().empty());
}

// ---- Detached media data on movies built here ----

TEST(QTParserNewTest, PlausibleSampleStarts)
{
    struct Case {
        Bytes FBytes;
        bool FNotFirst;
        bool FPlausible;
    };
    // Read as a big-endian number, the first four bytes pass at 0x000FFFFF and are refused at
    // 0x00100000. FF D8 FF DB passes for a later sample although its number is far larger. Zero is
    // accepted for the first sample but refused for a later one.
    const Case cases[] = {
        { { 0xFF, 0xD8, 0xFF, 0xDB, 1, 2, 3, 4 }, true, true },
        { { 0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0 }, false, false },
        { { 0, 0, 0, 0x20, 0x65, 1, 2, 3 }, true, true },
        { { 0, 15, 0xFF, 0xFF, 0, 0, 0, 0 }, true, true },
        { { 0, 16, 0, 0, 0, 0, 0, 0 }, false, false },
        { { 1, 0, 0, 0, 0, 0, 0, 0 }, false, false },
        { { 0, 0, 0, 0, 0, 0, 0, 0 }, false, true },
        { { 0, 0, 0, 0, 0, 0, 0, 0 }, true, false },
        { { 0xFF, 0xFF, 0, 0, 0, 0, 0, 0 }, false, false },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QTParserNew::isPlausibleSampleStart(cases[i].FBytes.data(), cases[i].FNotFirst),
            cases[i].FPlausible);
    }
}

TEST(QTParserNewTest, DetachedMediaDataBehindSkipsCandidatesWhoseSamplesDoNotFit)
{
    const Movie movie = makeMovie(20, 32);
    // The last argument is the index of the first sample that does not fit. With 0 none of the 20
    // fits, so the search has to go on past this 'mdat' to the real one.
    const Bytes bad = mdatWithSamples(20, 32, 0);
    const uint64_t badAt = movie.FHeader.size() + 4096;
    const uint64_t goodAt = badAt + bad.size() + (1 << 20);
    const Bytes window = movie.FHeader + junk(4096, 5) + bad + junk(1 << 20, 6) + movie.FMdat + junk(512, 7);
    // Checks the offsets computed above against the window as built, since the expected layout
    // rests on goodAt.
    ASSERT_EQ(window.size(), goodAt + movie.FMdat.size() + 512);

    const ParseResult result = parseBytes(window, Back);
    ASSERT_EQ(result.FStatus, psComplete);
    EXPECT_EQ(extents(result.FTree.FLayout),
        twoRanges(0, movie.FHeader.size(), goodAt, goodAt + movie.FMdat.size()));
    EXPECT_EQ(result.FType, ftM4V);
    EXPECT_EQ(parseBytes(window, Contiguous | Front).FStatus, psFailed);
}

TEST(QTParserNewTest, NinetyPercentOfTheSamplesMustFit)
{
    // 100 samples; the first one that does not fit is the 90th (index 89) or the 91st.
    for (const auto& [firstBad, accepted] : { std::pair { 89u, false }, std::pair { 90u, true } }) {
        SCOPED_TRACE(firstBad);
        const Movie movie = makeMovie(100, 16);
        const Bytes mdat = mdatWithSamples(100, 16, firstBad);
        const Bytes window = movie.FHeader + junk(8192, 8) + mdat;
        // With index 89, samples 0 to 88 fit, which is 89 of 100 and too few. With index 90
        // exactly 90 fit, and reaching the bound is enough.
        EXPECT_EQ(parseBytes(window, Back).FStatus, accepted ? psComplete : psFailed);
    }
}

TEST(QTParserNewTest, TooManySamplesAcceptTheFirstCandidate)
{
    Movie movie = makeMovie(1, 16, 10000001);
    // A body of 0xFF bytes does not look like samples. It is accepted all the same, because the
    // movie claims 10000001 samples and that many are not checked, so the first 'mdat' behind the
    // header is taken.
    const Bytes garbage = atom("mdat", Bytes(64, 0xFF));
    const Bytes window = movie.FHeader + junk(1000, 9) + garbage + junk(1000, 10);
    const ParseResult result = parseBytes(window, Back);
    ASSERT_EQ(result.FStatus, psComplete);
    const uint64_t at = movie.FHeader.size() + 1000;
    EXPECT_EQ(extents(result.FTree.FLayout), twoRanges(0, movie.FHeader.size(), at, at + garbage.size()));
}

TEST(QTParserNewTest, DamagedSampleTablesFailTheRecovery)
{
    struct Case {
        const char* FWhat;
        MovieOptions FOptions;
    };
    // The media data is not damaged in these cases, so a failure comes from the header alone.
    // FChunks = 30, for example, sets more chunks than the 20 samples can fill.
    const Case cases[] = {
        { "first sample-to-chunk entry not at chunk 1", { .FFirstChunk = 2 } },
        { "first chunk 0", { .FFirstChunk = 0 } },
        { "sample sizes beyond their atom", { .FListedSizes = true, .FStszCountExtra = 1000 } },
        { "chunk offsets beyond their atom", { .FChunkCountExtra = 1000000 } },
        { "more chunks than samples", { .FChunks = 30 } },
        { "no video track", { .FVideo = false } },
        { "64-bit chunk offsets beyond their atom", { .FChunkCountExtra = 5, .FCo64 = true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Movie movie = makeMovie(20, 32, 0, c.FOptions);
        const Bytes window = movie.FHeader + junk(4096, 11) + movie.FMdat;
        EXPECT_EQ(parseBytes(window, Back).FStatus, psFailed);
    }
    // The same tables intact, in all their forms, are recovered.
    const MovieOptions intact[] = { {}, { .FListedSizes = true }, { .FCo64 = true }, { .FChunks = 4 } };
    // The counterpart to the damaged cases: without it they would also pass if the recovery
    // refused every movie built here.
    for (const MovieOptions& options : intact) {
        const Movie movie = makeMovie(20, 32, 0, options);
        const Bytes window = movie.FHeader + junk(4096, 12) + movie.FMdat;
        EXPECT_EQ(parseBytes(window, Back).FStatus, psComplete);
    }
}

TEST(QTParserNewTest, HeaderOfDetachedFrontIsSearchedOnlyWithin128MiB)
{
    const Movie movie = makeMovie(20, 32);
    // Both distances stay 1 MiB away from the limit, so the small media data in front of the gap
    // cannot decide on which side of it the header falls.
    for (const auto& [distance, found] :
        { std::pair { uint64_t(127) << 20, true }, std::pair { uint64_t(129) << 20, false } }) {
        SCOPED_TRACE(distance);
        SparseDataView view(movie.FMdat.size() + distance + movie.FHeader.size() + 4096);
        view.place(0, movie.FMdat);
        const uint64_t headerAt = movie.FMdat.size() + distance;
        view.place(headerAt, movie.FHeader);
        QTParserNew parser(view);
        parser.setModes(AllModes);
        ASSERT_EQ(parser.parse(6), found ? psComplete : psFailed);
        if (found) {
            EXPECT_EQ(extents(parser.layout()),
                twoRanges(headerAt, headerAt + movie.FHeader.size(), 0, movie.FMdat.size()));
        }
    }
}

TEST(QTParserNewTest, FrontRecoveryRefusesAHeaderThatIsFollowedByMediaDataOfItsOwn)
{
    // The header found after the media data belongs to a complete file of its own.
    const Movie movie = makeMovie(20, 32);
    const Bytes window = movie.FMdat + junk(4096, 13) + movie.FHeader + atom("mdat", Bytes(64, 0));
    const ParseResult result = parseBytes(window, Front);
    // The parse completes: the header is joined with the media data at position 0, and the 64-byte
    // 'mdat' right behind the header stays out of the layout.
    ASSERT_EQ(result.FStatus, psComplete);
    const uint64_t headerAt = movie.FMdat.size() + 4096;
    // The walk stops before the second media data; the header is still this file's.
    EXPECT_EQ(extents(result.FTree.FLayout),
        twoRanges(headerAt, headerAt + movie.FHeader.size(), 0, movie.FMdat.size()));
}
