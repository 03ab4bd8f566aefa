// Tests of FileInf::FileTypeTIFF and the Exif metadata transfer, on written structures, on
// samples made by independent tools, and on a camera's CR2 file where a package ships one.
#include "fileinf/src/FileTypeTIFF.h"

#include "fileinf/src/Identification.h"

#include "fileinf/src/ExifMetadata.h"
#include "fileinf/src/FileInfo.h"
#include "fileinf/src/TiffParser.h"
#include "fileinf/src/TiffTagNames.h"
#include "fileinf/tests/TiffSamples.h"
#include "fileinf/tests/TiffWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace FileInf;
using TiffTest::TiffWriter;

namespace {

// Checks TIFF handling at three depths, each ending in a FileInfo record that the tests compare.
// Directories written tag by tag are either parsed and passed to transferExifMetadata alone, or
// given as whole files to the FileTypeTIFF handler, which also has to settle the file type and
// size. Files from disk take the handler path, with expected values that come from a loaded table
// or from running exiftool. The last test starts one level higher, at FileInf::identify, to show
// that the right handler is reached.
bool identifyTIFF(const std::vector<uint8_t>& bytes, FileInfo& info)
{
    TestViews::MemoryDataView view(bytes, 512, 1u << 20);
    FileTypeTIFF handler(view, bytes.size(), info);
    return handler.identify();
}

// Skips the handler, so a structure needs no picture data or plausible size to have its metadata
// checked. The const_cast is there because bytes() gives modifiable access, while callers pass a
// const writer.
FileInfo transfer(const TiffWriter& w)
{
    TestViews::MemoryDataView view(const_cast<TiffWriter&>(w).bytes(), 1, 1u << 20);
    TiffParser reader(view, 0);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. Any status but
    // psFailed will do.
    EXPECT_NE(reader.parse(), psFailed);
    FileInfo info;
    transferExifMetadata(*reader.file(), reader, info);
    return info;
}

} // namespace

// The maker note's data at offset 200 is laid out as a directory with its own tag 271. The brand
// must still be the one from IFD0, while FNumber from the Exif directory around the note is taken:
// 28/10 gives 2.8.
TEST(FileTypeTIFFTest, MakerNoteMakeDoesNotReplaceTheBrand)
{
    TiffWriter w;
    w.header(8);
    w.ifd(8, { w.ascii(271, "Canon"), w.longs(34665, { 100 }) });
    w.ifd(100, { w.rational(33437, 28, 10), w.raw(37500, 7, 100, 200) });
    w.ifd(200, { w.ascii(271, "Other Maker") });
    const FileInfo info = transfer(w);
    EXPECT_EQ(info.deviceBrand(), "Canon");
    EXPECT_FLOAT_EQ(info.fNumber(), 2.8f);
}

// Two chained directories describe 160 x 120 and 3000 x 2000. Running both orders matters: a rule
// that took the first or the last directory would pass one order and fail the other.
TEST(FileTypeTIFFTest, LargestPictureWins)
{
    for (const bool largeFirst : { false, true }) {
        TiffWriter w;
        w.header(8);
        const auto small = std::vector<TiffWriter::Tag> { w.longs(256, { 160 }), w.longs(257, { 120 }) };
        const auto large = std::vector<TiffWriter::Tag> { w.longs(256, { 3000 }), w.longs(257, { 2000 }) };
        w.ifd(8, largeFirst ? large : small, 100);
        w.ifd(100, largeFirst ? small : large);
        const FileInfo info = transfer(w);
        EXPECT_EQ(info.width(), 3000u);
        EXPECT_EQ(info.height(), 2000u);
        EXPECT_TRUE(info.isPresent(ieResolution));
    }
}

// Aperture and shutter tags hold base-2 logarithms: aperture 3 gives 2^(3/2) = 2.828427, aperture
// 6 gives 2^3 = 8, and shutter 7 gives 1/2^7 = 1/128 s. They only stand in for the direct tags, so
// an exposure time of 1/60 beats shutter 7. An FNumber of 0/0 leaves the record without an
// f-number, even with aperture 6 beside it.
TEST(FileTypeTIFFTest, ApertureShutterAndDates)
{
    struct Case {
        const char* name;
        std::vector<TiffWriter::Tag> exif;
        float fNumber; // 0: absent
        uint64_t exposureDenominator; // 0: absent
    };
    // Only makes the tags; each case is laid out by a fresh writer, so offsets start over.
    TiffWriter t;
    const Case cases[] = {
        { "Aperture3", { t.rational(37378, 3, 1) }, 2.828427f, 0 },
        { "Aperture6", { t.rational(37378, 6, 1) }, 8.0f, 0 },
        { "FNumberZeroOverZero", { t.rational(33437, 0, 0), t.rational(37378, 6, 1) }, 0, 0 },
        { "Shutter7", { t.rational(37377, 7, 1, 10) }, 0, 128 },
        { "ExposureWins", { t.rational(33434, 1, 60), t.rational(37377, 7, 1, 10) }, 0, 60 },
    };
    for (const Case& c : cases) {
        TiffWriter w;
        w.header(8);
        w.ifd(8, { w.longs(34665, { 100 }) });
        w.ifd(100, c.exif);
        const FileInfo info = transfer(w);
        EXPECT_EQ(info.isPresent(ieFNumber), c.fNumber != 0) << c.name;
        if (c.fNumber != 0) {
            EXPECT_NEAR(info.fNumber(), c.fNumber, 1e-5) << c.name;
        }
        EXPECT_EQ(info.isPresent(ieExposureTime), c.exposureDenominator != 0) << c.name;
        if (c.exposureDenominator != 0) {
            EXPECT_EQ(info.exposureTimeDenominator(), c.exposureDenominator) << c.name;
        }
    }
    // DateTime of IFD0 is met before DateTimeOriginal of the Exif directory.
    TiffWriter w;
    w.header(8);
    w.ifd(8, { w.ascii(306, "2020:01:01 00:00:00"), w.longs(34665, { 100 }) });
    w.ifd(100, { w.ascii(36867, "2019:02:02 02:02:02"), w.shorts(34855, { 400 }) });
    const FileInfo info = transfer(w);
    EXPECT_EQ(info.timeStamp(), "2020:01:01 00:00:00");
    EXPECT_EQ(info.isoSpeedRatings(), 400u);
}

// The first argument of tiffTagName selects the directory, since numbers repeat between
// directories: tag 1 is unknown in directory 0 but has a name under 40965.
TEST(FileTypeTIFFTest, TagNames)
{
    EXPECT_EQ(gpsTagName(0), "<GPS/UNKNOWN>");
    EXPECT_EQ(gpsTagName(30), "GPS/Differential");
    EXPECT_EQ(tiffTagName(34665, 33437), "EXIF/FNumber");
    EXPECT_EQ(tiffTagName(0, 37398), "TIFF/EPStandardID");
    EXPECT_EQ(tiffTagName(0, 1), "<UNKNOWN>");
    EXPECT_EQ(tiffTagName(40965, 1), "INTEROP/InteroperabilityIndex");
    EXPECT_EQ(tiffFieldTypeName(13), "IFD");
    EXPECT_EQ(tiffFieldTypeName(14), "<UNKNOWN>");
    EXPECT_EQ(exifTagName(42016), "EXIF/ImageUniqueID");
}

TEST(FileTypeTIFFTest, IdentifiesAndDeclines)
{
    TiffWriter w;
    w.header(8);
    w.ifd(8,
        { w.ascii(271, "NIKON CORPORATION"), w.longs(256, { 4 }), w.longs(257, { 4 }), w.longs(273, { 100 }),
            w.longs(279, { 16 }) });
    // The strip starts at 100 and has 16 bytes, so the data must reach 116, which is also the
    // estimated size expected below. Tag 271 is the only thing here that points to NEF instead of
    // plain TIFF.
    w.bytes().resize(116, 0);
    FileInfo info;
    ASSERT_TRUE(identifyTIFF(w.bytes(), info));
    EXPECT_EQ(info.fileType(), ftNEF);
    EXPECT_EQ(info.byteOrder(), boLSB);
    EXPECT_EQ(info.estimatedFileSize(), 116u);
    EXPECT_EQ(info.deviceBrand(), "NIKON CORPORATION");

    // An RW2 whose offset tag 280 is stored out of line has no size: declined.
    TiffWriter rw2;
    // The explicit length keeps the zero byte, at which a plain C string would end. These two
    // writes take the place of header(), as the signature differs.
    rw2.putBytes(0, std::string("IIU\0", 4));
    rw2.put32(4, 8);
    // Two longs need 8 bytes and an entry has room for 4, which is what pushes tag 280 out of
    // line.
    rw2.ifd(8,
        { rw2.undefined(1, { '0', '3', '1', '0' }), rw2.longs(2, { 10 }), rw2.longs(3, { 10 }),
            rw2.longs(280, { 100, 0 }) });
    FileInfo declined;
    EXPECT_FALSE(identifyTIFF(rw2.bytes(), declined));
}

TEST(FileTypeTIFFTest, ExifOfToolMadeSamplesMatchesExiftool)
{
    const TiffTest::Samples samples = TiffTest::loadSamples();
    const auto& values = samples.values.at("exif_camera.tif");
    const std::vector<uint8_t> bytes = TiffTest::readSample(TiffTest::samplePath("exif_camera.tif"));
    FileInfo info;
    ASSERT_TRUE(identifyTIFF(bytes, info));
    EXPECT_EQ(info.fileType(), ftTIFF);
    EXPECT_EQ(info.estimatedFileSize(), bytes.size());
    TiffTest::expectExifValues(info, values);
}

namespace {

// Returns an empty string when the tool is missing or the tag is absent, so callers can use
// emptiness as a test. With -n values come as plain numbers that std::stof and std::stoul can
// read, and -s3 drops the tag name.
std::string exiftoolValue(const std::string& file, const std::string& tag)
{
    const std::string command = "exiftool -n -s3 -" + tag + " '" + file + "' 2>/dev/null";
    // pclose runs on each return path, but not for a null pipe, as unique_ptr doesn't call its
    // deleter then.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    // Without this the trailing newline would break the text comparisons.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace

TEST(FileTypeTIFFTest, CanonCR2FromPackageMatchesExiftool)
{
    const std::string file = "/usr/share/doc/rawtran/IMG_5952.CR2";
    // Existence is tested first, so no process starts for a missing file; an empty Make then shows
    // that exiftool can't be used.
    if (!std::filesystem::exists(file) || exiftoolValue(file, "Make").empty())
        GTEST_SKIP() << "needs " << file << " (package rawtran-doc) and exiftool";
    const std::vector<uint8_t> bytes = TiffTest::readSample(file);
    FileInfo info;
    ASSERT_TRUE(identifyTIFF(bytes, info));
    EXPECT_EQ(info.fileType(), ftCR2);
    EXPECT_EQ(info.estimatedFileSize(), bytes.size());
    EXPECT_EQ(info.byteOrder(), boLSB);
    EXPECT_EQ(info.deviceBrand(), exiftoolValue(file, "Make"));
    EXPECT_EQ(info.deviceModel(), exiftoolValue(file, "Model"));
    EXPECT_FLOAT_EQ(info.fNumber(), std::stof(exiftoolValue(file, "FNumber")));
    // The record keeps a fraction and exiftool prints a decimal, so the quotient is compared:
    // 1/125 would match 0.008.
    EXPECT_DOUBLE_EQ(double(info.exposureTimeNumerator()) / double(info.exposureTimeDenominator()),
        std::stod(exiftoolValue(file, "ExposureTime")));
    EXPECT_EQ(info.isoSpeedRatings(), std::stoul(exiftoolValue(file, "ISO")));
    // IFD0's DateTime is met first.
    EXPECT_EQ(info.timeStamp(), exiftoolValue(file, "ModifyDate"));
    EXPECT_EQ(info.width(), std::stoul(exiftoolValue(file, "ImageWidth")));
    EXPECT_EQ(info.height(), std::stoul(exiftoolValue(file, "ImageHeight")));
}

TEST(FileTypeTIFFTest, IdentificationListReachesTheHandlers)
{
    const std::pair<const char*, EFileType> samples[] = {
        { "exif_camera.tif", ftTIFF },
        { "tiffcp_msb_lzw.tif", ftTIFF },
        { "exif_camera.jpg", ftExifJPEG },
        { "canon_eos10d.crw", ftCRW },
        { "sigma_sd14.x3f", ftX3F },
    };
    for (const auto& [name, type] : samples) {
        const std::vector<uint8_t> bytes = TiffTest::readSample(TiffTest::samplePath(name));
        TestViews::MemoryDataView view(bytes, 512, 1u << 20);
        const std::unique_ptr<FileInfo> info = FileInf::identify(view, bytes.size());
        // Must stop the test here, because the next line dereferences the pointer.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->fileType(), type) << name;
    }
}
