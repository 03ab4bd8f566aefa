// The recognizers that size a candidate with a format parser: each on real files made by
// independent tools, alone and inside a scanned image with foreign data around them, plus the
// outcome rules (cut-off files, complete-only types, detached QuickTime media data).
#include "contentrecognition/src/ContentAnalyzer.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerMPEG.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPDF.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerQuickTime.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerShockwaveFlash.h"
#include "contentrecognition/src/ContentType.h"
#include "contentrecognition/tests/ImageBuilder.h"
#include "fileinf/src/MPEGPSParser.h"
#include "fileinf/src/SWFParser.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ContentRecognition;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes sample(const std::string& relative)
{
    return ScanFakes::ImageBuilder::readFile(std::string(TEST_SOURCE_ROOT) + "/" + relative);
}

/// Bytes of 0x80 and above: no header of any content type starts with them.
Bytes junk(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(length);
    for (uint8_t& byte : bytes)
        byte = uint8_t(0x80 | random());
    return bytes;
}

TestViews::MemoryDataView viewOf(Bytes bytes) { return TestViews::MemoryDataView(std::move(bytes), 512, 1 << 20); }

template <typename R>
std::vector<ContentRecognizer::Result> recognize(Bytes bytes)
{
    auto view = viewOf(std::move(bytes));
    R recognizer(&view);
    EXPECT_EQ(recognizer.analyzeResult(), ErrorCodes::resOK);
    return recognizer.results();
}

struct RealFile {
    const char* Path; // from the repository root
    const char* ClassName; // of the recognizer that must find it
    FileInf::EFileType Type;
};

// Files of the parsers' own tests: made by ffmpeg, ghostscript and qpdf.
const RealFile RealFiles[] = {
    { "fileinf/tests/data/qt_h264_aac_160x120.mp4", "ContentRecognizerQuickTime", FileInf::ftMP4 },
    { "fileinf/tests/data/qt_h264_aac_160x120.mov", "ContentRecognizerQuickTime", FileInf::ftMOV },
    { "fileinf/tests/data/qt_h263_aac_128x96.3gp", "ContentRecognizerQuickTime", FileInf::ft3GP },
    { "fileinf/tests/data/qt_aac_stereo.m4a", "ContentRecognizerQuickTime", FileInf::ftM4A },
    { "fileinf/tests/data/doc_gs.pdf", "ContentRecognizerPDF", FileInf::ftPDF },
    { "fileinf/tests/data/doc_incremental.pdf", "ContentRecognizerPDF", FileInf::ftPDF },
    { "fileinf/tests/data/doc_qpdf_linearized.pdf", "ContentRecognizerPDF", FileInf::ftPDF },
    { "fileinf/tests/data/swf_ffmpeg_64x48.swf", "ContentRecognizerShockwaveFlash", FileInf::ftSWF },
    { "fileinf/tests/data/swf_zlib_64x48.swf", "ContentRecognizerShockwaveFlash", FileInf::ftSWF },
    { "fileinf/tests/data/ps_mpeg1_64x48.mpg", "ContentRecognizerMPEG", FileInf::ftMPEG1 },
    { "fileinf/tests/data/ps_mpeg2_64x48.vob", "ContentRecognizerMPEG", FileInf::ftMPEG2 },
};

} // namespace

TEST(ParserBackedRecognizersTest, RealFilesInAScannedImageComeBackByteExact)
{
    // Each file at a block boundary, foreign bytes between them that start no header.
    Bytes image;
    struct Placed {
        uint64_t Offset;
        Bytes File;
        const RealFile* Source;
    };
    std::vector<Placed> placed;
    uint32_t seed = 1;
    for (const RealFile& source : RealFiles) {
        image.resize((image.size() + 511) / 512 * 512);
        Bytes file = sample(source.Path);
        ASSERT_FALSE(file.empty()) << source.Path;
        placed.push_back({ image.size(), file, &source });
        image.insert(image.end(), file.begin(), file.end());
        const Bytes gap = junk(3 * 512 + 100, seed++);
        image.insert(image.end(), gap.begin(), gap.end());
    }
    image.resize((image.size() + 511) / 512 * 512);

    auto view = viewOf(image);
    ContentAnalyzer analyzer;
    for (uint32_t i = 0; i < analyzer.contentTypeCount(); ++i)
        analyzer.contentType(i)->setEnabled(true);
    ASSERT_EQ(analyzer.setOverlapping(true), ErrorCodes::resOK);
    ASSERT_EQ(analyzer.begin(view, view.blockCount(), 0, 1), ErrorCodes::resOK);
    std::vector<RecognizedFile> found;
    while (!analyzer.isFinished()) {
        ASSERT_EQ(analyzer.scanStep(), ErrorCodes::resOK);
        RecognizedFile file;
        while (analyzer.popResult(file))
            found.push_back(file);
    }
    ASSERT_EQ(analyzer.end(), ErrorCodes::resOK);

    for (const Placed& file : placed) {
        const RecognizedFile* match = nullptr;
        for (const RecognizedFile& candidate : found) {
            if (candidate.FLayout.beginPos() == file.Offset && candidate.FFileType == file.Source->Type)
                match = &candidate;
        }
        ASSERT_NE(match, nullptr) << file.Source->Path;
        ASSERT_EQ(match->FLayout.size(), 1u) << file.Source->Path;
        EXPECT_EQ(match->FLayout.sum(), file.File.size()) << file.Source->Path;
        const Bytes carved(image.begin() + ptrdiff_t(file.Offset),
            image.begin() + ptrdiff_t(file.Offset + match->FLayout.sum()));
        EXPECT_TRUE(carved == file.File) << file.Source->Path;
    }
}

TEST(ParserBackedRecognizersTest, QuickTimeMediaDataApartFromItsHeaderComesBackAsTwoRanges)
{
    const Bytes file = sample("fileinf/tests/data/qt_h264_aac_160x120_faststart.mp4");
    // The top-level atoms: ftyp, moov, (free), mdat; the media data is the last.
    size_t split = 0;
    for (size_t at = 0; at + 8 <= file.size();) {
        const uint32_t size = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8
            | file[at + 3];
        if (std::string(file.begin() + ptrdiff_t(at) + 4, file.begin() + ptrdiff_t(at) + 8) == "mdat")
            split = at;
        ASSERT_GE(size, 8u);
        at += size;
    }
    ASSERT_NE(split, 0u);
    Bytes window(file.begin(), file.begin() + ptrdiff_t(split));
    const Bytes gap = junk(64 * 1024, 7);
    window.insert(window.end(), gap.begin(), gap.end());
    window.insert(window.end(), file.begin() + ptrdiff_t(split), file.end());
    const Bytes tail = junk(4096, 8);
    window.insert(window.end(), tail.begin(), tail.end());

    const auto results = recognize<ContentRecognizerQuickTime>(window);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].FileType, FileInf::ftMP4);
    ASSERT_EQ(results[0].Layout.size(), 2u);
    EXPECT_EQ(results[0].Layout.sum(), file.size());
    EXPECT_EQ(results[0].Layout.front(), Utils::Extent(0, split));
    const uint64_t mediaAt = split + gap.size();
    EXPECT_EQ(results[0].Layout.back(), Utils::Extent(mediaAt, mediaAt + file.size() - split));
}

TEST(ParserBackedRecognizersTest, CutOffFilesCountOnlyWhereTheTypeAcceptsAPartialWalk)
{
    // A program stream (padded to whole sectors, without an end code) followed by foreign data:
    // the walk ends partially where the foreign data begins, and the recognizer takes that size.
    Bytes mpeg = sample("fileinf/tests/data/ps_mpeg2_64x48.vob");
    const size_t mpegSize = mpeg.size();
    const Bytes foreign = junk(2000, 4);
    mpeg.insert(mpeg.end(), foreign.begin(), foreign.end());
    {
        auto view = viewOf(mpeg);
        FileInf::MPEGPSParser parser(view, 0, ~uint64_t(0));
        ASSERT_EQ(parser.parse(FileInf::pfFileSize | FileInf::pfFileType), FileInf::psPartial);
        EXPECT_EQ(parser.fileSize(), mpegSize);
        const auto results = recognize<ContentRecognizerMPEG>(mpeg);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Layout.sum(), mpegSize);
        EXPECT_EQ(results[0].FileType, FileInf::ftMPEG2);
    }

    // A compressed Flash file cut inside its zlib stream: partial, so nothing.
    const Bytes swf = sample("fileinf/tests/data/swf_zlib_64x48.swf");
    const Bytes cutSwf(swf.begin(), swf.begin() + ptrdiff_t(swf.size() / 2));
    {
        auto view = viewOf(cutSwf);
        FileInf::SWFParser parser(view);
        EXPECT_NE(parser.parse(FileInf::pfFileSize), FileInf::psComplete);
        EXPECT_TRUE(recognize<ContentRecognizerShockwaveFlash>(cutSwf).empty());
    }
}

TEST(ParserBackedRecognizersTest, DataThatIsNotTheFormatGivesNoResultAndNoError)
{
    // Headers followed by bytes that break every walk; reads past the view's end throw inside
    // the parse and must not escape.
    Bytes pdf = { '%', 'P', 'D', 'F', '-', '1', '.', '4', '\n' };
    Bytes swf = { 'C', 'W', 'S', 10, 0xFF, 0xFF, 0xFF, 0x7F, 0x78, 0x9C };
    Bytes movie = { 0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm' };
    for (Bytes* bytes : { &pdf, &swf, &movie }) {
        const Bytes tail = junk(1000, 3);
        bytes->insert(bytes->end(), tail.begin(), tail.end());
    }
    EXPECT_TRUE(recognize<ContentRecognizerPDF>(pdf).empty());
    EXPECT_TRUE(recognize<ContentRecognizerShockwaveFlash>(swf).empty());
    const auto movieResults = recognize<ContentRecognizerQuickTime>(movie);
    for (const auto& result : movieResults)
        EXPECT_LT(result.Layout.sum(), 512u); // the analyzer's smallest QuickTime file
}
