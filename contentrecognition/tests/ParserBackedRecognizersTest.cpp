// The recognizers that size a candidate with a format parser: each on real files made by
// independent tools, alone and inside a scanned image with foreign data around them, plus the
// outcome rules (cut-off files, complete-only types, detached QuickTime media data).
#include "contentrecognition/src/ContentAnalyzer.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerAdvancedAudioCoding.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerExifJPEG.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerGenericJPEG.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerJFIFJPEG.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerMPEG.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerMPEG3.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerPDF.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerQuickTime.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerShockwaveFlash.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerZIP.h"
#include "contentrecognition/src/ContentType.h"
#include "contentrecognition/tests/ImageBuilder.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/src/MPEGPSParser.h"
#include "fileinf/src/SWFParser.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamDataView.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <tuple>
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

// Files of the parsers' own tests, made by independent tools where one exists.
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
    // zip, pandoc, openpyxl, python's zipfile, LibreOffice; reported as ZIP whatever document they hold
    { "fileinf/tests/data/zip_plain_comment.zip", "ContentRecognizerZIP", FileInf::ftZIP },
    { "fileinf/tests/data/zip_descriptors.zip", "ContentRecognizerZIP", FileInf::ftZIP }, // streamed members
    { "fileinf/tests/data/zip_pandoc.docx", "ContentRecognizerZIP", FileInf::ftZIP },
    { "fileinf/tests/data/zip_openpyxl.xlsx", "ContentRecognizerZIP", FileInf::ftZIP },
    { "fileinf/tests/data/zip_python.odt", "ContentRecognizerZIP", FileInf::ftZIP },
    { "fileinf/tests/data/zip_libreoffice.odt", "ContentRecognizerZIP", FileInf::ftZIP }, // streamed content
    // LibreOffice and xlwt
    { "fileinf/tests/data/ole_libreoffice.doc", "ContentRecognizerOLEStream", FileInf::ftDOC },
    { "fileinf/tests/data/ole_xlwt.xls", "ContentRecognizerOLEStream", FileInf::ftXLS },
    // arj, mingw-w64, ar and dpkg-deb
    { "fileinf/tests/data/arj_files.arj", "ContentRecognizerArchiverVelmor", FileInf::ftARJ },
    { "fileinf/tests/data/pe_mingw_hello.exe", "ContentRecognizerPortableExecutable", FileInf::ftEXE },
    { "fileinf/tests/data/pe_mingw_answer.dll", "ContentRecognizerPortableExecutable", FileInf::ftDLL },
    { "fileinf/tests/data/ar_two_members.a", "ContentRecognizerUnixArchive", FileInf::ftAR },
    { "fileinf/tests/data/ar_sample.deb", "ContentRecognizerUnixArchive", FileInf::ftDEB },
    // lame with mid3v2/id3v2 tags, ffmpeg; voice recordings built from the formats' tables
    { "fileinf/tests/data/mp3_lame_cbr32_id3v23_id3v1.mp3", "ContentRecognizerMPEG3", FileInf::ftMP3 },
    { "fileinf/tests/data/mp3_lame_vbr_22k_id3v24.mp3", "ContentRecognizerMPEG3", FileInf::ftMP3 },
    // ffmpeg's libmp3lame (CBR with a cover picture, VBR) and libshine, each with an information
    // frame in another channel mode and an ID3v2 tag vouching for fewer than 100 frames; lame and
    // twolame switching joint stereo per frame; a sound effect of 13 frames
    { "fileinf/tests/data/mp3_ffmpeg_cbr64_cover.mp3", "ContentRecognizerMPEG3", FileInf::ftMP3 },
    { "fileinf/tests/data/mp3_ffmpeg_vbr_q6.mp3", "ContentRecognizerMPEG3", FileInf::ftMP3 },
    { "fileinf/tests/data/mp3_ffmpeg_shine64.mp3", "ContentRecognizerMPEG3", FileInf::ftMP3 },
    { "fileinf/tests/data/mp3_lame_joint_22k.mp3", "ContentRecognizerMPEG3", FileInf::ftMP3 },
    { "fileinf/tests/data/mp3_lame_joint_44k.mp3", "ContentRecognizerMPEG3", FileInf::ftMP3 },
    { "fileinf/tests/data/mp2_twolame_joint_22k.mp2", "ContentRecognizerMPEG3", FileInf::ftMP3 },
    { "fileinf/tests/data/mp3_ffmpeg_effect_mono.mp3", "ContentRecognizerMPEG3", FileInf::ftMP3 },
    { "fileinf/tests/data/aac_adts_88k_stereo.aac", "ContentRecognizerAdvancedAudioCoding", FileInf::ftAAC },
    { "fileinf/tests/data/ac3_48k_mono_32k.ac3", "ContentRecognizerDolbyDigital", FileInf::ftAC3 },
    { "fileinf/tests/data/ogg_vorbis_opus_two_streams.ogg", "ContentRecognizerOGG", FileInf::ftOGG },
    { "fileinf/tests/data/ogg_flac_8k_mono.oga", "ContentRecognizerOGG", FileInf::ftOGG },
    { "fileinf/tests/data/amr_122_150frames.amr", "ContentRecognizerAMR", FileInf::ftAMR },
    { "fileinf/tests/data/dss_two_headers.dss", "ContentRecognizerDigitalSpeechStandard", FileInf::ftDSS },
    { "fileinf/tests/data/ds2_three_headers.ds2", "ContentRecognizerDigitalSpeechStandard", FileInf::ftDS2 },
    // ffmpeg and sox
    { "fileinf/tests/data/asf_wmv2_wmav2_32x24.wmv", "ContentRecognizerAdvancedSystemsFormat", FileInf::ftWMV },
    { "fileinf/tests/data/asf_wmav2_stereo.wma", "ContentRecognizerAdvancedSystemsFormat", FileInf::ftWMA },
    { "fileinf/tests/data/flv_flv1_adpcm_32x24.flv", "ContentRecognizerFLV", FileInf::ftFLV },
    { "fileinf/tests/data/flv_mp3_stereo.flv", "ContentRecognizerFLV", FileInf::ftFLV },
    { "fileinf/tests/data/iff_sox_stereo_8000.aiff", "ContentRecognizerAIFF", FileInf::ftAIFF },
    { "fileinf/tests/data/iff_sox_8bit_8000.aifc", "ContentRecognizerAIFF", FileInf::ftAIFC },
    // ffmpeg; built from the formats' tables where no free tool writes them
    { "fileinf/tests/data/mxf_mpeg2_pcm_64x48.mxf", "ContentRecognizerMXF", FileInf::ftMXF },
    { "fileinf/tests/data/ra_v3.ra", "ContentRecognizerRealAudio", FileInf::ftRA },
    { "fileinf/tests/data/redcode_four_atoms.r3d", "ContentRecognizerRedcode", FileInf::ftR3D },
    { "fileinf/tests/data/mlv_48_frames.mlv", "ContentRecognizerMagicLantern", FileInf::ftMLV },
    { "fileinf/tests/data/dwg_r2000.dwg", "ContentRecognizerAutocadDrawing", FileInf::ftDWG },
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
        if (match == nullptr) {
            ADD_FAILURE() << file.Source->Path << " not found at " << file.Offset;
            for (const RecognizedFile& candidate : found) {
                if (candidate.FLayout.beginPos() + 40000 > file.Offset && candidate.FLayout.beginPos() < file.Offset + 40000)
                    ADD_FAILURE() << "  there: " << FileInf::fileTypeName(candidate.FFileType) << " size "
                                  << candidate.FLayout.sum() << " at " << candidate.FLayout.beginPos();
            }
            continue;
        }
        ASSERT_EQ(match->FLayout.size(), 1u) << file.Source->Path;
        EXPECT_EQ(match->FLayout.sum(), file.File.size()) << file.Source->Path;
        const Bytes carved(image.begin() + ptrdiff_t(file.Offset),
            image.begin() + ptrdiff_t(file.Offset + match->FLayout.sum()));
        EXPECT_TRUE(carved == file.File) << file.Source->Path;
    }
}

TEST(ParserBackedRecognizersTest, AudioStreamsInErasedFlashComeBackByteExact)
{
    // Erased flash around the streams, and random bytes of every value right behind each.
    const char* const names[] = { "mp3_ffmpeg_cbr64_cover.mp3", "mp3_ffmpeg_shine64.mp3",
        "mp2_twolame_joint_22k.mp2", "mp3_ffmpeg_effect_mono.mp3", "aac_adts_96k_mono_id3.aac" };
    Bytes image(64 * 512, 0xFF);
    std::vector<std::pair<uint64_t, Bytes>> placed;
    std::mt19937 random(11);
    for (const char* name : names) {
        const Bytes file = sample(std::string("fileinf/tests/data/") + name);
        ASSERT_FALSE(file.empty()) << name;
        placed.emplace_back(image.size(), file);
        image.insert(image.end(), file.begin(), file.end());
        for (int i = 0; i < 700; ++i)
            image.push_back(uint8_t(random()));
        image.resize((image.size() + 511) / 512 * 512 + 64 * 512, 0xFF);
    }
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
    for (const auto& [offset, file] : placed) {
        bool exact = false;
        for (const RecognizedFile& candidate : found) {
            exact = exact || (candidate.FLayout.beginPos() == offset && candidate.FLayout.size() == 1
                                 && candidate.FLayout.sum() == file.size());
        }
        EXPECT_TRUE(exact) << "file at " << offset;
    }
    // Nothing was found in the erased flash itself.
    for (const RecognizedFile& candidate : found) {
        bool atAFile = false;
        for (const auto& [offset, file] : placed)
            atAFile = atAFile || (candidate.FLayout.beginPos() >= offset && candidate.FLayout.beginPos() < offset + file.size() + 700);
        EXPECT_TRUE(atAFile) << FileInf::fileTypeName(candidate.FFileType) << " at " << candidate.FLayout.beginPos();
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

namespace {

/// The top-level atoms of a file: (type, offset, size).
std::vector<std::tuple<std::string, size_t, size_t>> topLevelAtoms(const Bytes& file)
{
    std::vector<std::tuple<std::string, size_t, size_t>> atoms;
    for (size_t at = 0; at + 8 <= file.size();) {
        const size_t size = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
        if (size < 8)
            break;
        atoms.emplace_back(std::string(file.begin() + ptrdiff_t(at) + 4, file.begin() + ptrdiff_t(at) + 8), at, size);
        at += size;
    }
    return atoms;
}

/// The image's bytes as a device presents them: read through a 1 MiB window, counted.
class CountingStream : public Utils::PointerRandomAccessStream {
public:
    using Utils::PointerRandomAccessStream::PointerRandomAccessStream;
    uint32_t read(void* buffer, uint32_t size) override
    {
        const uint32_t got = Utils::PointerRandomAccessStream::read(buffer, size);
        FBytesRead += got;
        return got;
    }
    uint64_t FBytesRead = 0;
};

} // namespace

TEST(ParserBackedRecognizersTest, OrphanedVideoHeadersCostNoReadingAhead)
{
    // A used card: a video whose media data lies 3 MiB behind its header, a whole video, then
    // 20 video headers (ftyp, moov) whose media data was overwritten; random data elsewhere.
    // (The orphans are copies of the first header, so they would take any media data of it
    // that follows them, as the search always did.)
    const Bytes video = sample("fileinf/tests/data/qt_h264_aac_160x120_faststart.mp4");
    size_t split = 0;
    for (const auto& [type, at, size] : topLevelAtoms(video)) {
        if (type == "mdat")
            split = at;
    }
    ASSERT_NE(split, 0u);
    const Bytes header(video.begin(), video.begin() + ptrdiff_t(split));
    const Bytes media(video.begin() + ptrdiff_t(split), video.end());

    constexpr uint64_t Size = 50ull << 20;
    Bytes image(Size);
    std::mt19937 random(21);
    for (uint8_t& byte : image)
        byte = uint8_t(random());
    auto place = [&](uint64_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), image.begin() + ptrdiff_t(at)); };
    const uint64_t detachedHeader = 1ull << 20;
    // Off a block start, so that the scan does not take the media data for a file of its own
    // (whose header it would then search ahead).
    const uint64_t detachedMedia = (4ull << 20) + 100;
    place(detachedHeader, header);
    place(detachedMedia, media);
    const uint64_t whole = 6ull << 20;
    place(whole, video);
    ASSERT_NE(split % 512, 0u);
    for (uint64_t i = 0; i < 20; ++i)
        place((8ull << 20) + i * (2ull << 20) + 4096, header);

    CountingStream stream(image.data(), image.size());
    Utils::RandomAccessStreamDataView view(&stream);
    ContentAnalyzer analyzer;
    for (uint32_t i = 0; i < analyzer.contentTypeCount(); ++i)
        analyzer.contentType(i)->setEnabled(false);
    for (uint32_t i = 0; i < analyzer.contentTypeCount(); ++i) {
        if (std::string(analyzer.contentType(i)->definition()->Name) == "QuickTime")
            analyzer.contentType(i)->setEnabled(true);
    }
    ASSERT_EQ(analyzer.begin(view, view.blockCount(), 0, 1), ErrorCodes::resOK);
    std::vector<RecognizedFile> found;
    while (!analyzer.isFinished()) {
        ASSERT_EQ(analyzer.scanStep(), ErrorCodes::resOK);
        RecognizedFile file;
        while (analyzer.popResult(file))
            found.push_back(file);
    }
    ASSERT_EQ(analyzer.end(), ErrorCodes::resOK);

    // The scan reads the image once, and no orphan makes it read the rest again.
    EXPECT_LE(stream.FBytesRead, Size + Size / 5);
    // The two videos come back as today: the detached one in two ranges, the whole one in one;
    // the orphans come back as nothing.
    ASSERT_EQ(found.size(), 2u);
    std::sort(found.begin(), found.end(),
        [](const RecognizedFile& a, const RecognizedFile& b) { return a.FLayout.beginPos() < b.FLayout.beginPos(); });
    EXPECT_EQ(found[0].FFileType, FileInf::ftMP4);
    ASSERT_EQ(found[0].FLayout.size(), 2u);
    EXPECT_EQ(found[0].FLayout.front(), Utils::Extent(detachedHeader, detachedHeader + split));
    EXPECT_EQ(found[0].FLayout.back(), Utils::Extent(detachedMedia, detachedMedia + media.size()));
    EXPECT_EQ(found[1].FFileType, FileInf::ftMP4);
    ASSERT_EQ(found[1].FLayout.size(), 1u);
    EXPECT_EQ(found[1].FLayout.front(), Utils::Extent(whole, whole + video.size()));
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

namespace {

/// The identification a found file's copy is given from the scan's walk is the one identifying
/// the copy gives, element by element (FileSize aside, which the copy's size sets).
void expectIdentifiedAsItsCopy(const ContentRecognizer::Result& result, const Bytes& file, const std::string& name)
{
    ASSERT_TRUE(result.Identified) << name;
    const std::unique_ptr<FileInf::FileInfo> identified = FileInf::identifyBuffer(file.data(), file.size());
    EXPECT_NE(identified->fileType(), FileInf::ftUnknown) << name;
    EXPECT_FALSE(result.Identified->isPresent(FileInf::ieFileSize)) << name;
    for (int32_t i = 0; i < FileInf::ieCount; ++i) {
        const auto element = FileInf::EInfoElement(i);
        if (element == FileInf::ieFileSize)
            continue;
        EXPECT_EQ(result.Identified->isPresent(element), identified->isPresent(element))
            << name << " " << FileInf::FileInfo::elementName(element);
        EXPECT_EQ(result.Identified->valueText(element), identified->valueText(element))
            << name << " " << FileInf::FileInfo::elementName(element);
    }
}

/// Each file followed by other data is found whole and carries its copy's identification; with
/// its second half overwritten, what the walk finds there carries its own copy's identification
/// or none.
template <typename R>
void expectWholeFilesCarryTheirIdentification(
    std::initializer_list<const char*> names, const std::string& folder = "fileinf/tests/data/")
{
    for (const char* name : names) {
        const Bytes file = sample(folder + name);
        ASSERT_FALSE(file.empty()) << name;
        Bytes followed = file;
        const Bytes tail = junk(3000, 9);
        followed.insert(followed.end(), tail.begin(), tail.end());
        const auto results = recognize<R>(followed);
        ASSERT_EQ(results.size(), 1u) << name;
        EXPECT_EQ(results[0].Layout.sum(), file.size()) << name;
        expectIdentifiedAsItsCopy(results[0], file, name);

        Bytes cut(file.begin(), file.begin() + ptrdiff_t(file.size() / 2));
        cut.insert(cut.end(), tail.begin(), tail.end());
        for (const auto& result : recognize<R>(cut)) {
            if (!result.Identified)
                continue;
            ASSERT_EQ(result.Layout.size(), 1u) << name << " cut";
            ASSERT_EQ(result.Layout.beginPos(), 0u) << name << " cut";
            expectIdentifiedAsItsCopy(result, Bytes(cut.begin(), cut.begin() + ptrdiff_t(result.Layout.sum())),
                name + std::string(" cut"));
        }
    }
}

} // namespace

TEST(ParserBackedRecognizersTest, AWholeArchiveCarriesWhatIdentifyingItWouldTell)
{
    // zip, zip from a pipe, encrypted, streamed members, jar, pandoc, openpyxl, python's zipfile,
    // StarOffice, LibreOffice, and documents packed again with their media type anywhere
    expectWholeFilesCarryTheirIdentification<ContentRecognizerZIP>({ "zip_plain_comment.zip",
        "zip_descriptors.zip", "zip_stdin_pipe.zip", "zip_encrypted.zip", "zip_package.jar", "zip_pandoc.docx",
        "zip_pandoc.pptx", "zip_openpyxl.xlsx", "zip_python.odt", "zip_streamed_content.zip",
        "zip_staroffice.sxc", "zip_libreoffice.odt", "zip_libreoffice.ods", "zip_libreoffice.odp",
        "office_docx_streamed.docx", "office_odt_mimetype_late_deflated.odt", "office_ods_streamed_deflated.ods",
        "office_pptx_content_types_last.pptx", "office_xlsx_zip_descriptors.xlsx" });
}

TEST(ParserBackedRecognizersTest, AWholeMovieCarriesWhatIdentifyingItWouldTell)
{
    // ffmpeg's MP4 with its header last and first, MOV, M4V, M4A, 3GP and 3G2
    expectWholeFilesCarryTheirIdentification<ContentRecognizerQuickTime>({ "qt_h264_aac_160x120.mp4",
        "qt_h264_aac_160x120_faststart.mp4", "qt_h264_aac_160x120.mov", "qt_h264_160x120.m4v",
        "qt_aac_stereo.m4a", "qt_h263_aac_128x96.3gp", "qt_h263_aac_128x96.3g2" });
}

TEST(ParserBackedRecognizersTest, AWholeDocumentCarriesWhatIdentifyingItWouldTell)
{
    // Ghostscript, an incremental update, qpdf's linearized document, encapsulated PostScript
    expectWholeFilesCarryTheirIdentification<ContentRecognizerPDF>(
        { "doc_gs.pdf", "doc_incremental.pdf", "doc_qpdf_linearized.pdf", "doc_line.eps" });
}

TEST(ParserBackedRecognizersTest, AWholeJFIFPictureCarriesWhatIdentifyingItWouldTell)
{
    // cjpeg's baseline, grey with restart markers and progressive, ImageMagick's, and the JFIF
    // pictures of this folder
    expectWholeFilesCarryTheirIdentification<ContentRecognizerJFIFJPEG>({ "cjpeg_rgb_64x48.jpg",
        "cjpeg_gray_restart_40x30.jpg", "cjpeg_progressive_48x32.jpg", "im_gradient_80x60.jpg" });
    expectWholeFilesCarryTheirIdentification<ContentRecognizerJFIFJPEG>({ "jfif_cjpeg_160x120.jpg",
        "jfif_im_gradient_200x150.jpg", "jfif_progressive_128x96.jpg", "jfif_restart_120x90.jpg" },
        "contentrecognition/tests/data/");
}

// A JFIF picture whose Exif segment comes after a comment is found by the JFIF type: its copy
// is identified by that segment too, which the walk found.
TEST(ParserBackedRecognizersTest, AJFIFPictureWithExifLaterCarriesItsExifIdentification)
{
    const Bytes camera = sample("fileinf/tests/data/exif_jfif_64x48.jpg");
    ASSERT_GT(camera.size(), 20u);
    // SOI and the JFIF segment, a comment, then the rest with the Exif segment first.
    Bytes file(camera.begin(), camera.begin() + 20);
    const uint8_t comment[] = { 0xFF, 0xFE, 0x00, 0x04, 'h', 'i' };
    file.insert(file.end(), std::begin(comment), std::end(comment));
    file.insert(file.end(), camera.begin() + 20, camera.end());
    Bytes followed = file;
    const Bytes tail = junk(3000, 9);
    followed.insert(followed.end(), tail.begin(), tail.end());
    const auto results = recognize<ContentRecognizerJFIFJPEG>(followed);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Layout.sum(), file.size());
    expectIdentifiedAsItsCopy(results[0], file, "JFIF, comment, Exif");
    ASSERT_TRUE(results[0].Identified);
    EXPECT_EQ(results[0].Identified->fileType(), FileInf::ftExifJPEG);
}

TEST(ParserBackedRecognizersTest, AWholeCameraPictureCarriesWhatIdentifyingItWouldTell)
{
    // cjpeg's pictures given Exif data by exiftool (after a JFIF segment, alone, with a
    // thumbnail), and two pictures joined as stereo cameras do, the first with an MPF index
    expectWholeFilesCarryTheirIdentification<ContentRecognizerExifJPEG>(
        { "exif_jfif_64x48.jpg", "exif_thumbnail_64x48.jpg", "mpo_pair_64x48.mpo" });
    expectWholeFilesCarryTheirIdentification<ContentRecognizerExifJPEG>({ "exif_first_160x120.jpg",
        "exif_after_jfif_160x120.jpg", "exif_thumbnail_160x120.jpg", "mpo_stereo_160x120.mpo" },
        "contentrecognition/tests/data/");
}

namespace {

/// SOI, an Exif segment whose directory names the camera maker by text at makerAt of the TIFF
/// data (padding bytes after the directory), then cjpeg's picture after its SOI.
Bytes pictureWithMakerAt(uint32_t makerAt, size_t padding)
{
    Bytes tiff = { 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1 };
    // Make, ASCII, 16 bytes at makerAt; no further directory.
    const uint8_t entry[] = { 0x01, 0x0F, 0, 2, 0, 0, 0, 16, uint8_t(makerAt >> 24), uint8_t(makerAt >> 16),
        uint8_t(makerAt >> 8), uint8_t(makerAt), 0, 0, 0, 0 };
    tiff.insert(tiff.end(), std::begin(entry), std::end(entry));
    tiff.resize(tiff.size() + padding, 0);
    const size_t length = 2 + 6 + tiff.size();
    Bytes file = { 0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0 };
    file.insert(file.end(), tiff.begin(), tiff.end());
    const Bytes picture = sample("fileinf/tests/data/cjpeg_rgb_64x48.jpg");
    file.insert(file.end(), picture.begin() + 2, picture.end());
    return file;
}

} // namespace

// A photo whose Exif directory points past its end, where the data after it on the source name
// a maker: its copy holds zeros there up to its last 512-byte block and nothing after it, and
// what it carries is what identifying the copy reads, not what the source holds there.
TEST(ParserBackedRecognizersTest, ACameraPictureWhoseExifDataPointPastItsEndCarriesWhatItsCopyTells)
{
    constexpr uint32_t TiffStart = 12;
    // The picture ends 100 bytes into a block.
    const size_t unpadded = pictureWithMakerAt(0, 0).size();
    const size_t padding = (512 + 100 - unpadded % 512) % 512;
    const uint32_t size = uint32_t(unpadded + padding);
    // Inside the copy's last block, and past it.
    for (const uint32_t past : { 8u, 1100u }) {
        const uint32_t makerAt = size - TiffStart + past;
        const Bytes file = pictureWithMakerAt(makerAt, padding);
        ASSERT_EQ(file.size(), size);
        Bytes followed = file;
        followed.resize(size + 2000, 0x80);
        const std::string maker = "FollowingMaker";
        std::fill_n(followed.begin() + size + past, 16, 0);
        std::copy(maker.begin(), maker.end(), followed.begin() + size + past);
        const auto results = recognize<ContentRecognizerExifJPEG>(followed);
        ASSERT_EQ(results.size(), 1u) << past;
        ASSERT_EQ(results[0].Layout.sum(), size) << past;
        expectIdentifiedAsItsCopy(results[0], file, "maker " + std::to_string(past) + " bytes past the end");
        // Read where the picture lies on the source, the maker would be the following data's.
        const std::unique_ptr<FileInf::FileInfo> onTheSource
            = FileInf::identifyBuffer(followed.data(), followed.size());
        EXPECT_EQ(onTheSource->valueText(FileInf::ieDeviceBrand), maker) << past;
        ASSERT_TRUE(results[0].Identified) << past;
        EXPECT_NE(results[0].Identified->valueText(FileInf::ieDeviceBrand), maker) << past;
    }
}

// Where the source cannot supply bytes of the Exif data, the copy holds zeros there: the walk
// carries nothing, and the copy is identified by walking it.
TEST(ParserBackedRecognizersTest, ACameraPictureWhoseExifDataCannotBeReadCarriesNothing)
{
    const Bytes file = sample("contentrecognition/tests/data/exif_thumbnail_160x120.jpg");
    ASSERT_FALSE(file.empty());
    Bytes followed = file;
    const Bytes tail = junk(3000, 9);
    followed.insert(followed.end(), tail.begin(), tail.end());
    for (const bool unreadable : { false, true }) {
        auto view = viewOf(followed);
        // The thumbnail's directory and data, past the marker walk's reads of the segment.
        if (unreadable)
            view.failReads(200, 260);
        ContentRecognizerExifJPEG recognizer(&view);
        ASSERT_EQ(recognizer.analyzeResult(), ErrorCodes::resOK);
        ASSERT_EQ(recognizer.results().size(), 1u) << unreadable;
        EXPECT_EQ(recognizer.results()[0].Layout.sum(), file.size()) << unreadable;
        EXPECT_EQ(recognizer.results()[0].Identified == nullptr, unreadable);
    }
}

// A document the walk carried on past its first marker only for bytes after its end: identifying
// its copy ends it at that marker, so the walk tells nothing for the copy.
TEST(ParserBackedRecognizersTest, ADocumentWhoseWalkWentOnForBytesAfterItCarriesNothing)
{
    const Bytes document = sample("fileinf/tests/data/doc_gs.pdf");
    ASSERT_FALSE(document.empty());
    // After the document's own "%%EOF" line a comment line, which the search takes for the next
    // marker, and an object header after that: the update seen after the first marker lies past
    // the document's end as the walk decides it.
    const std::string after = "%%EOF\n1 0 obj";
    Bytes followed = document;
    followed.insert(followed.end(), after.begin(), after.end());
    const Bytes tail = junk(3000, 9);
    followed.insert(followed.end(), tail.begin(), tail.end());
    const auto results = recognize<ContentRecognizerPDF>(followed);
    ASSERT_EQ(results.size(), 1u);
    const uint64_t size = results[0].Layout.sum();
    ASSERT_EQ(size, document.size() + 6);
    EXPECT_FALSE(results[0].Identified);
    const std::unique_ptr<FileInf::FileInfo> copy = FileInf::identifyBuffer(followed.data(), size);
    EXPECT_EQ(copy->fileType(), FileInf::ftPDF);
    EXPECT_NE(copy->estimatedFileSize(), size);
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

TEST(ParserBackedRecognizersTest, JfifHeaderCollectsItsCandidatesInPriorityOrder)
{
    // At FF D8 FF E0 the candidates are collected in the order JFIF, AAC, MP3, Exif, generic.
    // A JFIF photo whose Exif segment comes after another application segment is found by the
    // three JPEG recognizers, and the JFIF type wins by its priority.
    const Bytes jfif = sample("contentrecognition/tests/data/exif_after_jfif_160x120.jpg");
    ASSERT_GT(jfif.size(), 20u);
    Bytes photo(jfif.begin(), jfif.begin() + 20);
    const Bytes icc = { 0xFF, 0xE2, 0x00, 0x0F, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 0 };
    photo.insert(photo.end(), icc.begin(), icc.end());
    photo.insert(photo.end(), jfif.begin() + 20, jfif.end());
    Bytes image = photo;
    image.resize((image.size() + 511) / 512 * 512 + 512, 0);

    auto view = viewOf(image);
    ContentAnalyzer analyzer;
    for (uint32_t i = 0; i < analyzer.contentTypeCount(); ++i)
        analyzer.contentType(i)->setEnabled(true);
    ASSERT_EQ(analyzer.begin(view, view.blockCount(), 0, 1), ErrorCodes::resOK);
    while (!analyzer.isFinished())
        ASSERT_EQ(analyzer.scanStep(), ErrorCodes::resOK);
    RecognizedFile file;
    ASSERT_TRUE(analyzer.popResult(file));
    EXPECT_EQ(file.FFileType, FileInf::ftJFIFJPEG);
    EXPECT_EQ(file.FLayout.beginPos(), 0u);
    EXPECT_EQ(file.FLayout.sum(), photo.size());
    ASSERT_EQ(analyzer.end(), ErrorCodes::resOK);

    // Each of the five finds what the order promises: the JPEG three a file, the two audio
    // stream types nothing at FF D8.
    EXPECT_EQ(recognize<ContentRecognizerJFIFJPEG>(photo).size(), 1u);
    EXPECT_TRUE(recognize<ContentRecognizerAdvancedAudioCoding>(photo).empty());
    EXPECT_TRUE(recognize<ContentRecognizerMPEG3>(photo).empty());
    EXPECT_EQ(recognize<ContentRecognizerExifJPEG>(photo).size(), 1u);
    EXPECT_EQ(recognize<ContentRecognizerGenericJPEG>(photo).size(), 1u);
}
