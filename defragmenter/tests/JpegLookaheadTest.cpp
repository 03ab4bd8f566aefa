// The look-ahead decoder against the plain bit-by-value one: over every photo fixture, cut
// photos and corrupted copies, both accept and reject at the same positions: the same MCU starts,
// the same gaps, the same log lines and the same layout.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentSOS.h"
#include "defragmenter/tests/JpegTesting.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace JpegTest;

namespace {

// What one run of the analyzer leaves behind, gathered in plain values so that two runs over the
// same bytes can be compared field by field and printed when they differ.
struct Trace {
    int32_t FResult = -1;
    std::vector<std::vector<uint64_t>> FMcuStarts;
    std::vector<bool> FParsed;
    std::vector<uint64_t> FTrials;
    std::vector<std::string> FMessages;
    std::string FExtents;

    bool operator==(const Trace&) const = default;
};

// Runs a fresh analyzer over the image with the look-ahead on or off. The observer writes into
// trace by reference while assembleFile() runs, so trace has to exist before the observer is set.
Trace decode(const Bytes& image, bool lookahead)
{
    Trace trace;
    LogTest::LogCapture capture;
    MemoryImage memory(image);
    ContentRecognition::Jpeg::DefragContentAnalyzerJpeg analyzer(memory.view(), 0, MaxJpegSize);
    analyzer.setLookahead(lookahead);
    analyzer.setVerbose(true);
    // Each call appends one entry to all three vectors, so equal indexes describe the same call;
    // scans that failed to parse are recorded too.
    analyzer.setScanObserver([&](const ContentRecognition::Jpeg::SegmentSOS& scan, bool parsed) {
        trace.FMcuStarts.push_back(scan.mcuStarts());
        trace.FParsed.push_back(parsed);
        trace.FTrials.push_back(scan.gapTrials());
    });
    trace.FResult = analyzer.assembleFile();
    trace.FMessages = capture.messages();
    Utils::ExtentSet extents;
    // The layout is flattened to extents and kept as text, so a mismatch shows both layouts
    // readably in the test output.
    analyzer.layout().toExtents(0, extents);
    std::ostringstream text;
    text << extents;
    trace.FExtents = text.str();
    return trace;
}

/// Corrupted copies of a photo, each followed by random bytes.
std::vector<std::pair<std::string, Bytes>> variants(const Bytes& jpeg, uint32_t seed)
{
    // The raw engine with % is used instead of a distribution: the standard fixes the output of
    // mt19937 for a seed but not that of the distributions, so a failing variant can be reproduced
    // elsewhere.
    std::mt19937 random(seed);
    const ScanBounds bounds = scanBounds(jpeg);
    // The fallback of 1 keeps the modulo below from dividing by zero when no scan data was found;
    // inScan() then gives FDataBegin.
    const uint64_t dataLength = bounds.FEoi > bounds.FDataBegin ? bounds.FEoi - bounds.FDataBegin : 1;
    // Each call takes one number from the engine, so adding, removing or reordering variants
    // changes the positions in all that follow.
    const auto inScan = [&] { return bounds.FDataBegin + random() % dataLength; };
    std::vector<std::pair<std::string, Bytes>> out;
    out.emplace_back("as it is", jpeg);
    for (uint32_t flips : { 1u, 3u, 10u }) {
        Bytes copy = jpeg;
        // The same bit may be drawn twice and flip back, so the count in the name is an upper
        // bound.
        for (uint32_t i = 0; i < flips; ++i)
            copy[inScan()] ^= uint8_t(1u << (random() % 8));
        out.emplace_back(std::to_string(flips) + " bits flipped", copy);
    }
    // Restart markers, an end of image, an undefined code, a fill byte, a start of scan and TEM,
    // each put over two bytes of the data.
    for (const uint8_t code : { 0xD0, 0xD5, 0xD9, 0xC8, 0xFF, 0xDA, 0x01 }) {
        Bytes copy = jpeg;
        const uint64_t at = inScan();
        copy[at] = 0xFF;
        if (at + 1 < copy.size())
            copy[at + 1] = code;
        out.emplace_back("marker " + std::to_string(code) + " in the data", copy);
    }
    {
        Bytes copy = jpeg;
        const uint64_t at = inScan();
        // The bound stops the zeros at the end of the copy when the position lies less than 100
        // bytes before it.
        for (uint64_t i = at; i < std::min<uint64_t>(copy.size(), at + 100); ++i)
            copy[i] = 0;
        out.emplace_back("100 zero bytes", copy);
    }
    {
        Bytes copy(jpeg.begin(), jpeg.begin() + long(inScan()));
        out.emplace_back("cut short", copy);
    }
    // bytes inserted off any block boundary: garbage, stuffed 0xFF bytes, fill bytes and a
    // restart marker
    for (const auto& [name, inserted] : std::initializer_list<std::pair<const char*, Bytes>> {
             { "37 random bytes inserted", randomBytes(37, seed + 2) },
             { "stuffed bytes inserted", Bytes { 0xFF, 0x00, 0x12, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x34, 0xFF, 0x00 } },
             { "fill bytes and a restart inserted", Bytes { 0xFF, 0xFF, 0xFF, 0xD0 } } }) {
        Bytes copy = jpeg;
        const uint64_t at = inScan();
        copy.insert(copy.begin() + long(at), inserted.begin(), inserted.end());
        out.emplace_back(name, copy);
    }
    // Strictly more than 32768 bytes are needed, so that overwriting [16384, 32768) fits and some
    // of the photo still follows it.
    if (jpeg.size() > 2 * 16384) {
        Bytes copy = jpeg;
        const Bytes noise = randomBytes(16384, seed);
        std::copy(noise.begin(), noise.end(), copy.begin() + 16384);
        out.emplace_back("second block overwritten", copy);
        // The photo resumes at 32768 here, after one block of noise, and at 49152 in the next
        // variant, after two blocks of zeros.
        Bytes cut(jpeg.begin(), jpeg.begin() + 16384);
        cut.insert(cut.end(), noise.begin(), noise.end());
        cut.insert(cut.end(), jpeg.begin() + 16384, jpeg.end());
        out.emplace_back("cut at 16 KiB, random between", cut);
        Bytes zeros(jpeg.begin(), jpeg.begin() + 16384);
        zeros.resize(zeros.size() + 2 * 16384, 0);
        zeros.insert(zeros.end(), jpeg.begin() + 16384, jpeg.end());
        out.emplace_back("cut at 16 KiB, zeros between", zeros);
    }
    // The tail goes on last, so even the copy that was cut short has foreign bytes right after its
    // data.
    for (auto& [name, bytes] : out) {
        const Bytes tail = randomBytes(16384, seed + 1);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
    return out;
}

} // namespace

TEST(JpegLookahead, AgreesWithThePlainDecoderPositionForPosition)
{
    const char* const fixtures[] = { "baseline_420.jpg", "baseline_444.jpg", "restart_420.jpg", "imagemagick.jpg",
        "exif_thumbnail.jpg", "progressive.jpg", "foreign_optimized.jpg" };
    // The seed runs on across fixtures and rounds, from 1 to 21, so no two calls damage a photo
    // from the same seed.
    uint32_t seed = 1;
    size_t compared = 0;
    for (const char* fixture : fixtures) {
        const Bytes jpeg = readFixture(fixture);
        for (uint32_t round = 0; round < 3; ++round) {
            for (const auto& [name, image] : variants(jpeg, seed++)) {
                const Trace plain = decode(image, false);
                const Trace fast = decode(image, true);
                // The plain decoder's trace is the expected value throughout. The log lines come
                // last, so a difference in result or positions is reported first.
                ASSERT_EQ(fast.FResult, plain.FResult) << fixture << ": " << name;
                ASSERT_EQ(fast.FParsed, plain.FParsed) << fixture << ": " << name;
                ASSERT_EQ(fast.FMcuStarts, plain.FMcuStarts) << fixture << ": " << name;
                ASSERT_EQ(fast.FTrials, plain.FTrials) << fixture << ": " << name;
                ASSERT_EQ(fast.FExtents, plain.FExtents) << fixture << ": " << name;
                ASSERT_EQ(fast.FMessages, plain.FMessages) << fixture << ": " << name;
                ++compared;
            }
        }
    }
    // Guards against a loop that compares next to nothing. A photo gives 16 variants, or 19 when
    // it is over 32 KiB, so 7 fixtures in 3 rounds give at least 336.
    EXPECT_GT(compared, 300u);
}
