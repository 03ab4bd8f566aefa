// Frame checks, the order of gap-length candidates, and the sample analyzer's verdicts.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/SampleAnalyzer.h"
#include "defragmenter/src/Defragmenter/FileLayoutSection.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AudioFrameParserMp4a.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/GapLengthCandidates.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/VideoFrameParserAvc1.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/VideoFrameParserJpeg.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomInformation.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/LogicalFile.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/SampleCollection.h"
#include "defragmenter/tests/QuickTime/BytesView.h"
#include "defragmenter/tests/QuickTime/TrakBuilder.h"

#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

using namespace ContentRecognition;
using namespace ContentRecognition::QuickTime;
using namespace TestSupport;

namespace {

FrameInfo frameAt(uint64_t offset, uint32_t size)
{
    FrameInfo frame;
    frame.OffsetInSource = offset;
    frame.Size = size;
    return frame;
}

// Builds a NAL unit behind its 4-byte length. The length counts the header byte but not itself, so
// nal(60, 0x65) gives 64 bytes. For length 0 the header byte is still written, which gives 5
// bytes.
std::vector<uint8_t> nal(uint32_t length, uint8_t header)
{
    std::vector<uint8_t> out;
    putBE32(out, length);
    out.push_back(header);
    out.resize(out.size() + (length > 0 ? length - 1 : 0), 0x5A);
    return out;
}

// The size handed to the parser is kept apart from the frame's bytes, so a case can claim less
// than it holds: "LengthPastTheFrame" has 74 bytes but a size of 64.
struct AvcCase {
    const char* name;
    std::vector<uint8_t> before; // bytes in front of the frame
    std::vector<uint8_t> frame;
    uint32_t size;
    bool accepted;
    uint32_t score;
};

// A 16-byte record that starts with "GP" and carries the frame size at byte 4. The cases put it
// directly in front of a frame that begins with an access unit delimiter.
std::vector<uint8_t> goProRecord(uint32_t size)
{
    std::vector<uint8_t> out { 'G', 'P', 0, 1 };
    putBE32(out, size);
    out.resize(16, 0);
    return out;
}

} // namespace

TEST(FrameParserTest, Avc1Frames)
{
    // A delimiter unit of 2 bytes (type 9), then 0x11 bytes. Read as a length, these would run far
    // past the frame, yet the frame is to be accepted: behind a delimiter the parser does not
    // insist on a chain of units that fits.
    std::vector<uint8_t> aud { 0, 0, 0, 2, 9, 0xF0 };
    aud.resize(40, 0x11);
    std::vector<uint8_t> wrapping;
    putBE32(wrapping, 0xFFFFFFFC);
    wrapping.push_back(0x65);
    wrapping.resize(64, 0);
    // The low five bits of a unit's header are its type, the two above them the reference idc, and
    // the top bit must be 0. So 0x65 is an IDR slice with idc 3, and 0x26 is an SEI unit with idc
    // 1, which H.264 forbids. A frame accepted by the unit walk scores 4 per unit: three units
    // give 12. A delimiter frame scores 5, or 11 when the record in front names its size; a record
    // with another size refuses the frame.
    const AvcCase cases[] = {
        { "OneIdrSlice", {}, nal(60, 0x65), 64, true, 4 },
        { "TwoSlices", {}, concat({ nal(20, 0x65), nal(32, 0x41) }), 60, true, 8 },
        // x264's settings in an SEI unit, parameter sets repeated in front of a key frame, an end
        // of sequence and filler after the slices: all as H.264 orders them
        { "SeiFirst", {}, concat({ nal(8, 0x06), nal(48, 0x65) }), 64, true, 8 },
        { "ParameterSetsFirst", {}, concat({ nal(8, 0x67), nal(4, 0x68), nal(36, 0x65) }), 60, true, 12 },
        { "EndAndFillerAfter", {}, concat({ nal(40, 0x41), nal(1, 0x0A), nal(6, 0x0C) }), 59, true, 12 },
        { "SeiAfterTheSlice", {}, concat({ nal(48, 0x65), nal(8, 0x06) }), 64, false, 0 },
        { "SeiWithReferenceIdc", {}, concat({ nal(8, 0x26), nal(48, 0x65) }), 64, false, 0 },
        { "ParameterSetWithoutReferenceIdc", {}, concat({ nal(8, 0x07), nal(48, 0x65) }), 64, false, 0 },
        { "ForbiddenBitInSei", {}, concat({ nal(8, 0x86), nal(48, 0x65) }), 64, false, 0 },
        { "NoSlice", {}, concat({ nal(8, 0x06), nal(8, 0x67) }), 24, false, 0 },
        { "FillerBeforeTheSlice", {}, concat({ nal(8, 0x0C), nal(48, 0x65) }), 64, false, 0 },
        { "PartitionOrUnspecified", {}, concat({ nal(8, 0x02), nal(48, 0x65) }), 64, false, 0 },
        { "LengthPastTheFrame", {}, nal(70, 0x65), 64, false, 0 },
        // The length plus 4 wraps to 0 in 32 bits; the walk must not stand still.
        { "LengthWrapsIn32Bits", {}, wrapping, 64, false, 0 },
        { "ZeroLengthFieldsCreep", {}, std::vector<uint8_t>(64, 0), 64, false, 0 },
        { "TooShort", {}, nal(0, 0x65), 4, false, 0 },
        { "DelimiterWithoutRecord", std::vector<uint8_t>(16, 0), aud, 40, true, 5 },
        { "DelimiterWithMatchingRecord", goProRecord(40), aud, 40, true, 11 },
        { "DelimiterWithOtherSize", goProRecord(41), aud, 40, false, 0 },
    };
    for (const AvcCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame starts right after the bytes in front of it, so its offset is their count: 16
        // for the cases with a record, 0 for those with none.
        BytesView view(concat({ c.before, c.frame }));
        VideoFrameParserAvc1 parser(&view);
        uint32_t score = 0;
        EXPECT_EQ(parser.examineFrame(frameAt(c.before.size(), c.size), &score), c.accepted);
        // The score is compared for accepted frames alone; what a refusal leaves in it is not part
        // of the test.
        if (c.accepted) {
            EXPECT_EQ(score, c.score);
        }
    }
}

TEST(FrameParserTest, AvcDelimiterAtTheSourceStartHasNoRecord)
{
    std::vector<uint8_t> aud { 0, 0, 0, 2, 9, 0xF0 };
    aud.resize(40, 0x11);
    // Nothing lies in front of the frame. A 16-byte record would start at 0 - 16, which wraps to a
    // huge value in unsigned arithmetic, so the parser has to treat this as "no record" and keep
    // the plain score of 5.
    BytesView view(aud);
    VideoFrameParserAvc1 parser(&view);
    uint32_t score = 0;
    EXPECT_TRUE(parser.examineFrame(frameAt(0, 40), &score)); // the record would lie below 0
    EXPECT_EQ(score, 5u);
}

TEST(FrameParserTest, JpegFrames)
{
    std::vector<uint8_t> picture { 0xFF, 0xD8, 0xFF, 0xE0 };
    picture.resize(32, 0);
    BytesView view(picture);
    VideoFrameParserJpeg parser(&view);
    uint32_t score = 0;
    EXPECT_TRUE(parser.examineFrame(frameAt(0, 32), &score));
    EXPECT_EQ(score, 3u);
    // The start bytes are right here, but 15 bytes are too few for a picture; the synthetic files
    // further down use frames of 16.
    EXPECT_FALSE(parser.examineFrame(frameAt(0, 15), &score));
    // Long enough at 16 bytes, but from offset 1 the bytes read D8 FF E0 instead of FF D8 FF, so
    // the signature decides.
    EXPECT_FALSE(parser.examineFrame(frameAt(1, 16), &score));
}

namespace {

// The AAC parser with the channel count of its description set directly.
class Mp4aWithChannels : public AudioFrameParserMp4a {
public:
    Mp4aWithChannels(Utils::DataView* source, uint32_t channels)
        : AudioFrameParserMp4a(source)
    {
        // Deriving from the parser gives access to its description, so the channel count can be
        // chosen without building a trak.
        FDescription.ChannelCount = channels;
    }
};

} // namespace

// An AAC frame opens with a 3-bit element type and, for channel elements, a 4-bit instance tag.
// 0x20 is 001 0000 0: a channel pair with tag 0 and no common window. 0x02 is 000 0001 0: a single
// channel with tag 1, which is refused for a first element. The reserved bit follows the 8-bit
// gain in a single channel (bit 15, so the second byte is 0x01), but comes right after the common
// window flag in a pair (bit 8, so 0x80).
TEST(FrameParserTest, Mp4aFrames)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        uint32_t channels;
        bool accepted;
    };
    // ffmpeg's first frame: a fill element of 15 bytes (count 15, escape 1) with the encoder's
    // name, then a single channel element
    std::vector<uint8_t> ffmpeg { 0xDE, 0x02, 0x00, 0x4C, 0x61, 0x76, 0x63, 0x35, 0x39, 0x2E, 0x33, 0x37, 0x2E, 0x31,
        0x30, 0x30, 0x00, 0x02, 0x3C, 0xA9, 0x5B, 0x29, 0x4C, 0x52 };
    // a data stream element (tag 0, byte-aligned, 2 bytes), then a channel pair
    const std::vector<uint8_t> dataStream { 0x81, 0x02, 0xAA, 0xBB, 0x20, 0x00, 0x00 };
    // 0xC8 is 110 0100 0, a fill element with count 4. Its 7 header bits and 32 bits of fill need
    // 39 bits where the frame has 32.
    std::vector<uint8_t> fillPastTheFrame { 0xC8, 0x00, 0x00, 0x00 }; // fill of 4 bytes in a frame of 4
    const Case cases[] = {
        { "ChannelPairInMono", { 0x20, 0, 0, 0 }, 1, false },
        { "ChannelPair", { 0x20, 0, 0, 0 }, 2, true },
        { "ChannelPairCommonWindow", { 0x21, 0x00, 0, 0 }, 2, true },
        { "SingleChannel", { 0x00, 0, 0, 0 }, 1, true },
        { "SingleChannelOfSix", { 0x00, 0, 0, 0 }, 6, true },
        { "InstanceTag1", { 0x02, 0, 0, 0 }, 2, false },
        { "CouplingElement", { 0x40, 0, 0, 0 }, 2, false },
        { "ReservedBitSet", { 0x00, 0x01, 0, 0 }, 1, false },
        { "ReservedBitSetCommonWindow", { 0x21, 0x80, 0, 0 }, 2, false },
        { "FfmpegFillFirst", ffmpeg, 1, true },
        { "DataStreamFirst", dataStream, 2, true },
        { "FillPastTheFrame", fillPastTheFrame, 2, false },
        { "FillThenEnd", { 0xC1, 0xC0, 0, 0 }, 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.frame;
        // The zeros behind the frame would read as a single channel element with tag 0. A parser
        // that ran on past "FillPastTheFrame" would find one there, so the refusal shows that it
        // respects the frame's size.
        bytes.resize(bytes.size() + 32, 0); // what follows the frame is not read
        BytesView view(bytes);
        Mp4aWithChannels parser(&view, c.channels);
        // No score is asked for here: the parser has to cope with a null pointer.
        EXPECT_EQ(parser.examineFrame(frameAt(0, uint32_t(c.frame.size())), nullptr), c.accepted);
    }
    // Twelve zero bytes hold valid mono frames wherever 4 bytes fit. 8 + 4 = 12 just reaches the
    // end, 10 + 4 = 14 goes past it, and 3 bytes are too few for a frame.
    std::vector<uint8_t> bytes(12, 0);
    BytesView view(bytes);
    Mp4aWithChannels parser(&view, 1);
    EXPECT_TRUE(parser.examineFrame(frameAt(8, 4), nullptr)); // a frame that ends the source
    EXPECT_FALSE(parser.examineFrame(frameAt(10, 4), nullptr)); // its bytes are not all there
    EXPECT_FALSE(parser.examineFrame(frameAt(0, 3), nullptr));
}

TEST(GapLengthCandidatesTest, AlternatesWindowsAroundTheLastGap)
{
    // Windows of 3 lengths around a last gap of 5, up to 20. The order is 5 to 7, then 2 to 4
    // below, 8 to 10 above, and 1, which is what remains below because 0 is no gap. After that it
    // goes on upwards to 20. Within a window the lengths rise.
    GapLengthCandidates candidates(1, 3, 5, 20);
    std::vector<uint64_t> order;
    uint64_t value = 0;
    while (candidates.next(value))
        order.push_back(value);
    const std::vector<uint64_t> expected { 5, 6, 7, 2, 3, 4, 8, 9, 10, 1, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 };
    EXPECT_EQ(order, expected);
}

TEST(GapLengthCandidatesTest, BlockSteppedAndBounded)
{
    // Drains the generator into a list. The cap on the count turns a generator that never ends
    // into a failed comparison instead of a hanging test.
    const auto collect = [](const FileLayoutSection& section, uint64_t available) {
        GapLengthCandidates candidates(section, available);
        std::vector<uint64_t> order;
        uint64_t value = 0;
        while (candidates.next(value) && order.size() < 10000000)
            order.push_back(value);
        return order;
    };
    // The section has no gap yet that could guide the search, so the candidates start at one block
    // of 16384 and rise by blocks.
    const FileLayoutSection section = FileLayoutSection::openEndedWithLength(0, 0, 100);
    const auto first = collect(section, 5 * 16384);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 16384u);
    EXPECT_EQ(first, (std::vector<uint64_t> { 16384, 32768, 49152, 65536, 81920 }));
    // Less than one block is left, so the remainder itself is the single candidate.
    EXPECT_EQ(collect(section, 1000), (std::vector<uint64_t> { 1000 }));
    EXPECT_TRUE(collect(section, 0).empty());
    // A 1 GiB remainder: every block once, nothing per candidate kept by the generator.
    const auto large = collect(section, uint64_t(1) << 30);
    // 2^30 / 2^14 = 65536 candidates. The count alone would not notice a block offered twice in
    // place of another, hence the search for duplicates below.
    EXPECT_EQ(large.size(), (uint64_t(1) << 30) / 16384);
    // Sorting a copy brings equal lengths next to each other, which is where adjacent_find looks.
    std::vector<uint64_t> sorted = large;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

namespace {

// A moov with the given traks, then at DataStart the frames of the last one: JPEG frames of
// 16 bytes, valid where `valid` says so.
constexpr uint64_t DataStart = 0x10000;

// The atoms are built on a raw pointer to the view, so the two have to stay together. The
// unique_ptr keeps the view's address when the struct is moved, and as the first member the view
// is destroyed after the file pointer.
struct SyntheticFile {
    std::unique_ptr<BytesView> view;
    std::shared_ptr<LogicalFile> file;
};

// Builds the moov in front and the frames at DataStart, parses the moov and hangs it into a
// logical file. The leading traks come first, so the video track gets the last index. The format
// can be changed to one without a parser while the frames stay the same.
SyntheticFile jpegFile(const std::vector<bool>& valid, std::vector<TrakSpec> leading = {}, const std::string& format = "jpeg")
{
    TrakSpec spec;
    spec.entries = { videoEntry(format, "") };
    // One chunk, starting at DataStart, holds all the samples. With the fixed size of 16, sample n
    // lies at DataStart + 16 * n, which is where the frames are written below.
    spec.stsc = { { 1, uint32_t(valid.size()), 1 } };
    spec.fixedSize = 16;
    spec.sampleCount = uint32_t(valid.size());
    spec.chunkOffsets = { DataStart };
    std::vector<uint8_t> traks;
    for (const TrakSpec& other : leading) {
        const auto bytes = trakAtom(other);
        traks.insert(traks.end(), bytes.begin(), bytes.end());
    }
    const auto last = trakAtom(spec);
    traks.insert(traks.end(), last.begin(), last.end());
    std::vector<uint8_t> bytes = atom("moov", traks);
    // Zeros fill the space up to DataStart. The moov has to be shorter than these 64 KiB, or the
    // resize would cut it off.
    bytes.resize(DataStart, 0);
    for (bool ok : valid) {
        std::vector<uint8_t> frame(16, 0);
        // A valid frame needs no more than the start bytes FF D8 FF; an invalid one stays all
        // zero.
        if (ok) {
            frame[0] = 0xFF;
            frame[1] = 0xD8;
            frame[2] = 0xFF;
        }
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    bytes.resize(bytes.size() + 16, 0);
    SyntheticFile result;
    result.view = std::make_unique<BytesView>(bytes);
    // The parent position 0 matters: an atom made without one would be refused by insertChildAtom.
    auto moov = std::make_shared<AtomInformation>(result.view.get(), 0, 0);
    EXPECT_TRUE(moov->parseChildren());
    result.file = std::make_shared<LogicalFile>(result.view.get());
    result.file->insertChildAtom(moov);
    return result;
}

std::vector<bool> framesWith(size_t accepted, size_t rejected)
{
    std::vector<bool> frames(accepted, true);
    frames.insert(frames.end(), rejected, false);
    return frames;
}

} // namespace

TEST(SampleAnalyzerTest, ValidationStopsOnlyWhenFailuresOutweighTenPercent)
{
    // 101 rejections after 1,010 accepted frames: not above 101.0, the walk goes on and counts the
    // accepted frame behind them; after 1,009 it stops before that frame.
    for (const auto& [accepted, stops] : std::vector<std::pair<size_t, bool>> { { 1010, false }, { 1009, true } }) {
        std::vector<bool> frames = framesWith(accepted, 101);
        frames.push_back(true);
        SyntheticFile synthetic = jpegFile(frames);
        // The capture has to exist before the validation runs, because the early stop is
        // recognised by its log message.
        LogTest::LogCapture capture;
        SampleAnalyzer analyzer(synthetic.view.get(), synthetic.file, true);
        ASSERT_TRUE(analyzer.isInitialized());
        uint32_t initial = 0;
        // Both cases give the same verdict and the same kind of initial count, so neither tells
        // whether the walk stopped early. The message searched for below does.
        EXPECT_EQ(analyzer.validateSamples(0, 0, &initial), SamplesIncorrect);
        EXPECT_EQ(initial, accepted);
        bool stopped = false;
        for (const std::string& message : capture.messages())
            stopped = stopped || message.starts_with("Too many frame validation fails. ");
        // The accepted count is printed on failure to tell which of the two cases went wrong.
        EXPECT_EQ(stopped, stops) << accepted;
    }
}

TEST(SampleAnalyzerTest, Verdicts)
{
    {
        SyntheticFile synthetic = jpegFile(framesWith(0, 20));
        SampleAnalyzer analyzer(synthetic.view.get(), synthetic.file, false);
        EXPECT_EQ(analyzer.validateSamples(0, 0, nullptr), UnableToEvaluate); // nothing accepted
    }
    {
        // Three valid frames, one invalid, five valid: eight are good in total, but the initial
        // count ends at the first bad one.
        std::vector<bool> frames = framesWith(3, 1);
        frames.insert(frames.end(), 5, true);
        SyntheticFile synthetic = jpegFile(frames);
        SampleAnalyzer analyzer(synthetic.view.get(), synthetic.file, false);
        uint32_t initial = 0;
        EXPECT_EQ(analyzer.validateSamples(0, 0, &initial), SamplesIncorrect);
        EXPECT_EQ(initial, 3u); // frames after the first rejection do not count
    }
    {
        // The frames are the same valid ones as elsewhere, so the format of the sample description
        // is the sole reason for the refusal. Without a parser the analyzer must still answer
        // calls: the verdict stays open and the section is not defragmented.
        SyntheticFile synthetic = jpegFile(framesWith(8, 0), {}, "rle ");
        SampleAnalyzer analyzer(synthetic.view.get(), synthetic.file, false);
        EXPECT_FALSE(analyzer.isInitialized()); // no supported format
        EXPECT_EQ(analyzer.validateSamples(0, 0, nullptr), UnableToEvaluate);
        FileLayoutSection section = FileLayoutSection::openEndedWithLength(DataStart, DataStart, 128);
        EXPECT_FALSE(analyzer.defragmentMdat(section));
    }
}

// A timecode track of fixed 4-byte samples in front of the video track is left out of the
// collection but keeps its number, so the video parser examines the video samples.
TEST(SampleAnalyzerTest, SkippedLeadingTrackKeepsTheNumbering)
{
    // One 4-byte sample at 0xFFC0, 64 bytes in front of the video data, so the two tracks share no
    // bytes. The "gmhd" media header and the missing sample entries set it apart from a video
    // track.
    TrakSpec timecode;
    timecode.mediaHeader = "gmhd";
    timecode.entries.clear();
    timecode.fixedSize = 4;
    timecode.sampleCount = 1;
    timecode.chunkOffsets = { DataStart - 64 };
    SyntheticFile synthetic = jpegFile(framesWith(12, 0), { timecode });
    SampleAnalyzer analyzer(synthetic.view.get(), synthetic.file, false);
    ASSERT_TRUE(analyzer.isInitialized());
    // The skipped track still takes index 0 here. If it were dropped from the list, the video
    // samples would carry index 0 and the expectation below would fail.
    ASSERT_EQ(synthetic.file->tracks().size(), 2u);
    for (const auto& [position, sample] : synthetic.file->samples()->sampleMap())
        EXPECT_EQ(sample.TrackIndex, 1u);
    // The 12 video frames are selected; with the timecode sample there would be 13.
    EXPECT_EQ(synthetic.file->samples()->selectedSampleMap().size(), 12u);
    EXPECT_EQ(analyzer.validateSamples(0, 0, nullptr), SamplesOk);
}

TEST(SampleAnalyzerTest, SpareRoomAfterTheFramesBecomesAFinalGap)
{
    SyntheticFile synthetic = jpegFile(framesWith(8, 0));
    SampleAnalyzer analyzer(synthetic.view.get(), synthetic.file, false);
    ASSERT_TRUE(analyzer.isInitialized());
    // The frames lie whole at DataStart, but the section runs 16 KiB further.
    FileLayoutSection section = FileLayoutSection::withGaps(DataStart, DataStart + 128 + 16384, DataStart, 128);
    ASSERT_TRUE(analyzer.defragmentMdat(section));
    ASSERT_EQ(section.gaps().size(), 1u);
    EXPECT_EQ(section.gaps()[0].FLength, 16384u);
    // The earliest place the gap may begin is the start of the eighth and last frame, 7 * 16 = 112
    // bytes in, and not the end of the data at 128.
    EXPECT_EQ(section.gaps()[0].FOffsetPossibilityBegin, DataStart + 112);
}

TEST(SampleAnalyzerTest, SectionWithoutAPlaceIsNotWalked)
{
    SyntheticFile synthetic = jpegFile(framesWith(8, 0));
    SampleAnalyzer analyzer(synthetic.view.get(), synthetic.file, false);
    // A default section has no known position. The file and its frames are valid, so the refusal
    // comes from the section alone.
    FileLayoutSection unknown;
    EXPECT_FALSE(analyzer.defragmentMdat(unknown));
}
