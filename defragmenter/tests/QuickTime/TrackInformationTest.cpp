// Track tables and the sample collection: built traks for the limits and faults, and the
// ffmpeg samples against what ffprobe lists of them.
#include "defragmenter/src/Defragmenter/QuickTime/Impl/TrackInformation.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/AtomInformation.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/DefragContentAnalyzerQuickTime.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/LogicalFile.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/SampleAnalyzer.h"
#include "defragmenter/src/Defragmenter/QuickTime/Impl/SampleCollection.h"
#include "defragmenter/tests/QuickTime/QuickTimeSamples.h"
#include "defragmenter/tests/QuickTime/TrakBuilder.h"

#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

using namespace ContentRecognition;
using namespace ContentRecognition::QuickTime;
using namespace TestSupport;

namespace {

// The view sits behind a pointer because the atom and the track are given its address, which stays
// the same when the struct is returned or moved. Members are destroyed in reverse order, so the
// track goes before the view declared ahead of it; keep that order.
struct ParsedTrak {
    std::unique_ptr<BytesView> view;
    std::shared_ptr<TrackInformation> track;
    bool ok = false;
    std::vector<std::string> messages;
};

// Only the tree of atoms has to parse here. The result of initFromTrakAtom is handed back in ok
// and not checked, so tests of faulty tables can use the same path and look at the messages logged
// on the way.
ParsedTrak parse(const TrakSpec& spec)
{
    LogTest::LogCapture capture;
    ParsedTrak parsed;
    std::vector<uint8_t> bytes = trakAtom(spec);
    bytes.resize(bytes.size() + 16);
    parsed.view = std::make_unique<BytesView>(bytes);
    auto trak = std::make_shared<AtomInformation>(parsed.view.get(), 0);
    EXPECT_TRUE(trak->parseChildren());
    parsed.track = std::make_shared<TrackInformation>(parsed.view.get(), false);
    parsed.ok = parsed.track->initFromTrakAtom(trak);
    parsed.messages = capture.messages();
    return parsed;
}

// Searches for a part of a message, so a test can name the fixed start of a log line and leave out
// the values that follow.
bool mentions(const std::vector<std::string>& messages, const std::string& text)
{
    for (const auto& message : messages)
        if (message.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(TrackInformationTest, ReadsAVideoTrack)
{
    TrakSpec spec;
    spec.entries = { videoEntry("avc1", "Lavc libx264"), videoEntry("jpeg", "") };
    // Chunk 1 holds two samples of description 1 and chunk 2 one sample of description 2, which
    // makes the three sizes and two offsets below agree.
    spec.stsc = { { 1, 2, 1 }, { 2, 1, 2 } };
    spec.sizes = { 10, 20, 30 };
    spec.chunkOffsets = { 0x1000, 0x2000 };
    const ParsedTrak parsed = parse(spec);
    ASSERT_TRUE(parsed.ok);
    const TrackInformation& track = *parsed.track;
    // The id 7 and the time scale 25 are constants that trakAtom writes into each trak.
    EXPECT_EQ(track.trackId(), 7u);
    EXPECT_EQ(track.timeScale(), 25u);
    EXPECT_EQ(track.trackHandler(), mthVideo);
    EXPECT_EQ(track.componentSubType(), "vide");
    ASSERT_EQ(track.videoSampleDescriptions().size(), 2u);
    // Descriptions are keyed from 1, as the stsc entries refer to them, and not from 0.
    EXPECT_EQ(track.videoSampleDescriptions().at(1).CompressorName, "Lavc libx264");
    EXPECT_EQ(track.videoSampleDescriptions().at(1).Format, vfAvc1);
    EXPECT_EQ(track.videoSampleDescriptions().at(2).Format, vfJpeg);
    EXPECT_EQ(track.chunkOffsets(), (std::vector<uint64_t> { 0x1000, 0x2000 }));
    EXPECT_EQ(track.sampleSizes().dynamicSizes(), (std::vector<uint32_t> { 10, 20, 30 }));
}

TEST(TrackInformationTest, CompressorNameIsCountedAndCutAt31)
{
    // All three entries store the same 31 letters and differ only in the count byte. A count of 10
    // gives 10 letters, 0 gives an empty name although letters follow, and 40 is cut to the 31
    // bytes the field has.
    for (const auto& [length, expected] : std::vector<std::pair<uint8_t, size_t>> { { 10, 10 }, { 0, 0 }, { 40, 31 } }) {
        TrakSpec spec;
        spec.entries = { videoEntry("avc1", std::string(31, 'n'), {}, length) };
        spec.sizes = { 1 };
        spec.chunkOffsets = { 0 };
        const ParsedTrak parsed = parse(spec);
        ASSERT_TRUE(parsed.ok);
        EXPECT_EQ(parsed.track->videoSampleDescriptions().at(1).CompressorName.size(), expected);
    }
}

TEST(TrackInformationTest, TableLimitsAndFaults)
{
    struct Case {
        const char* name;
        TrakSpec spec;
        bool ok;
        const char* message;
    };
    // One sample in one chunk, matching the default stsc entry. Each case changes a copy of this,
    // so only the changed table can decide the result.
    TrakSpec base;
    base.sizes = { 5 };
    base.chunkOffsets = { 0 };
    std::vector<Case> cases;
    {
        Case c { "ThousandDescriptions", base, true, "" };
        // The highest number accepted; the next case has one more and is refused.
        c.spec.entries.assign(1000, videoEntry("avc1", ""));
        cases.push_back(c);
    }
    {
        Case c { "TooManyDescriptions", base, false, "Too many entries: " };
        c.spec.entries.assign(1001, videoEntry("avc1", ""));
        cases.push_back(c);
    }
    {
        Case c { "RepeatedFirstChunk", base, false, "Corrupted sample to chunk data, " };
        // Both runs start at chunk 1, which leaves the first without a chunk. The track itself
        // refuses this, before a sample collection is involved.
        c.spec.stsc = { { 1, 1, 1 }, { 1, 2, 1 } };
        cases.push_back(c);
    }
    {
        // A fixed size with a count far above the table limit is kept as it is.
        Case c { "FixedSizeHugeCount", base, true, "" };
        c.spec.fixedSize = 3;
        c.spec.sampleCount = 100000000;
        c.spec.sizes.clear();
        cases.push_back(c);
    }
    {
        // The format's bytes are escaped, and the log line escapes the backslashes once more.
        Case c { "UnhandledFormatEscaped", base, true, "Unhandled video format hv\\\\x01\\\\x0A" };
        // An unknown format is logged but does not fail the track, so ok stays true.
        c.spec.entries = { videoEntry(std::string("hv\x01\n", 4), "") };
        cases.push_back(c);
    }
    {
        Case c { "NoSampleTableHandler", base, false, "No known media handler in " };
        // trakAtom writes this type in place of the media header and, as it is neither smhd nor
        // vmhd, sets the handler to tmcd.
        c.spec.mediaHeader = "xxhd";
        cases.push_back(c);
    }
    {
        Case c { "Co64", base, true, "" };
        c.spec.co64 = true;
        // The first offset that needs more than 32 bits; written to an stco table it would be cast
        // to 0.
        c.spec.chunkOffsets = { 0x100000000 };
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedTrak parsed = parse(c.spec);
        EXPECT_EQ(parsed.ok, c.ok);
        // An empty message means that only the result is checked.
        if (*c.message) {
            EXPECT_TRUE(mentions(parsed.messages, c.message));
        }
    }
}

TEST(TrackInformationTest, StcoCountsAreBoundByTheAtom)
{
    TrakSpec spec;
    spec.sizes = { 5 };
    spec.chunkOffsets = { 0 };
    std::vector<uint8_t> bytes = trakAtom(spec);
    // The stco count is the 4 bytes before its one entry, at the end of the trak.
    const size_t count = bytes.size() - 8;
    // The first count is expected to fail on the limit for entries, though it would not fit
    // either. A count of 2 is far below that limit but needs 8 bytes where the atom has 4.
    for (const auto& [value, message] : std::vector<std::pair<uint32_t, std::string>> {
             { 20000001, "Too many entries: " }, { 2, "Data doesn't fit in container: " } }) {
        std::vector<uint8_t> patched = bytes;
        patched[count] = uint8_t(value >> 24);
        patched[count + 1] = uint8_t(value >> 16);
        patched[count + 2] = uint8_t(value >> 8);
        patched[count + 3] = uint8_t(value);
        // With these extra bytes the view could supply the missing second entry, so the refusal
        // has to come from the size of the atom and not from the end of the data.
        patched.resize(patched.size() + 16);
        LogTest::LogCapture capture;
        BytesView view(patched);
        auto trak = std::make_shared<AtomInformation>(&view, 0);
        // The patch changes a count inside stco and no atom size, so the tree still parses.
        ASSERT_TRUE(trak->parseChildren());
        TrackInformation track(&view, false);
        EXPECT_FALSE(track.initFromTrakAtom(trak));
        EXPECT_TRUE(mentions(capture.messages(), message));
    }
}

TEST(SampleCollectionTest, ChunkRunsGiveSamplePositions)
{
    TrakSpec spec;
    // The only run applies to both chunks: two chunks of two samples use up the sample count of 4.
    spec.stsc = { { 1, 2, 1 } };
    spec.fixedSize = 0x10;
    spec.sampleCount = 4;
    spec.chunkOffsets = { 0x1000, 0x2000 };
    const ParsedTrak parsed = parse(spec);
    ASSERT_TRUE(parsed.ok);
    SampleCollection collection(false);
    // The 3 is the caller's index for the track, which comes back in TrackIndex; it is not the
    // track id 7.
    ASSERT_TRUE(collection.addTrack(parsed.track, 3));
    std::vector<uint64_t> positions;
    for (const auto& [position, sample] : collection.sampleMap()) {
        positions.push_back(position);
        EXPECT_EQ(sample.Size, 0x10u);
        EXPECT_EQ(sample.TrackIndex, 3u);
        EXPECT_EQ(sample.DescriptionIndex, 1u);
    }
    // A sample starts at its chunk's offset plus the sizes of the samples before it in that chunk,
    // so the second one lies at 0x1000 + 0x10.
    EXPECT_EQ(positions, (std::vector<uint64_t> { 0x1000, 0x1010, 0x2000, 0x2010 }));
    // The end of the last sample: 0x2010 + 0x10.
    EXPECT_EQ(collection.samplesEnd(), 0x2020u);
    // A selection pairs a track index with a description index. No sample uses description 2, so
    // nothing is selected.
    collection.selectSamples({ { 3, 2 } });
    EXPECT_TRUE(collection.selectedSampleMap().empty());
    collection.selectSamples({ { 3, 1 } });
    EXPECT_EQ(collection.selectedSampleMap().size(), 4u);
    // An empty collection reports the highest 64-bit value as its end, not 0.
    EXPECT_EQ(SampleCollection(false).samplesEnd(), ~uint64_t(0));
}

TEST(SampleCollectionTest, RunsAndFaults)
{
    struct Case {
        const char* name;
        std::vector<StscEntry> stsc;
        uint32_t chunks;
        uint32_t fixedSize;
        uint32_t sampleCount;
        bool ok;
        // The number left in the map, also after a failure: samples added before the fault stay
        // there.
        size_t samples;
    };
    // TwoRuns gives 1 + 1 + 2 + 2 samples. In ChunkBeyondTable the first run should reach chunk 4,
    // but only two offsets exist, so two samples are added before the failure. In EmptyLastRun the
    // second run starts right after the eighth and last chunk and adds nothing, which is accepted.
    // In MoreSamplesThanTheSizeTable chunk 1 takes 3 of the 5 samples and chunk 2 is refused
    // whole, as only 2 are left.
    const Case cases[] = {
        { "TwoRuns", { { 1, 1, 1 }, { 3, 2, 1 } }, 4, 8, 6, true, 6 },
        { "ChunkBeyondTable", { { 1, 1, 1 }, { 5, 1, 1 } }, 2, 8, 8, false, 2 },
        { "EmptyLastRun", { { 1, 1, 1 }, { 9, 1, 1 } }, 8, 8, 8, true, 8 },
        // Garbage samples per chunk in a fixed-size track: refused, not billions of samples.
        { "GarbageSamplesPerChunk", { { 1, 0xFFFFFFF0, 1 } }, 3, 8, 100, false, 0 },
        { "MoreSamplesThanTheSizeTable", { { 1, 3, 1 } }, 2, 8, 5, false, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrakSpec spec;
        spec.stsc = c.stsc;
        spec.fixedSize = c.fixedSize;
        spec.sampleCount = c.sampleCount;
        // Chunks lie 0x1000 apart, far more than their samples fill, so no two samples share a
        // position, which is the key of the map.
        for (uint32_t i = 0; i < c.chunks; ++i)
            spec.chunkOffsets.push_back(0x1000 * (i + 1));
        const ParsedTrak parsed = parse(spec);
        ASSERT_TRUE(parsed.ok);
        // Starts after parse has returned, so the message looked for below must come from
        // addTrack.
        LogTest::LogCapture capture;
        SampleCollection collection(false);
        EXPECT_EQ(collection.addTrack(parsed.track, 0), c.ok);
        EXPECT_EQ(collection.sampleMap().size(), c.samples);
        if (!c.ok) {
            EXPECT_TRUE(mentions(capture.messages(), "Corrupted data. "));
        }
    }
}

namespace {

const char* const ProbedSamples[] = { "qt_h264_aac_moovlast.mp4", "qt_h264_aac_faststart.mp4", "qt_mjpeg.mov",
    "qt_h264_aac.3gp", "qt_h264_aud.mp4", "qt_timecode_first.mov", "qt_ffmpeg_faststart.mp4" };

class ProbedSampleTest : public testing::TestWithParam<const char*> { };

} // namespace

TEST_P(ProbedSampleTest, SampleMapEqualsFfprobePackets)
{
    std::vector<uint8_t> file = readSample(GetParam());
    file.resize(file.size() + 64);
    BytesView view(file);
    DefragContentAnalyzerQuickTime analyzer(view, 0, 0x2000000000);
    const auto logical = analyzer.buildFileHeadFromAtoms();
    ASSERT_TRUE(logical);
    ASSERT_TRUE(logical->createSampleCollection());
    const auto& map = logical->samples()->sampleMap();
    size_t compared = 0;
    for (const Packet& packet : probedPackets(GetParam())) {
        if (packet.codecType == "data")
            continue; // a timecode track of fixed 4-byte samples is not collected
        const auto found = map.find(packet.pos);
        ASSERT_NE(found, map.end()) << packet.pos;
        EXPECT_EQ(found->second.Size, packet.size);
        // Track indexes must follow ffprobe's stream numbers, so a data stream that is skipped
        // here still counts in the numbering.
        EXPECT_EQ(found->second.TrackIndex, packet.stream);
        ++compared;
    }
    // Without this, an empty packet list would pass with nothing compared.
    EXPECT_GT(compared, 50u);
    // Each compared packet was found in the map, so equal counts mean that it holds no further
    // samples.
    EXPECT_EQ(map.size(), compared);

    // Every frame passes its track's check where the file lies whole.
    SampleAnalyzer samples(&view, logical, false);
    ASSERT_TRUE(samples.isInitialized());
    uint32_t matches = 0;
    EXPECT_EQ(samples.validateSamples(0, 0, &matches), SamplesOk);
    EXPECT_EQ(matches, logical->samples()->selectedSampleMap().size());
    // The test makes no selection of its own, and the selected map is still expected to cover
    // everything collected.
    EXPECT_EQ(logical->samples()->selectedSampleMap().size(), compared);
}

INSTANTIATE_TEST_SUITE_P(Samples, ProbedSampleTest, testing::ValuesIn(ProbedSamples),
    [](const auto& info) {
        std::string name = info.param;
        // GoogleTest allows only letters, digits and underscores in these names, so qt_mjpeg.mov
        // becomes qtmjpegmov. Names in the list must still differ after this. The cast matters
        // because isalnum is undefined for negative char values.
        std::erase_if(name, [](char c) { return !isalnum(uint8_t(c)); });
        return name;
    });
