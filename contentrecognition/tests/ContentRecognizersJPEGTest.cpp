// The three JPEG recognizers over photos made by cjpeg, ImageMagick and exiftool and over
// layouts built from them: which type takes a photo, where it ends (Exif data, second
// pictures, trailers, cameras with fixed layouts), the bounds of every walk, and the escaped
// camera model in the log.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerExifJPEG.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerGenericJPEG.h"
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerJFIFJPEG.h"

#include "contentrecognition/tests/RecognizerRun.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ContentRecognition;
using namespace RecognizerRun;

namespace {

constexpr uint64_t MaxJPEG = 134217728; // the three types' maximum size (128 MiB)

Bytes withoutSOI(const Bytes& jpeg) { return Bytes(jpeg.begin() + 2, jpeg.end()); }
const Bytes SOI { 0xFF, 0xD8 };

/// A little-endian TIFF structure with one directory holding the camera model.
Bytes tiffWithModel(const std::string& model)
{
    const Bytes value = text(model) + fill(1);
    return text("II") + le16(42) + le32(8) + le16(1) + le16(272) + le16(2) + le32(uint32_t(value.size()))
        + le32(26) + le32(0) + value;
}

/// An Exif APP1 segment holding the TIFF data, padded so that it ends `size` bytes after its
/// marker (0: unpadded).
Bytes exifSegment(const std::string& model, size_t size = 0)
{
    Bytes body = text("Exif") + fill(2) + tiffWithModel(model);
    if (size != 0)
        body.resize(size - 4, 0);
    return Bytes { 0xFF, 0xE1 } + be16(uint32_t(body.size() + 2)) + body;
}

Bytes appSegment(uint8_t code, const Bytes& body)
{
    return Bytes { 0xFF, code } + be16(uint32_t(body.size() + 2)) + body;
}

/// A real picture (JFIF from cjpeg) with an Exif segment in front of its JFIF segment.
Bytes exifPhoto(const std::string& model)
{
    return SOI + exifSegment(model) + withoutSOI(sample("jfif_cjpeg_160x120.jpg"));
}

/// The same, and an MPF segment: the first picture of a multi-picture file.
Bytes mpoFirst()
{
    return SOI + exifSegment("Stereo") + appSegment(0xE2, text("MPF") + fill(1) + fill(24))
        + withoutSOI(sample("jfif_restart_120x90.jpg"));
}

/// An APP2 "MPF" segment with a little-endian MP index of the pictures (size, offset from the
/// MP header; the first picture's offset is 0).
Bytes mpfIndex(const std::vector<std::pair<uint32_t, uint32_t>>& pictures)
{
    const uint32_t count = uint32_t(pictures.size());
    Bytes entries;
    for (const auto& [size, offset] : pictures)
        entries = entries + le32(offset == 0 ? 0x20020002 : 0x00020002) + le32(size) + le32(offset) + le32(0);
    const Bytes index = le16(3) + le16(0xB000) + le16(7) + le32(4) + text("0100") + le16(0xB001) + le16(4)
        + le32(1) + le32(count) + le16(0xB002) + le16(7) + le32(16 * count) + le32(8 + 2 + 36 + 4) + le32(0);
    return appSegment(0xE2, text("MPF") + fill(1) + text("II*") + fill(1) + le32(8) + index + entries);
}

/// A first picture whose MP index lists the further pictures, each placed after a gap of
/// `gap` bytes behind the previous one; the first picture's segments are laid out as in
/// mpoFirst. `offsetShift` moves every further offset of the index.
Bytes indexedMPO(const std::vector<Bytes>& further, size_t gap, int64_t offsetShift = 0)
{
    const Bytes picture = withoutSOI(sample("jfif_restart_120x90.jpg"));
    const Bytes exif = exifSegment("Stereo");
    const size_t header = 2 + exif.size() + 8;
    const size_t indexSize = mpfIndex(std::vector<std::pair<uint32_t, uint32_t>>(further.size() + 1)).size();
    const size_t firstSize = 2 + exif.size() + indexSize + picture.size();
    std::vector<std::pair<uint32_t, uint32_t>> entries { { uint32_t(firstSize), 0 } };
    Bytes tail;
    size_t at = firstSize;
    for (const Bytes& next : further) {
        tail = tail + fill(gap, 0x11) + next;
        at += gap;
        entries.emplace_back(uint32_t(next.size()), uint32_t(int64_t(at - header) + offsetShift));
        at += next.size();
    }
    return SOI + exif + mpfIndex(entries) + picture + tail;
}

struct Case {
    const char* name;
    Factory recognizer;
    std::function<Bytes()> bytes;
    Found expected;
};

Found file(FileInf::EFileType type, uint64_t size) { return Outcome { type, size }; }

} // namespace

TEST(ContentRecognizersJPEGTableTest, TypeAndSizeOfEachLayout)
{
    const auto exif = &ContentRecognizerExifJPEG::create;
    const auto jfif = &ContentRecognizerJFIFJPEG::create;
    const auto generic = &ContentRecognizerGenericJPEG::create;
    const Bytes jfifPhoto = sample("jfif_cjpeg_160x120.jpg");
    const Bytes exifAfterJfif = sample("exif_after_jfif_160x120.jpg");
    const Bytes exifFirst = sample("exif_first_160x120.jpg");
    const Bytes cmyk = sample("generic_im_cmyk_96x64.jpg");
    const Bytes photo = exifPhoto("Canon EOS 5D");
    const Bytes first = mpoFirst();
    const Bytes second = exifPhoto("Stereo");
    // JFIF, an ICC-like APP2, then the Exif segment of exiftool's photo.
    const Bytes exifLater = Bytes(exifAfterJfif.begin(), exifAfterJfif.begin() + 20)
        + appSegment(0xE2, text("ICC_PROFILE") + fill(40))
        + Bytes(exifAfterJfif.begin() + 20, exifAfterJfif.end());
    // The Exif segment of the fixed layouts ends at 2 + 0x1001 = 0x1003 or at 0x1002.
    const auto fixedLayout = [](const std::string& model, size_t exifSize) {
        return padTo(SOI + exifSegment(model, exifSize) + fill(16, 0x5A), 512);
    };

    const std::vector<Case> cases {
        // Which recognizer takes which photo.
        { "JfifPhotoByJfif", jfif, [&] { return jfifPhoto; }, file(FileInf::ftJFIFJPEG, jfifPhoto.size()) },
        { "JfifPhotoNotByExif", exif, [&] { return jfifPhoto; }, std::nullopt },
        { "JfifPhotoByGeneric", generic, [&] { return jfifPhoto; },
            file(FileInf::ftGenericJPEG, jfifPhoto.size()) },
        { "ExifRightAfterJfifNotByJfif", jfif, [&] { return exifAfterJfif; }, std::nullopt },
        { "ExifRightAfterJfifByExif", exif, [&] { return exifAfterJfif; },
            file(FileInf::ftExifJPEG, exifAfterJfif.size()) },
        { "ExifLaterByJfif", jfif, [&] { return exifLater; }, file(FileInf::ftJFIFJPEG, exifLater.size()) },
        { "ExifLaterByExif", exif, [&] { return exifLater; }, file(FileInf::ftExifJPEG, exifLater.size()) },
        { "ExifFirst", exif, [&] { return exifFirst; }, file(FileInf::ftExifJPEG, exifFirst.size()) },
        { "ExifFirstNotByJfif", jfif, [&] { return exifFirst; }, std::nullopt },
        { "AdobeFirstNotByExif", exif, [&] { return cmyk; }, std::nullopt },
        { "AdobeFirstByGeneric", generic, [&] { return cmyk; }, file(FileInf::ftGenericJPEG, cmyk.size()) },
        { "ExifAfterTableNotByExif", exif,
            [&] { return SOI + appSegment(0xDB, fill(65)) + exifSegment("X") + withoutSOI(jfifPhoto); },
            std::nullopt },
        // Encoders that write no application segment start with the quantization tables.
        { "DqtFirstByGeneric", generic,
            [&] { return SOI + appSegment(0xDB, fill(65)) + withoutSOI(jfifPhoto); },
            file(FileInf::ftGenericJPEG, 2 + 69 + jfifPhoto.size() - 2) },
        { "CjfxByJfif", jfif,
            [&] { return SOI + appSegment(0xE0, text("CJFX") + fill(10)) + withoutSOI(jfifPhoto); },
            file(FileInf::ftJFIFJPEG, jfifPhoto.size() + 18) },
        { "JfifWithoutZeroNotByJfif", jfif, [&] { return patch(jfifPhoto, 10, Bytes { 'X' }); },
            std::nullopt },

        // Cameras with fixed layouts, only when no marker follows the Exif segment.
        { "DimageG530", exif, [&] { return fixedLayout("Minolta DiMAGE G530", 0x1001); },
            file(FileInf::ftExifJPEG, 0x1010 + 10454016) },
        { "DimageG5", exif, [&] { return fixedLayout("DiMAGE G5", 0x1001); },
            file(FileInf::ftExifJPEG, 0x1010 + 10265088) },
        { "DimageG4", exif, [&] { return fixedLayout("DiMAGE G4", 0x1001); },
            file(FileInf::ftExifJPEG, 0x1010 + 7907328) },
        { "DimageG6", exif, [&] { return fixedLayout("DiMAGE G6", 0x1001); },
            file(FileInf::ftExifJPEG, 0x1010 + 12166656) },
        { "Kd510z", exif, [&] { return fixedLayout("KD-510Z", 0x1000); },
            file(FileInf::ftExifJPEG, 0x1010 + 10265088) },
        { "Kd400zRoundsUpFromThree", exif, [&] { return fixedLayout("KD-400Z", 0x1001); },
            file(FileInf::ftExifJPEG, 0x1010 + 7998464) },
        { "Kd400zRoundsDownFromTwo", exif, [&] { return fixedLayout("KD-400Z", 0x1000); },
            file(FileInf::ftExifJPEG, 0x1000 + 7998464) },
        { "OtherCameraNoMarkerNoFile", exif, [&] { return fixedLayout("Canon EOS 5D", 0x1001); },
            std::nullopt },
        { "MarkerAfterExifIgnoresModel", exif, [&] { return exifPhoto("DiMAGE G530"); },
            file(FileInf::ftExifJPEG, exifPhoto("DiMAGE G530").size()) },

        // Multi-picture files.
        { "SecondPictureAt512", exif, [&] { return padTo(first, 512) + second + fill(700, 0x11); },
            file(FileInf::ftExifJPEG, padTo(first, 512).size() + second.size()) },
        { "SecondPictureAt64", exif, [&] { return padTo(first, 64) + first + fill(700, 0x11); },
            file(FileInf::ftMPO, padTo(first, 64).size() + first.size()) },
        { "SecondPictureDirectlyAfter", exif, [&] { return first + first + fill(700, 0x11); },
            file(FileInf::ftMPO, 2 * first.size()) },
        { "NoSecondPicture", exif, [&] { return first + fill(2000, 0x11); },
            file(FileInf::ftMPO, first.size()) },
        { "GenericSecondPictureKeepsFirst", exif,
            [&] { return padTo(first, 512) + sample("generic_im_cmyk_96x64.jpg") + fill(700, 0x11); },
            file(FileInf::ftMPO, first.size()) },

        // Multi-picture files with a readable MP index: the pictures it lists, nothing more.
        { "IndexedNextPhotoAt512", exif, [&] { return padTo(indexedMPO({ second }, 0), 512, 0x11) + photo; },
            file(FileInf::ftMPO, indexedMPO({ second }, 0).size()) },
        { "IndexedNextPhotoDirectlyAfter", exif,
            [&] { return indexedMPO({ second }, 0) + photo + fill(700); },
            file(FileInf::ftMPO, indexedMPO({ second }, 0).size()) },
        { "IndexedNextPhotoAt64", exif, [&] { return padTo(indexedMPO({ second }, 0), 64, 0x11) + photo; },
            file(FileInf::ftMPO, indexedMPO({ second }, 0).size()) },
        { "IndexedPicturesAfterGaps", exif,
            [&] { return indexedMPO({ second, second }, 300) + fill(212, 0x11) + photo; },
            file(FileInf::ftMPO, indexedMPO({ second, second }, 300).size()) },
        { "IndexedSinglePicture", exif, [&] { return padTo(indexedMPO({}, 0), 512, 0x11) + photo; },
            file(FileInf::ftMPO, indexedMPO({}, 0).size()) },
        // An index whose pictures are not where it says is no index: the alignment probe.
        { "IndexPointingBesideThePicture", exif, [&] { return indexedMPO({ second }, 451, 1) + fill(700); },
            file(FileInf::ftMPO, indexedMPO({ second }, 451).size() - second.size() - 451) },
        { "IndexPastTheData", exif, [&] { return indexedMPO({ second }, 0, 1 << 20); },
            file(FileInf::ftMPO, indexedMPO({ second }, 0).size()) },

        // Trailers.
        { "TrailerAfter100", exif, [&] { return photo + fill(100, 0x22) + text("cbipcbbl") + fill(600); },
            file(FileInf::ftExifJPEG, photo.size() + 108) },
        { "TrailerEndingAtReach", exif,
            [&] { return photo + fill(4088, 0x22) + text("cbipcbbl") + fill(600); },
            file(FileInf::ftExifJPEG, photo.size() + 4096) },
        { "TrailerCrossingReach", exif,
            [&] { return photo + fill(4089, 0x22) + text("cbipcbbl") + fill(600); },
            file(FileInf::ftExifJPEG, photo.size()) },
        { "Dynax5dSecondImage", exif,
            [&] {
                const Bytes dynax = exifPhoto("DYNAX 5D");
                return padTo(dynax, 1024, 0x33) + Bytes { 0x00, 0x00, 0xFF, 0xFF, 0xD8, 0xFF }
                + fill(3000, 0x44) + Bytes { 0xFF, 0xD9 } + fill(600);
            },
            file(FileInf::ftExifJPEG, padTo(exifPhoto("DYNAX 5D"), 1024).size() + 4 + 2 + 3000 + 2) },
        { "Dynax5dWithoutSecondImage", exif, [&] { return exifPhoto("DYNAX 5D") + fill(3000, 0x44); },
            file(FileInf::ftExifJPEG, exifPhoto("DYNAX 5D").size()) },

        // Walks end at the type's maximum size.
        { "GenericEoiAtMaximum", generic,
            [&] {
                return patch(SOI + appSegment(0xE0, fill(14)) + appSegment(0xDB, fill(65)), MaxJPEG - 2,
                    Bytes { 0xFF, 0xD9 });
            },
            file(FileInf::ftGenericJPEG, MaxJPEG) },
        { "GenericEoiBeyondMaximum", generic,
            [&] {
                return patch(SOI + appSegment(0xE0, fill(14)) + appSegment(0xDB, fill(65)), MaxJPEG - 1,
                    Bytes { 0xFF, 0xD9 });
            },
            std::nullopt },
        { "JfifScanBeyondMaximum", jfif,
            [&] {
                const Bytes head(jfifPhoto.begin(), jfifPhoto.begin() + 2000);
                return patch(padTo(head, 512, 0x01), MaxJPEG + 100, Bytes { 0xFF, 0xD9 });
            },
            std::nullopt },
    };

    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(recognize(test.recognizer, test.bytes()), test.expected);
    }
}

TEST(ContentRecognizersJPEGTest, CameraModelsInTheirOrder)
{
    // e = 0x1003 and 0x1002: every rule rounds up to 16 but the KD-400Z's, which adds 13.
    const std::vector<std::tuple<std::string, uint64_t, uint64_t>> cases {
        { "KD-510Z", 0x1003, 0x1010 + 10265088 },
        { "KD-400Z", 0x1003, 0x1010 + 7998464 },
        { "KD-400Z", 0x1002, 0x1000 + 7998464 },
        { "KD-400Z", 0x1010, 0x1010 + 7998464 },
        { "DiMAGE G4", 0x1002, 0x1010 + 7907328 },
        { "DiMAGE G530", 0x1010, 0x1010 + 10454016 },
        { "DiMAGE G5", 0x1003, 0x1010 + 10265088 },
        { "DiMAGE G6", 0x1003, 0x1010 + 12166656 },
        { "KONICA MINOLTA DiMAGE G530 ", 0x1003, 0x1010 + 10454016 }, // anywhere in the model
        { "DiMAGE G400", 0x1003, 0x1010 + 7907328 }, // "DiMAGE G4" occurs in it
        { "Dimage G5", 0x1003, 0 }, // letter case counts
        { "", 0x1003, 0 },
    };
    for (const auto& [model, exifEnd, size] : cases)
        EXPECT_EQ(ContentRecognizerExifJPEG::cameraModelSize(model, exifEnd), size)
            << model << " " << exifEnd;
}

TEST(ContentRecognizersJPEGTest, UnreadableHeaderPassesOut)
{
    // Only the header reads fail the candidate; the reads after the walk fall back.
    const Bytes photo = sample("exif_first_160x120.jpg");
    for (const Factory factory : { Factory(&ContentRecognizerExifJPEG::create),
             Factory(&ContentRecognizerJFIFJPEG::create), Factory(&ContentRecognizerGenericJPEG::create) }) {
        TestViews::MemoryDataView view(Bytes(photo.begin(), photo.begin() + 10), 512, 1 << 20);
        view.failReads(0, 512);
        const auto recognizer = factory(&view);
        EXPECT_THROW(recognizer->analyze(), Utils::DataAccessError);
    }

    // A trailer probe or second-picture probe beyond the view's end costs nothing.
    const Bytes first = mpoFirst();
    // Small spans, so that the searches before the failing range still read.
    TestViews::MemoryDataView view(first, 512, 64);
    view.failReads((first.size() + 63) / 64 * 64, first.size() + 8192);
    EXPECT_EQ(recognize(&ContentRecognizerExifJPEG::create, view), file(FileInf::ftMPO, first.size()));
}

TEST(ContentRecognizersJPEGTest, CameraModelIsEscapedInTheLog)
{
    LogTest::LogCapture capture;
    const Bytes bytes = padTo(SOI + exifSegment("Evil\nModel\x01\xC3") + fill(16, 0x5A), 512);
    EXPECT_EQ(recognize(&ContentRecognizerExifJPEG::create, bytes), std::nullopt);
    std::vector<std::string> lines;
    for (const std::string& line : capture.lines()) {
        if (line.find("ContentRecognizerExifJPEG") != std::string::npos)
            lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ContentRecognition::ContentRecognizerExifJPEG::doAnalyze]"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(": Model Evil\\x0AModel\\x01\\xC3"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find('\n'), std::string::npos);
}

// A photo the data ends inside (an image cut short) is found as far as it goes, said to run past
// the end; one whose entropy-coded data gives way to blank space before the end, or that ends
// with its EOI, is not.
TEST(ContentRecognizersJPEGTableTest, PhotoTheDataEndsInside)
{
    const auto exif = &ContentRecognizerExifJPEG::create;
    const auto jfif = &ContentRecognizerJFIFJPEG::create;
    const Bytes jfifPhoto = sample("jfif_cjpeg_160x120.jpg");
    const Bytes exifPhoto = sample("exif_first_160x120.jpg");
    const auto cut = [](const Bytes& photo, size_t keep) { return Bytes(photo.begin(), photo.begin() + ptrdiff_t(keep)); };
    // The last stuffed byte's 0xFF ends the data: the marker it starts cannot be told yet.
    size_t stuffed = jfifPhoto.size() - 2;
    while (stuffed > 0 && !(jfifPhoto[stuffed] == 0xFF && jfifPhoto[stuffed + 1] == 0x00))
        --stuffed;
    ASSERT_GT(stuffed, 1000u);
    struct Row {
        const char* name;
        Factory recognizer;
        Bytes bytes;
        bool found;
        bool runsPastEnd;
    };
    const std::vector<Row> rows {
        { "JfifCutInItsScan", jfif, cut(jfifPhoto, jfifPhoto.size() - 300), true, true },
        { "JfifCutInsideAStuffedByte", jfif, cut(jfifPhoto, stuffed + 1), true, true },
        { "ExifCutInItsScan", exif, cut(exifPhoto, exifPhoto.size() - 300), true, true },
        { "JfifScanThenBlankToTheEnd", jfif, cut(jfifPhoto, jfifPhoto.size() - 300) + Bytes(70000, 0), false, false },
        { "JfifWhole", jfif, jfifPhoto + Bytes(600, 0), true, false },
        { "ExifWhole", exif, exifPhoto, true, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Blocks of one byte: the data ends where the photo is cut.
        TestViews::MemoryDataView view(row.bytes, 1, 1 << 20);
        const auto recognizer = row.recognizer(&view);
        EXPECT_EQ(recognizer->analyzeResult(), ErrorCodes::resOK);
        const auto& results = recognizer->results();
        ASSERT_EQ(results.size(), row.found ? 1u : 0u);
        if (!row.found)
            continue;
        EXPECT_EQ(results[0].RunsPastEnd, row.runsPastEnd);
        if (row.runsPastEnd)
            EXPECT_EQ(results[0].Layout.sum(), row.bytes.size());
    }
}
