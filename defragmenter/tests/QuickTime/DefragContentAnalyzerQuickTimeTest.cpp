// QuickTime reassembly over images: files made by ffmpeg, whole and split by foreign blocks in
// the layouts each assembly mode is for; the layout read back must be the file itself.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/DefragContentAnalyzerQuickTime.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomInformation.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomTypes.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/LogicalFile.h"
#include "defragmenter/tests/QuickTime/BytesView.h"
#include "defragmenter/tests/QuickTime/QuickTimeSamples.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/ExtentSet.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

using namespace ContentRecognition;
using namespace ContentRecognition::QuickTime;
using namespace TestSupport;

namespace {

constexpr uint64_t MaxFileSize = 0x2000000000;

std::vector<uint8_t> readBack(BytesView& image, const FileLayout& layout, uint64_t base)
{
    Utils::ExtentSet extents;
    layout.toExtents(base, extents);
    std::vector<uint8_t> out;
    for (const Utils::Extent& extent : extents) {
        const uint8_t* bytes = image.data(extent.begin(), uint32_t(extent.length()));
        if (!bytes)
            return {};
        out.insert(out.end(), bytes, bytes + extent.length());
    }
    return out;
}

struct WholeCase {
    const char* name;
    const char* file;
    FileInf::EFileType type;
};

const WholeCase WholeCases[] = {
    { "MoovLast", "qt_h264_aac_moovlast.mp4", FileInf::ftMP4 },
    { "FastStart", "qt_h264_aac_faststart.mp4", FileInf::ftMP4 },
    { "MotionJpeg", "qt_mjpeg.mov", FileInf::ftMOV },
    { "ThirdGeneration", "qt_h264_aac.3gp", FileInf::ft3GP },
    { "AccessUnitDelimiters", "qt_h264_aud.mp4", FileInf::ftMP4 },
    { "TimecodeFirst", "qt_timecode_first.mov", FileInf::ftMOV },
    { "FfmpegDefaults", "qt_ffmpeg_faststart.mp4", FileInf::ftMP4 },
};

void PrintTo(const WholeCase& c, std::ostream* out) { *out << c.name; }

class WholeFileTest : public testing::TestWithParam<WholeCase> { };

} // namespace

TEST_P(WholeFileTest, ContiguousFileIsExactAndTyped)
{
    const WholeCase& c = GetParam();
    const std::vector<uint8_t> file = readSample(c.file);
    ASSERT_FALSE(file.empty());
    ImageBuilder builder;
    builder.foreign(0x100000).piece(file, 0, file.size()).foreign(0x8000);
    BytesView image(builder.image());
    DefragContentAnalyzerQuickTime analyzer(image, 0x100000, MaxFileSize);
    ASSERT_EQ(analyzer.assembleFile(), arExact);
    EXPECT_EQ(analyzer.fileType(), c.type);
    EXPECT_EQ(readBack(image, analyzer.layout(), 0x100000), file);
}

INSTANTIATE_TEST_SUITE_P(Samples, WholeFileTest, testing::ValuesIn(WholeCases),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct TopAtom {
    std::string type;
    size_t begin = 0;
    size_t end = 0;
};

std::vector<TopAtom> topLevelAtoms(const std::vector<uint8_t>& file)
{
    std::vector<TopAtom> atoms;
    for (size_t p = 0; p + 8 <= file.size();) {
        const uint64_t size = Utils::readBigEndian32(file.data() + p);
        atoms.push_back({ std::string(file.begin() + p + 4, file.begin() + p + 8), p, p + size });
        p += size;
    }
    return atoms;
}

TopAtom atomOf(const std::vector<TopAtom>& atoms, const std::string& type)
{
    for (const TopAtom& atom : atoms)
        if (atom.type == type)
            return atom;
    return {};
}

size_t nextBlock(size_t offset) { return (offset / 16384 + 1) * 16384; }

bool contains(const std::vector<std::string>& messages, const std::string& text)
{
    for (const std::string& message : messages)
        if (message.find(text) != std::string::npos)
            return true;
    return false;
}

constexpr uint64_t Base = 0x100000;

struct ModeOutcome {
    EAssembleResult result;
    std::vector<uint8_t> readBack;
    std::vector<std::string> messages;
};

ModeOutcome assemble(ImageBuilder& builder)
{
    LogTest::LogCapture capture;
    BytesView image(builder.image());
    DefragContentAnalyzerQuickTime analyzer(image, Base, MaxFileSize);
    ModeOutcome outcome;
    outcome.result = analyzer.assembleFile();
    outcome.readBack = readBack(image, analyzer.layout(), Base);
    outcome.messages = capture.messages();
    return outcome;
}

} // namespace

// ftyp, moov, then an mdat split at two 16 KiB boundaries by foreign blocks of 32 and 16 KiB;
// also as ffmpeg writes by default (x264's SEI in the first frame, fill elements in the AAC).
TEST(AssemblyModeTest, MoovThenSplitMdat)
{
    for (const char* name : { "qt_h264_aac_faststart.mp4", "qt_ffmpeg_faststart.mp4" }) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = readSample(name);
        const TopAtom mdat = atomOf(topLevelAtoms(file), "mdat");
        const size_t first = nextBlock(mdat.begin + 16384);
        const size_t second = first + 32768;
        ASSERT_LT(second, file.size());
        ImageBuilder builder;
        builder.foreign(Base).piece(file, 0, first).foreign(32768).piece(file, first, second).foreign(16384);
        builder.piece(file, second, file.size()).foreign(32768);
        const ModeOutcome outcome = assemble(builder);
        EXPECT_EQ(outcome.result, arExact);
        EXPECT_TRUE(outcome.readBack == file);
        EXPECT_TRUE(contains(outcome.messages, "Gap calculation exact. "));
    }
}

// ftyp and a moov-last file's mdat split by a foreign block, the moov right after the mdat.
TEST(AssemblyModeTest, MoovAfterSplitMdat)
{
    const std::vector<uint8_t> file = readSample("qt_h264_aac_moovlast.mp4");
    const TopAtom mdat = atomOf(topLevelAtoms(file), "mdat");
    const size_t split = nextBlock(mdat.begin + 20000);
    ImageBuilder builder;
    builder.foreign(Base).piece(file, 0, split).foreign(49152).piece(file, split, file.size()).foreign(32768);
    const ModeOutcome outcome = assemble(builder);
    EXPECT_EQ(outcome.result, arExact);
    EXPECT_TRUE(outcome.readBack == file);
}

// ftyp and moov, foreign data, then the whole mdat further on.
TEST(AssemblyModeTest, MoovInFrontOfDistantMdat)
{
    const std::vector<uint8_t> file = readSample("qt_h264_aac_faststart.mp4");
    const TopAtom mdat = atomOf(topLevelAtoms(file), "mdat");
    ImageBuilder builder;
    builder.foreign(Base).piece(file, 0, mdat.begin).foreign(20000).piece(file, mdat.begin, file.size()).foreign(32768);
    const ModeOutcome outcome = assemble(builder);
    EXPECT_EQ(outcome.result, arExact);
    EXPECT_TRUE(outcome.readBack == file);
}

// The header position holds the mdat (split once); ftyp and moov follow at a 4096-aligned place.
TEST(AssemblyModeTest, ReverseOrder)
{
    const std::vector<uint8_t> file = readSample("qt_h264_aac_faststart.mp4");
    const TopAtom mdat = atomOf(topLevelAtoms(file), "mdat");
    const size_t split = mdat.begin + 32768;
    ImageBuilder builder;
    builder.foreign(Base).piece(file, mdat.begin, split).foreign(16384).piece(file, split, file.size());
    builder.alignTo(4096).piece(file, 0, mdat.begin).foreign(32768);
    const ModeOutcome outcome = assemble(builder);
    EXPECT_EQ(outcome.result, arExact);
    EXPECT_TRUE(outcome.readBack == file);
}

// A head that is a lone mdat (followed by a free atom) and no moov: there is no mdat position to
// continue from, so the attempt fails without reading at an unknown position.
TEST(AssemblyModeTest, LoneMdatHeadFails)
{
    const std::vector<uint8_t> file = readSample("qt_h264_aac_faststart.mp4");
    const TopAtom mdat = atomOf(topLevelAtoms(file), "mdat");
    ImageBuilder builder;
    builder.foreign(Base).piece(file, mdat.begin, file.size());
    builder.image().insert(builder.image().end(), { 0, 0, 0, 8, 'f', 'r', 'e', 'e' });
    builder.foreign(4096).alignTo(4096).piece(file, 0, mdat.begin).foreign(32768);
    const ModeOutcome outcome = assemble(builder);
    EXPECT_EQ(outcome.result, arFailed);
    EXPECT_TRUE(contains(outcome.messages, "FIXME: "));
    EXPECT_TRUE(contains(outcome.messages, "Assembly end, failure: "));
    EXPECT_FALSE(contains(outcome.messages, "Assembly end, exception: "));
}

TEST(AssemblyModeTest, NoMoovAndNoMdatCannotBeHandled)
{
    ImageBuilder builder;
    builder.foreign(Base);
    builder.image().insert(builder.image().end(), { 0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0 });
    builder.foreign(32768);
    const ModeOutcome outcome = assemble(builder);
    EXPECT_EQ(outcome.result, arFailed);
    EXPECT_TRUE(contains(outcome.messages, "Can't handle "));
}

// A file that ends the source, or ends less than a 16-byte header before its end: the atom list
// ends there, and the file is assembled.
TEST(AssemblyModeTest, FileEndingTheSourceIsAssembled)
{
    for (const char* name : { "qt_h264_aac_moovlast.mp4", "qt_h264_aac_faststart.mp4", "qt_ffmpeg_faststart.mp4" }) {
        for (const size_t tail : { 0, 1, 7, 8, 15 }) {
            SCOPED_TRACE(std::string(name) + " with " + std::to_string(tail) + " bytes after it");
            const std::vector<uint8_t> file = readSample(name);
            ImageBuilder builder;
            builder.foreign(Base).piece(file, 0, file.size());
            if (tail != 0)
                builder.foreign(tail);
            const ModeOutcome outcome = assemble(builder);
            EXPECT_EQ(outcome.result, arExact);
            EXPECT_TRUE(outcome.readBack == file);
            EXPECT_FALSE(contains(outcome.messages, "Assembly end, exception: "));
        }
    }
}

namespace {

/// A view whose bytes in one range cannot be read, as on a failing medium.
class UnreadableRangeView : public BytesView {
public:
    UnreadableRangeView(std::vector<uint8_t> bytes, uint64_t begin, uint64_t end)
        : BytesView(std::move(bytes))
        , FBegin(begin)
        , FEnd(end)
    {
    }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        if (offset < FEnd && offset + length > FBegin)
            return nullptr;
        return BytesView::data(offset, length);
    }

private:
    uint64_t FBegin;
    uint64_t FEnd;
};

} // namespace

TEST(AssemblyModeTest, UnreadableHeaderIsAnException)
{
    // Most of the moov of a contiguous file lies on bytes the medium cannot give.
    const std::vector<uint8_t> file = readSample("qt_h264_aac_moovlast.mp4");
    const TopAtom moov = atomOf(topLevelAtoms(file), "moov");
    ImageBuilder builder;
    builder.foreign(Base).piece(file, 0, file.size()).foreign(32768);
    LogTest::LogCapture capture;
    UnreadableRangeView image(builder.image(), Base + moov.begin + 200, Base + moov.end);
    DefragContentAnalyzerQuickTime analyzer(image, Base, MaxFileSize);
    EXPECT_EQ(analyzer.assembleFile(), arFailed);
    EXPECT_TRUE(contains(capture.messages(), "Assembly end, exception: "));
}
